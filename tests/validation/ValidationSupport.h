#pragma once

// Whole runs for the validation tests: a gene set up through the panel as a user
// would, one replicate written as FASTA, and the leaves read back.

#include "control/GenePanel.h"
#include "control/RunDriver.h"
#include "control/RunSettings.h"
#include "engine/BranchOverrides.h"
#include "tests/TestSupport.h"

#include <array>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>

namespace vantor::validation {

// Full precision, full stop: the panel's texts convert back to the same double.
inline std::string DecimalText(double value) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
}

struct TGeneCase {
    TModelKind Kind = mkJC;
    double Rate = 1.0;
    double Kappa = 2.0;
    std::array<double, 4> Eq{0.25, 0.25, 0.25, 0.25};
    std::array<double, 6> Exchange{1, 1, 1, 1, 1, 1}; // ac, ag, at, cg, ct, gt
    double Alpha = 0.0;                               // 0: no gamma
    int32_t GammaCats = 0;                            // 0: continuous gamma
};

// Leaf name -> sequence of a FASTA file without the node block.
inline std::map<std::string, std::string> ReadFastaLeaves(const std::string& text) {
    std::map<std::string, std::string> leaves;
    std::istringstream in(text);
    std::string line;
    std::string* current = nullptr;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.starts_with("["))
            break;
        if (line.starts_with(">"))
            current = &leaves[line.substr(1)];
        else if (current)
            *current += line;
    }
    return leaves;
}

// One replicate of one gene on the tree, with root frequencies `start`.
inline std::map<std::string, std::string> SimulateLeaves(const TGeneCase& gene,
                                                         const std::string& newick, int32_t nSites,
                                                         const std::array<double, 4>& start,
                                                         int32_t seedNumber) {
    testing::TTempDir dir;
    testing::WriteFile(dir.File("tree.tre"), newick + "\n");

    TGeneSet genes;
    TGenePanel& panel = genes.GenePanel;
    panel.SeqLengthBox = std::to_string(nSites);
    panel.FaBox = DecimalText(start[0]);
    panel.FcBox = DecimalText(start[1]);
    panel.FgBox = DecimalText(start[2]);
    panel.FtBox = DecimalText(start[3]);
    panel.KappaBox = DecimalText(gene.Kappa);
    panel.ModelBox = gene.Kind;
    panel.TargABox = DecimalText(gene.Eq[0]);
    panel.TargCBox = DecimalText(gene.Eq[1]);
    panel.TargGBox = DecimalText(gene.Eq[2]);
    panel.TargTBox = DecimalText(gene.Eq[3]);
    panel.RateBox = DecimalText(gene.Rate);
    panel.GammaBox = gene.Alpha > 0.0;
    if (gene.Alpha > 0.0)
        panel.AlphaBox = DecimalText(gene.Alpha);
    panel.GammaCatsBox = std::to_string(gene.GammaCats);
    panel.gracbox = DecimalText(gene.Exchange[0]);
    panel.gragbox = DecimalText(gene.Exchange[1]);
    panel.gratbox = DecimalText(gene.Exchange[2]);
    panel.grcgbox = DecimalText(gene.Exchange[3]);
    panel.grctbox = DecimalText(gene.Exchange[4]);
    panel.grgtbox = DecimalText(gene.Exchange[5]);

    TRunSettings settings;
    settings.TreeFile = dir.File("tree.tre");
    settings.OutputDir = dir.File("out");
    settings.Prefix = "sim";
    settings.NReps = "1";
    settings.Format = fmtFasta;
    TBranchOverrides noOverrides;
    TRunProgress silent;
    TRandomStream seed(-seedNumber);
    RunGeneSet(settings, genes, noOverrides, false, seed, silent);
    return ReadFastaLeaves(testing::ReadFile(dir.File("out/sim1.fas")));
}

} // namespace vantor::validation
