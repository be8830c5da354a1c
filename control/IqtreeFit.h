#pragma once

// What IQ-TREE wrote for an alignment, read back for simulating under it: the
// report (PREFIX.iqtree) gives the model with every estimated parameter and
// the alignment's length, the tree file (PREFIX.treefile) the tree with its
// branch lengths. The reports of IQ-TREE 2.0 to 3.x are read alike: their
// "SUBSTITUTION PROCESS" section holds the six rates A-C..G-T, the state
// frequencies and the rate heterogeneity (+I, +G, +R) in every version.

#include <cstdint>
#include <string>

namespace vantor {

struct TIqtreeFit {
    std::string ReportModel; // the report's name of the model ("GTR+F+I+G4")
    // The model as a model string with every value: GTR{6 rates}, then
    // +F{a,c,g,t} unless the frequencies are equal, +I{p}, +Gk{alpha} or
    // +Rk{w1,r1,...} (engine/ModelString.h).
    std::string Model;
    int32_t Length = 0;   // the alignment's sites ("Input data: N sequences with M ...")
    std::string TreeFile; // PREFIX.treefile (empty from ReadIqtreeReport)
    std::string TreeText; // its whole text
};

// The model and length of a report's text. Throws TFormatError naming what is
// missing or what cannot be simulated (amino acids, codons, partitions,
// mixtures, median gamma rates).
TIqtreeFit ReadIqtreeReport(const std::string& text);

// The report and tree file of prefix (PREFIX.iqtree, PREFIX.treefile); prefix
// may also name the report itself. Throws TFileError for a file that cannot be
// read and TFormatError (with the report as its place) as above.
TIqtreeFit ReadIqtreeFit(const std::string& prefix);

} // namespace vantor
