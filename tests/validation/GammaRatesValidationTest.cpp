// The gamma site rates that a gene's model draws have the mean and variance of
// the gamma distribution of its shape (scale 1: both equal the shape).

#include "engine/RandomDeviates.h"
#include "engine/SubstitutionModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace vantor {
namespace {

class GammaRatesValidation : public ::testing::TestWithParam<double> {};

TEST_P(GammaRatesValidation, SiteRatesHaveTheShapesMeanAndVariance) {
    const double alpha = GetParam();
    constexpr int32_t Sites = 200000;
    TInitGene gene;
    gene.ModelKind = mkJC;
    gene.Rate = 1.0;
    gene.EqA = gene.EqC = gene.EqG = gene.EqT = 0.25;
    gene.NSites = Sites;
    gene.Gamma = true;
    gene.Alpha = alpha;
    TSubstitutionModel model;
    TRandomStream seed(-401);
    ConfigureModel(gene, model, nullptr, 0, seed);
    ASSERT_EQ(model.SiteRates.size(), static_cast<size_t>(Sites));

    double sum = 0.0;
    for (double rate : model.SiteRates) {
        ASSERT_GE(rate, 0.0);
        sum += rate;
    }
    const double mean = sum / Sites;
    double squares = 0.0;
    for (double rate : model.SiteRates)
        squares += (rate - mean) * (rate - mean);
    const double variance = squares / (Sites - 1);

    // Gamma(alpha, 1): mean and variance alpha, fourth central moment
    // 3 alpha^2 + 6 alpha, so the sample variance has variance (2 alpha^2 + 6 alpha) / n.
    EXPECT_NEAR(mean, alpha, 4.0 * std::sqrt(alpha / Sites));
    EXPECT_NEAR(variance, alpha, 4.0 * std::sqrt((2.0 * alpha * alpha + 6.0 * alpha) / Sites));
}

// A shape of exactly 1 draws -ln(U), and U is exactly 0 once in 4000000 draws:
// this seed meets such a draw at site 59214. An infinite rate there took every
// substitution of every branch, and the leaves came out almost equal to the root.
TEST(GammaRatesValidation, ExponentialRatesStayFinite) {
    TInitGene gene;
    gene.ModelKind = mkJC;
    gene.Rate = 1.0;
    gene.EqA = gene.EqC = gene.EqG = gene.EqT = 0.25;
    gene.NSites = 100000;
    gene.Gamma = true;
    gene.Alpha = 1.0;
    TSubstitutionModel model;
    TRandomStream seed(-1009);
    ConfigureModel(gene, model, nullptr, 0, seed);
    double largest = 0.0;
    for (double rate : model.SiteRates)
        largest = std::max(largest, rate);
    EXPECT_TRUE(std::isfinite(largest));
    EXPECT_LT(largest, 20.0);
}

// Below 1 the deviate is boosted from shape + 1; exactly 1 is exponential; above
// 1 the core method alone.
INSTANTIATE_TEST_SUITE_P(Shapes, GammaRatesValidation, ::testing::Values(0.2, 0.5, 1.0, 2.5, 10.0),
                         [](const ::testing::TestParamInfo<double>& info) {
                             return "Shape" + std::to_string(info.index);
                         });

} // namespace
} // namespace vantor
