#include "output/AncestralFiles.h"

#include "base/TextConvert.h"
#include "output/WriterPieces.h"
#include "trees/TreeQueries.h"

#include <unordered_map>

namespace vantor {

namespace {

using writer::AppendCutJoined;
using writer::AppendLine;
using writer::CheckDistinct;
using writer::CutJoinedSize;
using writer::LengthText;
using writer::Lf;
using writer::Reserve;
using writer::WriteWhole;

template <typename Out>
void BuildAncestralFasta(Out& s, const TAlignmentView& view) {
    const TNode* root = view.Root;
    std::vector<const TNode*> nodes;
    PreorderNodes(root, nodes);
    const std::vector<std::string> names = NodeNames(root);
    CheckDistinct(names, names, "the ancestral file", "");
    size_t size = 0;
    for (size_t k = 0; k < nodes.size(); ++k)
        size += 1 + names[k].size() + Lf.size() + CutJoinedSize(view.Of(nodes[k]), Lf);
    Reserve(s, size);
    for (size_t k = 0; k < nodes.size(); ++k) {
        s += '>';
        AppendLine(s, names[k], Lf);
        AppendCutJoined(s, view.Of(nodes[k]), Lf);
    }
}

template <typename Out>
void BuildNamedTree(Out& s, const TNode* root) {
    std::vector<const TNode*> nodes;
    PreorderNodes(root, nodes);
    const std::vector<std::string> names = NodeNames(root);
    CheckDistinct(names, names, "the tree of the ancestral file", "");
    std::unordered_map<const TNode*, size_t> position;
    position.reserve(nodes.size());
    for (size_t k = 0; k < nodes.size(); ++k)
        position.emplace(nodes[k], k);

    // Depth first without recursion, so that deep trees cannot exhaust the
    // stack: each entry is a node and the next of its children to write.
    std::vector<std::pair<const TNode*, size_t>> pending{{root, 0}};
    while (!pending.empty()) {
        const auto [node, next] = pending.back();
        if (next < node->Children.size()) {
            s += next == 0 ? '(' : ',';
            ++pending.back().second;
            pending.emplace_back(node->Children[next].get(), 0);
            continue;
        }
        pending.pop_back();
        if (!node->Children.empty())
            s += ')';
        s += NewickWord(names[position.at(node)]);
        if (node != root) {
            s += ':';
            s += LengthText(node->BranchLength);
        }
    }
    AppendLine(s, ";", Lf);
}

} // namespace

std::vector<std::string> NodeNames(const TNode* root) {
    std::vector<const TNode*> nodes;
    PreorderNodes(root, nodes);
    std::vector<std::string> names;
    names.reserve(nodes.size());
    for (size_t k = 0; k < nodes.size(); ++k) {
        std::string name = TrimText(nodes[k]->Name);
        names.push_back(name.empty() ? "Node" + std::to_string(k) : std::move(name));
    }
    // Inner labels that repeat (supports, as IQ-TREE's bootstrap trees carry)
    // name their nodes by number with the label kept: "Node12_95".
    std::unordered_map<std::string, int32_t> uses;
    for (const std::string& name : names)
        ++uses[name];
    for (size_t k = 0; k < nodes.size(); ++k)
        if (!nodes[k]->Children.empty() && uses[names[k]] > 1 && !TrimText(nodes[k]->Name).empty())
            names[k] = "Node" + std::to_string(k) + "_" + names[k];
    return names;
}

std::string AncestralFastaText(const TAlignmentView& view) {
    std::string s;
    BuildAncestralFasta(s, view);
    return s;
}

void WriteAncestralFasta(const std::string& path, const TAlignmentView& view) {
    WriteWhole(path, [&](TAtomicFileWriter& sink) { BuildAncestralFasta(sink, view); });
}

std::string NamedTreeText(const TNode* root) {
    std::string s;
    BuildNamedTree(s, root);
    return s;
}

void WriteNamedTree(const std::string& path, const TNode* root) {
    WriteWhole(path, [&](TAtomicFileWriter& sink) { BuildNamedTree(sink, root); });
}

std::string AncestralFileName(std::string_view prefix, int32_t replicate) {
    return std::string(prefix) + std::to_string(replicate) + ".anc.fas";
}

std::string AncestralTreeFileName(std::string_view prefix, int32_t replicate) {
    return std::string(prefix) + std::to_string(replicate) + ".anc.tre";
}

} // namespace vantor
