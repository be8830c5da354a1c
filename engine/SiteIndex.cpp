#include "engine/SiteIndex.h"

#include "engine/SubstitutionModel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace vantor {

double TSiteWeightIndex::Weight(const TSubstitutionModel& model, std::string_view text,
                                int32_t c) const {
    const char base = text[static_cast<size_t>(c) - 1];
    if (base == '-')
        return 0.0;
    const double rate = model.GammaOn ? model.SiteRates[static_cast<size_t>(c) - 1] : 1.0;
    return model.LeaveRate[BaseNumber(base)] * rate;
}

template <bool Sum>
bool TSiteWeightIndex::BuildWeights(const TSubstitutionModel& model, std::string_view text,
                                    double& total) {
    Size = static_cast<int32_t>(text.size());
    TopBit = 1;
    while (TopBit * 2 <= Size)
        TopBit *= 2;
    Weights.resize(static_cast<size_t>(Size) + 1);
    // Entries beyond Size hold +infinity: Locate's descent then never steps past
    // the end, and every entry it reads or prefetches is in the array.
    Tree.resize(static_cast<size_t>(TopBit) * 2);
    std::fill(Tree.begin() + Size + 1, Tree.end(), std::numeric_limits<double>::infinity());
    // The weights of Weight() without its per-column tests of the gamma switch;
    // a gap's 0 leaves the running total as skipping the gap would.
    const double* rates = model.GammaOn ? model.SiteRates.data() : nullptr;
    bool sound = true;
    double running = total; // a local: the stores to the arrays cannot alias it
    for (int32_t c = 1; c <= Size; ++c) {
        const char base = text[static_cast<size_t>(c) - 1];
        double w = 0.0;
        if (base != '-') {
            w = model.LeaveRate[BaseNumber(base)];
            if (rates)
                w = w * rates[static_cast<size_t>(c) - 1];
        }
        // False for a negative weight, infinity and NaN alike.
        sound &= (w >= 0.0) & (w <= std::numeric_limits<double>::max());
        // The running total is a chain of dependent additions; the other work of
        // the loop hides behind it.
        if constexpr (Sum)
            running = running + w;
        Weights[static_cast<size_t>(c)] = w;
        Tree[static_cast<size_t>(c)] = w;
    }
    total = running;
    if (!sound)
        return false;
    for (int32_t c = 1; c <= Size; ++c) {
        const int32_t parent = c + (c & -c);
        if (parent <= Size)
            Tree[static_cast<size_t>(parent)] += Tree[static_cast<size_t>(c)];
    }
    return true;
}

bool TSiteWeightIndex::Build(const TSubstitutionModel& model, std::string_view text) {
    double unused = 0.0;
    return BuildWeights<false>(model, text, unused);
}

bool TSiteWeightIndex::Build(const TSubstitutionModel& model, std::string_view text,
                             double& total) {
    total = 0.0;
    return BuildWeights<true>(model, text, total);
}

int32_t TSiteWeightIndex::Locate(double target) const {
    // Descend to the largest position whose prefix sum stays below target.
    // Without branches: the direction at each level is a coin toss.
    int32_t position = 0;
    double sum = 0.0;
    for (int32_t step = TopBit; step > 0; step /= 2) {
        const int32_t next = position + step;
        // Either way the descent goes, its next entry is on its way to the cache.
        __builtin_prefetch(&Tree[static_cast<size_t>(position + step / 2)]);
        __builtin_prefetch(&Tree[static_cast<size_t>(next + step / 2)]);
        const double candidate = sum + Tree[static_cast<size_t>(next)];
        const bool below = candidate < target;
        position = below ? next : position;
        sum = below ? candidate : sum;
    }
    return std::min(position + 1, Size);
}

void TSiteWeightIndex::Update(const TSubstitutionModel& model, std::string_view text, int32_t c) {
    const double w = Weight(model, text, c);
    const double delta = w - Weights[static_cast<size_t>(c)];
    Weights[static_cast<size_t>(c)] = w;
    for (int32_t i = c; i <= Size; i += i & -i)
        Tree[static_cast<size_t>(i)] += delta;
}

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
    return Merge(text, Groups(text.size(), events, first, last), '-');
}

void ApplyZeroRateEvents(std::vector<double>& rates, const std::vector<TInsertionEvent>& events,
                         size_t first, size_t last) {
    if (first >= last)
        return;
    rates = Merge(rates, Groups(rates.size(), events, first, last), 0.0);
}

void TColumnOriginList::Reset(size_t length) {
    Blocks.clear();
    Total = length;
    for (size_t start = 0; start < length; start += BlockSize)
        Blocks.emplace_back(std::min(BlockSize, length - start), 0);
    if (Blocks.empty())
        Blocks.emplace_back();
}

void TColumnOriginList::Insert(int64_t point, int32_t count, int32_t event) {
    if (count <= 0)
        return;
    size_t position = static_cast<size_t>(std::clamp<int64_t>(point, 0, static_cast<int64_t>(Total)));
    size_t b = 0;
    while (b + 1 < Blocks.size() && position > Blocks[b].size()) {
        position -= Blocks[b].size();
        ++b;
    }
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
                      std::make_move_iterator(pieces.begin()), std::make_move_iterator(pieces.end()));
    }
}

std::string TColumnOriginList::Spread(const std::string& text, size_t seen) const {
    std::string result(Total, '-');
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
