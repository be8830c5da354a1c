#pragma once

// The reader of tree files as users have them from coalescent and birth-death
// simulators and inference programs:
// - Newick: several trees, each ending with ';', with comments in square
//   brackets ([&R], [&U], annotations) anywhere between the parts of a tree,
//   labels in single quotes ('Homo sapiens', with '' for a quote), blanks and
//   line breaks between the parts, and nodes with one child kept as a branch of
//   their own. Unquoted labels are kept exactly as written (underscores stay).
// - NEXUS ("#NEXUS" first): the trees of every TREES block, their leaves renamed
//   by its TRANSLATE table; every other block is skipped.
// - PAML: a first line of one or two whole numbers ("ntaxa ntrees", or
//   "ntrees"), then that many Newick trees, each followed by free text to the
//   end of its line. Branch marks (#1, $1) are refused.
// A UTF-8 byte-order mark at the start is skipped. A comment
// [&model=STRING] (AliSim's annotation) after a node gives the branch above it
// a model of its own (TNode::BranchModel); every other annotation is ignored.
// Leaf names that repeat are refused, naming the name. The batch TREE command,
// the window and the viewer keep their own reader (trees/NewickReader.h).

#include "trees/TreeNodes.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantor {

using TTreeList = std::vector<std::unique_ptr<TNode>>;

struct TTreeReadOptions {
    // The length of a branch that the text gives none. nullopt: such a branch
    // is a fault naming it (the root has no branch and needs none). The batch
    // TREES command keeps 1.0, as its files always had.
    std::optional<double> DefaultLength = 1.0;
};

// Every tree of the text, in order. Throws TFormatError whose message says what
// is wrong and names the tree by its number (from 1) and the line and column of
// the fault; TConversionError is never thrown (a length that is not a number
// is a TFormatError too). Text without a tree fails with "The tree file holds
// no tree.".
TTreeList ReadNewickTrees(const std::string& text, const TTreeReadOptions& options = {});

// Every tree of the file. Throws TFileError when it cannot be read; faults of
// the text as ReadNewickTrees, with the file as their place.
TTreeList ReadNewickTreesFile(const std::string& path, const TTreeReadOptions& options = {});

// Throws TFormatError naming the first node below root (root included) with a
// [&model=...] annotation: for the readers that cannot honour one. `who` says
// which ("The batch TREES command").
void RefuseBranchModels(const TTreeList& trees, const std::string& who);

} // namespace vantor
