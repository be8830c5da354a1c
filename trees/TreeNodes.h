#pragma once

// The model tree: nodes with their labels, branch lengths and one sequence record
// per gene.

#include "base/Alphabet.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vantor {

class TSubstitutionModel;

// The sequence of one gene at one node.
class TGene {
public:
    std::string Seq;      // the alphabet's stored bytes (A, C, G, T) and '-' for a gap
    double ExpSubs = 0.0; // expected substitutions on the branch above
    int32_t NSubs = 0;    // substitutions drawn on the branch above
    // The alphabet of Seq, for the writers (which know no models): its model's,
    // set with Model. A byte in what NSubs leaves free of the record's padding.
    TAlphabetKind Alphabet = TAlphabetKind::Dna;
    TSubstitutionModel* Model = nullptr; // owned by the run
};

class TNode {
public:
    TNode() = default;
    // Frees the whole subtree without recursion, so that deep trees cannot
    // exhaust the stack.
    virtual ~TNode();
    TNode(const TNode&) = delete;
    TNode& operator=(const TNode&) = delete;

    std::vector<TGene> Genes;  // position = gene number - 1
    std::string Name;          // exactly as read, not trimmed
    double BranchLength = 1.0; // 1.0 when the text gives none
    TNode* Parent = nullptr;   // not owned
    std::vector<std::unique_ptr<TNode>> Children;
};

// Appends child to parent's children (taking ownership) and sets its parent.
void AddChild(TNode* parent, std::unique_ptr<TNode> child);

TNode* RootOf(TNode* node);
const TNode* RootOf(const TNode* node);

// Gives node and every node below it n fresh gene records (none when n <= 0).
void CreateGeneRecords(TNode* node, int32_t n);
// As above for a list of nodes (a walk of a large tree's pointers costs a cache
// miss a node; a list kept from one walk does not).
void CreateGeneRecords(const std::vector<TNode*>& nodes, int32_t n);

// Empties every sequence below and at node; ExpSubs and Model stay.
void ClearGeneRecords(TNode* node);
void ClearGeneRecords(const std::vector<TNode*>& nodes);

} // namespace vantor
