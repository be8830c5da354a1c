#pragma once

// The reader of tree files as users have them from coalescent and birth-death
// simulators and inference programs: several Newick trees, each ending with
// ';', with comments in square brackets ([&R], [&U], annotations) anywhere
// between the parts of a tree, labels in single quotes ('Homo sapiens', with ''
// for a quote), blanks and line breaks between the parts, and nodes with one
// child kept as a branch of their own. Unquoted labels are kept exactly as
// written (underscores stay). A node without a length gets 1.0, as the TREE
// command's reader gives it. The batch TREE command, the window and the viewer
// keep their own reader (trees/NewickReader.h).

#include "trees/TreeNodes.h"

#include <memory>
#include <string>
#include <vector>

namespace vantor {

using TTreeList = std::vector<std::unique_ptr<TNode>>;

// Every tree of the text, in order. Throws TFormatError whose message says what
// is wrong and names the tree by its number (from 1) and the line and column of
// the fault; TConversionError is never thrown (a length that is not a number
// is a TFormatError too). Text without a tree fails with "The tree file holds
// no tree.".
TTreeList ReadNewickTrees(const std::string& text);

// Every tree of the file. Throws TFileError when it cannot be read; faults of
// the text as ReadNewickTrees, with the file as their place.
TTreeList ReadNewickTreesFile(const std::string& path);

} // namespace vantor
