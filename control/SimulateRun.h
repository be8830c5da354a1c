#pragma once

// A run from a model string and a tree text, without a batch file: the options
// of vantor-cli simulate turned into a gene, trees and run settings, and the run
// with replicate streams. vantor-cli simulate writes its files with it and the
// Python module's simulate takes its replicates in memory, so that the same
// options and seed give the same sequences in both.

#include "control/RunDriver.h"
#include "control/RunSettings.h"
#include "engine/GeneParameters.h"
#include "output/OutputFormat.h"
#include "trees/TreeFileReader.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vantor {

// What a simulate run is made of, with the command line's defaults.
struct TSimulateOptions {
    std::string Model = "JC";      // an IQ-TREE model string (engine/ModelString.h)
    int32_t Length = 1000;         // sites of the root sequence
    int32_t Replicates = 1;        // alignments per tree
    int32_t Seed = 1;              // the run's seed, 1 to 2147483647
    std::vector<double> RootFreqs; // empty (the model's) or A, C, G, T
    std::vector<double> Indel;     // empty (none) or insertions, deletions per substitution
    std::string IndelSize;         // "I" or "I,D": a mean length or a distribution
    double Scale = 1.0;            // every branch length multiplied by it
    bool Ancestral = false;        // every node's sequence kept too
    int32_t Threads = 1;           // 1 or more
};

// The output formats by the names the command line and the Python module take.
const std::map<std::string, TOutputFormat>& SimulateFormats();

// The gene of the options: the model string's, with their length, root
// frequencies and indels. Throws TFormatError (or TConversionError) with the
// option's fault.
TInitGene SimulateGene(const TSimulateOptions& options);

// The whole text of the file at path, or of standard input for "-". Throws
// TFileError naming the tree file.
std::string ReadTreeText(const std::string& path);

// Every tree of the text with its branch lengths multiplied by scale. Faults of
// the text get `place` (when not empty) as their place.
TTreeList ReadSimulateTrees(const std::string& text, const std::string& place, double scale);

// Multiplies the length of node's branch and of every branch below it by factor.
void ScaleBranches(TNode* node, double factor);

// Run settings writing into directory with file names PREFIX_R (PREFIX_T_R with
// several trees) in this format.
TRunSettings SimulateSettings(const TSimulateOptions& options, const std::string& directory,
                              const std::string& prefix, TOutputFormat format, bool gzip);

// The run along every tree with replicate streams (tree t from TreeRunSeed),
// as control says beside: its Cancel, WrittenFiles, WriteFiles and
// ReplicateDone are used, its streams and trees are set here.
void RunSimulate(const TSimulateOptions& options, const TInitGene& gene, const TTreeList& trees,
                 const TRunSettings& settings, TRunControl control);

} // namespace vantor
