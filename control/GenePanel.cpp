#include "control/GenePanel.h"

#include "base/TextConvert.h"
#include "control/GeneFields.h"

namespace vantor {

TGeneSet::TGeneSet() {
    TInitGene gene;
    ReadGenePanel(GenePanel, gene);
    GeneList.push_back(gene);
}

void ReadGenePanel(const TGenePanel& panel, TInitGene& target, int32_t geneNumber) {
    for (const TGeneField& field : GeneFields())
        ReadGeneField(field, panel, target);
    if (geneNumber > 0)
        CheckGeneValues(target, geneNumber);
}

void ShowGenePanel(const TInitGene& gene, TGenePanel& panel) {
    for (const TGeneField& field : GeneFields())
        ShowGeneField(field, gene, panel);
}

void SelectGene(TGeneSet& genes, TDialogs& dialogs) {
    try {
        ReadGenePanel(genes.GenePanel, genes.GeneList[genes.CurrentGene], genes.CurrentGene + 1);
    } catch (...) {
        // The panel still holds the current gene: its number goes back with it.
        genes.GenePanel.GeneNBox = std::to_string(genes.CurrentGene + 1);
        throw;
    }
    const int32_t index = StrToIntDef(genes.GenePanel.GeneNBox, -1) - 1;
    if (index < 0 || index >= static_cast<int32_t>(genes.GeneList.size())) {
        genes.GenePanel.GeneNBox = std::to_string(genes.CurrentGene + 1);
        TInitGene& current = genes.GeneList[genes.CurrentGene];
        ReadGenePanel(genes.GenePanel, current, genes.CurrentGene + 1);
        ShowGenePanel(current, genes.GenePanel);
        dialogs.ShowError("Please enter a valid gene number.");
        return;
    }
    genes.CurrentGene = index;
    ShowGenePanel(genes.GeneList[index], genes.GenePanel);
}

void MakeGenes(TGeneSet& genes, int32_t n) {
    if (n < 1)
        return;
    TInitGene gene;
    ReadGenePanel(genes.GenePanel, gene, genes.CurrentGene + 1);
    genes.GeneList.assign(static_cast<size_t>(n), gene);
    if (genes.CurrentGene >= n) {
        genes.CurrentGene = 0;
        genes.GenePanel.GeneNBox = std::to_string(genes.CurrentGene + 1);
    }
}

void CreateGenesAction(TGeneSet& genes, TDialogs& dialogs) {
    const int32_t n = StrToIntDef(genes.GenePanel.NGeneBox, -1);
    if (n <= 0) {
        dialogs.ShowError("There must be at least one gene.");
        return;
    }
    genes.GenePanel.SpinnerMax = n;
    if (!dialogs.AskYesNo("This will clear all of the genes currently in memory.  Continue?"))
        return;
    MakeGenes(genes, n);
}

void ResetGenes(TGeneSet& genes, TBranchOverrides& overrides) {
    genes.GenePanel = TGenePanel{};
    genes.GeneList.clear();
    overrides.Clear();
    TInitGene gene;
    ReadGenePanel(genes.GenePanel, gene);
    genes.GeneList.push_back(gene);
    genes.CurrentGene = 0;
}

void ClearGenesAction(TGeneSet& genes, TBranchOverrides& overrides, TDialogs& dialogs) {
    if (dialogs.AskYesNo("Are you sure you want to clear all genes?"))
        ResetGenes(genes, overrides);
}

} // namespace vantor
