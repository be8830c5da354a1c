#include "trees/TreeFileReader.h"

#include "base/Errors.h"
#include "base/TextConvert.h"
#include "trees/TreeQueries.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>
#include <unordered_map>

namespace vantor {

namespace {

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

// Characters that end an unquoted label or length.
bool IsDelimiter(char c) {
    return c == '(' || c == ')' || c == ',' || c == ':' || c == ';' || c == '[' || c == ']' ||
           c == '\'' || IsBlank(c);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

const std::string ByteOrderMark = "\xEF\xBB\xBF";

// The parts of an annotation "&key=value,key=value" split at the commas outside
// braces, parentheses and quotes: each key (lower case) with its value.
std::vector<std::pair<std::string, std::string>> AnnotationPairs(const std::string& body) {
    std::vector<std::pair<std::string, std::string>> pairs;
    int32_t depth = 0;
    bool quoted = false;
    size_t start = 0;
    for (size_t i = 0; i <= body.size(); ++i) {
        const char c = i < body.size() ? body[i] : ',';
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && (c == '{' || c == '('))
            ++depth;
        else if (!quoted && (c == '}' || c == ')'))
            --depth;
        if (c != ',' || quoted || depth > 0)
            continue;
        const std::string part = TrimText(body.substr(start, i - start));
        start = i + 1;
        const size_t equals = part.find('=');
        if (equals == std::string::npos)
            continue;
        pairs.emplace_back(LowerAscii(TrimText(part.substr(0, equals))),
                           TrimText(part.substr(equals + 1)));
    }
    return pairs;
}

// How a node is named in messages: a leaf by its label, an inner node by its
// label or by the first and last leaves below it.
std::string DescribeNode(const TNode* node) {
    if (node->Children.empty())
        return "leaf '" + node->Name + "'";
    if (!TrimText(node->Name).empty())
        return "inner node '" + node->Name + "'";
    const TNode* first = node;
    while (!first->Children.empty())
        first = first->Children.front().get();
    const TNode* last = node;
    while (!last->Children.empty())
        last = last->Children.back().get();
    return "inner node above '" + first->Name + "' ... '" + last->Name + "'";
}

class TTreeTextReader {
public:
    TTreeTextReader(const std::string& text, const TTreeReadOptions& options)
        : Text(text), Options(options) {}

    TTreeList ReadAll() {
        if (Text.compare(0, ByteOrderMark.size(), ByteOrderMark) == 0)
            Pos = ByteOrderMark.size();
        TTreeList trees;
        if (StartsNexus())
            ReadNexus(trees);
        else if (const std::optional<std::pair<int32_t, int32_t>> header = PamlHeader())
            ReadPaml(trees, header->first, header->second);
        else
            ReadNewick(trees);
        if (trees.empty())
            throw TFormatError("The tree file holds no tree.");
        return trees;
    }

private:
    struct TPlacedNode {
        TNode* Node;
        size_t At;
    };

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

    void ReadNewick(TTreeList& trees) {
        for (;;) {
            SkipFill();
            if (Pos >= Text.size())
                break;
            trees.push_back(ReadTree());
        }
    }

    // --- PAML: "ntaxa ntrees" (or "ntrees") on the first line.

    std::optional<std::pair<int32_t, int32_t>> PamlHeader() {
        size_t start = Pos;
        while (start < Text.size() && IsBlank(Text[start]) && Text[start] != '\n')
            ++start;
        size_t end = Text.find('\n', start);
        if (end == std::string::npos)
            end = Text.size();
        std::vector<int32_t> numbers;
        size_t i = start;
        while (i < end) {
            if (IsBlank(Text[i])) {
                ++i;
                continue;
            }
            if (!IsDigit(Text[i]))
                return std::nullopt;
            const size_t from = i;
            while (i < end && IsDigit(Text[i]))
                ++i;
            const std::optional<int32_t> number = TryStrToInt(Text.substr(from, i - from));
            if (!number)
                return std::nullopt;
            numbers.push_back(*number);
        }
        if (numbers.empty() || numbers.size() > 2)
            return std::nullopt;
        Pos = end;
        PamlTrees = true;
        return numbers.size() == 2 ? std::pair(numbers[0], numbers[1]) : std::pair(0, numbers[0]);
    }

