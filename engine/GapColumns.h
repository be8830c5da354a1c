#pragma once

// Gap columns opened lazily: a gene's insertion events kept in order, and the
// merging passes that bring a sequence or a rate array that missed some of them
// up to date in one pass over its columns.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vantor {

// Where the model's site rates stand behind the alignment: the zero rates and
// the gap columns that insertions elsewhere in the tree opened, applied in one
// merging pass to a sequence or rate array that missed them.
struct TInsertionEvent {
    int32_t Point = 0;  // after this column, in the coordinates of its moment
    int32_t Length = 0; // new columns
};

// The text with the gap runs of events [first, last) opened, as applying them
// one after the other would give.
std::string ApplyGapEvents(const std::string& text, const std::vector<TInsertionEvent>& events,
                           size_t first, size_t last);

// The origins of a gene's alignment kept current as insertions happen, in
// blocks found through a Fenwick tree of their sizes, so that an insertion
// costs O(log L) plus a block's length, and bringing a sequence that has
// seen the first a events up to date costs one pass over the columns however many
// events it missed.
class TColumnOriginList {
public:
    // `length` columns that were there before any event.
    void Reset(size_t length);
    // `count` columns opened by event number `event` (from 1) after the first
    // `point` columns (a point beyond the end appends).
    void Insert(int64_t point, int32_t count, int32_t event);
    size_t Size() const { return Total; }
    // The text, which has seen the first `seen` events, over the current columns:
    // it holds exactly the columns numbered `seen` or less, in order, and gaps in
    // the others.
    std::string Spread(const std::string& text, size_t seen) const;

private:
    void IndexBlocks();

    static constexpr size_t BlockSize = 1024;
    std::vector<std::vector<int32_t>> Blocks;
    std::vector<size_t> Sizes; // 1-based Fenwick sums of the blocks' sizes
    size_t TopBit = 1;
    size_t Total = 0;
};

// The rates with zero entries for the events [first, last), as inserting them
// one after the other would give (a point beyond the end appends).
void ApplyZeroRateEvents(std::vector<double>& rates, const std::vector<TInsertionEvent>& events,
                         size_t first, size_t last);

} // namespace vantor
