#include "engine/SiteIndex.h"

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
// How many spans ahead a walk over the checkpoints fetches what it will sum.
constexpr int32_t PrefetchSpans = 96;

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

} // namespace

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
    }
    total = running;
    if (!sound)
        return false;
    Levels = 1;
    while ((int64_t{1} << Levels) <= Groups)
        ++Levels;
    SumTree();
    const size_t spans = static_cast<size_t>(Size / CheckpointSpan) + 1;
    Running.assign(spans + 1, 0.0);
    SpanStart.resize(spans);
    SpanEnd.resize(spans);
    SpanState.assign(spans, 0);
    ValidRunning = 0;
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
    TreeTotal = Prefix(Size);
    // Each entry sums its group's columns and at most Levels entries below it,
    // each addition rounding once.
    Drift = (Levels + GroupSize + 2) * Epsilon * TreeTotal;
}

double TSiteWeightIndex::Prefix(int32_t k) const {
    double sum = 0.0;
    for (int32_t g = k >> GroupShift; g > 0; g -= g & -g)
        sum += Tree[static_cast<size_t>(g)];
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

int32_t TSiteWeightIndex::Locate(double target) {
    // Descend to the largest number of whole groups whose sum stays below
    // target. Without branches: the direction at each level is a coin toss.
    int32_t position = 0;
    double sum = 0.0;
    for (int32_t i = 1; i < 8; ++i) // the first two levels
        __builtin_prefetch(&Tree[static_cast<size_t>(i * (TopBit / 4))]);
    for (int32_t step = TopBit; step > 0; step /= 2) {
        const int32_t next = position + step;
        // Whichever way the descent goes, the eight entries it may read three
        // levels down are on their way to the cache (those one and two levels
        // down since the levels before): on a long sequence the lower levels
        // miss the caches, and their misses now overlap.
        const int32_t eighth = step / 8;
        for (int32_t i = 1; i < 16; i += 2)
            __builtin_prefetch(&Tree[static_cast<size_t>(position + i * eighth)]);
        const double candidate = sum + Tree[static_cast<size_t>(next)];
        const bool below = candidate < target;
        position = below ? next : position;
        sum = below ? candidate : sum;
    }
    const size_t firstOfGroup = static_cast<size_t>(position) * GroupSize;
    if (CompanionRates) {
        __builtin_prefetch(CompanionRates + firstOfGroup);
        __builtin_prefetch(CompanionRates + firstOfGroup + GroupSize / 2);
    }
    if (CompanionText)
        __builtin_prefetch(CompanionText + firstOfGroup);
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

void TSiteWeightIndex::PrefetchSpan(int32_t span) const {
    const int32_t first = span * CheckpointSpan + 1;
    const int32_t end = std::min(first + CheckpointSpan - 1, Size);
    for (int32_t c = first; c <= end; c += 8)
        __builtin_prefetch(&Weights[static_cast<size_t>(c)]);
}

void TSiteWeightIndex::Extend(int32_t b) {
    // The spans changed since they were last summed are summed afresh, and they
    // lie scattered over a long sequence: their weights are fetched some spans
    // ahead, so that the walk does not wait for each one's lines in turn.
    int32_t ahead = ValidRunning;
    constexpr uint8_t Reusable = SpanSummed | SpanShiftable;
    while (ValidRunning < b) {
        for (const int32_t horizon = std::min(b, ValidRunning + PrefetchSpans); ahead < horizon;
             ++ahead)
            if (!(SpanState[static_cast<size_t>(ahead)] & SpanSummed))
                PrefetchSpan(ahead);
        const int32_t j = ValidRunning;
        const double start = Running[static_cast<size_t>(j)];
        // A run of spans whose last summings followed one another (each started
        // where the one before ended), all in one binade: SpanRunningEnd moves
        // each by the same D, the first one's, so their ends need not wait on
        // each other. The new summings are kept, and the next walk finds the
        // run unbroken again.
        const uint64_t binade = Binade(start);
        if (SpanState[static_cast<size_t>(j)] == Reusable && binade != 0 &&
            binade == Binade(SpanStart[static_cast<size_t>(j)])) {
            const double d = start - SpanStart[static_cast<size_t>(j)];
            int32_t k = j;
            double endBefore = 0.0;
            for (; k < b; ++k) {
                const size_t i = static_cast<size_t>(k);
                const double s0 = SpanStart[i];
                const double e0 = SpanEnd[i];
                if (k > j && (SpanState[i] != Reusable || s0 != endBefore))
                    break;
                const double shifted = e0 + d;
                if (Binade(shifted) != binade)
                    break;
                SpanStart[i] = s0 + d;
                SpanEnd[i] = shifted;
                Running[i + 1] = shifted;
                endBefore = e0;
            }
            if (k > j) {
                ValidRunning = k;
                continue;
            }
        }
        Running[static_cast<size_t>(j) + 1] = SpanRunningEnd(j, start);
        ++ValidRunning;
    }
}

int32_t TSiteWeightIndex::ScanLocate(double target, int32_t near) {
    // Running[b] is the running sum after column b * CheckpointSpan; bring the
    // checkpoints up to date as far as they are needed.
    const int32_t last = (Size - 1) / CheckpointSpan; // the block of the last column
    // The block (from 0) where the running sum first reaches target: its
    // checkpoint below target, the next one at or above it (or the last block).
    int32_t b = (near - 1) / CheckpointSpan;
    Extend(b);
    while (b > 0 && Running[static_cast<size_t>(b)] >= target)
        --b;
    while (b < last) {
        Extend(b + 1);
        if (Running[static_cast<size_t>(b) + 1] >= target)
            break;
        ++b;
    }
    double cum = Running[static_cast<size_t>(b)];
    int32_t c = b * CheckpointSpan + 1;
    for (;; ++c) {
        cum = cum + Weights[static_cast<size_t>(c)];
        if (cum >= target || c == Size)
            break;
    }
    return c;
}

double TSiteWeightIndex::SpanRunningEnd(int32_t span, double start) {
    const size_t j = static_cast<size_t>(span);
    // A span whose weights have not changed since it was last summed, from a
    // start s0 to an end e0: from the same start it ends at e0. From another
    // start s1 in the same binade as s0 and e0, every running sum moves by the
    // same D = s1 - s0, a whole number of the binade's ulps, and rounds the same
    // way, unless a sum fell exactly halfway between two doubles (a tie, which
    // ties-to-even breaks by parity): it ends at e0 + D when that stays in the
    // binade too. Both differences are then exact.
    if (SpanState[j] & SpanSummed) {
        const double s0 = SpanStart[j];
        const double e0 = SpanEnd[j];
        if (start == s0)
            return e0;
        if (SpanState[j] & SpanShiftable && start > 0.0 && Binade(start) == Binade(s0)) {
            const double shifted = e0 + (start - s0);
            if (Binade(shifted) == Binade(s0)) {
                // As summed from start: walks that follow find the spans'
                // summings continuing one another.
                SpanStart[j] = start;
                SpanEnd[j] = shifted;
                return shifted;
            }
        }
    }
    const int32_t first = span * CheckpointSpan + 1;
    const int32_t end = std::min(first + CheckpointSpan - 1, Size);
    double cum = start;
    bool tie = false;
    for (int32_t c = first; c <= end; ++c) {
        const double w = Weights[static_cast<size_t>(c)];
        const double sum = cum + w;
        tie |= IsTie(cum, w, sum);
        cum = sum;
    }
    SpanStart[j] = start;
    SpanEnd[j] = cum;
    const bool oneBinade =
        start > 0.0 && std::isfinite(cum) && std::ilogb(start) == std::ilogb(cum);
    SpanState[j] = SpanSummed | (oneBinade && !tie ? SpanShiftable : 0);
    return cum;
}

void TSiteWeightIndex::Update(const TSubstitutionModel& model, std::string_view text, int32_t c) {
    const double w = Weight(model, text, c);
    // A substitution that keeps the column's weight (a transition where the two
    // bases leave at one rate, any change under equal rates) changes no sum:
    // the checkpoints stay valid, and the tree gains no drift.
    if (w == Weights[static_cast<size_t>(c)])
        return;
    const double delta = w - Weights[static_cast<size_t>(c)];
    Weights[static_cast<size_t>(c)] = w;
    ValidRunning = std::min(ValidRunning, (c - 1) / CheckpointSpan);
    SpanState[static_cast<size_t>((c - 1) / CheckpointSpan)] = 0;
    // A prefix meets this path in one entry at most, which rounds once.
    double largest = 0.0;
    for (int32_t g = ((c - 1) >> GroupShift) + 1; g <= Groups; g += g & -g) {
        double& entry = Tree[static_cast<size_t>(g)];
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
