#pragma once

// The model tree: nodes with their labels and branch lengths. What a replicate
// puts at each node lives apart, in a TReplicateGenes (trees/ReplicateGenes.h),
// so that one tree serves every replicate.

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
    // exhaust the stack. Not virtual: nothing derives from a node, and a tree of
    // a million leaves holds two million of them.
    ~TNode();
    TNode(const TNode&) = delete;
    TNode& operator=(const TNode&) = delete;

    // The node's place in the preorder of its tree (the root 0), set by
    // NumberNodes: where its records stand in a TReplicateGenes.
    size_t Index = NoNodeIndex;
    std::string Name;          // exactly as read, not trimmed
    double BranchLength = 1.0; // 1.0 when the text gives none
    // The model string of the branch above, from a [&model=...] annotation;
    // empty: the run's model.
    std::string BranchModel;
    // A codeml mark of the branch above ("(a,b)#1", "Human #1"): its number, 0
    // for none. Marked branches are the foreground of branch-site codon models.
    int32_t Mark = 0;
    TNode* Parent = nullptr; // not owned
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

// The tree numbered and from now on unchanged, for any number of simulations
// and threads to share.
std::shared_ptr<const TNode> ShareTree(std::unique_ptr<TNode> root);

} // namespace vantor
