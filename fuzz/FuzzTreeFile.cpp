// ReadNewickTrees on arbitrary bytes (Newick, NEXUS, PAML), with the batch
// command's default length or none: the text is refused with the program's own
// error (naming the tree), or every tree it gives is whole: parents and
// children agree, lengths are numbers of 0 or more, no two leaves share a
// name, and a branch model is refused by name where it cannot be honoured.

#include "base/Errors.h"
#include "trees/TreeFileReader.h"
#include "trees/TreeQueries.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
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
    TTreeReadOptions options;
    if (size > 0 && data[0] % 2 == 1)
        options.DefaultLength = std::nullopt;
    TTreeList trees;
    try {
        trees = ReadNewickTrees(text, options);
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
        std::set<std::string> names;
        for (TNode* node : nodes)
            if (node->Children.empty() && !node->Name.empty())
                Check(names.insert(node->Name).second);
    }
    try {
        RefuseBranchModels(trees, "the batch TREES command");
    } catch (const TFormatError& error) {
        Check(std::string(error.what()).starts_with("Tree "));
    }
    return 0;
}
