#pragma once

// Files for the programs that read alignments and trees: PHYLIP (strict and
// relaxed), NEXUS whose rows carry their taxon's name, and the ancestral
// sequences as a FASTA file of their own with the tree beside it in Newick,
// every node named, so that a sequence can be matched to its node.
//
// Like the other writers they take a finished tree, hold the genes of each
// sequence joined in gene order, end every line with CR LF, and write each file
// whole under a temporary name before renaming it. Names are the trimmed labels.
// Two sequences that would carry the same name in a file are refused with a
// TFormatError naming both, since a reader could not tell them apart.

#include "trees/TreeNodes.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantor {

// PHYLIP, sequential: a line "ntax nchar", then one line per leaf in leaf order,
// its name, blanks and its whole sequence. Blanks and tabs in a name become '_'
// (readers split names from sequences at white space). Strict PHYLIP keeps the
// first 10 characters of each name and pads them to 10, followed by one blank;
// relaxed PHYLIP keeps whole names, padded to the longest.
std::string PhylipText(const TNode* root, bool relaxed);
void WritePhylip(const std::string& path, const TNode* root, bool relaxed);

// NEXUS like the default form (taxa block, characters block not interleaved,
// one charset per gene) but with each row led by its taxon's name, and the same
// name in the taxa block: the leaf label as in the tree, numeric or not, quoted
// where NEXUS would otherwise split or read it.
std::string LabelledNexusText(const TNode* root);
void WriteLabelledNexus(const std::string& path, const TNode* root);

// Every node's name in preorder (node order): its trimmed label, or "Node" and
// its branch number (its place in the branch listing, the root 0) when it has
// none.
std::vector<std::string> NodeNames(const TNode* root);

// Every node's sequence in preorder under its name from NodeNames, as FASTA
// (lines of at most 80 characters).
std::string AncestralFastaText(const TNode* root);
void WriteAncestralFasta(const std::string& path, const TNode* root);

// The tree in Newick with every node, internal ones too, under its name from
// NodeNames (quoted where Newick needs it) and every branch length that the
// simulation used; one line.
std::string NamedTreeText(const TNode* root);
void WriteNamedTree(const std::string& path, const TNode* root);

// Prefix, replicate number (from 1) and ".anc.fas" or ".anc.tre".
std::string AncestralFileName(std::string_view prefix, int32_t replicate);
std::string AncestralTreeFileName(std::string_view prefix, int32_t replicate);

// A name as a NEXUS or Newick word: unchanged when it holds nothing that the
// format reads as punctuation or white space, else quoted in single quotes
// with quotes inside doubled.
std::string NexusWord(std::string_view name);
std::string NewickWord(std::string_view name);

} // namespace vantor
