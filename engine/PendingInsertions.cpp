#include "engine/PendingInsertions.h"

#include "base/Alphabet.h"

#include <algorithm>
#include <cstddef>

namespace vantor {

namespace {

int64_t LowBit(int64_t i) { return i & -i; }

int64_t HighestPowerOfTwoAtMost(int64_t n) {
    int64_t bit = 1;
    while (bit * 2 <= n)
        bit *= 2;
    return bit;
}

// Counts over slots 1..n, each 1 at the start; finds and clears the k-th slot
// still set. The final text's slots are taken back from the last event to the
// first: the slots left after taking those of the later events are, in order,
// the columns of the text just after event e.
class TSlotCounts {
public:
    void Reset(int64_t n) {
        Size = n;
        Tree.resize(static_cast<size_t>(n) + 1);
        for (int64_t i = 1; i <= n; ++i)
            Tree[static_cast<size_t>(i)] = static_cast<int32_t>(LowBit(i));
        TopBit = HighestPowerOfTwoAtMost(std::max<int64_t>(n, 1));
    }

    int64_t TakeKth(int64_t k) {
        int64_t position = 0;
        for (int64_t step = TopBit; step > 0; step /= 2) {
            const int64_t next = position + step;
            if (next <= Size && Tree[static_cast<size_t>(next)] < k) {
                position = next;
                k -= Tree[static_cast<size_t>(next)];
            }
        }
        const int64_t slot = position + 1;
        for (int64_t i = slot; i <= Size; i += LowBit(i))
            --Tree[static_cast<size_t>(i)];
        return slot;
    }

private:
    int64_t Size = 0;
    int64_t TopBit = 1;
    std::vector<int32_t> Tree;
};

} // namespace

void TPendingInsertions::Reset(std::string_view text) {
    Original = text;
    CurrentLength = static_cast<int64_t>(text.size());
    const int64_t n = CurrentLength;
    Widths.resize(static_cast<size_t>(n) + 1);
    for (int64_t i = 1; i <= n; ++i)
        Widths[static_cast<size_t>(i)] = LowBit(i);
    TopBit = HighestPowerOfTwoAtMost(std::max<int64_t>(n, 1));
    Points.clear();
    Starts.clear();
    Bases.clear();
    Rates.clear();
}

bool TPendingInsertions::IsGap(int64_t c) const {
    // The last group whose columns all come before c, then c's place in the next.
    const int64_t n = static_cast<int64_t>(Original.size());
    int64_t position = 0;
    int64_t before = 0;
    for (int64_t step = TopBit; step > 0; step /= 2) {
        const int64_t next = position + step;
        if (next <= n && before + Widths[static_cast<size_t>(next)] < c) {
            position = next;
            before += Widths[static_cast<size_t>(next)];
        }
    }
    // Column c is original column position + 1 or a base inserted after it.
    return c == before + 1 && Original[static_cast<size_t>(position)] == GapLetter;
}

void TPendingInsertions::Add(int64_t point, std::string_view bases, const double* rates) {
    const int64_t n = static_cast<int64_t>(Original.size());
    const int64_t count = static_cast<int64_t>(bases.size());
    // The group holding column `point`: the new bases join it, after that column.
    int64_t position = 0;
    int64_t before = 0;
    for (int64_t step = TopBit; step > 0; step /= 2) {
        const int64_t next = position + step;
        if (next <= n && before + Widths[static_cast<size_t>(next)] < point) {
            position = next;
            before += Widths[static_cast<size_t>(next)];
        }
    }
    for (int64_t i = position + 1; i <= n; i += LowBit(i))
        Widths[static_cast<size_t>(i)] += count;
    Points.push_back(point);
    Starts.push_back(Bases.size());
    Bases.append(bases);
    if (rates)
        Rates.insert(Rates.end(), rates, rates + count);
    CurrentLength += count;
}

void TPendingInsertions::Apply(std::string& text, std::vector<double>* rates) const {
    if (Points.empty())
        return;
    const int64_t total = CurrentLength;
    // Even an event without bases cuts the rates to the text's length.
    const bool withRates = rates != nullptr;
    // origin[slot]: -1 for an original column, else the index of the inserted
    // base (in Bases) that ends there.
    thread_local std::vector<int32_t> origin;
    // Kept from branch to branch; a sequence grows along the tree, and assign
    // alone would take fresh memory (and fault in its pages) for each longer one.
    if (static_cast<size_t>(total) + 1 > origin.capacity())
        origin.reserve(std::max(static_cast<size_t>(total) + 1, 2 * origin.capacity()));
    origin.assign(static_cast<size_t>(total) + 1, -1);
    thread_local TSlotCounts slots;
    slots.Reset(total);
    for (size_t e = Points.size(); e-- > 0;) {
        const size_t first = Starts[e];
        const size_t last = e + 1 < Points.size() ? Starts[e + 1] : Bases.size();
        // Its bases are columns point + 1, point + 2, ... of the text just after it.
        for (size_t b = first; b < last; ++b)
            origin[static_cast<size_t>(slots.TakeKth(Points[e] + 1))] = static_cast<int32_t>(b);
    }
    // Built in buffers kept from the last branch and swapped in: no fresh pages
    // to fault in for every branch.
    thread_local std::string merged;
    thread_local std::vector<double> mergedRates;
    merged.resize(static_cast<size_t>(total));
    if (withRates)
        mergedRates.resize(static_cast<size_t>(total));
    size_t next = 0;
    for (int64_t slot = 1; slot <= total; ++slot) {
        const int32_t from = origin[static_cast<size_t>(slot)];
        const size_t to = static_cast<size_t>(slot) - 1;
        if (from < 0) {
            merged[to] = Original[next];
            if (withRates)
                mergedRates[to] = (*rates)[next];
            ++next;
        } else {
            merged[to] = Bases[static_cast<size_t>(from)];
            if (withRates)
                mergedRates[to] = Rates[static_cast<size_t>(from)];
        }
    }
    text.swap(merged);
    if (withRates)
        rates->swap(mergedRates);
}

} // namespace vantor
