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

std::shared_ptr<const TNode> ShareTree(std::unique_ptr<TNode> root) {
    NumberNodes(root.get());
    return std::shared_ptr<const TNode>(std::move(root));
}

} // namespace vantor
