#pragma once

// Column weights in a Fenwick (binary indexed) tree, so that a substitution's
// site is found in O(log L) instead of by a scan from column 1, and found
// exactly where the scan would stop: the tree's sums round differently from the
// scan's running sum, so a target that falls within their combined error of a
// boundary is settled by the running sum itself, at checkpoints every 64
// columns. Those come from whole numbers of ulps that each span of 64 columns
// adds within a binade, summed exactly in a second Fenwick tree over runs of
// spans.

#include <cstdint>
#include <string_view>
#include <vector>

namespace vantor {

class TSubstitutionModel;

__extension__ typedef __int128 Int128;

class TSiteWeightIndex {
public:
    // Takes the weight of every column of text (0 for gaps). Returns false, and
    // must not be used, when a weight is negative or not finite: the scan's
    // running sums are then not monotone and only the scan itself decides.
    bool Build(const TSubstitutionModel& model, std::string_view text);

    // As Build, and total gets the weights of the bases added in column order:
    // the TotalWeight that SumSiteWeights gives with gamma rates, found in the
    // same pass. Left incomplete when Build fails.
    bool Build(const TSubstitutionModel& model, std::string_view text, double& total);

    // The column where the scan from column 1 stops for target: the smallest k
    // (from 1) whose running sum of weights, added column by column in double
    // precision, reaches target, or the last column when none does.
    // expected, when not negative, is about the target of the next call: the
    // lines that will read are fetched while this one waits for its own.
    int32_t Locate(double target, double expected = -1.0);

    // Locate gains from an expected target: the columns' arrays are too long
    // for the caches (below, the second descent costs more than it saves).
    bool FetchesAhead() const { return Size >= LongText; }
    static constexpr int32_t LongText = int32_t{1} << 19;

    // Arrays indexed like the columns (column 1 at [0]) whose entries at the
    // column Locate returns the caller reads next (either may be null): Locate
    // fetches their lines together with the weights', so that the misses of a
    // long sequence overlap. Build forgets them.
    void SetCompanions(const double* rates, const char* text) {
        CompanionRates = rates;
        CompanionText = text;
    }

    // Column c (from 1) now holds newBase.
    void Update(const TSubstitutionModel& model, std::string_view text, int32_t c);

    // How many targets the tree could not settle alone (for benchmarks).
    int64_t RunningSumChecks() const { return Checks; }

    // A descent reads the tree's upper levels from a dense copy of their own and
    // the rest within one block of 2^BlockShift entries.
    static constexpr int32_t BlockShift = 6;

private:
    template <bool Sum>
    bool BuildWeights(const TSubstitutionModel& model, std::string_view text, double& total);
    double Weight(const TSubstitutionModel& model, std::string_view text, int32_t c) const;
    void SumTree();
    double Prefix(int32_t k) const;
    // The descent through the levels above the blocks: the first entry of the
    // block it ends in (whose lines it fetches), sum gaining what it passed.
    int32_t UpperDescent(double target, double& sum) const;
    // The rest of the descent, from the first entry of the block.
    int32_t BlockDescent(double target, int32_t position, double& sum) const;
    // Fetches the lines a target in group position + 1 reads next.
    void FetchGroup(int32_t position) const;
    // Where the scan stops, from the running sum's checkpoints.
    int32_t ScanLocate(double target, int32_t near);
    // Brings the anchors up to span b at least.
    void Extend(int32_t b);
    // The running sum after column b * CheckpointSpan, for b up to the last anchor.
    double RunningAt(int32_t b) const;
    // Sums span j column by column from start, and records what it adds.
    double SumSpan(int32_t j, double start);
    void SetSpan(int32_t j, uint16_t key, int64_t units);
    Int128 UnitPrefix(int32_t k) const;
    // The largest k (from `from`) whose spans from `from` add at most room units.
    int32_t UnitsFit(int32_t from, int64_t room) const;
    // The first span after j whose key differs from the one before it.
    int32_t NextKeyChange(int32_t j) const;

    std::vector<double> Tree;    // 1-based Fenwick sums over groups of columns
    std::vector<double> Weights; // 1-based column weights, zeros after Size
    // The tree's entries at multiples of 2^BlockShift, in place of Tree's own there.
    std::vector<double> Upper;
    double Entry(int32_t g) const {
        return (g & ((1 << BlockShift) - 1)) != 0 ? Tree[static_cast<size_t>(g)]
                                                  : Upper[static_cast<size_t>(g >> BlockShift)];
    }
    int32_t Size = 0;
    int32_t Groups = 0;
    int32_t TopBit = 0;
    int32_t Levels = 0;
    // A bound on how far any prefix of the tree has strayed from the exact sum of
    // the weights, through the tree's own additions and every update since.
    double Drift = 0.0;
    double TreeTotal = 0.0; // about the sum of the weights, for when to re-sum
    // Within a binade of the doubles every running sum is a whole number of the
    // binade's ulps, and each addition rounds its weight alone to that grid: a
    // span of columns whose running sums stay in one binade adds the same whole
    // number of ulps from any start in it, unless one of its weights lies
    // exactly halfway between two grid points (a tie, which the sum's parity
    // settles). SpanSums[j].Key is that binade (the biased exponent) and .Units
    // the number, kept up to date through updates; key 0: span j is summed
    // column by column.
    struct TSpan {
        int64_t Units = 0;
        uint16_t Key = 0;
    };
    std::vector<TSpan> SpanSums;
    int32_t Spans = 0;
    // Bit j: span j's key differs from span j - 1's (bit Spans set).
    std::vector<uint64_t> KeyChanges;
    // 1-based Fenwick sums of the spans' units by runs of 64 spans, changed
    // with every span's units: small enough to stay in the caches. A prefix
    // takes the units of the spans of its last run from SpanSums.
    std::vector<Int128> UnitTree;
    int32_t UnitRuns = 0;
    int32_t UnitTop = 0;
    // The running sum after column Span * CheckpointSpan, at ascending spans:
    // between two anchors every span has the key of the binade of the first
    // one's sum, and their units add without leaving it. Those up to
    // LowestChange agree with the weights as they are.
    struct TAnchor {
        int32_t Span;
        double Running;
    };
    std::vector<TAnchor> Anchors;
    int32_t LowestChange = 0;
    int64_t Checks = 0;
    const double* CompanionRates = nullptr;
    const char* CompanionText = nullptr;
};

} // namespace vantor
