#include "engine/SiteIndex.h"

#include "base/Alphabet.h"
#include "engine/SubstitutionModel.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>

namespace vantor {

namespace {

// Twice the unit roundoff: every bound below is taken generously.
constexpr double Epsilon = std::numeric_limits<double>::epsilon();
constexpr int32_t CheckpointSpan = 64;
// The spans' units are summed in runs of this many spans.
constexpr int32_t UnitRunShift = 6;
constexpr int32_t UnitRun = 1 << UnitRunShift;

// The biased exponent of a positive double: equal for two numbers in the same
// binade (for subnormals, which share one spacing, 0).
uint64_t Binade(double x) { return std::bit_cast<uint64_t>(x) >> 52; }

// The spacing of the doubles in x's binade (for infinity and NaN, infinity):
// no two neighbouring doubles at or below x lie further apart.
double Spacing(double x) {
    const double power = std::bit_cast<double>(std::bit_cast<uint64_t>(x) & 0x7ff0000000000000);
    return std::max(power * Epsilon, std::numeric_limits<double>::denorm_min());
}

// The addition sum = a + b fell exactly halfway between two doubles: its exact
// rounding error (Knuth's TwoSum) is half an ulp of the binade below sum's
// upper end. Sums below 2^-969 take the general test.
bool IsTie(double a, double b, double sum) {
    const double back = sum - a;
    const double error = (a - (sum - back)) + (b - back);
    if (error == 0.0)
        return false;
    const uint64_t exponent = Binade(sum) & 0x7ff;
    if (exponent > 54)
        return std::bit_cast<uint64_t>(std::fabs(error)) == (exponent - 53) << 52;
    return 2.0 * std::fabs(error) == std::ldexp(1.0, std::ilogb(sum) - 52);
}
// The tree sums groups of this many columns: it is 16 times smaller and its
// upper levels stay in cache, and a group's weights share a cache line or two.
constexpr int32_t GroupShift = 4;
constexpr int32_t GroupSize = 1 << GroupShift;
// Below a multiple of this many entries, the tree's entries up to the next
// multiple sum groups within that block only: 8 cache lines, which a descent
// reads after the levels above. Those levels' entries, a 64th of the tree, are
// kept side by side in Upper instead, where they stay in the caches.
constexpr int32_t BlockEntries = 1 << TSiteWeightIndex::BlockShift;

} // namespace

double TSiteWeightIndex::Weight(const TSubstitutionModel& model, std::string_view text,
                                int32_t c) const {
    const char base = text[static_cast<size_t>(c) - 1];
    if (base == GapLetter)
        return 0.0;
    const double rate = model.GammaOn ? model.SiteRates[static_cast<size_t>(c) - 1] : 1.0;
    if (model.ClassCount > 0)
        return model.SiteLeave(model.Alphabet->Slot(base), rate);
    return model.LeaveRate[model.Alphabet->Slot(base)] * rate;
}

template <bool Sum>
bool TSiteWeightIndex::BuildWeights(const TSubstitutionModel& model, std::string_view text,
                                    double& total) {
    Size = static_cast<int32_t>(text.size());
    CompanionRates = nullptr;
    CompanionText = nullptr;
    Groups = (Size + GroupSize - 1) >> GroupShift;
    TopBit = 1;
    while (TopBit * 2 <= Groups)
        TopBit *= 2;
    // Zero weights pad the last group.
    Weights.resize(static_cast<size_t>(Groups) * GroupSize + 1);
    std::fill(Weights.begin() + Size + 1, Weights.end(), 0.0);
    // Entries beyond Groups hold +infinity: Locate's descent then never steps
    // past the end, and every entry it reads or prefetches is in the array.
    Tree.resize(static_cast<size_t>(TopBit) * 2);
    std::fill(Tree.begin() + Groups + 1, Tree.end(), std::numeric_limits<double>::infinity());
    // The weights of Weight() without its per-column tests of the gamma switch;
    // a gap's 0 leaves the running total as skipping the gap would.
    const double* rates = model.GammaOn ? model.SiteRates.data() : nullptr;
    const TAlphabet& alphabet = *model.Alphabet;
    const bool classes = model.ClassCount > 0;
    bool sound = true;
    double running = total; // a local: the stores to the arrays cannot alias it
    for (int32_t c = 1; c <= Size; ++c) {
        const char base = text[static_cast<size_t>(c) - 1];
        double w = 0.0;
        if (base != GapLetter) {
            if (classes)
                w = model.SiteLeave(alphabet.Slot(base), rates[static_cast<size_t>(c) - 1]);
            else {
                w = model.LeaveRate[alphabet.Slot(base)];
                if (rates)
                    w = w * rates[static_cast<size_t>(c) - 1];
            }
        }
        // False for a negative weight, infinity and NaN alike.
        sound &= (w >= 0.0) & (w <= std::numeric_limits<double>::max());
        // The running total is a chain of dependent additions; the other work of
        // the loop hides behind it.
        if constexpr (Sum)
            running = running + w;
        Weights[static_cast<size_t>(c)] = w;
    }
    total = running;
    if (!sound)
        return false;
    Levels = 1;
    while ((int64_t{1} << Levels) <= Groups)
        ++Levels;
    SumTree();
    Spans = Size / CheckpointSpan + 1;
    SpanSums.assign(static_cast<size_t>(Spans), TSpan{});
    KeyChanges.assign(static_cast<size_t>(Spans / 64) + 1, 0);
    KeyChanges[static_cast<size_t>(Spans / 64)] |= uint64_t{1} << (Spans % 64);
    UnitRuns = (Spans + UnitRun - 1) >> UnitRunShift;
    UnitTop = 1;
    while (UnitTop * 2 <= UnitRuns)
        UnitTop *= 2;
    UnitTree.assign(static_cast<size_t>(UnitRuns) + 1, 0);
    Anchors.assign(1, TAnchor{0, 0.0});
    LowestChange = Spans;
    return true;
}

void TSiteWeightIndex::SumTree() {
    for (int32_t g = 1; g <= Groups; ++g) {
        const double* w = &Weights[(static_cast<size_t>(g) - 1) * GroupSize + 1];
        double sum = 0.0;
        for (int32_t i = 0; i < GroupSize; ++i)
            sum += w[i];
        Tree[static_cast<size_t>(g)] = sum;
    }
    for (int32_t g = 1; g <= Groups; ++g) {
        const int32_t parent = g + (g & -g);
        if (parent <= Groups)
            Tree[static_cast<size_t>(parent)] += Tree[static_cast<size_t>(g)];
    }
    // The levels above the blocks move to their dense copy (with the
    // infinities past the end), which updates then keep alone.
    Upper.resize(Tree.size() >> BlockShift);
    for (size_t m = 1; m < Upper.size(); ++m)
        Upper[m] = Tree[m << BlockShift];
    TreeTotal = Prefix(Size);
    // Each entry sums its group's columns and at most Levels entries below it,
    // each addition rounding once.
    Drift = (Levels + GroupSize + 2) * Epsilon * TreeTotal;
}

double TSiteWeightIndex::Prefix(int32_t k) const {
    double sum = 0.0;
    for (int32_t g = k >> GroupShift; g > 0; g -= g & -g)
        sum += Entry(g);
    for (int32_t c = (k >> GroupShift) * GroupSize + 1; c <= k; ++c)
        sum += Weights[static_cast<size_t>(c)];
    return sum;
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

int32_t TSiteWeightIndex::UpperDescent(double target, double& sum) const {
    // Whichever way the descent goes, the entries it may read three levels
    // down are fetched while it compares.
    const double* upper = Upper.data();
    for (int32_t i = 1; i < 8; ++i) // the first two levels
        __builtin_prefetch(upper + i * (TopBit >> (BlockShift + 2)));
    int32_t at = 0;
    for (int32_t part = TopBit >> BlockShift; part > 0; part /= 2) {
        const int32_t eighth = part / 8;
        for (int32_t i = 1; i < 16; i += 2)
            __builtin_prefetch(upper + at + i * eighth);
        const double candidate = sum + upper[at + part];
        const bool below = candidate < target;
        at = below ? at + part : at;
        sum = below ? candidate : sum;
    }
    const int32_t position = at << BlockShift;
    // The rest of the descent stays within one block of the tree: its lines are
    // on their way together.
    const double* block = Tree.data() + position;
    for (int32_t i = 1; i < BlockEntries; i += 8)
        __builtin_prefetch(block + i);
    __builtin_prefetch(block + BlockEntries - 1);
    return position;
}

int32_t TSiteWeightIndex::BlockDescent(double target, int32_t position, double& sum) const {
    for (int32_t step = std::min(TopBit, BlockEntries / 2); step > 0; step /= 2) {
        const int32_t next = position + step;
        const double candidate = sum + Tree[static_cast<size_t>(next)];
        const bool below = candidate < target;
        position = below ? next : position;
        sum = below ? candidate : sum;
    }
    return position;
}

void TSiteWeightIndex::FetchGroup(int32_t position) const {
    // Past the last group (a target beyond the total), the last group's.
    const size_t firstOfGroup =
        static_cast<size_t>(std::max(std::min(position, Groups - 1), 0)) * GroupSize;
    // Columns 1 to GroupSize of the group, on three lines at most.
    __builtin_prefetch(Weights.data() + firstOfGroup + 1);
    __builtin_prefetch(Weights.data() + firstOfGroup + 1 + GroupSize / 2);
    __builtin_prefetch(Weights.data() + firstOfGroup + GroupSize);
    if (CompanionRates) {
        __builtin_prefetch(CompanionRates + firstOfGroup);
        __builtin_prefetch(CompanionRates + firstOfGroup + GroupSize / 2);
    }
    if (CompanionText)
        __builtin_prefetch(CompanionText + firstOfGroup);
    // And the span's units, which Update reads.
    __builtin_prefetch(SpanSums.data() +
                       std::min(firstOfGroup / CheckpointSpan, SpanSums.size() - 1));
}

int32_t TSiteWeightIndex::Locate(double target, double expected) {
    // Descend to the largest number of whole groups whose sum stays below
    // target. Without branches: the direction at each level is a coin toss.
    int32_t position = 0;
    double sum = 0.0;
    // The levels above the blocks come from their dense copy, which stays in
    // the caches.
    const bool upper = TopBit >= BlockEntries;
    if (upper)
        position = UpperDescent(target, sum);
    // While this block is on its way, the expected target's: it lies within a
    // weight or two of where the tree puts it now. Once both have come, its
    // group's lines follow this one's.
    const bool ahead = upper && expected >= 0.0;
    double expectedSum = 0.0;
    const int32_t expectedBlock = ahead ? UpperDescent(expected, expectedSum) : 0;
    position = BlockDescent(target, position, sum);
    FetchGroup(position);
    if (ahead)
        FetchGroup(BlockDescent(expected, expectedBlock, expectedSum));
    // Then column by column through the next group.
    int32_t k = 0;
    double before = 0.0;
    if (position < Groups) {
        const int32_t first = position * GroupSize + 1;
        const int32_t last = std::min(first + GroupSize - 1, Size);
        for (int32_t c = first; c <= last; ++c) {
            const double candidate = sum + Weights[static_cast<size_t>(c)];
            if (candidate >= target || c == last) {
                k = c;
                before = sum;
                break;
            }
            sum = candidate;
        }
    } else {
        k = Size;
        before = Prefix(Size - 1);
    }
    // The scan's running sum after column j differs from the exact sum of the
    // weights by less than j roundings of it; the tree's prefix by its drift
    // and the roundings of the descent. The scan stops at k for certain when the
    // sums through k - 1 stay below target and those through k reach it, each by
    // more than both errors together.
    if (!(target > 0.0))
        return 1;
    const double through = before + Weights[static_cast<size_t>(k)];
    // Unit roundoff is Epsilon / 2: Levels + 1 roundings of the descent and
    // GroupSize of the walk through a group, with room to spare. Each of the
    // scan's j roundings is at most half the spacing of the doubles at the
    // running sum it gives, and those sums stay below magnitude * (1 + 2^-20)
    // (j is below 2^31): half that bound's spacing, a power of two between
    // Epsilon / 2 and Epsilon times it, bounds them all.
    auto error = [&](int32_t j, double prefix) {
        const double magnitude = prefix + 2.0 * Drift;
        return 1.01 * Drift + 0.51 * j * Spacing(magnitude * (1.0 + 0x1p-20)) +
               (Levels + GroupSize + 4.0) * Epsilon * magnitude;
    };
    const bool stopsNotBefore = k == 1 || before + error(k - 1, before) < target;
    const bool stopsHere = k == Size || through - error(k, through) >= target;
    if (stopsNotBefore && stopsHere)
        return k;
    ++Checks;
    return ScanLocate(target, k);
}

int32_t TSiteWeightIndex::ScanLocate(double target, int32_t near) {
    const int32_t last = (Size - 1) / CheckpointSpan; // the span of the last column
    // The span (from 0) where the running sum first reaches target: its
    // checkpoint below target, the next one at or above it (or the last span).
    int32_t b = (near - 1) / CheckpointSpan;
    Extend(b);
    while (b > 0 && RunningAt(b) >= target)
        --b;
    while (b < last) {
        Extend(b + 1);
        if (RunningAt(b + 1) >= target)
            break;
        ++b;
    }
    double cum = RunningAt(b);
    int32_t c = b * CheckpointSpan + 1;
    for (;; ++c) {
        cum = cum + Weights[static_cast<size_t>(c)];
        if (cum >= target || c == Size)
            break;
    }
    return c;
}

namespace {

// Keys start here: below, a binade's ulp or its inverse is not a normal double.
constexpr uint64_t LowestKey = 53;

// The ulp of the doubles of binade key, and its inverse (keys from LowestKey
// to 2046).
double Ulp(uint64_t key) { return std::bit_cast<double>((key - 52) << 52); }
double PerUlp(uint64_t key) { return std::bit_cast<double>((2098 - key) << 52); }

// x (a weight in ulps, exact) rounded to the nearest whole number, when that
// is not a tie and below 2^52.
bool WholeUnits(double x, int64_t& units) {
    if (!(x < 0x1p52))
        return false;
    const double whole = (x + 0x1p52) - 0x1p52;
    if (std::fabs(x - whole) == 0.5)
        return false;
    units = static_cast<int64_t>(whole);
    return true;
}

} // namespace

void TSiteWeightIndex::SetSpan(int32_t j, uint16_t key, int64_t units) {
    TSpan& span = SpanSums[static_cast<size_t>(j)];
    if (units != span.Units) {
        const Int128 change = Int128{units} - span.Units;
        for (int32_t run = (j >> UnitRunShift) + 1; run <= UnitRuns; run += run & -run)
            UnitTree[static_cast<size_t>(run)] += change;
        span.Units = units;
    }
    if (key == span.Key)
        return;
    span.Key = key;
    auto mark = [&](int32_t k) {
        const uint64_t bit = uint64_t{1} << (k % 64);
        uint64_t& word = KeyChanges[static_cast<size_t>(k / 64)];
        word = SpanSums[static_cast<size_t>(k)].Key != SpanSums[static_cast<size_t>(k) - 1].Key
                   ? word | bit
                   : word & ~bit;
    };
    if (j > 0)
        mark(j);
    if (j + 1 < Spans)
        mark(j + 1);
}

Int128 TSiteWeightIndex::UnitPrefix(int32_t k) const {
    Int128 sum = 0;
    for (int32_t run = k >> UnitRunShift; run > 0; run -= run & -run)
        sum += UnitTree[static_cast<size_t>(run)];
    for (int32_t j = (k >> UnitRunShift) << UnitRunShift; j < k; ++j)
        sum += SpanSums[static_cast<size_t>(j)].Units;
    return sum;
}

int32_t TSiteWeightIndex::UnitsFit(int32_t from, int64_t room) const {
    // Every span adds 0 or more: the prefixes grow with k. The last run whose
    // end fits, then span by span through the next.
    const Int128 target = UnitPrefix(from) + room;
    int32_t run = 0;
    Int128 sum = 0;
    for (int32_t step = UnitTop; step > 0; step /= 2) {
        const int32_t next = run + step;
        if (next <= UnitRuns && sum + UnitTree[static_cast<size_t>(next)] <= target) {
            run = next;
            sum += UnitTree[static_cast<size_t>(next)];
        }
    }
    int32_t k = std::min(run << UnitRunShift, Spans);
    while (k < Spans && sum + SpanSums[static_cast<size_t>(k)].Units <= target)
        sum += SpanSums[static_cast<size_t>(k++)].Units;
    return k;
}

int32_t TSiteWeightIndex::NextKeyChange(int32_t j) const {
    int32_t k = j + 1;
    size_t word = static_cast<size_t>(k / 64);
    uint64_t bits = KeyChanges[word] & (~uint64_t{0} << (k % 64));
    while (bits == 0)
        bits = KeyChanges[++word];
    return static_cast<int32_t>(word * 64) + std::countr_zero(bits);
}

double TSiteWeightIndex::RunningAt(int32_t b) const {
    // The last anchor at or before b.
    const auto after =
        std::upper_bound(Anchors.begin(), Anchors.end(), b,
                         [](int32_t span, const TAnchor& a) { return span < a.Span; });
    const TAnchor& at = *(after - 1);
    if (at.Span == b)
        return at.Running;
    const uint64_t key = Binade(at.Running);
    const Int128 units = UnitPrefix(b) - UnitPrefix(at.Span);
    return static_cast<double>(static_cast<int64_t>(at.Running * PerUlp(key)) +
                               static_cast<int64_t>(units)) *
           Ulp(key);
}

void TSiteWeightIndex::Extend(int32_t b) {
    // Anchors after a changed span no longer hold.
    while (Anchors.back().Span > LowestChange)
        Anchors.pop_back();
    LowestChange = Spans;
    while (Anchors.back().Span < b) {
        const TAnchor at = Anchors.back();
        const int32_t j = at.Span;
        const uint64_t key = Binade(at.Running);
        // The running sum is m ulps of its binade: spans of that key add their
        // units to it exactly while the sum stays below 2^53 ulps.
        if (SpanSums[static_cast<size_t>(j)].Key == key && key >= LowestKey) {
            const auto m = static_cast<int64_t>(at.Running * PerUlp(key));
            const int64_t room = (int64_t{1} << 53) - 1 - m;
            const int32_t k = std::min(NextKeyChange(j), UnitsFit(j, room));
            if (k > j) {
                const auto units = static_cast<int64_t>(UnitPrefix(k) - UnitPrefix(j));
                Anchors.push_back(TAnchor{k, static_cast<double>(m + units) * Ulp(key)});
                continue;
            }
        }
        Anchors.push_back(TAnchor{j + 1, SumSpan(j, at.Running)});
    }
}

double TSiteWeightIndex::SumSpan(int32_t j, double start) {
    const int32_t first = j * CheckpointSpan + 1;
    const int32_t end = std::min(first + CheckpointSpan - 1, Size);
    double cum = start;
    bool tie = false;
    for (int32_t c = first; c <= end; ++c) {
        const double w = Weights[static_cast<size_t>(c)];
        const double sum = cum + w;
        tie |= IsTie(cum, w, sum);
        cum = sum;
    }
    // From start to cum in one binade without a tie: the span adds the same
    // units from any start in the binade.
    const uint64_t key = Binade(start);
    if (!tie && start > 0.0 && key >= LowestKey && key <= 2046 && Binade(cum) == key)
        SetSpan(j, static_cast<uint16_t>(key), static_cast<int64_t>((cum - start) * PerUlp(key)));
    else
        SetSpan(j, 0, 0);
    return cum;
}

void TSiteWeightIndex::Update(const TSubstitutionModel& model, std::string_view text, int32_t c) {
    const double w = Weight(model, text, c);
    // A substitution that keeps the column's weight (a transition where the two
    // bases leave at one rate, any change under equal rates) changes no sum:
    // the checkpoints stay valid, and the tree gains no drift.
    if (w == Weights[static_cast<size_t>(c)])
        return;
    const double old = Weights[static_cast<size_t>(c)];
    const double delta = w - old;
    Weights[static_cast<size_t>(c)] = w;
    // The span's units change by the difference of the two weights', each
    // rounded to the ulps of its key; a weight that rounds by a tie (or is too
    // large for the key) leaves the span to be summed column by column.
    const int32_t j = (c - 1) / CheckpointSpan;
    LowestChange = std::min(LowestChange, j);
    if (const uint16_t key = SpanSums[static_cast<size_t>(j)].Key; key != 0) {
        const double perUlp = PerUlp(key);
        int64_t before = 0;
        int64_t after = 0;
        if (WholeUnits(old * perUlp, before) && WholeUnits(w * perUlp, after))
            SetSpan(j, key, SpanSums[static_cast<size_t>(j)].Units + (after - before));
        else
            SetSpan(j, 0, 0);
    }
    // A prefix meets this path in one entry at most, which rounds once.
    double largest = 0.0;
    // Within the block first; once at a multiple of 64 the path stays on
    // multiples, in Upper.
    int32_t g = ((c - 1) >> GroupShift) + 1;
    for (; g <= Groups && (g & (BlockEntries - 1)) != 0; g += g & -g) {
        double& entry = Tree[static_cast<size_t>(g)];
        entry += delta;
        largest = std::max(largest, std::fabs(entry));
    }
    for (int32_t m = g >> BlockShift; g <= Groups; m += m & -m, g = m << BlockShift) {
        double& entry = Upper[static_cast<size_t>(m)];
        entry += delta;
        largest = std::max(largest, std::fabs(entry));
    }
    // The difference itself rounds once too.
    Drift += (largest + std::fabs(delta)) * Epsilon;
    TreeTotal += delta;
    // Differences keep the roundings of sums that may since have shrunk by many
    // orders of magnitude: once the drift could matter against the weights left,
    // the tree is summed afresh from them (after about Size / 32 updates at most
    // while the weights keep their size), which also keeps the drift well below
    // the scan's own roundings, so that few targets need the running sum.
    if (!(Drift <= std::max(Size / 32.0, 4.0 * (Levels + GroupSize + 2)) * Epsilon * TreeTotal))
        SumTree();
}

} // namespace vantor