    void ReadPaml(TTreeList& trees, int32_t taxa, int32_t count) {
        const size_t header = Pos;
        while (static_cast<int32_t>(trees.size()) < count) {
            // Blank lines and lines of "//" comments before a tree.
            for (;;) {
                SkipFill();
                if (Text.compare(Pos, 2, "//") != 0)
                    break;
                SkipLine();
            }
            if (Pos >= Text.size()) {
                ++TreeNumber;
                Fail("the first line says " + std::to_string(count) +
                         " trees, but the file "
                         "holds " +
                         std::to_string(trees.size()) + ".",
                     header);
            }
            trees.push_back(ReadTree());
            // PAML reads the rest of a tree's line as a comment.
            SkipLine();
            const int32_t leaves = LeafCount(trees.back().get());
            if (taxa > 0 && leaves != taxa)
                Fail("the first line says " + std::to_string(taxa) + " taxa, but the tree has " +
                         std::to_string(leaves) + " leaves.",
                     TreeStart);
        }
    }

    void SkipLine() {
        const size_t end = Text.find('\n', Pos);
        Pos = end == std::string::npos ? Text.size() : end + 1;
    }

    // --- NEXUS: the TREES blocks.

    bool StartsNexus() {
        size_t i = Pos;
        while (i < Text.size() && IsBlank(Text[i]))
            ++i;
        if (LowerAscii(Text.substr(i, 6)) != "#nexus")
            return false;
        Pos = i + 6;
        return true;
    }

    // A NEXUS word: quoted, or up to a blank or punctuation.
    std::string ReadWord() {
        SkipFill();
        if (Pos < Text.size() && Text[Pos] == '\'')
            return ReadQuoted();
        const size_t start = Pos;
        while (Pos < Text.size() && !IsBlank(Text[Pos]) && Text[Pos] != ';' && Text[Pos] != ',' &&
               Text[Pos] != '=' && Text[Pos] != '[')
            ++Pos;
        return Text.substr(start, Pos - start);
    }

    // Past the ';' that ends the current command.
    void SkipCommand() {
        for (;;) {
            SkipFill();
            if (Pos >= Text.size())
                return;
            if (Text[Pos] == ';') {
                ++Pos;
                return;
            }
            if (Text[Pos] == '\'')
                ReadQuoted();
            else
                ++Pos;
        }
    }

    void ReadNexus(TTreeList& trees) {
        for (;;) {
            const std::string word = LowerAscii(ReadWord());
            if (word.empty()) {
                if (Pos >= Text.size())
                    return;
                ++Pos; // a stray ';', ',' or '='
                continue;
            }
            if (word != "begin") {
                SkipCommand();
                continue;
            }
            const std::string block = LowerAscii(ReadWord());
            SkipCommand();
            if (block == "trees")
                ReadTreesBlock(trees);
            else
                SkipBlock();
        }
    }

    void SkipBlock() {
        for (;;) {
            const std::string word = LowerAscii(ReadWord());
            if (word.empty() && Pos >= Text.size())
                return;
            SkipCommand();
            if (word == "end" || word == "endblock")
                return;
        }
    }

