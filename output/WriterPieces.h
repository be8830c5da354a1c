#pragma once

// Pieces that every alignment writer builds its lines from: the line end, the
// width of a sequence line, and a node's genes read as one sequence.

#include "trees/TreeNodes.h"

#include <cstddef>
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

template <typename Out>
void AppendJoined(Out& s, const TNode* node) {
    for (const auto& gene : node->Genes)
        s += gene.Seq;
}

} // namespace vantor::writer
