#pragma once

// The ancestral files of a replicate: every node's sequence as a FASTA file of
// its own, and the tree beside it in Newick with every node named, so that a
// sequence can be matched to its node. Like the alignment writers they take a
// replicate's view, hold the genes of each sequence joined in gene order, end every
// line with LF, and write each file whole under a temporary name before
// renaming it. Names are the trimmed labels; two nodes that would carry the same
// name are refused with a TFormatError naming both.

#include "trees/ReplicateGenes.h"
#include "trees/TreeNodes.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantor {

// Every node's name in preorder (node order): its trimmed label, or "Node" and
// its branch number (its place in the branch listing, the root 0) when it has
// none. An inner node whose name another node has too (a support value, say)
// is "Node", its branch number, "_" and its label: "Node12_95".
std::vector<std::string> NodeNames(const TNode* root);

// Every node's sequence in preorder under its name from NodeNames, as FASTA
// (lines of at most 80 characters).
std::string AncestralFastaText(const TAlignmentView& view);
void WriteAncestralFasta(const std::string& path, const TAlignmentView& view);

// The tree in Newick with every node, internal ones too, under its name from
// NodeNames (quoted where Newick needs it) and every branch length that the
// simulation used; one line.
std::string NamedTreeText(const TNode* root);
void WriteNamedTree(const std::string& path, const TNode* root);

// Prefix, replicate number (from 1) and ".anc.fas" or ".anc.tre".
std::string AncestralFileName(std::string_view prefix, int32_t replicate);
std::string AncestralTreeFileName(std::string_view prefix, int32_t replicate);

} // namespace vantor