    void ReadTreesBlock(TTreeList& trees) {
        std::unordered_map<std::string, std::string>& translate = Translation;
        translate.clear();
        for (;;) {
            const size_t at = Pos;
            const std::string word = LowerAscii(ReadWord());
            if (word.empty() && Pos >= Text.size()) {
                ++TreeNumber;
                Fail("the TREES block does not end with 'end;'.", at);
            }
            if (word == "end" || word == "endblock") {
                SkipCommand();
                translate.clear();
                return;
            }
            if (word == "translate") {
                ReadTranslate(translate);
            } else if (word == "tree" || word == "utree") {
                if (Peek() == '*')
                    ++Pos;
                ReadWord(); // the tree's name
                if (Peek() != '=') {
                    ++TreeNumber;
                    Fail("a NEXUS tree command needs '=' after the tree's name.", Pos);
                }
                ++Pos;
                trees.push_back(ReadTree());
            } else {
                SkipCommand();
            }
        }
    }

    void ReadTranslate(std::unordered_map<std::string, std::string>& translate) {
        for (;;) {
            const size_t at = Pos;
            const std::string key = ReadWord();
            const std::string name = ReadWord();
            if (key.empty() || name.empty()) {
                ++TreeNumber;
                Fail("a TRANSLATE entry needs a key and a taxon name.", at);
            }
            translate[key] = name;
            const char next = Peek();
            ++Pos;
            if (next == ';')
                return;
            if (next != ',') {
                ++TreeNumber;
                Fail("TRANSLATE entries are separated by ',' and end with ';'.", Pos - 1);
            }
        }
    }

    // The leaves renamed by the TRANSLATE table of the block being read.
    void Translate(TNode* root) {
        if (Translation.empty())
            return;
        std::vector<TNode*> nodes;
        PreorderNodes(root, nodes);
        for (TNode* node : nodes)
            if (node->Children.empty())
                if (const auto found = Translation.find(node->Name); found != Translation.end())
                    node->Name = found->second;
    }

    // --- Newick.

