#pragma once

// The model tree: nodes with their labels, branch lengths and one sequence record
// per gene.

#include "trees/GeneRecord.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vantor {

// The index of a node that no NumberNodes has numbered.
inline constexpr size_t NoNodeIndex = static_cast<size_t>(-1);

class TNode {
public:
    TNode() = default;
    // Frees the whole subtree without recursion, so that deep trees cannot
    // exhaust the stack.
    virtual ~TNode();
    TNode(const TNode&) = delete;
    TNode& operator=(const TNode&) = delete;

    std::vector<TGene> Genes; // position = gene number - 1
    // The node's place in the preorder of its tree (the root 0), set by
    // NumberNodes: where its records stand in a TReplicateGenes.
    size_t Index = NoNodeIndex;
    std::string Name;          // exactly as read, not trimmed
    double BranchLength = 1.0; // 1.0 when the text gives none
    TNode* Parent = nullptr;   // not owned
    std::vector<std::unique_ptr<TNode>> Children;
};

// Appends child to parent's children (taking ownership) and sets its parent.
void AddChild(TNode* parent, std::unique_ptr<TNode> child);

TNode* RootOf(TNode* node);
const TNode* RootOf(const TNode* node);

// Numbers root and every node below it in preorder from 0 (TNode::Index) and
// gives the count. A tree whose shape changes afterwards (ladderized, a child
// added) must be numbered again before its records are read.
size_t NumberNodes(TNode* root);

// Gives node and every node below it n fresh gene records (none when n <= 0).
void CreateGeneRecords(TNode* node, int32_t n);
// As above for a list of nodes (a walk of a large tree's pointers costs a cache
// miss a node; a list kept from one walk does not).
void CreateGeneRecords(const std::vector<TNode*>& nodes, int32_t n);

// Empties every sequence below and at node; ExpSubs and Model stay.
void ClearGeneRecords(TNode* node);
void ClearGeneRecords(const std::vector<TNode*>& nodes);

} // namespace vantor
