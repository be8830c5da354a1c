#include "engine/GapColumns.h"

#include "base/Alphabet.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>

namespace vantor {

namespace {

// Integer Fenwick tree over the groups of a merge: entry j (from 0) is the
// width of original column j (1, none for the front group) plus the new
// columns already placed after it. Entry j sits at tree index j + 1.
class TGroupWidths {
public:
    void Reset(size_t originals) {
        Count = originals;
        Tree.resize(originals + 1);
        // Entries 1..originals-1 are 1 and entry 0 is 0: a node covering indices
        // (i - lowbit(i), i] sums its width, less the front group's 1 when it
        // starts at index 1 (i a power of two).
        for (size_t i = 1; i <= Count; ++i) {
            const size_t low = i & (~i + 1);
            Tree[i] = static_cast<int64_t>(low) - (low == i ? 1 : 0);
        }
        TopBit = 1;
        while (TopBit * 2 <= Count)
            TopBit *= 2;
    }

    void Add(size_t f, int64_t amount) {
        for (size_t i = f; i <= Count; i += i & (~i + 1))
            Tree[i] += amount;
    }

    // The largest f in [0, Count] whose prefix is at most limit.
    size_t LastAtMost(int64_t limit) const {
        size_t position = 0;
        int64_t sum = 0;
        for (size_t step = TopBit; step > 0; step /= 2) {
            const size_t next = position + step;
            if (next <= Count && sum + Tree[next] <= limit) {
                position = next;
                sum += Tree[next];
            }
        }
        return position;
    }

private:
    size_t Count = 0;
    std::vector<int64_t> Tree;
    size_t TopBit = 0;
};

struct TGroup {
    size_t After = 0; // original entries before the new columns
    int64_t Count = 0;
};

// Where the new columns of events [first, last) go, as (original entries before
// them, how many), in increasing order of place.
std::vector<TGroup> Groups(size_t originals, const std::vector<TInsertionEvent>& events,
                           size_t first, size_t last) {
    std::vector<TGroup> groups;
    groups.reserve(last - first);
    if (originals == 0) {
        int64_t total = 0;
        for (size_t k = first; k < last; ++k)
            total += std::max(events[k].Length, 0);
        groups.push_back({0, total});
        return groups;
    }
    // Original entry i (from 1) stands at 1 + the widths of groups 0..i-1; a run
    // after column p joins the group of the last original entry at or before p.
    thread_local TGroupWidths widths;
    widths.Reset(originals);
    for (size_t k = first; k < last; ++k) {
        const int32_t n = events[k].Length;
        if (n <= 0)
            continue;
        const int64_t p = events[k].Point;
        const size_t group = p > 0 ? widths.LastAtMost(p - 1) : 0;
        groups.push_back({group, n});
        if (group < originals)
            widths.Add(group + 1, n);
    }
    std::stable_sort(groups.begin(), groups.end(),
                     [](const TGroup& a, const TGroup& b) { return a.After < b.After; });
    return groups;
}

// Copies the originals with `fill` runs between them where the groups say.
template <typename Container, typename Value>
Container Merge(const Container& originals, const std::vector<TGroup>& groups, Value fill) {
    int64_t total = static_cast<int64_t>(originals.size());
    for (const TGroup& group : groups)
        total += group.Count;
    Container result;
    result.reserve(static_cast<size_t>(total));
    size_t copied = 0;
    for (const TGroup& group : groups) {
        result.insert(result.end(), originals.begin() + static_cast<std::ptrdiff_t>(copied),
                      originals.begin() + static_cast<std::ptrdiff_t>(group.After));
        copied = group.After;
        result.insert(result.end(), static_cast<size_t>(group.Count), fill);
    }
    result.insert(result.end(), originals.begin() + static_cast<std::ptrdiff_t>(copied),
                  originals.end());
    return result;
}

} // namespace

std::string ApplyGapEvents(const std::string& text, const std::vector<TInsertionEvent>& events,
                           size_t first, size_t last) {
    if (first >= last)
        return text;
    return Merge(text, Groups(text.size(), events, first, last), GapLetter);
}

void ApplyZeroRateEvents(std::vector<double>& rates, const std::vector<TInsertionEvent>& events,
                         size_t first, size_t last) {
    if (first >= last)
        return;
    // Negative zeros mark columns that the model's sequences hold no base in.
    rates = Merge(rates, Groups(rates.size(), events, first, last), -0.0);
}

void TColumnOriginList::Reset(size_t length) {
    Blocks.clear();
    Total = length;
    for (size_t start = 0; start < length; start += BlockSize)
        Blocks.emplace_back(std::min(BlockSize, length - start), 0);
    if (Blocks.empty())
        Blocks.emplace_back();
    IndexBlocks();
}

void TColumnOriginList::IndexBlocks() {
    const size_t count = Blocks.size();
    Sizes.assign(count + 1, 0);
    for (size_t i = 1; i <= count; ++i) {
        Sizes[i] += Blocks[i - 1].size();
        const size_t parent = i + (i & (~i + 1));
        if (parent <= count)
            Sizes[parent] += Sizes[i];
    }
    TopBit = 1;
    while (TopBit * 2 <= count)
        TopBit *= 2;
}

void TColumnOriginList::Insert(int64_t point, int32_t count, int32_t event) {
    if (count <= 0)
        return;
    size_t position =
        static_cast<size_t>(std::clamp<int64_t>(point, 0, static_cast<int64_t>(Total)));
    // The block where position falls, the end of a block counting as in it: skip
    // the leading blocks that end before it (all but the last, at most).
    const size_t blocks = Blocks.size();
    size_t b = 0;
    for (size_t step = TopBit; step > 0; step /= 2) {
        const size_t next = b + step;
        if (next < blocks && Sizes[next] < position) {
            b = next;
            position -= Sizes[next];
        }
    }
    for (size_t i = b + 1; i <= blocks; i += i & (~i + 1))
        Sizes[i] += static_cast<size_t>(count);
    std::vector<int32_t>& block = Blocks[b];
    block.insert(block.begin() + static_cast<std::ptrdiff_t>(position), static_cast<size_t>(count),
                 event);
    Total += static_cast<size_t>(count);
    if (block.size() > 2 * BlockSize) {
        // Split into blocks of BlockSize, keeping the order.
        std::vector<std::vector<int32_t>> pieces;
        for (size_t start = 0; start < block.size(); start += BlockSize)
            pieces.emplace_back(block.begin() + static_cast<std::ptrdiff_t>(start),
                                block.begin() + static_cast<std::ptrdiff_t>(
                                                    std::min(block.size(), start + BlockSize)));
        Blocks.erase(Blocks.begin() + static_cast<std::ptrdiff_t>(b));
        Blocks.insert(Blocks.begin() + static_cast<std::ptrdiff_t>(b),
                      std::make_move_iterator(pieces.begin()),
                      std::make_move_iterator(pieces.end()));
        IndexBlocks();
    }
}

std::string TColumnOriginList::Spread(const std::string& text, size_t seen) const {
    std::string result(Total, GapLetter);
    size_t next = 0;
    size_t column = 0;
    for (const std::vector<int32_t>& block : Blocks)
        for (int32_t origin : block) {
            if (static_cast<size_t>(origin) <= seen && next < text.size())
                result[column] = text[next++];
            ++column;
        }
    return result;
}

} // namespace vantor
