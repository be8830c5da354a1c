#pragma once

// Helpers shared by the test programs: scratch directories, whole-file reads and
// writes, and a compact description of a tree.

#include "trees/NewickReader.h"
#include "trees/TreeNodes.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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

} // namespace vantor::testing
