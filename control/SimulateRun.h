#pragma once

// A run from a model string and a tree text, without a batch file: the options
// of vantor-cli simulate turned into a gene, trees and run settings, and the run
// with replicate streams. vantor-cli simulate writes its files with it and the
// Python module's simulate takes its replicates in memory, so that the same
// options and seed give the same sequences in both.

#include "control/RunDriver.h"
#include "control/RunSettings.h"
#include "control/SimulateOptions.h"
#include "engine/BranchOverrides.h"
#include "engine/GeneParameters.h"
#include "output/OutputFormat.h"
#include "trees/TreeFileReader.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vantor {

// The output formats by the names the command line and the Python module take.
const std::map<std::string, TOutputFormat>& SimulateFormats();

// The gene of the options: the model string's, with their length, root
// frequencies and indels. Throws TFormatError (or TConversionError) with the
// option's fault.
TInitGene SimulateGene(const TSimulateOptions& options);

// The whole text of the file at path, or of standard input for "-". Throws
// TFileError naming the tree file.
std::string ReadTreeText(const std::string& path);

// Every tree of the text with its branch lengths multiplied by the options'
// Scale; a branch without a length gets their DefaultLength, or is refused
// without one. Faults of the text get `place` (when not empty) as their place.
TTreeList ReadSimulateTrees(const std::string& text, const std::string& place,
                            const TSimulateOptions& options);

// The branch overrides of each tree's [&model=...] annotations, AliSim's
// meaning: the annotated branch (the one above the node) evolves under that
// model string, the branches below it under the gene's own model again.
// Throws TFormatError for a model string that does not read, or one on a root.
std::vector<TBranchOverrides> BranchModelOverrides(const TTreeList& trees, const TInitGene& gene);

// Multiplies the length of node's branch and of every branch below it by factor.
void ScaleBranches(TNode* node, double factor);

// Run settings writing into directory with file names PREFIX_R (PREFIX_T_R with
// several trees) in this format (options' Format, Out and Gzip are the caller's).
TRunSettings SimulateSettings(const TSimulateOptions& options, const std::string& directory,
                              const std::string& prefix, TOutputFormat format, bool gzip);

// The run along every tree with replicate streams (tree t from TreeRunSeed),
// as control says beside: its Cancel, WrittenFiles, WriteFiles and
// ReplicateDone are used, its streams and trees are set here.
void RunSimulate(const TSimulateOptions& options, const TInitGene& gene, const TTreeList& trees,
                 const TRunSettings& settings, TRunControl control);

} // namespace vantor
