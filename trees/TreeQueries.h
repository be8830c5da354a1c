#pragma once

// Queries shared across Vantor over a tree of TNode: counts, preorder numbering,
// labels, measures for drawing, ladderizing and the branch listing.

#include "trees/TreeNodes.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantor {

// True when the trimmed label converts whole to a 32-bit integer other than -999.
bool IsNumericLabel(std::string_view name);

int32_t LeafCount(const TNode* node);

// Appends node and every node below it in preorder (the root is position 0).
void PreorderNodes(TNode* node, std::vector<TNode*>& list);
void PreorderNodes(const TNode* node, std::vector<const TNode*>& list);

// Appends every leaf label below node, each followed by one blank; numeric
// labels get `prefix` in front.
void DescendantLabels(const TNode* node, std::string& s, std::string_view prefix);

// Appends one entry per leaf below node: its trimmed label, with `prefix` in
// front of numeric labels.
void LeafNames(const TNode* node, std::vector<std::string>& list, std::string_view prefix);

// Throws TFormatError naming a leaf label (trimmed, not empty) that two leaves
// below root share: the rows of an alignment need names of their own.
void RefuseRepeatedLeafNames(const TNode* root);

int32_t UngappedLength(std::string_view seq);

double TreeHeight(const TNode* node);

std::string LongestLabel(const TNode* node);

// Move children with more (left) or fewer (right) leaves toward the front.
void LadderizeLeft(TNode* node);
void LadderizeRight(TNode* node);

// Replaces lines with one line per node in preorder: "i: " and the leaf labels below.
void BranchList(const TNode* root, std::vector<std::string>& lines);

// The List Branches command after its dialog: reads the tree file and writes the
// listing with its header line to outputPath, or nothing on failure.
void WriteBranchListing(const std::string& treeFile, const std::string& outputPath);

} // namespace vantor
