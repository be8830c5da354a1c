// Insertions and deletions over many branches against their model: event counts
// Poisson with mean NSubs / rate on each branch, lengths 1 + Poisson(size - 1).

#include "engine/BranchEvolution.h"
#include "engine/RandomDeviates.h"
#include "engine/SubstitutionModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace vantor {
namespace {

struct TIndelCase {
    double Rate = 1.0; // substitutions per event
    double Size = 4.0; // mean length
};

TInitGene JCGene(int32_t nSites) {
    TInitGene gene;
    gene.ModelKind = mkJC;
    gene.Rate = 1.0;
    gene.HalfKappa = 1.0;
    gene.EqA = gene.EqC = gene.EqG = gene.EqT = 0.25;
    gene.StartA = gene.StartC = gene.StartG = gene.StartT = 0.25;
    gene.RateAC = gene.RateAG = gene.RateAT = gene.RateCG = gene.RateCT = gene.RateGT = 1.0;
    gene.NSites = nSites;
    return gene;
}

// Sums over branches of the counts c_b and their means mu_b = NSubs_b / rate.
struct TEventTally {
    double MeanSum = 0.0;       // sum of mu_b
    double MeanSquares = 0.0;   // sum of mu_b^2
    double CountSum = 0.0;      // sum of c_b
    double Dispersion = 0.0;    // sum of (c_b - mu_b)^2
    double DispersionVar = 0.0; // its variance for Poisson counts: sum of mu_b + 2 mu_b^2

