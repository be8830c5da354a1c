#include "trees/TreeQueries.h"
#include "trees/NewickReader.h"

#include "base/Errors.h"
#include "base/TextConvert.h"
#include "base/TextFile.h"

#include <algorithm>
#include <map>
#include <unordered_map>

// The walks below use explicit stacks rather than recursion so that trees of
// any depth (caterpillars of many thousands of leaves) cannot exhaust the stack.

namespace vantor {

namespace {

template <typename Node, typename Visit>
void WalkPreorder(Node* node, Visit visit) {
    std::vector<Node*> stack{node};
    while (!stack.empty()) {
        Node* current = stack.back();
        stack.pop_back();
        visit(current);
        for (auto it = current->Children.rbegin(); it != current->Children.rend(); ++it)
            stack.push_back(it->get());
    }
}

std::string LeafLabel(const TNode* leaf, std::string_view prefix) {
    std::string label = TrimText(leaf->Name);
    if (!prefix.empty() && IsNumericLabel(label))
        return std::string(prefix) + label;
    return label;
}

// Leaf counts of every node below and at node.
std::unordered_map<const TNode*, int32_t> LeafCounts(const TNode* node) {
    std::vector<const TNode*> order;
    PreorderNodes(node, order);
    std::unordered_map<const TNode*, int32_t> counts;
    counts.reserve(order.size());
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const TNode* each = *it;
        int32_t count = 0;
        if (each->Children.empty())
            count = 1;
        for (const auto& child : each->Children)
            count += counts[child.get()];
        counts[each] = count;
    }
    return counts;
}

// Each node's children are sorted by their leaf counts, stably (equal counts
// keep their order); reordering never changes a leaf count, so one pass over
// the nodes in any order gives the whole tree's ladder.
template <typename Moves>
void Ladderize(TNode* node, Moves moves) {
    const auto counts = LeafCounts(node);
    std::vector<TNode*> order;
    PreorderNodes(node, order);
    for (TNode* each : order)
        std::stable_sort(each->Children.begin(), each->Children.end(),
                         [&](const auto& a, const auto& b) {
                             return moves(counts.at(a.get()), counts.at(b.get()));
                         });
}

} // namespace

bool IsNumericLabel(std::string_view name) {
    auto value = TryStrToIntHex(TrimText(name));
    return value.has_value() && *value != -999;
}

int32_t LeafCount(const TNode* node) {
    int32_t count = 0;
    WalkPreorder(node, [&](const TNode* each) {
        if (each->Children.empty())
            ++count;
    });
    return count;
}

void PreorderNodes(TNode* node, std::vector<TNode*>& list) {
    WalkPreorder(node, [&](TNode* each) { list.push_back(each); });
}

void PreorderNodes(const TNode* node, std::vector<const TNode*>& list) {
    WalkPreorder(node, [&](const TNode* each) { list.push_back(each); });
}

void DescendantLabels(const TNode* node, std::string& s, std::string_view prefix) {
    WalkPreorder(node, [&](const TNode* each) {
        if (each->Children.empty()) {
            s += LeafLabel(each, prefix);
            s += ' ';
        }
    });
}

void LeafNames(const TNode* node, std::vector<std::string>& list, std::string_view prefix) {
    WalkPreorder(node, [&](const TNode* each) {
        if (each->Children.empty())
            list.push_back(LeafLabel(each, prefix));
    });
}

void RefuseRepeatedLeafNames(const TNode* root) {
    std::vector<std::string> names;
    LeafNames(root, names, "");
    std::map<std::string, int32_t> counts;
    for (const std::string& name : names)
        if (!name.empty())
            ++counts[name];
    for (const std::string& name : names)
        if (counts[name] > 1)
            throw TFormatError("The leaf name '" + name + "' is given " +
                               std::to_string(counts[name]) +
                               " times; leaves need names of their own (the alignment's rows are "
                               "named by them).");
}

int32_t UngappedLength(std::string_view seq) {
    return static_cast<int32_t>(seq.size() - std::count(seq.begin(), seq.end(), '-'));
}

double TreeHeight(const TNode* node) {
    std::vector<const TNode*> order;
    PreorderNodes(node, order);
    std::unordered_map<const TNode*, double> heights;
    heights.reserve(order.size());
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        double highest = 0;
        for (const auto& child : (*it)->Children) {
            double height = heights[child.get()];
            if (height > highest)
                highest = height;
        }
        heights[*it] = highest + (*it)->BranchLength;
    }
    return heights[node];
}

std::string LongestLabel(const TNode* node) {
    // The first longest label in preorder: a node's own label is considered
    // before its descendants', earlier children before later ones.
    std::string longest;
    bool first = true;
    WalkPreorder(node, [&](const TNode* each) {
        std::string label = TrimText(each->Name);
        if (first || label.size() > longest.size())
            longest = std::move(label);
        first = false;
    });
    return longest;
}

void LadderizeLeft(TNode* node) {
    Ladderize(node, [](int32_t moving, int32_t other) { return moving > other; });
}

void LadderizeRight(TNode* node) {
    Ladderize(node, [](int32_t moving, int32_t other) { return moving < other; });
}

void BranchList(const TNode* root, std::vector<std::string>& lines) {
    lines.clear();
    std::vector<const TNode*> nodes;
    PreorderNodes(root, nodes);
    lines.reserve(nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i) {
        std::string s;
        DescendantLabels(nodes[i], s, "");
        lines.push_back(std::to_string(i) + ": " + s);
    }
}

void WriteBranchListing(const std::string& treeFile, const std::string& outputPath) {
    auto root = ReadClassicTreeFile(treeFile);
    std::vector<std::string> lines;
    BranchList(root.get(), lines);
    lines.insert(lines.begin(), "Branch#: All Descendent OTUs");
    WriteTextLines(outputPath, lines);
}

} // namespace vantor
