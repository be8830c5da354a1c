#include "output/StandardFormats.h"

#include "base/Errors.h"
#include "base/TextConvert.h"
#include "base/TextFile.h"
#include "output/WriterPieces.h"
#include "trees/TreeQueries.h"

#include <algorithm>
#include <charconv>
#include <unordered_map>

namespace vantor {

namespace {

using writer::AppendJoined;
using writer::AppendLine;
using writer::FastaWidth;
using writer::FileAlphabet;
using writer::JoinedLength;
using writer::LineEnd;
using writer::Reserve;

constexpr size_t StrictPhylipWidth = 10;

template <typename Out>
void AppendBlanks(Out& s, size_t count) {
    static constexpr std::string_view Blanks = "                                ";
    while (count > 0) {
        const size_t n = std::min(count, Blanks.size());
        s += Blanks.substr(0, n);
        count -= n;
    }
}

// The joined sequence in lines of at most FastaWidth characters, without
// joining it first; an empty sequence gives one empty line.
template <typename Out>
void AppendCutJoined(Out& s, const TNode* node) {
    size_t column = 0;
    for (const auto& gene : node->Genes) {
        std::string_view seq = gene.Seq;
        while (!seq.empty()) {
            if (column == FastaWidth) {
                s += LineEnd;
                column = 0;
            }
            const size_t n = std::min(seq.size(), FastaWidth - column);
            s += seq.substr(0, n);
            seq.remove_prefix(n);
            column += n;
        }
    }
    s += LineEnd;
}

size_t CutJoinedSize(const TNode* node) {
    const size_t length = JoinedLength(node);
    const size_t lines = length == 0 ? 1 : (length + FastaWidth - 1) / FastaWidth;
    return length + lines * LineEnd.size();
}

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

std::string Quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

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

bool NeedsQuotes(std::string_view name, std::string_view punctuation) {
    if (name.empty())
        return true;
    return std::any_of(name.begin(), name.end(), [&](char c) {
        return static_cast<unsigned char>(c) <= ' ' ||
               punctuation.find(c) != std::string_view::npos;
    });
}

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

template <typename Out>
void BuildPhylip(Out& s, const TNode* root, bool relaxed) {
    const std::vector<const TNode*> leaves = LeafNodes(root);
    std::vector<std::string> original;
    LeafNames(root, original, "");
    std::vector<std::string> names = original;
    for (std::string& name : names) {
        std::replace_if(
            name.begin(), name.end(), [](char c) { return c == ' ' || c == '\t'; }, '_');
        if (!relaxed && name.size() > StrictPhylipWidth)
            name.resize(StrictPhylipWidth);
    }
    if (relaxed)
        CheckDistinct(names, original, "relaxed PHYLIP",
                      "PHYLIP readers take white space as the end of a name, so it becomes '_'; "
                      "give the tree's nodes distinct labels.");
    else
        CheckDistinct(names, original, "strict PHYLIP",
                      "it keeps the first 10 characters of a name; choose relaxed PHYLIP or "
                      "shorter labels.");

    size_t width = StrictPhylipWidth;
    if (relaxed) {
        width = 0;
        for (const auto& name : names)
            width = std::max(width, name.size());
    }
    const size_t length = JoinedLength(root);
    Reserve(s, 64 + leaves.size() * (width + 1 + length + LineEnd.size()));

    AppendLine(s, std::to_string(leaves.size()) + " " + std::to_string(length));
    for (size_t i = 0; i < leaves.size(); ++i) {
        s += names[i];
        AppendBlanks(s, width - names[i].size() + 1);
        AppendJoined(s, leaves[i]);
        s += LineEnd;
    }
}

template <typename Out>
void BuildLabelledNexus(Out& s, const TNode* root) {
    const std::vector<const TNode*> leaves = LeafNodes(root);
    std::vector<std::string> names;
    LeafNames(root, names, "");
    CheckDistinct(names, names, "NEXUS", "");
    std::vector<std::string> words;
    words.reserve(names.size());
    size_t width = 0;
    size_t wordsSize = 0;
    for (const auto& name : names) {
        words.push_back(NexusWord(name));
        width = std::max(width, words.back().size());
        wordsSize += words.back().size() + 1;
    }
    const size_t length = JoinedLength(root);
    Reserve(s, 512 + wordsSize + root->Genes.size() * 64 +
                   leaves.size() * (width + 1 + length + LineEnd.size()));

    AppendLine(s, "#NEXUS");
    AppendLine(s, "Begin Taxa;");
    AppendLine(s, "  Dimensions NTax=" + std::to_string(leaves.size()) + ";");
    s += "  TaxLabels";
    for (const auto& word : words) {
        s += ' ';
        s += word;
    }
    AppendLine(s, ";");
    AppendLine(s, "End;");
    s += LineEnd;
    AppendLine(s, "Begin Characters;");
    AppendLine(s, "  Dimensions NChar=" + std::to_string(length) + ";");
    AppendLine(s, "  Format");
    AppendLine(s, "    DataType=" + std::string(FileAlphabet(root).NexusDataType));
    AppendLine(s, "    Missing=? Gap=-;");
    AppendLine(s, "Matrix");
    for (size_t i = 0; i < leaves.size(); ++i) {
        s += words[i];
        AppendBlanks(s, width - words[i].size() + 1);
        AppendJoined(s, leaves[i]);
        s += LineEnd;
    }
    AppendLine(s, ";");
    AppendLine(s, "End;");
    s += LineEnd;
    AppendLine(s, "Begin Sets;");
    // Signed: an empty gene's last column is one less than its first.
    int64_t first = 1;
    for (size_t g = 0; g < root->Genes.size(); ++g) {
        const auto geneLength = static_cast<int64_t>(root->Genes[g].Seq.size());
        AppendLine(s, "   charset Gene" + std::to_string(g + 1) + "=" + std::to_string(first) +
                          "-" + std::to_string(first + geneLength - 1) + ";");
        first += geneLength;
    }
    AppendLine(s, "End;");
}

template <typename Out>
void BuildAncestralFasta(Out& s, const TNode* root) {
    std::vector<const TNode*> nodes;
    PreorderNodes(root, nodes);
    const std::vector<std::string> names = NodeNames(root);
    CheckDistinct(names, names, "the ancestral file", "");
    size_t size = 0;
    for (size_t k = 0; k < nodes.size(); ++k)
        size += 1 + names[k].size() + LineEnd.size() + CutJoinedSize(nodes[k]);
    Reserve(s, size);
    for (size_t k = 0; k < nodes.size(); ++k) {
        s += '>';
        AppendLine(s, names[k]);
        AppendCutJoined(s, nodes[k]);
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
    AppendLine(s, ";");
}

template <typename Build>
void WriteWhole(const std::string& path, Build build) {
    TAtomicFileWriter sink(path);
    build(sink);
    sink.Commit();
}

} // namespace

std::string NexusWord(std::string_view name) {
    // NEXUS punctuation; '_' stays, as the same label stays in a Newick tree.
    return QuoteWord(name, "()[]{}/\\,;:=*'\"`+-<>");
}

std::string NewickWord(std::string_view name) { return QuoteWord(name, "()[]':;,"); }

std::string PhylipText(const TNode* root, bool relaxed) {
    std::string s;
    BuildPhylip(s, root, relaxed);
    return s;
}

void WritePhylip(const std::string& path, const TNode* root, bool relaxed) {
    WriteWhole(path, [&](TAtomicFileWriter& sink) { BuildPhylip(sink, root, relaxed); });
}

std::string LabelledNexusText(const TNode* root) {
    std::string s;
    BuildLabelledNexus(s, root);
    return s;
}

void WriteLabelledNexus(const std::string& path, const TNode* root) {
    WriteWhole(path, [&](TAtomicFileWriter& sink) { BuildLabelledNexus(sink, root); });
}

std::vector<std::string> NodeNames(const TNode* root) {
    std::vector<const TNode*> nodes;
    PreorderNodes(root, nodes);
    std::vector<std::string> names;
    names.reserve(nodes.size());
    for (size_t k = 0; k < nodes.size(); ++k) {
        std::string name = TrimText(nodes[k]->Name);
        names.push_back(name.empty() ? "Node" + std::to_string(k) : std::move(name));
    }
    return names;
}

std::string AncestralFastaText(const TNode* root) {
    std::string s;
    BuildAncestralFasta(s, root);
    return s;
}

void WriteAncestralFasta(const std::string& path, const TNode* root) {
    WriteWhole(path, [&](TAtomicFileWriter& sink) { BuildAncestralFasta(sink, root); });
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
