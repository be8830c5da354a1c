// Long alignments from whole runs against what the models predict: the
// proportions of differing sites, transitions and transversions between two
// leaves at a range of distances, with and without gamma rates; and the
// equilibrium composition at the end of long branches.

#include "engine/RandomDeviates.h"
#include "tests/validation/ModelExpectations.h"
#include "tests/validation/ValidationSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace vantor::validation {
namespace {

int BaseIndex(char base) {
    switch (base) {
    case 'A':
        return 0;
    case 'C':
        return 1;
    case 'G':
        return 2;
    case 'T':
        return 3;
    default:
        return -1;
    }
}

bool Differ(int i, int j) { return i != j; }
bool Transversion(int i, int j) { return i != j && !IsTransition(i, j); }

// Expected substitutions per site between the two leaves of each pair.
const std::vector<double> PairDistances = {0.05, 0.2, 0.5, 1.0, 2.0};

// A star tree of one pair per distance, each pair split unevenly (1 : 4): the
// two leaves are t1 + t2 apart, however the length is shared between them.
std::string PairTree(double rate) {
    std::string text = "(";
    for (size_t k = 0; k < PairDistances.size(); ++k) {
        const double t = PairDistances[k] / rate;
        text += (k ? "," : "") + std::string("p") + std::to_string(k) +
                "a:" + DecimalText(0.2 * t) + ",p" + std::to_string(k) +
                "b:" + DecimalText(0.8 * t);
    }
    return text + ");";
}

struct TStatistic {
    std::string Name;
    std::function<bool(int, int)> Counts;
    TDecaySum Expected; // in the branch lengths of the tree, the rate included
};

struct TSubstitutionCase {
    std::string Name;
    TGeneCase Gene;
    int32_t Seed = 1;
};

std::vector<TStatistic> Statistics(const TGeneCase& g) {
    const double r = g.Rate;
    switch (g.Kind) {
    case mkJC:
        return {{"differing", Differ, JCDiffering(r)}};
    case mkK2P:
        return {{"differing", Differ, K2PTransitions(r, g.Kappa) + K2PTransversions(r, g.Kappa)},
                {"transitions", IsTransition, K2PTransitions(r, g.Kappa)},
                {"transversions", Transversion, K2PTransversions(r, g.Kappa)}};
    case mkEqualInput:
        return {{"differing", Differ, EqualInputDiffering(r, g.Eq)}};
    case mkHKY:
        return {{"differing", Differ,
                 HKYTransitions(r, g.Kappa, g.Eq) + HKYTransversions(r, g.Kappa, g.Eq)},
                {"transitions", IsTransition, HKYTransitions(r, g.Kappa, g.Eq)},
                {"transversions", Transversion, HKYTransversions(r, g.Kappa, g.Eq)}};
    case mkGTR:
        // No closed form in general: the spectral solution of the rate matrix.
        return {{"differing", Differ,
                 SpectralPairProbability(MakeReversibleModel(g.Exchange, g.Eq, r), Differ)}};
    }
    return {};
}

// The rate matrix the engine's leave rates come from; JC and K2P weigh every base alike.
TReversibleModel EngineModel(const TGeneCase& g) {
    switch (g.Kind) {
    case mkJC:
    case mkEqualInput:
        return MakeReversibleModel({1, 1, 1, 1, 1, 1},
                                   g.Kind == mkJC ? TFour{.25, .25, .25, .25} : g.Eq, g.Rate);
    case mkK2P:
        return MakeReversibleModel({1, g.Kappa, 1, 1, g.Kappa, 1}, {.25, .25, .25, .25}, g.Rate);
    case mkHKY:
        return MakeReversibleModel({1, g.Kappa, 1, 1, g.Kappa, 1}, g.Eq, g.Rate);
    case mkGTR:
        return MakeReversibleModel(g.Exchange, g.Eq, g.Rate);
    }
    return {};
}

void PrintTo(const TSubstitutionCase& c, std::ostream* out) { *out << c.Name; }

class SubstitutionValidation : public ::testing::TestWithParam<TSubstitutionCase> {};

// 100000 sites: a standard error of at most 0.0016 on a proportion, so the 4
// standard error bounds are about 1.5 % of the proportion at the middle
// distances, and a distance scaled wrongly by 5 % fails.
TEST_P(SubstitutionValidation, PairProportionsFollowTheModel) {
    const TSubstitutionCase& c = GetParam();
    constexpr int32_t Sites = 100000;
    const TGeneCase& g = c.Gene;
    // The root is drawn from the equilibrium frequencies (the formulas assume
    // stationarity); JC and K2P evolve towards equal frequencies whatever Eq says.
    const TFour start = g.Kind == mkJC || g.Kind == mkK2P ? TFour{.25, .25, .25, .25} : g.Eq;
    const auto leaves = SimulateLeaves(g, PairTree(g.Rate), Sites, start, c.Seed);
    const double cv = LeaveRateCv(EngineModel(g));

    for (size_t k = 0; k < PairDistances.size(); ++k) {
        const std::string& a = leaves.at("p" + std::to_string(k) + "a");
        const std::string& b = leaves.at("p" + std::to_string(k) + "b");
        ASSERT_EQ(a.size(), static_cast<size_t>(Sites));
        ASSERT_EQ(b.size(), static_cast<size_t>(Sites));
        const double t = PairDistances[k] / g.Rate;
        for (const TStatistic& statistic : Statistics(g)) {
            int64_t count = 0;
            for (int32_t s = 0; s < Sites; ++s)
                count += statistic.Counts(BaseIndex(a[s]), BaseIndex(b[s])) ? 1 : 0;
            const double observed = static_cast<double>(count) / Sites;
            const TSiteMoments expected = ProportionMoments(statistic.Expected, t, g.Alpha, cv);
            const double bound = 4.0 * expected.SiteSd / std::sqrt(static_cast<double>(Sites));
            EXPECT_NEAR(observed, expected.Mean, bound)
                << statistic.Name << " at distance " << PairDistances[k];
        }
    }
}

const TFour Skewed{0.1, 0.2, 0.3, 0.4};
const TFour HKYFreqs{0.35, 0.15, 0.2, 0.3};
const TFour GTRFreqs{0.15, 0.35, 0.3, 0.2};
const std::array<double, 6> GTRExchange{1.5, 5.0, 0.6, 0.8, 7.0, 1.0};

// Rates other than 1 check that distances are rate times length; the shapes
// cover the three ways of drawing a gamma deviate (below, at and above 1).
INSTANTIATE_TEST_SUITE_P(
    Models, SubstitutionValidation,
    ::testing::Values(
        TSubstitutionCase{"JC", {mkJC, 1.0}, 101},
        TSubstitutionCase{
            "JCGamma", {mkJC, 1.0, 2.0, {.25, .25, .25, .25}, {1, 1, 1, 1, 1, 1}, 0.5}, 102},
        TSubstitutionCase{"K2P", {mkK2P, 0.01, 4.0}, 103},
        TSubstitutionCase{
            "K2PGamma", {mkK2P, 0.01, 4.0, {.25, .25, .25, .25}, {1, 1, 1, 1, 1, 1}, 1.0}, 104},
        TSubstitutionCase{"EqualInput", {mkEqualInput, 3.0, 2.0, Skewed}, 105},
        TSubstitutionCase{
            "EqualInputGamma", {mkEqualInput, 3.0, 2.0, Skewed, {1, 1, 1, 1, 1, 1}, 2.0}, 106},
        TSubstitutionCase{"HKY", {mkHKY, 1.0, 5.0, HKYFreqs}, 107},
        TSubstitutionCase{"HKYGamma", {mkHKY, 1.0, 5.0, HKYFreqs, {1, 1, 1, 1, 1, 1}, 0.5}, 108},
        TSubstitutionCase{"GTR", {mkGTR, 0.2, 2.0, GTRFreqs, GTRExchange}, 109},
        TSubstitutionCase{"GTRGamma", {mkGTR, 0.2, 2.0, GTRFreqs, GTRExchange, 0.8}, 110}),
    [](const ::testing::TestParamInfo<TSubstitutionCase>& info) { return info.param.Name; });

// Leaves at the end of long branches have the equilibrium composition, whatever
// the root's. Each model gets branches long enough that what remains of the
// root's composition is below 1e-5, a three-hundredth of the standard error.
TEST(StationarityValidation, LongBranchesReachTheEquilibriumComposition) {
    constexpr int32_t Sites = 20000;
    const TFour rootFreqs{0.55, 0.15, 0.15, 0.15};
    const std::vector<std::pair<std::string, TGeneCase>> cases = {
        {"EqualInput", {mkEqualInput, 1.0, 2.0, Skewed}},
        {"HKY", {mkHKY, 1.0, 5.0, HKYFreqs}},
        {"GTR", {mkGTR, 1.0, 2.0, GTRFreqs, GTRExchange}},
    };
    int32_t seed = 201;
    for (const auto& [name, gene] : cases) {
        const TReversibleModel model = EngineModel(gene);
        // The branch's substitutions follow the root's composition f: L t sum
        // f_i s_ij f_j of them, spread over sites weighing at most the largest
        // leave rate, so the chain runs for at least t times this.
        double rootRate = 0.0;
        double fastest = 0.0;
        for (int i = 0; i < 4; ++i) {
            fastest = std::max(fastest, model.LeaveRate(i));
            for (int j = 0; j < 4; ++j)
                if (j != i)
                    rootRate += rootFreqs[i] * model.Q[i][j] / model.Pi[j] * rootFreqs[j];
        }
        double distance = 0.0; // chi-square distance of the root's composition from pi
        for (int i = 0; i < 4; ++i)
            distance += (rootFreqs[i] - model.Pi[i]) * (rootFreqs[i] - model.Pi[i]) / model.Pi[i];
        // Every frequency's distance from pi is at most sqrt(distance) exp(-slowest * time).
        constexpr double Remainder = 1e-5;
        const double length = std::ceil(std::log(std::sqrt(distance) / Remainder) /
                                        (SlowestRelaxation(model) * rootRate / fastest));

        const auto leaves =
            SimulateLeaves(gene, "(A:" + DecimalText(length) + ",B:" + DecimalText(length) + ");",
                           Sites, rootFreqs, seed++);
        ASSERT_EQ(leaves.size(), 2u);
        for (const auto& [leaf, seq] : leaves) {
            ASSERT_EQ(seq.size(), static_cast<size_t>(Sites));
            std::array<int64_t, 4> counts{};
            for (char base : seq) {
                const int b = BaseIndex(base);
                ASSERT_GE(b, 0) << "not a base: " << base;
                ++counts[b];
            }
            for (int i = 0; i < 4; ++i) {
                const double observed = static_cast<double>(counts[i]) / Sites;
                const double pi = gene.Eq[i];
                EXPECT_NEAR(observed, pi, 4.0 * std::sqrt(pi * (1.0 - pi) / Sites) + Remainder)
                    << name << ", leaf " << leaf << ", base "
                    << "ACGT"[i];
            }
        }
    }
}

} // namespace
} // namespace vantor::validation
