#include "output/WriterPieces.h"

#include "base/Errors.h"
#include "trees/TreeQueries.h"

#include <algorithm>
#include <charconv>
#include <unordered_map>

namespace vantor {

namespace writer {

// The leaves in leaf order: preorder, children in their stored order.
std::vector<const TNode*> LeafNodes(const TNode* root) {
    std::vector<const TNode*> nodes;
    PreorderNodes(root, nodes);
    std::vector<const TNode*> leaves;
    for (const TNode* node : nodes)
        if (node->Children.empty())
            leaves.push_back(node);
    return leaves;
}

namespace {

std::string Quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

} // namespace

// Refuses two entries of `written` that are equal; `original` holds the names
// they were made from, `format` names the file's format.
void CheckDistinct(const std::vector<std::string>& written,
                   const std::vector<std::string>& original, std::string_view format,
                   std::string_view hint) {
    std::unordered_map<std::string_view, size_t> seen;
    seen.reserve(written.size());
    for (size_t i = 0; i < written.size(); ++i) {
        const auto [place, fresh] = seen.emplace(written[i], i);
        if (fresh)
            continue;
        const std::string& first = original[place->second];
        if (first == original[i])
            throw TFormatError("Two sequences are both named " + Quoted(first) + ", and " +
                               std::string(format) +
                               " needs a name for each: give the tree's nodes distinct labels.");
        throw TFormatError(Quoted(first) + " and " + Quoted(original[i]) + " would both be named " +
                           Quoted(written[i]) + " in " + std::string(format) + ": " +
                           std::string(hint));
    }
}

// A branch length as the shortest decimal that reads back as the same double.
std::string LengthText(double value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

namespace {

bool NeedsQuotes(std::string_view name, std::string_view punctuation) {
    if (name.empty())
        return true;
    return std::any_of(name.begin(), name.end(), [&](char c) {
        return static_cast<unsigned char>(c) <= ' ' ||
               punctuation.find(c) != std::string_view::npos;
    });
}

} // namespace

std::string QuoteWord(std::string_view name, std::string_view punctuation) {
    if (!NeedsQuotes(name, punctuation))
        return std::string(name);
    std::string word = "'";
    for (char c : name) {
        if (c == '\'')
            word += '\'';
        word += c;
    }
    word += '\'';
    return word;
}

} // namespace writer

std::string NexusWord(std::string_view name) {
    // NEXUS punctuation; '_' stays, as the same label stays in a Newick tree.
    return writer::QuoteWord(name, "()[]{}/\\,;:=*'\"`+-<>");
}

std::string NewickWord(std::string_view name) { return writer::QuoteWord(name, "()[]':;,"); }

} // namespace vantor
