#pragma once

// Pieces that every alignment writer builds its lines from: the width of a
// sequence line, a node's genes read as one sequence, and the alphabet that a
// file declares. Each writer takes the line end it writes (`eol`) as the run
// chose it (AlignmentLineEnd, output/OutputFormat.h).

#include "base/Alphabet.h"
#include "base/GeneticCodes.h"
#include "base/TextFile.h"
#include "trees/ReplicateGenes.h"
#include "trees/TreeNodes.h"

#include <algorithm>
#include <cstddef>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace vantor::writer {

// The line end of the files beside an alignment (ancestral sequences and tree).
inline constexpr std::string_view Lf = "\n";
inline constexpr size_t FastaWidth = 80;

// Reserves room in a string; a file sink needs none.
template <typename Out>
void Reserve(Out& s, size_t size) {
    if constexpr (std::is_same_v<Out, std::string>)
        s.reserve(size);
}

template <typename Out>
void AppendLine(Out& s, std::string_view text, std::string_view eol) {
    s += text;
    s += eol;
}

// The length of a node's genes joined in gene order.
inline size_t JoinedLength(std::span<const TGene> genes) {
    size_t length = 0;
    for (const auto& gene : genes)
        length += gene.Seq.size();
    return length;
}

// The alphabet of the replicate's genes, which one file declares (DNA when
// there is no gene). Genes of different alphabets would need a file declaring
// mixed data, which no writer makes yet.
inline const TAlphabet& FileAlphabet(const TAlignmentView& view) {
    const std::span<const TGene> genes = view.Of(view.Root);
    if (genes.empty())
        return DnaAlphabet();
    const TAlphabetKind kind = genes.front().Alphabet;
    const uint8_t states = genes.front().AlphabetVariant;
    for (const auto& gene : genes)
        if (gene.Alphabet != kind || gene.AlphabetVariant != states)
            throw std::logic_error("Genes of different alphabets in one alignment file.");
    return AlphabetOf(kind, states);
}

template <typename Out>
void AppendJoined(Out& s, std::span<const TGene> genes) {
    for (const auto& gene : genes)
        s += gene.Seq;
}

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
void AppendCutJoined(Out& s, std::span<const TGene> genes, std::string_view eol) {
    size_t column = 0;
    for (const auto& gene : genes) {
        std::string_view seq = gene.Seq;
        while (!seq.empty()) {
            if (column == FastaWidth) {
                s += eol;
                column = 0;
            }
            const size_t n = std::min(seq.size(), FastaWidth - column);
            s += seq.substr(0, n);
            seq.remove_prefix(n);
            column += n;
        }
    }
    s += eol;
}

// The length of a node's genes joined, cut into FASTA lines, with their line ends.
inline size_t CutJoinedSize(std::span<const TGene> genes, std::string_view eol) {
    const size_t length = JoinedLength(genes);
    const size_t lines = length == 0 ? 1 : (length + FastaWidth - 1) / FastaWidth;
    return length + lines * eol.size();
}

// The leaves in leaf order: preorder, children in their stored order.
std::vector<const TNode*> LeafNodes(const TNode* root);

// Refuses two entries of `written` that are equal (TFormatError); `original`
// holds the names they were made from, `format` names the file's format and
// `hint` says what to do.
void CheckDistinct(const std::vector<std::string>& written,
                   const std::vector<std::string>& original, std::string_view format,
                   std::string_view hint);

// A branch length as the shortest decimal that reads back as the same double.
std::string LengthText(double value);

// The name unchanged when it holds nothing of punctuation or white space, else
// in single quotes with quotes inside doubled.
std::string QuoteWord(std::string_view name, std::string_view punctuation);

// Builds a whole file through a sink that writes it under a temporary name and
// renames it once complete.
template <typename Build>
void WriteWhole(const std::string& path, Build build) {
    TAtomicFileWriter sink(path);
    build(sink);
    sink.Commit();
}

} // namespace vantor::writer

namespace vantor {

// A name as a NEXUS or Newick word: unchanged when it holds nothing that the
// format reads as punctuation or white space, else quoted in single quotes
// with quotes inside doubled.
std::string NexusWord(std::string_view name);
std::string NewickWord(std::string_view name);

} // namespace vantor
