// ReadClassicNewick on arbitrary bytes, then every query, the branch listing and the
// drawing over the tree it gives: whatever the text, reading ends with a tree or
// one of the program's own errors.

#include "base/Errors.h"
#include "trees/DrawTree.h"
#include "trees/NewickReader.h"
#include "trees/TreeNodes.h"
#include "trees/TreeQueries.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A surface that measures text by its byte count and draws nothing.
class TNullCanvas : public vantor::TCanvas {
public:
    void MoveTo(int32_t, int32_t) override {}
    void LineTo(int32_t, int32_t) override {}
    void TextOut(int32_t, int32_t, const std::string&) override {}
    int32_t TextWidth(const std::string& text) override {
        return static_cast<int32_t>(text.size()) * 6;
    }
    int32_t TextHeight(const std::string&) override { return 12; }
    void SetPenColor(vantor::TColor) override {}
    void SetPenStyle(vantor::TPenStyle) override {}
    void SetPenWidth(int32_t) override {}
    void SetBrushStyle(vantor::TBrushStyle) override {}
};

void Check(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vantor;
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto root = std::make_unique<TNode>();
    try {
        ReadClassicNewick(text, root.get());
    } catch (const TVantorError&) {
        return 0;
    }
    Check(RootOf(root.get()) == root.get());

    std::vector<TNode*> nodes;
    PreorderNodes(root.get(), nodes);
    Check(!nodes.empty() && nodes.front() == root.get());
    for (size_t i = 1; i < nodes.size(); ++i)
        Check(nodes[i]->Parent != nullptr);
    const int32_t leaves = LeafCount(root.get());
    std::vector<std::string> names;
    LeafNames(root.get(), names, "T");
    Check(names.size() == static_cast<size_t>(leaves));

    std::vector<std::string> lines;
    BranchList(root.get(), lines);
    Check(lines.size() == nodes.size());
    (void)TreeHeight(root.get());
    (void)LongestLabel(root.get());

    Check(NumberNodes(root.get()) == nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i)
        Check(nodes[i]->Index == i);

    TNullCanvas canvas;
    TDrawRecs recs;
    int32_t index = 0;
    const double height = TreeHeight(root.get());
    const double scale = height > 0 ? 500.0 / height : 0.0;
    DrawTree(canvas, index, 10, 10, 400, root.get(), scale, true, true, recs);
    Check(index == static_cast<int32_t>(nodes.size()));

    LadderizeLeft(root.get());
    LadderizeRight(root.get());
    Check(LeafCount(root.get()) == leaves);
    return 0;
}
