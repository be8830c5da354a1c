#pragma once

// The classic reader of Newick tree files, the grammar of the batch TREE
// command, the window, the viewer and vantor-cli draw: the first tree of a file,
// unquoted labels, lengths after the first ':' of a label. The tolerant reader
// of several trees, quotes and comments (vantor-cli simulate, the Python module,
// the TREES key) is trees/TreeFileReader.h.

#include "trees/TreeNodes.h"

#include <memory>
#include <string>

namespace vantor {

// Parses Newick text into the fresh node `root`. Throws TConversionError for a
// length that is not a number and TFormatError for a ',' at the root.
void ReadClassicNewick(const std::string& text, TNode* root);

// Reads the first tree of a Newick file. Throws TFileError when the file cannot
// be read and TFormatError when it holds no ';'.
std::unique_ptr<TNode> ReadClassicTreeFile(const std::string& path);

} // namespace vantor