    // Blanks and comments; a [&model=...] comment is kept for the node it
    // follows.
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
                ReadAnnotation(Text.substr(open + 1, close - open - 1), open);
            } else {
                return;
            }
        }
    }

    void ReadAnnotation(const std::string& body, size_t at) {
        if (body.empty() || body[0] != '&')
            return;
        std::optional<std::string> model;
        std::string extra;
        for (const auto& [key, value] : AnnotationPairs(body.substr(1))) {
            if (key == "model")
                model = value;
            else if (key == "freqs" || key == "lengths")
                extra = key;
        }
        if (!model)
            return;
        if (model->empty())
            Fail("[&model=] names no model.", at);
        if (!extra.empty())
            Fail("'" + extra +
                     "=' of a [&model=...] annotation is not read; give the frequencies "
                     "in the model string (+F{a/c/g/t}).",
                 at);
        if (!PendingModel.empty())
            Fail("two [&model=...] annotations for one branch.", at);
        PendingModel = *model;
        PendingModelAt = at;
    }

    char Peek() {
        SkipFill();
        return Pos < Text.size() ? Text[Pos] : '\0';
    }

    // A '(' opens a node: no model annotation may stand before it.
    void OpenNode() {
        if (!PendingModel.empty())
            Fail("a [&model=...] annotation stands before '('; write it after the node, "
                 "behind its branch length.",
                 PendingModelAt);
        ++Pos;
    }

    std::unique_ptr<TNode> ReadTree() {
        ++TreeNumber;
        PendingModel.clear();
        Leaves.clear();
        Unmeasured.clear();
        Branches = 0;
        auto root = std::make_unique<TNode>();
        TreeStart = Pos;
        if (Peek() != '(') {
            ReadLabelAndLength(root.get());
            return Finish(std::move(root));
        }
        OpenNode();
        // A loop rather than recursion, so that deep trees cannot exhaust the
        // stack: `current` is the node whose children are being read.
        TNode* current = root.get();
        for (;;) {
            auto child = std::make_unique<TNode>();
            TNode* raw = child.get();
            AddChild(current, std::move(child));
            if (Peek() == '(') {
                OpenNode();
                current = raw;
                continue;
            }
            Leaves.push_back({raw, Pos});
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
                if (c == '#' || c == '$')
                    Fail(MarkFault(c), Pos);
                Fail(std::string("'") + c + "' where a ',' or ')' should follow a node.", Pos);
            }
        }
    }

    // A mark where none is read: '$' (a clade's branches) anywhere, '#' after
    // a length or at the root.
    static std::string MarkFault(char mark) {
        if (mark == '$')
            return "'$' marks a clade's branches (PAML); only '#' marks are read: mark each "
                   "branch with #1, or give a branch its own model with [&model=...].";
        return "'#' marks the branch above a node and stands before its length "
               "('(A,B)#1:0.1'); here no branch can take it.";
    }

    std::unique_ptr<TNode> Finish(std::unique_ptr<TNode> root) {
        const size_t after = TokenEnd; // just after the root's ')', label or length
        const char end = Peek();
        if (end == ';') {
            ++Pos;
            Translate(root.get());
            CheckLengths(root.get());
            CheckLeafNames();
            return root;
        }
        if (end == '\0')
            Fail("the tree does not end with ';'.", after);
        if (end == ',')
            Fail("Unexpected ',' at the root of the tree.", Pos);
        if (end == ')')
            Fail("a ')' with no '(' open.", Pos);
        if (end == '#' || end == '$')
            Fail(MarkFault(end), Pos);
        Fail(std::string("'") + end + "' after the root; a tree ends with ';'.", Pos);
    }

    // Every branch has a length, from the text or the default.
    void CheckLengths(TNode* root) {
        size_t without = 0;
        for (const TPlacedNode& placed : Unmeasured)
            without += placed.Node != root ? 1 : 0;
        for (const TPlacedNode& placed : Unmeasured) {
            if (placed.Node == root)
                continue;
            if (Options.DefaultLength) {
                placed.Node->BranchLength = *Options.DefaultLength;
                continue;
            }
            Fail("the branch above " + DescribeNode(placed.Node) + " has no length (" +
                     std::to_string(without) + " of " + std::to_string(Branches - 1) +
                     " branches have none); give every branch a length, or a default length "
                     "for those without one (--default-length X; Python: default_length=X).",
                 placed.At);
        }
    }

    void CheckLeafNames() {
        // The names sorted as views, not copied into a map: a tree of a million
        // leaves would take some 80 MB more for the check than for its leaves.
        std::vector<std::string_view> names;
        names.reserve(Leaves.size());
        for (const TPlacedNode& leaf : Leaves)
            if (!leaf.Node->Name.empty())
                names.push_back(leaf.Node->Name);
        std::sort(names.begin(), names.end());
        if (std::adjacent_find(names.begin(), names.end()) == names.end())
            return;
        for (const TPlacedNode& leaf : Leaves) {
            const std::string& name = leaf.Node->Name;
            if (name.empty())
                continue;
            const auto [first, last] =
                std::equal_range(names.begin(), names.end(), std::string_view(name));
            if (last - first > 1)
                Fail("the leaf name '" + name + "' is given " + std::to_string(last - first) +
                         " times; leaves need names of their own (the alignment's rows are "
                         "named by them).",
                     leaf.At);
        }
    }

    // A label (quoted or not) and ":length", each optional, then the node's
    // annotations.
    void ReadLabelAndLength(TNode* node) {
        ++Branches;
        const char c = Peek();
        const size_t at = Pos;
        if (c == '\'') {
            node->Name = ReadQuoted();
            TokenEnd = Pos;
        } else {
            const size_t start = Pos;
            while (Pos < Text.size() && !IsDelimiter(Text[Pos]) &&
                   !(PamlTrees && (Text[Pos] == '#' || Text[Pos] == '$')))
                ++Pos;
            node->Name = Text.substr(start, Pos - start);
            if (Pos > start)
                TokenEnd = Pos;
            // A codeml mark in place of a label ("(1,2)#1"); PAML's files also
            // take them against a label ("Human#1", "Human$2"), where '#' and
            // '$' end it. '#' marks the branch; '$' (a whole clade) is not read.
            if (node->Name.size() > 1 && (node->Name[0] == '#' || node->Name[0] == '$') &&
                node->Name.find_first_not_of("0123456789", 1) == std::string::npos) {
                if (node->Name[0] == '$')
                    Fail("'$' marks a clade's branches (PAML); only '#' marks are read: mark "
                         "each branch with #1, or give a branch its own model with "
                         "[&model=...].",
                         start);
                node->Mark = std::stoi(node->Name.substr(1, 9));
                node->Name.clear();
            } else if (PamlTrees && Pos + 1 < Text.size() && Text[Pos] == '#' &&
                       std::isdigit(static_cast<unsigned char>(Text[Pos + 1]))) {
                const size_t mark = ++Pos;
                while (Pos < Text.size() && std::isdigit(static_cast<unsigned char>(Text[Pos])))
                    ++Pos;
                node->Mark = std::stoi(Text.substr(mark, std::min<size_t>(Pos - mark, 9)));
                TokenEnd = Pos;
            }
        }
        if (Peek() != ':') {
            Unmeasured.push_back({node, at});
            TakeModel(node);
            return;
        }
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
        TakeModel(node);
    }

    void TakeModel(TNode* node) {
        Peek(); // the annotations behind the node
        if (PendingModel.empty())
            return;
        node->BranchModel = PendingModel;
        PendingModel.clear();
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
    const TTreeReadOptions& Options;
    size_t Pos = 0;
    size_t TokenEnd = 0; // just after the last part read
    size_t TreeStart = 0;
    int32_t TreeNumber = 0;
    bool PamlTrees = false;
    std::unordered_map<std::string, std::string> Translation; // of the NEXUS block being read
    std::string PendingModel; // a [&model=...] not yet given to its node
    size_t PendingModelAt = 0;
    std::vector<TPlacedNode> Leaves;     // of the tree being read, with their places
    std::vector<TPlacedNode> Unmeasured; // nodes without a length
    size_t Branches = 0;                 // nodes of the tree being read
};

} // namespace

