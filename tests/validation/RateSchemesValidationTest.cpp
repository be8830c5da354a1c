// The site rates of invariable sites, discrete gamma and FreeRate against their
// distributions: the fraction of invariable sites, the fraction of sites in each
// category and a mean rate of 1, each within about 4 standard errors.

#include "engine/RandomDeviates.h"
#include "engine/SubstitutionModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace vantor {
namespace {

// Runs one set of checks over a table of rate schemes. Each row fills a gene, ConfigureModel turns
// it into a model with one stored rate per site, and the test derives the expected category shares
// from the row and the configured model. A single pass over the stored rates then gathers category
// counts, sum and squares, which the closing checks compare with those shares and with a mean of
// 1.
struct TSchemeCase {
    const char* Name;
    double PInv;
    bool Gamma;
    int32_t Cats;
    const char* Free;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TSchemeCase; otherwise failures print the raw bytes of the struct.
void PrintTo(const TSchemeCase& c, std::ostream* out) { *out << c.Name; }

class RateSchemesValidation : public ::testing::TestWithParam<TSchemeCase> {};

TEST_P(RateSchemesValidation, FractionsAndMeanRate) {
    const TSchemeCase& c = GetParam();
    constexpr int32_t Sites = 200000;
    TInitGene gene;
    gene.ModelKind = mkJC;
    gene.Rate = 1.0;
    gene.EqA = gene.EqC = gene.EqG = gene.EqT = 0.25;
    gene.NSites = Sites;
    gene.PInv = c.PInv;
    gene.Gamma = c.Gamma;
    gene.Alpha = 0.6;
    gene.GammaCats = c.Cats;
    gene.FreeRates = c.Free;
    TSubstitutionModel model;
    TRandomStream stream(-913);
    ConfigureModel(gene, model, nullptr, 0, stream);
    ASSERT_EQ(model.SiteRates.size(), static_cast<size_t>(Sites));

    // Expected probability of each category (0: invariable).
    std::vector<double> expected = {c.PInv};
    // Variable sites split evenly: G4_I expects 0.65 / 4 = 0.1625 in each of its four categories.
    if (model.Scheme == TRateScheme::DiscreteGamma)
        expected.insert(expected.end(), static_cast<size_t>(c.Cats), (1.0 - c.PInv) / c.Cats);
    else if (model.Scheme == TRateScheme::FreeRate) {
        // The weights are cumulative, so each share is a difference of neighbours: 0.5, 0.8, 1.0
        // with PInv 0.25 give 0.375, 0.225 and 0.15.
        double below = 0.0;
        for (double cum : model.CatCumWeights) {
            expected.push_back((1.0 - c.PInv) * (cum - below));
            below = cum;
        }
    } else
        expected.push_back(1.0 - c.PInv);

    std::vector<double> counts(expected.size(), 0.0);
    double sum = 0.0;
    double squares = 0.0;
    const double unit = RateUnit(model);
    for (double stored : model.SiteRates) {
        const int32_t category = RateCategory(model, stored);
        // A negative category becomes a huge size_t in the cast, so this one comparison guards
        // both ends of the index below.
        ASSERT_LT(static_cast<size_t>(category), counts.size());
        counts[static_cast<size_t>(category)] += 1.0;
        const double rate = stored / unit;
        sum += rate;
        squares += rate * rate;
    }
    for (size_t k = 0; k < expected.size(); ++k) {
        const double p = expected[k];
        // With p = 0 the standard error vanishes and 1e-12 admits only rounding, so a single
        // invariable site, a share of 5e-6, fails a case whose PInv is 0.
        EXPECT_NEAR(counts[k] / Sites, p, 4.0 * std::sqrt(p * (1.0 - p) / Sites) + 1e-12)
            << c.Name << " category " << k;
    }
    const double mean = sum / Sites;
    // The spread is measured on the drawn rates, so the bound fits each scheme without a variance
    // formula of its own.
    const double variance = squares / Sites - mean * mean;
    EXPECT_NEAR(mean, 1.0, 4.0 * std::sqrt(variance / Sites)) << c.Name;
}

// The lambda makes Name part of the test name, so names must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Schemes, RateSchemesValidation,
    ::testing::Values(TSchemeCase{"I", 0.3, false, 0, ""},
                      TSchemeCase{"G_continuous_I", 0.2, true, 0, ""},
                      TSchemeCase{"G4", 0.0, true, 4, ""}, TSchemeCase{"G4_I", 0.35, true, 4, ""},
                      TSchemeCase{"G32_I", 0.1, true, 32, ""},
                      TSchemeCase{"R3", 0.0, false, 0, "(0.5,0.2,0.3,1.1,0.2,3.2)"},
                      TSchemeCase{"R3_I", 0.25, false, 0, "(0.5,0.2,0.3,1.1,0.2,3.2)"}),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace
} // namespace vantor
