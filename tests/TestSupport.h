#pragma once

// Helpers shared by the test programs: scratch directories, whole-file reads and
// writes, a compact description of a tree, and trees with gene records.

#include "trees/NewickReader.h"
#include "trees/ReplicateGenes.h"
#include "trees/TreeNodes.h"
#include "trees/TreeQueries.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace vantor::testing {

// A fresh directory under the system's temporary directory, removed at the end.
class TTempDir {
public:
    TTempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vantor-test-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot create a temporary directory");
        Path = pattern;
    }
    ~TTempDir() {
        std::error_code ignored;
        std::filesystem::permissions(Path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(Path, ignored);
    }
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;

    std::string File(const std::string& name) const { return (Path / name).string(); }

    std::filesystem::path Path;
};

inline void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// "([A]0.1,[B]0.2)[C]0.3": every node's name in brackets (so blanks show) and
// its branch length, children in parentheses.
inline std::string DescribeTree(const TNode* node) {
    std::ostringstream out;
    if (!node->Children.empty()) {
        out << '(';
        for (size_t i = 0; i < node->Children.size(); ++i) {
            if (i)
                out << ',';
            out << DescribeTree(node->Children[i].get());
        }
        out << ')';
    }
    out << '[' << node->Name << ']' << node->BranchLength;
    return out.str();
}

inline std::unique_ptr<TNode> ParseTree(const std::string& text) {
    auto root = std::make_unique<TNode>();
    ReadClassicNewick(text, root.get());
    return root;
}

// A numbered tree and one replicate's gene records for it.
struct TTreeWithGenes {
    std::unique_ptr<TNode> Tree;
    TReplicateGenes Genes;

    TAlignmentView View() const { return TAlignmentView(Tree.get(), Genes); }
    // The sequence of gene `gene` (from 0) at the node.
    const std::string& Seq(const TNode* node, size_t gene) const {
        return Genes.At(node, gene).Seq;
    }
};

// The tree of newick with, at every node in preorder, the sequences listed for
// it (one text per gene, as many genes at every node).
inline TTreeWithGenes TreeWithSeqs(const std::string& newick,
                                   const std::vector<std::vector<std::string>>& seqs) {
    TTreeWithGenes result{ParseTree(newick), {}};
    const size_t nodes = NumberNodes(result.Tree.get());
    if (nodes != seqs.size())
        throw std::logic_error("TreeWithSeqs: one list of sequences a node");
    result.Genes.Reset(nodes, seqs.empty() ? 0 : seqs.front().size());
    for (size_t k = 0; k < nodes; ++k) {
        if (seqs[k].size() != result.Genes.GeneCount())
            throw std::logic_error("TreeWithSeqs: as many genes at every node");
        for (size_t g = 0; g < seqs[k].size(); ++g)
            result.Genes.At(k, g).Seq = seqs[k][g];
    }
    return result;
}

} // namespace vantor::testing
