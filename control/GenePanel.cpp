#include "control/GenePanel.h"

#include "trees/TextConvert.h"

namespace vantor {

const char* const ModelCaptions[5] = {"Jukes-Cantor", "Kimura's Two-Parameter", "Equal Input",
                                      "HKY", "General Reversible"};

namespace {

double Decimal(const std::string& text) { return StrToFloat(TrimText(text)); }

std::string Shown(double value) { return FormatFixed(value, 5); }

} // namespace

TGeneSet::TGeneSet() {
    TInitGene gene;
    ReadGenePanel(GenePanel, gene);
    GeneList.push_back(gene);
}

void ReadGenePanel(const TGenePanel& panel, TInitGene& target) {
    target.NSites = StrToInt(TrimText(panel.SeqLengthBox));
    target.StartA = Decimal(panel.FaBox);
    target.StartC = Decimal(panel.FcBox);
    target.StartG = Decimal(panel.FgBox);
    target.StartT = Decimal(panel.FtBox);
    target.HalfKappa = Decimal(panel.KappaBox) / 2;
    if (panel.ModelBox >= 0 && panel.ModelBox <= 4)
        target.ModelKind = static_cast<TModelKind>(panel.ModelBox);
    target.EqA = Decimal(panel.TargABox);
    target.EqC = Decimal(panel.TargCBox);
    target.EqG = Decimal(panel.TargGBox);
    target.EqT = Decimal(panel.TargTBox);
    target.Rate = Decimal(panel.RateBox);
    target.Gamma = panel.GammaBox;
    target.Alpha = Decimal(panel.AlphaBox);
    target.RateAC = Decimal(panel.gracbox);
    target.RateAG = Decimal(panel.gragbox);
    target.RateAT = Decimal(panel.gratbox);
    target.RateCG = Decimal(panel.grcgbox);
    target.RateCT = Decimal(panel.grctbox);
    target.RateGT = Decimal(panel.grgtbox);
    target.DoIns = panel.InsertionBox;
    target.InsRate = Decimal(panel.InsertionRateBox);
    target.InsSize = Decimal(panel.InsertionSizeBox);
    target.DoDel = panel.DeletionBox;
    target.DelRate = Decimal(panel.DeletionRateBox);
    target.DelSize = Decimal(panel.DeletionSizeBox);
}

void ShowGenePanel(const TInitGene& gene, TGenePanel& panel) {
    panel.SeqLengthBox = std::to_string(gene.NSites);
    panel.FaBox = Shown(gene.StartA);
    panel.FcBox = Shown(gene.StartC);
    panel.FgBox = Shown(gene.StartG);
    panel.FtBox = Shown(gene.StartT);
    panel.KappaBox = Shown(2 * gene.HalfKappa);
    if (gene.ModelKind <= 4)
        panel.ModelBox = gene.ModelKind;
    panel.TargABox = Shown(gene.EqA);
    panel.TargCBox = Shown(gene.EqC);
    panel.TargGBox = Shown(gene.EqG);
    panel.TargTBox = Shown(gene.EqT);
    panel.RateBox = Shown(gene.Rate);
    panel.GammaBox = gene.Gamma;
    panel.AlphaBox = Shown(gene.Alpha);
    panel.gracbox = Shown(gene.RateAC);
    panel.gragbox = Shown(gene.RateAG);
    panel.gratbox = Shown(gene.RateAT);
    panel.grcgbox = Shown(gene.RateCG);
    panel.grctbox = Shown(gene.RateCT);
    panel.grgtbox = Shown(gene.RateGT);
    panel.InsertionBox = gene.DoIns;
    panel.DeletionBox = gene.DoDel;
    panel.InsertionSizeBox = Shown(gene.InsSize);
    panel.InsertionRateBox = Shown(gene.InsRate);
    panel.DeletionSizeBox = Shown(gene.DelSize);
    panel.DeletionRateBox = Shown(gene.DelRate);
}

void SelectGene(TGeneSet& genes, TDialogs& dialogs) {
    ReadGenePanel(genes.GenePanel, genes.GeneList[genes.CurrentGene]);
    const int32_t index = StrToIntDef(genes.GenePanel.GeneNBox, -1) - 1;
    if (index < 0 || index >= static_cast<int32_t>(genes.GeneList.size())) {
        genes.GenePanel.GeneNBox = std::to_string(genes.CurrentGene + 1);
        TInitGene& current = genes.GeneList[genes.CurrentGene];
        ReadGenePanel(genes.GenePanel, current);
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
    ReadGenePanel(genes.GenePanel, gene);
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