TTreeList ReadNewickTrees(const std::string& text, const TTreeReadOptions& options) {
    return TTreeTextReader(text, options).ReadAll();
}

TTreeList ReadNewickTreesFile(const std::string& path, const TTreeReadOptions& options) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        RaiseFileError(errno, "tree file " + path);
    std::ostringstream text;
    text << file.rdbuf();
    if (file.bad())
        RaiseFileError(errno, "tree file " + path);
    try {
        return ReadNewickTrees(text.str(), options);
    } catch (TVantorError& error) {
        error.AddPlace("tree file " + path);
        throw;
    }
}

void RefuseBranchModels(const TTreeList& trees, const std::string& who) {
    for (size_t t = 0; t < trees.size(); ++t) {
        std::vector<const TNode*> nodes;
        PreorderNodes(static_cast<const TNode*>(trees[t].get()), nodes);
        for (const TNode* node : nodes)
            if (!node->BranchModel.empty())
                throw TFormatError(
                    "Tree " + std::to_string(t + 1) + ": " + who +
                    " does not read branch models; the branch above " + DescribeNode(node) +
                    " has [&model=" + node->BranchModel +
                    "]. Remove the annotation, or simulate the tree with vantor-cli simulate.");
            else if (node->Mark != 0)
                throw TFormatError("Tree " + std::to_string(t + 1) + ": " + who +
                                   " does not read branch marks; the branch above " +
                                   DescribeNode(node) + " is marked #" +
                                   std::to_string(node->Mark) +
                                   ". Remove the mark (a batch file marks a foreground branch "
                                   "with FOREGROUND=YES in its branch section), or simulate the "
                                   "tree with vantor-cli simulate.");
    }
}

} // namespace vantor
