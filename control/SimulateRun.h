#pragma once

// A run from a model string and a tree text, without a batch file: the options
// of vantor-cli simulate turned into a gene, trees and run settings, and the run
// with replicate streams. vantor-cli simulate writes its files with it and the
// Python module's simulate takes its replicates in memory, so that the same
// options and seed give the same sequences in both.

#include "control/GapCopy.h"
#include "control/IqtreeFit.h"
#include "control/RunDriver.h"
#include "control/RunSettings.h"
#include "control/SimulateOptions.h"
#include "engine/BranchOverrides.h"
#include "engine/GeneParameters.h"
#include "output/OutputFormat.h"
#include "trees/TreeFileReader.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantor {

// The output formats by the names the command line and the Python module take.
const std::map<std::string, TOutputFormat>& SimulateFormats();

// The gene of the options: the model string's, with their length, root
// frequencies and indels. Throws TFormatError (or TConversionError) with the
// option's fault.
TInitGene SimulateGene(const TSimulateOptions& options);

// The genes of the options: SimulateGene's one, or with a partition file one
// per partition of its charpartition, in its order: the partition's model
// string with the options' root frequencies and indels, its charset's column
// count as length. Throws as SimulateGene, and TFileError/TFormatError for the
// partition file.
std::vector<TInitGene> SimulateGenes(const TSimulateOptions& options);

// With a fit (options' Fit), the options' model and length become the fit's
// and the fit is returned (its tree text among it); nullopt without one.
std::optional<TIqtreeFit> ApplyFit(TSimulateOptions& options);

// Each gene's rate from its partition's tree length (NAME{L}): L over the
// tree's length; genes without one keep rate 1. Throws TFormatError when a
// tree length is given and the run has several trees.
void SetPartitionRates(const TSimulateOptions& options, std::vector<TInitGene>& genes,
                       const TTreeList& trees);

// The gaps of the options' alignment (CopyGaps) for these genes and trees;
// null without one. Throws TFormatError with indels, for a leaf without a row
// or an alignment of another length (the columns of a partition file's
// charsets taken from their places in the alignment).
std::shared_ptr<const TGapCopy> SimulateGaps(const TSimulateOptions& options,
                                             const std::vector<TInitGene>& genes,
                                             const TTreeList& trees);

// The whole text of the file at path, or of standard input for "-". Throws
// TFileError naming the tree file.
std::string ReadTreeText(const std::string& path);

// Every tree of the text with its branch lengths multiplied by the options'
// Scale, numbered (NumberNodes); a branch without a length gets their
// DefaultLength, or is refused without one. Faults of the text get `place` (when not empty) as
// their place.
TTreeList ReadSimulateTrees(const std::string& text, const std::string& place,
                            const TSimulateOptions& options);

// The branch overrides of each tree's [&model=...] annotations, AliSim's
// meaning: the annotated branch (the one above the node) evolves under that
// model string, the branches below it under the gene's own model again; every
// gene alike, each keeping its own rate. Throws TFormatError for a model string
// that does not read, or one on a root.
std::vector<TBranchOverrides> BranchModelOverrides(const TTreeList& trees,
                                                   const std::vector<TInitGene>& genes);

// Multiplies the length of node's branch and of every branch below it by factor.
void ScaleBranches(TNode* node, double factor);

// Run settings writing into directory with file names PREFIX_R (PREFIX_T_R with
// several trees) in this format (options' Format, Out and Gzip are the caller's).
TRunSettings SimulateSettings(const TSimulateOptions& options, const std::string& directory,
                              const std::string& prefix, TOutputFormat format, bool gzip);

// The run along every tree with replicate streams (tree t from TreeRunSeed),
// as control says beside: its Cancel, WrittenFiles, WriteFiles and
// ReplicateDone are used, its streams and trees are set here.
// With gaps, every replicate takes them before it is written or handed over.
void RunSimulate(const TSimulateOptions& options, const std::vector<TInitGene>& genes,
                 const TTreeList& trees, const TRunSettings& settings, TRunControl control,
                 std::shared_ptr<const TGapCopy> gaps = nullptr);
// The run of one gene.
inline void RunSimulate(const TSimulateOptions& options, const TInitGene& gene,
                        const TTreeList& trees, const TRunSettings& settings, TRunControl control) {
    RunSimulate(options, std::vector<TInitGene>{gene}, trees, settings, std::move(control));
}

} // namespace vantor