    void Add(double mean, double count) {
        MeanSum += mean;
        MeanSquares += mean * mean;
        CountSum += count;
        Dispersion += (count - mean) * (count - mean);
        DispersionVar += mean + 2.0 * mean * mean;
    }
};

// Poisson given the branch's own NSubs: the total against the sum of the means,
// and the squared deviations against the Poisson variance, which a count drawn
// from the expected rather than the realised substitutions (or not drawn at all)
// would miss.
void ExpectPoissonCounts(const TEventTally& tally, double expectedTotal) {
    EXPECT_NEAR(tally.CountSum, expectedTotal, 4.0 * std::sqrt(tally.MeanSum));
    EXPECT_NEAR(tally.Dispersion, tally.MeanSum, 4.0 * std::sqrt(tally.DispersionVar));
}

void PrintTo(const TIndelCase& c, std::ostream* out) {
    *out << "rate " << c.Rate << ", size " << c.Size;
}

class IndelValidation : public ::testing::TestWithParam<TIndelCase> {};

// Insertions are reported one by one, so counts and lengths are exact.
TEST_P(IndelValidation, InsertionCountsAndLengths) {
    const TIndelCase c = GetParam();
    constexpr int32_t Sites = 5000;
    constexpr int Branches = 1000;
    constexpr double Expected = 10.0;
    TRandomStream seed(-301);
    TInitGene gene = JCGene(Sites);
    gene.DoIns = true;
    gene.InsRate = c.Rate;
    gene.InsSize = c.Size;
    TSubstitutionModel model;
    ConfigureModel(gene, model, nullptr, 0, seed);
    const std::string parent = RandomSequence(Sites, seed, 0.25, 0.25, 0.25, 0.25);

    TEventTally tally;
    double lengthSum = 0.0;
    double singles = 0.0;
    std::vector<int32_t> points;
    std::vector<int32_t> lengths;
    std::string child;
    for (int b = 0; b < Branches; ++b) {
        int32_t nSubs = 0;
        EvolveBranch(model, nSubs, seed, Expected, parent, points, lengths, child);
        tally.Add(nSubs / c.Rate, static_cast<double>(lengths.size()));
        int64_t added = 0;
        for (int32_t len : lengths) {
            lengthSum += len;
            singles += len == 1 ? 1.0 : 0.0;
            added += len;
        }
        ASSERT_EQ(child.size(), parent.size() + static_cast<size_t>(added));
    }
    ExpectPoissonCounts(tally, tally.MeanSum);

    const double n = tally.CountSum;
    ASSERT_GT(n, 1000.0);
    EXPECT_NEAR(lengthSum / n, c.Size, 4.0 * std::sqrt((c.Size - 1.0) / n));
    const double pSingle = std::exp(-(c.Size - 1.0));
    EXPECT_NEAR(singles / n, pSingle, 4.0 * std::sqrt(pSingle * (1.0 - pSingle) / n));
}

// Deletions leave only gaps behind. On a parent without gaps and with about two
// deletions per branch in 10000 columns, each deletion leaves one run of gaps:
// two touch (and read as one run) with probability (len1 + len2 + 1) / L, and a
// deletion loses bases at the last column with probability about
// len (len - 1) / 2L. Both corrections are below a standard error (the merges
// lengthen the mean run by half a standard error at size 8), and are made.
TEST_P(IndelValidation, DeletionCountsAndLengths) {
    const TIndelCase c = GetParam();
    constexpr int32_t Sites = 10000;
    constexpr int Branches = 5000;
    const double expected = 2.0 * c.Rate; // two deletions per branch on average
    TRandomStream seed(-302);
    TInitGene gene = JCGene(Sites);
    gene.DoDel = true;
    gene.DelRate = c.Rate;
    gene.DelSize = c.Size;
    TSubstitutionModel model;
    ConfigureModel(gene, model, nullptr, 0, seed);
    const std::string parent = RandomSequence(Sites, seed, 0.25, 0.25, 0.25, 0.25);

    const double m = c.Size;
    const double lengthVar = m - 1.0;
    const double lengthSquare = lengthVar + m * m; // E[len^2]
    const double lengthFalling = lengthSquare - m; // E[len (len - 1)]
    TEventTally tally;
    double gapSum = 0.0;
    std::vector<int32_t> points;
    std::vector<int32_t> lengths;
    std::string child;
    for (int b = 0; b < Branches; ++b) {
        int32_t nSubs = 0;
        EvolveBranch(model, nSubs, seed, expected, parent, points, lengths, child);
        ASSERT_EQ(child.size(), parent.size());
        double runs = 0.0;
        for (size_t k = 0; k < child.size(); ++k) {
            if (child[k] == '-') {
                gapSum += 1.0;
                if (k == 0 || child[k - 1] != '-')
                    runs += 1.0;
            }
        }
        tally.Add(nSubs / c.Rate, runs);
    }
    const double merges = tally.MeanSquares / 2.0 * (2.0 * m + 1.0) / Sites;
    const double endLoss = tally.MeanSum * lengthFalling / (2.0 * Sites);
    ExpectPoissonCounts(tally, tally.MeanSum - merges);

    const double n = tally.CountSum;
    ASSERT_GT(n, 5000.0);
    const double expectedMean = (tally.MeanSum * m - endLoss) / (tally.MeanSum - merges);
    EXPECT_NEAR(gapSum / n, expectedMean, 4.0 * std::sqrt(lengthVar / n));
}

// A deletion skips the gaps it meets and still turns len bases into gaps, so on
// a parent that is 40 % gaps the bases lost still add up to the mean size per
// deletion (a deletion that counted gap columns would lose 40 % fewer).
TEST_P(IndelValidation, DeletionsSkipExistingGaps) {
    const TIndelCase c = GetParam();
    constexpr int32_t Sites = 20000;
    constexpr int Branches = 3000;
    constexpr double GapShare = 0.4;
    const double expected = 2.0 * c.Rate;
    TRandomStream seed(-303);
    TInitGene gene = JCGene(Sites);
    gene.DoDel = true;
    gene.DelRate = c.Rate;
    gene.DelSize = c.Size;
    TSubstitutionModel model;
    ConfigureModel(gene, model, nullptr, 0, seed);
    std::string parent = RandomSequence(Sites, seed, 0.25, 0.25, 0.25, 0.25);
    int64_t parentBases = 0;
    for (char& base : parent) {
        if (UniformDeviate(seed) < GapShare)
            base = '-';
        else
            ++parentBases;
    }

    const double m = c.Size;
    const double lengthSquare = (m - 1.0) + m * m;
    double meanSum = 0.0;
    double lost = 0.0;
    std::vector<int32_t> points;
    std::vector<int32_t> lengths;
    std::string child;
    for (int b = 0; b < Branches; ++b) {
        int32_t nSubs = 0;
        EvolveBranch(model, nSubs, seed, expected, parent, points, lengths, child);
        meanSum += nSubs / c.Rate;
        int64_t bases = 0;
        for (char base : child)
            bases += base != '-' ? 1 : 0;
        lost += static_cast<double>(parentBases - bases);
    }
    // Bases lost at the last column, about len (len + 1) / (2 rho L) per deletion
    // with bases at density rho: subtracted, and allowed for again in the bound
    // since it is an estimate (a few bases in all).
    const double density = static_cast<double>(parentBases) / Sites;
    const double endLoss = meanSum * (lengthSquare + m) / (2.0 * density * Sites);
    // A compound Poisson total: variance = mean count * E[len^2].
    EXPECT_NEAR(lost, meanSum * m - endLoss, 4.0 * std::sqrt(meanSum * lengthSquare) + endLoss);
}

INSTANTIATE_TEST_SUITE_P(RatesAndSizes, IndelValidation,
                         ::testing::Values(TIndelCase{1.0, 4.0}, TIndelCase{0.5, 1.5},
                                           TIndelCase{2.0, 8.0}),
                         [](const ::testing::TestParamInfo<TIndelCase>& info) {
                             return "Case" + std::to_string(info.index);
                         });

} // namespace
} // namespace vantor
