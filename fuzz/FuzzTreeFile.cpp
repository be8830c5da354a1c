// ReadNewickTrees on arbitrary bytes: the text is refused with the program's own
// error (naming the tree), or every tree it gives is whole: parents and
// children agree, and lengths are numbers of 0 or more.

#include "base/Errors.h"
#include "trees/TreeFileReader.h"
#include "trees/TreeQueries.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vantor;
    const std::string text(reinterpret_cast<const char*>(data), size);
    TTreeList trees;
    try {
        trees = ReadNewickTrees(text);
    } catch (const TFormatError& error) {
        const std::string message = error.what();
        Check(message.starts_with("Tree ") || message == "The tree file holds no tree.");
        return 0;
    }
    Check(!trees.empty());
    for (const auto& tree : trees) {
        Check(tree->Parent == nullptr);
        std::vector<TNode*> nodes;
        PreorderNodes(tree.get(), nodes);
        for (TNode* node : nodes) {
            Check(std::isfinite(node->BranchLength) && node->BranchLength >= 0);
            for (const auto& child : node->Children)
                Check(child->Parent == node);
        }
        std::vector<std::string> lines;
        BranchList(tree.get(), lines);
        Check(lines.size() == nodes.size());
    }
    return 0;
}
