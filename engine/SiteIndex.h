#pragma once

// Column weights in a Fenwick (binary indexed) tree, so that a substitution's
// site is found in O(log L) instead of by a scan from column 1.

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

    // The smallest column k (from 1) whose prefix sum of weights reaches target,
    // or the last column when none does: where the scan from column 1 stops.
    int32_t Locate(double target) const;

    // Column c (from 1) now holds newBase.
    void Update(const TSubstitutionModel& model, std::string_view text, int32_t c);

private:
    template <bool Sum>
    bool BuildWeights(const TSubstitutionModel& model, std::string_view text, double& total);
    double Weight(const TSubstitutionModel& model, std::string_view text, int32_t c) const;

    std::vector<double> Tree;    // 1-based Fenwick sums
    std::vector<double> Weights; // 1-based column weights
    int32_t Size = 0;
    int32_t TopBit = 0;
};

} // namespace vantor
