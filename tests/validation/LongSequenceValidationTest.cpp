// Long alignments against exact expectations: every column must be as likely a
// substitution's site as its weight says, however many columns there are and
// however unequal their rates.
//
// - Two leaves under JC at 1, 3 and 8 million columns: the p-distance against
//   3/4 (1 - exp(-4/3 d)). A site target with too few distinct values reaches
//   only some columns of a long sequence (8 million: 0.35 where 0.55 is due) and
//   gives equal columns unequal chances where their number does not divide the
//   target's steps (3 million: 0.532).
// - Four leaves under K2P with gamma rates, continuous and discrete (+G4): the
//   share of constant columns against Felsenstein's pruning integrated over the
//   rates. Coarse targets give low-rate columns no share or too much of one, and
//   too many columns stay constant.
//
// Bounds are 4 standard errors; the share's takes in that a branch's
// substitutions are fixed by its length and shared by rate (NormalisedSiteSd),
// which makes it smaller than the binomial one. The multi-million-column cases are skipped under
// AddressSanitizer, whose instrumented runs of them take minutes.

#include "tests/validation/TreeExpectations.h"
#include "tests/validation/ValidationSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace vantor::validation {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool Sanitized = true;
#else
constexpr bool Sanitized = false;
#endif

constexpr std::array<double, 4> Equal{0.25, 0.25, 0.25, 0.25};

class LongPDistance : public ::testing::TestWithParam<int32_t> {};

TEST_P(LongPDistance, TwoLeavesUnderJC) {
    const int32_t sites = GetParam();
    if (Sanitized && sites > 1000000)
        GTEST_SKIP() << "too slow under AddressSanitizer";
    TGeneCase jc;
    jc.Kind = mkJC;
    const auto leaves = SimulateLeaves(jc, "(A:0.5,B:0.5);", sites, Equal, 71);
    const std::string& a = leaves.at("A");
    const std::string& b = leaves.at("B");
    ASSERT_EQ(a.size(), static_cast<size_t>(sites));
    ASSERT_EQ(b.size(), static_cast<size_t>(sites));
    int64_t differing = 0;
    for (size_t k = 0; k < a.size(); ++k)
        differing += a[k] != b[k];
    // Without rate variation columns are independent: binomial.
    const double expected = JCPDistance(1.0);
    const double se = std::sqrt(expected * (1.0 - expected) / sites);
    EXPECT_NEAR(static_cast<double>(differing) / sites, expected, 4.0 * se) << sites << " sites";
}

INSTANTIATE_TEST_SUITE_P(Sites, LongPDistance, ::testing::Values(1000000, 3000000, 8000000),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                             return std::to_string(info.param) + "Sites";
                         });

struct TConstantCase {
    const char* Name;
    int32_t GammaCats; // 0: continuous gamma
};

void PrintTo(const TConstantCase& c, std::ostream* out) { *out << c.Name; }

class LongConstantShare : public ::testing::TestWithParam<TConstantCase> {};

// ((A:0.1,B:0.2):0.05,(C:0.15,D:0.25):0.05); K2P kappa 2, gamma shape 0.5.
TEST_P(LongConstantShare, FourLeavesUnderK2PGamma) {
    const TConstantCase& c = GetParam();
    constexpr double Kappa = 2.0;
    constexpr double Alpha = 0.5;
    constexpr int32_t Sites = 1000000;
    // Pooled replicates: a share off by one thousandth is 2.5 standard errors of
    // one alignment, 7 of eight.
    const int32_t replicates = Sanitized ? 1 : 8;

    const TRootedTree tree{0.0, {{0.05, {{0.1, {}}, {0.2, {}}}}, {0.05, {{0.15, {}}, {0.25, {}}}}}};
    const TSiteMoments moments = K2PConstantMoments(tree, Kappa, Alpha, c.GammaCats);

    TGeneCase gene;
    gene.Kind = mkK2P;
    gene.Kappa = Kappa;
    gene.Alpha = Alpha;
    gene.GammaCats = c.GammaCats;
    int64_t constant = 0;
    for (int32_t rep = 0; rep < replicates; ++rep) {
        const auto leaves = SimulateLeaves(gene, "((A:0.1,B:0.2):0.05,(C:0.15,D:0.25):0.05);",
                                           Sites, Equal, 301 + rep);
        ASSERT_EQ(leaves.size(), 4u);
        const std::string& a = leaves.at("A");
        for (const auto& [name, row] : leaves)
            ASSERT_EQ(row.size(), static_cast<size_t>(Sites)) << name;
        for (size_t k = 0; k < a.size(); ++k)
            constant +=
                a[k] == leaves.at("B")[k] && a[k] == leaves.at("C")[k] && a[k] == leaves.at("D")[k];
    }
    const double columns = static_cast<double>(Sites) * replicates;
    const double se = moments.SiteSd / std::sqrt(columns);
    EXPECT_NEAR(static_cast<double>(constant) / columns, moments.Mean, 4.0 * se)
        << c.Name << ": standard error " << se;
}

INSTANTIATE_TEST_SUITE_P(Rates, LongConstantShare,
                         ::testing::Values(TConstantCase{"ContinuousGamma", 0},
                                           TConstantCase{"DiscreteGamma4", 4}),
                         [](const auto& info) { return std::string(info.param.Name); });

// The calculation itself: on two leaves the pruning integrated over continuous
// gamma must give the closed form 1 - E[P(differ)], (1 + d / alpha)^-alpha terms;
// discrete gamma's share lies between no rate variation and continuous gamma's.
TEST(TreeExpectations, PruningOverGammaMatchesTheClosedForm) {
    const TRootedTree two{0.0, {{0.3, {}}, {0.4, {}}}};
    for (double alpha : {0.2, 0.5, 1.0, 3.0}) {
        const TSiteMoments moments = K2PConstantMoments(two, 2.0, alpha, 0);
        const TDecaySum differing = K2PTransitions(1.0, 2.0) + K2PTransversions(1.0, 2.0);
        EXPECT_NEAR(moments.Mean, 1.0 - EvaluateGammaMixed(differing, 0.7, alpha), 1e-10) << alpha;
    }
    const TRootedTree four{0.0, {{0.05, {{0.1, {}}, {0.2, {}}}}, {0.05, {{0.15, {}}, {0.25, {}}}}}};
    const double none = K2PConstantProbability(four, 2.0, 1.0);
    const double g4 = K2PConstantMoments(four, 2.0, 0.5, 4).Mean;
    const double continuous = K2PConstantMoments(four, 2.0, 0.5, 0).Mean;
    EXPECT_LT(none, g4);
    EXPECT_LT(g4, continuous);
    EXPECT_NEAR(continuous, 0.629835, 1e-6);
    EXPECT_NEAR(g4, 0.612960, 1e-6);
}

} // namespace
} // namespace vantor::validation
