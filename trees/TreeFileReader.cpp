#include "trees/TreeFileReader.h"

#include "base/Errors.h"
#include "base/TextConvert.h"

#include <cerrno>
#include <fstream>
#include <optional>
#include <sstream>

namespace vantor {

namespace {

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

// Characters that end an unquoted label or length.
bool IsDelimiter(char c) {
    return c == '(' || c == ')' || c == ',' || c == ':' || c == ';' || c == '[' || c == ']' ||
           c == '\'' || IsBlank(c);
}

class TTreeTextReader {
public:
    explicit TTreeTextReader(const std::string& text) : Text(text) {}

    TTreeList ReadAll() {
        TTreeList trees;
        for (;;) {
            SkipFill();
            if (Pos >= Text.size())
                break;
            ++TreeNumber;
            trees.push_back(ReadTree());
        }
        if (trees.empty())
            throw TFormatError("The tree file holds no tree.");
        return trees;
    }

private:
    [[noreturn]] void Fail(const std::string& what, size_t at) const {
        size_t line = 1;
        size_t column = 1;
        for (size_t i = 0; i < at && i < Text.size(); ++i) {
            if (Text[i] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        TFormatError error("Tree " + std::to_string(TreeNumber) + ": " + what);
        error.AddPlace("line " + std::to_string(line) + ", column " + std::to_string(column));
        throw error;
    }

    // Blanks and comments.
    void SkipFill() {
        while (Pos < Text.size()) {
            if (IsBlank(Text[Pos])) {
                ++Pos;
            } else if (Text[Pos] == '[') {
                const size_t open = Pos;
                const size_t close = Text.find(']', Pos);
                if (close == std::string::npos)
                    Fail("a comment '[' is never closed with ']'.", open);
                Pos = close + 1;
            } else {
                return;
            }
        }
    }

    char Peek() {
        SkipFill();
        return Pos < Text.size() ? Text[Pos] : '\0';
    }

    std::unique_ptr<TNode> ReadTree() {
        auto root = std::make_unique<TNode>();
        if (Peek() != '(') {
            ReadLabelAndLength(root.get());
            return Finish(std::move(root));
        }
        ++Pos;
        // A loop rather than recursion, so that deep trees cannot exhaust the
        // stack: `current` is the node whose children are being read.
        TNode* current = root.get();
        for (;;) {
            auto child = std::make_unique<TNode>();
            TNode* raw = child.get();
            AddChild(current, std::move(child));
            if (Peek() == '(') {
                ++Pos;
                current = raw;
                continue;
            }
            ReadLabelAndLength(raw);
            // After a child: ',' for the next, ')' to close `current`.
            for (;;) {
                const char c = Peek();
                if (c == ',') {
                    ++Pos;
                    break;
                }
                if (c == ')') {
                    TokenEnd = ++Pos;
                    ReadLabelAndLength(current);
                    if (current == root.get())
                        return Finish(std::move(root));
                    current = current->Parent;
                    continue;
                }
                if (c == '\0' || c == ';')
                    Fail("a '(' is not closed with ')' before the tree ends.", Pos);
                Fail(std::string("'") + c + "' where a ',' or ')' should follow a node.", Pos);
            }
        }
    }

    std::unique_ptr<TNode> Finish(std::unique_ptr<TNode> root) {
        const size_t after = TokenEnd; // just after the root's ')', label or length
        const char end = Peek();
        if (end == ';') {
            ++Pos;
            return root;
        }
        if (end == '\0')
            Fail("the tree does not end with ';'.", after);
        if (end == ',')
            Fail("Unexpected ',' at the root of the tree.", Pos);
        if (end == ')')
            Fail("a ')' with no '(' open.", Pos);
        Fail(std::string("'") + end + "' after the root; a tree ends with ';'.", Pos);
    }

    // A label (quoted or not) and ":length", each optional.
    void ReadLabelAndLength(TNode* node) {
        const char c = Peek();
        if (c == '\'') {
            node->Name = ReadQuoted();
            TokenEnd = Pos;
        } else {
            const size_t start = Pos;
            while (Pos < Text.size() && !IsDelimiter(Text[Pos]))
                ++Pos;
            node->Name = Text.substr(start, Pos - start);
            if (Pos > start)
                TokenEnd = Pos;
        }
        if (Peek() != ':')
            return;
        ++Pos;
        SkipFill();
        const size_t start = Pos;
        while (Pos < Text.size() && !IsDelimiter(Text[Pos]))
            ++Pos;
        const std::string length = Text.substr(start, Pos - start);
        const std::optional<double> value = TryStrToFloat(length);
        if (!value)
            Fail(length.empty() ? "a ':' with no branch length after it."
                                : "the branch length '" + length + "' is not a number.",
                 start);
        if (*value < 0)
            Fail("the branch length " + length + " is negative.", start);
        node->BranchLength = *value;
        TokenEnd = Pos;
    }

    std::string ReadQuoted() {
        const size_t open = Pos;
        ++Pos;
        std::string label;
        for (;;) {
            if (Pos >= Text.size())
                Fail("a quoted label is never closed with '.", open);
            if (Text[Pos] == '\'') {
                if (Pos + 1 < Text.size() && Text[Pos + 1] == '\'') {
                    label += '\'';
                    Pos += 2;
                    continue;
                }
                ++Pos;
                return label;
            }
            label += Text[Pos++];
        }
    }

    const std::string& Text;
    size_t Pos = 0;
    size_t TokenEnd = 0; // just after the last part read
    int32_t TreeNumber = 0;
};

} // namespace

TTreeList ReadNewickTrees(const std::string& text) { return TTreeTextReader(text).ReadAll(); }

TTreeList ReadNewickTreesFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        RaiseFileError(errno, "tree file " + path);
    std::ostringstream text;
    text << file.rdbuf();
    if (file.bad())
        RaiseFileError(errno, "tree file " + path);
    try {
        return ReadNewickTrees(text.str());
    } catch (TVantorError& error) {
        error.AddPlace("tree file " + path);
        throw;
    }
}

} // namespace vantor
