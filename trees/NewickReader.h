#pragma once

// The reader of Newick tree files: the first tree of a file, unquoted labels,
// lengths after the first ':' of a label.

#include "trees/TreeNodes.h"

#include <memory>
#include <string>

namespace vantor {

// Parses Newick text into the fresh node `root`. Throws TConversionError for a
// length that is not a number and TFormatError for a ',' at the root.
void ReadNewick(const std::string& text, TNode* root);

// Reads the first tree of a Newick file. Throws TFileError when the file cannot
// be read and TFormatError when it holds no ';'.
std::unique_ptr<TNode> ReadTreeFile(const std::string& path);

} // namespace vantor
