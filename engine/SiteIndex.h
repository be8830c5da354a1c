#pragma once

// Column weights in a Fenwick (binary indexed) tree, so that a substitution's
// site is found in O(log L) instead of by a scan from column 1, and found
// exactly where the scan would stop: the tree's sums round differently from the
// scan's running sum, so a target that falls within their combined error of a
// boundary is settled by the running sum itself, from checkpoints of it kept
// every 64 columns.

#include <cstdint>
#include <string_view>
#include <vector>

namespace vantor {

class TSubstitutionModel;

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
    int32_t Locate(double target);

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

private:
    template <bool Sum>
    bool BuildWeights(const TSubstitutionModel& model, std::string_view text, double& total);
    double Weight(const TSubstitutionModel& model, std::string_view text, int32_t c) const;
    void SumTree();
    double Prefix(int32_t k) const;
    // Where the scan stops, from the running sum's checkpoints.
    int32_t ScanLocate(double target, int32_t near);
    // Brings the checkpoints up to date through Running[b].
    void Extend(int32_t b);
    // Asks for the lines of a span's weights.
    void PrefetchSpan(int32_t span) const;
    // The running sum at the end of a span of checkpoints, from its start.
    double SpanRunningEnd(int32_t span, double start);

    std::vector<double> Tree;    // 1-based Fenwick sums over groups of columns
    std::vector<double> Weights; // 1-based column weights, zeros after Size
    int32_t Size = 0;
    int32_t Groups = 0;
    int32_t TopBit = 0;
    int32_t Levels = 0;
    // A bound on how far any prefix of the tree has strayed from the exact sum of
    // the weights, through the tree's own additions and every update since.
    double Drift = 0.0;
    double TreeTotal = 0.0; // about the sum of the weights, for when to re-sum
    // Running[b]: the scan's running sum after column b * CheckpointSpan; those
    // up to ValidRunning agree with the weights as they are.
    std::vector<double> Running;
    int32_t ValidRunning = 0;
    // Each span's last summing (start and end) while its weights stay as they
    // were, and whether a shifted start shifts its end alike.
    static constexpr uint8_t SpanSummed = 1;
    static constexpr uint8_t SpanShiftable = 2;
    std::vector<double> SpanStart;
    std::vector<double> SpanEnd;
    std::vector<uint8_t> SpanState;
    int64_t Checks = 0;
    const double* CompanionRates = nullptr;
    const char* CompanionText = nullptr;
};

} // namespace vantor
