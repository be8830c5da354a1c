// Realised insertion and deletion lengths under each length distribution against
// its probabilities: the share of lengths 1 to 6 and of longer ones, each within
// about 4 standard errors, over many branches of a long sequence (deletions rare
// enough that two seldom meet, so each run of gaps is one deletion).

#include "engine/BranchEvolution.h"
#include "engine/IndelLengths.h"
#include "engine/RandomDeviates.h"
#include "engine/SubstitutionModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace vantor {
namespace {

struct TLengthCase {
    const char* Name;
    const char* Distribution;
    // AliSim's stated mean and variance, checked against the inserted lengths
    // (0: none stated).
    double Mean = 0.0;
    double Variance = 0.0;
};

void PrintTo(const TLengthCase& c, std::ostream* out) { *out << c.Name; }

class IndelLengthsValidation : public ::testing::TestWithParam<TLengthCase> {};

// Lengths of the runs of gaps in text.
void GapRuns(const std::string& text, std::vector<int32_t>& runs) {
    int32_t run = 0;
    for (char c : text) {
        if (c == '-') {
            ++run;
        } else if (run > 0) {
            runs.push_back(run);
            run = 0;
        }
    }
    if (run > 0)
        runs.push_back(run);
}

// slack: the share of lengths that may be misread (two deletions that meet
// make one run of gaps).
void ExpectLengths(const std::vector<int32_t>& lengths, const TLengthDistribution& distribution,
                   const std::string& what, double slack) {
    constexpr int32_t Shown = 6;
    ASSERT_GT(lengths.size(), 2000u) << what;
    const std::vector<double> p = LengthProbabilities(distribution, Shown);
    std::vector<double> observed(Shown + 1, 0.0);
    for (int32_t length : lengths)
        observed[static_cast<size_t>(std::min(length, Shown + 1) - 1)] += 1.0;
    double tail = 1.0;
    const double n = static_cast<double>(lengths.size());
    for (int32_t k = 0; k <= Shown; ++k) {
        const double expected = k < Shown ? p[static_cast<size_t>(k)] : tail;
        if (k < Shown)
            tail -= expected;
        EXPECT_NEAR(observed[static_cast<size_t>(k)] / n, expected,
                    4.0 * std::sqrt(std::max(expected * (1.0 - expected), 1e-12) / n) + slack)
            << what << (k < Shown ? " length " + std::to_string(k + 1) : " longer");
    }
}

TEST_P(IndelLengthsValidation, RealisedLengthsFollowTheDistribution) {
    const TLengthCase& c = GetParam();
    const TLengthDistribution distribution = ParseLengthDistribution(c.Distribution);
    TInitGene gene;
    gene.ModelKind = mkJC;
    gene.Rate = 1.0;
    gene.EqA = gene.EqC = gene.EqG = gene.EqT = 0.25;
    gene.NSites = 100000;
    gene.DoIns = gene.DoDel = true;
    gene.InsRate = gene.DelRate = 100.0;
    gene.InsSize = gene.DelSize = 4.0; // not read: the distributions replace them
    gene.InsLengths = gene.DelLengths = c.Distribution;
    TRandomStream stream(-2029);
    std::vector<int32_t> inserted;
    std::vector<int32_t> deleted;
    for (int branch = 0; branch < 120; ++branch) {
        // Insertions and deletions apart, so that gap runs are deletions only.
        for (bool insertions : {true, false}) {
            TSubstitutionModel model;
            TInitGene one = gene;
            one.DoIns = insertions;
            one.DoDel = !insertions;
            ConfigureModel(one, model, nullptr, 0, stream);
            const std::string parent = RandomSequence(gene.NSites, stream, 0.25, 0.25, 0.25, 0.25);
            std::string child;
            std::vector<int32_t> points;
            std::vector<int32_t> lengths;
            int32_t nSubs = 0;
            EvolveBranch(model, nSubs, stream, 2500.0, parent, points, lengths, child,
                         TSiteSearch::Indexed);
            if (insertions)
                inserted.insert(inserted.end(), lengths.begin(), lengths.end());
            else
                GapRuns(child, deleted);
        }
    }
    ExpectLengths(inserted, distribution, std::string(c.Name) + " insertions", 1e-9);
    if (c.Mean > 0.0) {
        double sum = 0.0;
        for (int32_t length : inserted)
            sum += length;
        const double n = static_cast<double>(inserted.size());
        EXPECT_NEAR(sum / n, c.Mean, 4.0 * std::sqrt(c.Variance / n)) << c.Name << " mean";
    }
    // About 25 deletions a branch over 100000 sites: two meet in about one branch
    // in 40, so well under 1 in 1000 runs is two deletions.
    ExpectLengths(deleted, distribution, std::string(c.Name) + " deletions", 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Distributions, IndelLengthsValidation,
                         ::testing::Values(TLengthCase{"Poisson", "3.5"},
                                           TLengthCase{"GEO", "GEO{0.4}"},
                                           TLengthCase{"NB", "NB{2.5/0.45}"},
                                           TLengthCase{"POW", "POW{1.7/100}"},
                                           TLengthCase{"LAV", "LAV{1.5/1.5/50}"},
                                           TLengthCase{"USER", "USER{0.5/0/0.3/0.2}"},
                                           // AliSim's GEO{2.5}, NB{4/7.5} and LAV{1.5/50},
                                           // as simulate keeps them in the gene.
                                           TLengthCase{"AliSimGEO", "GEO{mean=2.5}", 2.5, 3.75},
                                           TLengthCase{"AliSimNB", "NB{mean=4/var=7.5}", 4.0, 7.5},
                                           TLengthCase{"AliSimLAV", "LAV{1.5/50}"}),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
} // namespace vantor
