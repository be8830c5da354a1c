#pragma once

// Pieces that every alignment writer builds its lines from: the line end, the
// width of a sequence line, a node's genes read as one sequence, and the
// alphabet that a file declares.

#include "base/Alphabet.h"
#include "trees/TreeNodes.h"

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

namespace vantor::writer {

inline constexpr std::string_view LineEnd = "\r\n";
inline constexpr size_t FastaWidth = 80;

// Reserves room in a string; a file sink needs none.
template <typename Out>
void Reserve(Out& s, size_t size) {
    if constexpr (std::is_same_v<Out, std::string>)
        s.reserve(size);
}

template <typename Out>
void AppendLine(Out& s, std::string_view text) {
    s += text;
    s += LineEnd;
}

// The length of the node's genes joined in gene order.
inline size_t JoinedLength(const TNode* node) {
    size_t length = 0;
    for (const auto& gene : node->Genes)
        length += gene.Seq.size();
    return length;
}

// The alphabet of the genes of root's tree, which one file declares (DNA when
// there is no gene). Genes of different alphabets would need a file declaring
// mixed data, which no writer makes yet.
inline const TAlphabet& FileAlphabet(const TNode* root) {
    if (root->Genes.empty())
        return DnaAlphabet();
    const TAlphabetKind kind = root->Genes.front().Alphabet;
    for (const auto& gene : root->Genes)
        if (gene.Alphabet != kind)
            throw std::logic_error("Genes of different alphabets in one alignment file.");
    return AlphabetOf(kind);
}

template <typename Out>
void AppendJoined(Out& s, const TNode* node) {
    for (const auto& gene : node->Genes)
        s += gene.Seq;
}

} // namespace vantor::writer
