#pragma once

// The gene panel (the editable text form of one gene's parameters), the gene
// list, and the operations that create, select and reset genes.

#include "control/Dialogs.h"
#include "engine/BranchOverrides.h"
#include "engine/GeneParameters.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vantor {

// Each field is named after the window control that shows it.
struct TGenePanel {
    std::string SeqLengthBox = "1000";
    std::string FaBox = "0.25";
    std::string FcBox = "0.25";
    std::string FgBox = "0.25";
    std::string FtBox = "0.25";
    std::string KappaBox = "2";
    int ModelBox = 0; // index of the model choice; -1 when no choice is made
    std::string TargABox = "0.25";
    std::string TargCBox = "0.25";
    std::string TargGBox = "0.25";
    std::string TargTBox = "0.25";
    std::string RateBox = "0.001";
    bool GammaBox = false;
    std::string AlphaBox = "0.5";
    std::string gracbox = "1";
    std::string gragbox = "1";
    std::string gratbox = "1";
    std::string grcgbox = "1";
    std::string grctbox = "1";
    std::string grgtbox = "1";
    bool InsertionBox = false;
    std::string InsertionRateBox = "100";
    std::string InsertionSizeBox = "4";
    bool DeletionBox = false;
    std::string DeletionRateBox = "40";
    std::string DeletionSizeBox = "4";
    // Set by batch files only (no window control).
    std::string PInvBox = "0";
    std::string GammaCatsBox = "0";
    std::string FreeRatesBox;
    std::string InsLengthsBox;
    std::string DelLengthsBox;
    std::string RootSeqFileBox;
    std::string DataTypeBox;
    std::string CharModelBox;
    bool AscBox = false;
    bool ForegroundBox = false; // a branch section: a marked branch of a branch-site model

    // The gene-list fields.
    std::string NGeneBox = "1"; // how many genes "Create" makes
    std::string GeneNBox = "1"; // number (from 1) of the gene being edited
    int32_t SpinnerMax = 1;     // the up-down spinner's upper bound (lower bound 1)
};

// The gene side of the session: the panel, the list of genes and the current one.
class TGeneSet {
public:
    // The start-up state: the initial panel and one gene read from it.
    TGeneSet();

    TGenePanel GenePanel;
    std::vector<TInitGene> GeneList; // gene number k is entry k - 1; never empty
    int32_t CurrentGene = 0;         // always an index into GeneList
};

// Fills target from the panel, field by field; a text that does not convert
// throws TConversionError and the fields before it keep their new values. With
// a gene number (from 1), the values are then checked (CheckGeneValues) and
// nonsense is refused with a TFormatError that names the field and that gene.
void ReadGenePanel(const TGenePanel& panel, TInitGene& target, int32_t geneNumber = 0);

// Writes the gene's values into the panel, decimals with five places.
void ShowGenePanel(const TInitGene& gene, TGenePanel& panel);

// Commits the panel into the current gene and shows the gene that GeneNBox names;
// reports "Please enter a valid gene number." when there is none. When the
// commit fails, GeneNBox names the current gene again and the failure goes on.
void SelectGene(TGeneSet& genes, TDialogs& dialogs);

// Replaces the gene list with n copies of the panel's values (n >= 1). The panel
// is read first, so a conversion failure leaves the list as it was. When the
// current gene no longer exists, gene 1 becomes current.
void MakeGenes(TGeneSet& genes, int32_t n);

// The "Create" action: reads NGeneBox and asks before replacing the genes.
void CreateGenesAction(TGeneSet& genes, TDialogs& dialogs);

// Back to the start-up panel and one default gene; the overrides are emptied.
void ResetGenes(TGeneSet& genes, TBranchOverrides& overrides);

// The "Clear" action: asks, then ResetGenes.
void ClearGenesAction(TGeneSet& genes, TBranchOverrides& overrides, TDialogs& dialogs);

} // namespace vantor
