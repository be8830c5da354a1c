#include "trees/TreeNodes.h"

#include "base/Errors.h"
#include "base/TextConvert.h"
#include "base/TextFile.h"
#include "trees/TreeQueries.h"

namespace vantor {

TNode::~TNode() {
    // Take the children over and free them one level at a time.
    std::vector<std::unique_ptr<TNode>> pending = std::move(Children);
    while (!pending.empty()) {
        std::unique_ptr<TNode> node = std::move(pending.back());
        pending.pop_back();
        for (auto& child : node->Children)
            pending.push_back(std::move(child));
        node->Children.clear();
    }
}

void AddChild(TNode* parent, std::unique_ptr<TNode> child) {
    child->Parent = parent;
    // Most nodes have two children: one allocation for both.
    if (parent->Children.capacity() == 0)
        parent->Children.reserve(2);
    parent->Children.push_back(std::move(child));
}

TNode* RootOf(TNode* node) {
    while (node->Parent)
        node = node->Parent;
    return node;
}

const TNode* RootOf(const TNode* node) {
    while (node->Parent)
        node = node->Parent;
    return node;
}

size_t NumberNodes(TNode* root) {
    std::vector<TNode*> nodes;
    PreorderNodes(root, nodes);
    for (size_t i = 0; i < nodes.size(); ++i)
        nodes[i]->Index = i;
    return nodes.size();
}

void CreateGeneRecords(const std::vector<TNode*>& nodes, int32_t n) {
    for (TNode* each : nodes) {
        each->Genes.clear();
        if (n > 0)
            each->Genes.resize(static_cast<size_t>(n));
    }
}

void CreateGeneRecords(TNode* node, int32_t n) {
    std::vector<TNode*> nodes;
    PreorderNodes(node, nodes);
    CreateGeneRecords(nodes, n);
}

void ClearGeneRecords(const std::vector<TNode*>& nodes) {
    for (TNode* each : nodes) {
        for (TGene& gene : each->Genes) {
            gene.Seq.clear();
            gene.NSubs = 0;
        }
    }
}

void ClearGeneRecords(TNode* node) {
    std::vector<TNode*> nodes;
    PreorderNodes(node, nodes);
    ClearGeneRecords(nodes);
}

} // namespace vantor
