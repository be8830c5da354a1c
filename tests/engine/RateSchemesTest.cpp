// Invariable sites, discrete gamma and FreeRate: the category rates against
// closed forms and published values, the refusals, and the invariable sites that
// a branch never changes.

#include "ModelTestSupport.h"

#include "base/Errors.h"
#include "engine/BranchEvolution.h"
#include "engine/IndelLengths.h"
#include "engine/RateSchemes.h"
#include "engine/SubstitutionModel.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace vantor;
using namespace vantor::testing;

namespace {

TEST(RateSchemesTest, IncompleteGammaMatchesClosedForms) {
    for (double x : {0.001, 0.1, 0.7, 1.0, 2.5, 10.0, 40.0}) {
        EXPECT_NEAR(IncompleteGammaP(1.0, x), 1.0 - std::exp(-x), 1e-14) << x;
        EXPECT_NEAR(IncompleteGammaP(0.5, x), std::erf(std::sqrt(x)), 1e-14) << x;
        EXPECT_NEAR(IncompleteGammaP(2.0, x), 1.0 - std::exp(-x) * (1.0 + x), 1e-14) << x;
    }
    for (double a : {0.05, 0.5, 3.0, 50.0})
        for (double p : {0.01, 0.25, 0.5, 0.9})
            EXPECT_NEAR(IncompleteGammaP(a, IncompleteGammaInverse(a, p)), p, 1e-12) << a << p;
}

TEST(RateSchemesTest, DiscreteGammaCategoryMeans) {
    // Exponential rates (alpha 1): the mean of the slice [a, b) of Exp(1) is
    // k ((1 + a) e^-a - (1 + b) e^-b).
    const int32_t k = 4;
    const std::vector<double> rates = DiscreteGammaRates(1.0, k);
    ASSERT_EQ(rates.size(), 4u);
    double a = 0.0;
    for (int32_t i = 1; i <= k; ++i) {
        const double b = i == k ? INFINITY : -std::log(1.0 - static_cast<double>(i) / k);
        const double upper = i == k ? 0.0 : (1.0 + b) * std::exp(-b);
        EXPECT_NEAR(rates[i - 1], k * ((1.0 + a) * std::exp(-a) - upper), 1e-10) << i;
        a = b;
    }
    // Yang (1994), Table 1, alpha 0.5, four categories; PAML and IQ-TREE print
    // the same rates.
    const std::vector<double> yang = DiscreteGammaRates(0.5, 4);
    const double expected[] = {0.0334, 0.2519, 0.8203, 2.8944};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(yang[i], expected[i], 1e-4) << i;
    for (double alpha : {0.05, 0.3, 2.0, 20.0})
        for (int32_t cats : {2, 5, 16, 32}) {
            const std::vector<double> r = DiscreteGammaRates(alpha, cats);
            double sum = 0.0;
            for (size_t i = 0; i < r.size(); ++i) {
                sum += r[i];
                EXPECT_GT(r[i], 0.0);
                if (i > 0) {
                    EXPECT_GT(r[i], r[i - 1]);
                }
            }
            EXPECT_NEAR(sum / cats, 1.0, 1e-12) << alpha << " " << cats;
        }
    // As the shape falls to 0 every site's rate goes to the last category; a
    // subnormal shape, whose 1 / alpha overflows, reaches that limit (and
    // promptly: its series once ran 100,000 terms per step of the bisection).
    for (double alpha : {1e-300, 8.8e-315, 5e-324}) {
        const std::vector<double> r = DiscreteGammaRates(alpha, 4);
        EXPECT_EQ(r, (std::vector<double>{0.0, 0.0, 0.0, 4.0})) << alpha;
    }
}

TEST(RateSchemesTest, FreeRateListsAreNormalisedOrRefused) {
    const TFreeRates free = ParseFreeRates("(0.5,1,0.5,3)");
    EXPECT_EQ(free.Weights, (std::vector<double>{0.5, 0.5}));
    EXPECT_NEAR(free.Rates[0], 0.5, 1e-15); // weighted mean 2 becomes 1
    EXPECT_NEAR(free.Rates[1], 1.5, 1e-15);
    EXPECT_EQ(ParseFreeRates("1,2").Rates, (std::vector<double>{1.0}));

    const struct {
        const char* Text;
        const char* Says;
    } refused[] = {
        {"(0.5,1,0.4,2)", "sum to 0.900000, not 1"},
        {"(0.5,1,0.5)", "odd count"},
        {"(0.5,1,0.5,0)", "rate of 0 or less"},
        {"(0,1,1,2)", "weight of 0 or less"},
        {"(0.5,x,0.5,2)", "\"x\", which is not a number"},
        {"()", "not a number"},
    };
    for (const auto& c : refused) {
        try {
            ParseFreeRates(c.Text);
            ADD_FAILURE() << c.Text << " accepted";
        } catch (const TArithmeticError& error) {
            EXPECT_NE(std::string(error.what()).find(c.Says), std::string::npos)
                << c.Text << ": " << error.what();
        }
    }
    std::string many = "(";
    for (int i = 0; i < 33; ++i)
        many += std::string(i ? "," : "") + "0.0303030303,1";
    EXPECT_FALSE(ValidFreeRates(many + ")"));
}

TEST(RateSchemesTest, GeneSettingsRefusedWithTheGene) {
    const struct {
        const char* Case;
        double PInv;
        bool Gamma;
        int32_t Cats;
        const char* Free;
        const char* Says;
    } refused[] = {
        {"p of 1", 1.0, false, 0, "", "proportion of invariable sites is 1.00000"},
        {"negative p", -0.1, true, 0, "", "proportion of invariable sites is -0.10000"},
        {"one category", 0.0, true, 1, "", "categories is 1; enter 2 to 32"},
        {"33 categories", 0.0, true, 33, "", "categories is 33"},
        {"FreeRate and gamma", 0.0, true, 0, "(1,1)", "both gamma rates and FreeRate"},
        {"bad FreeRate", 0.2, false, 0, "(0.3,1)", "sum to 0.300000"},
    };
    for (const auto& c : refused) {
        TInitGene gene = DefaultGene();
        gene.NSites = 10;
        gene.PInv = c.PInv;
        gene.Gamma = c.Gamma;
        gene.Alpha = 0.5;
        gene.GammaCats = c.Cats;
        gene.FreeRates = c.Free;
        TSubstitutionModel model;
        TRandomStream stream(-5);
        try {
            ConfigureModel(gene, model, nullptr, 1, stream);
            ADD_FAILURE() << c.Case << " accepted";
        } catch (const TArithmeticError& error) {
            const std::string message = error.what();
            EXPECT_EQ(message.rfind("Gene 2: ", 0), 0u) << message;
            EXPECT_NE(message.find(c.Says), std::string::npos) << c.Case << ": " << message;
        }
    }
}

// Columns of rate 0 keep their base however many substitutions a branch has,
// through the scan and the index alike (a target of 0, or one rounded past the
// last weight, must not land on them), while the others are overwritten.
TEST(RateSchemesTest, InvariableSitesNeverChange) {
    for (TSiteSearch search : {TSiteSearch::Scan, TSiteSearch::Indexed})
        for (const char* scheme : {"I", "G4+I", "R2+I"}) {
            TInitGene gene = DefaultGene();
            gene.ModelKind = mkHKY;
            gene.HalfKappa = 2.0;
            gene.Rate = 1.0;
            gene.NSites = 400;
            gene.PInv = 0.5;
            gene.Gamma = std::string(scheme) == "G4+I";
            gene.GammaCats = 4;
            gene.Alpha = 0.8;
            if (std::string(scheme) == "R2+I")
                gene.FreeRates = "(0.6,0.4,0.4,1.9)";
            TSubstitutionModel model;
            TRandomStream stream(-77);
            ConfigureModel(gene, model, nullptr, 0, stream);
            const std::string root = RandomSequence(400, stream, 0.25, 0.25, 0.25, 0.25);
            std::string child;
            std::vector<int32_t> points;
            std::vector<int32_t> lengths;
            int32_t nSubs = 0;
            EvolveBranch(model, nSubs, stream, 4000.0, root, points, lengths, child, search);
            ASSERT_GT(nSubs, 3000);
            int invariable = 0;
            int changed = 0;
            for (size_t k = 0; k < root.size(); ++k) {
                if (model.SiteRates[k] == 0.0) {
                    ++invariable;
                    EXPECT_EQ(child[k], root[k]) << scheme << " column " << k + 1;
                } else {
                    changed += child[k] != root[k];
                }
            }
            EXPECT_GT(invariable, 150) << scheme;
            // Ten substitutions a variable site: about three in four differ.
            EXPECT_GT(changed, (400 - invariable) / 2) << scheme;
        }
}

// A sequence whose every base is invariable takes no substitution and no error.
TEST(RateSchemesTest, AllInvariableTakesNoSubstitution) {
    TSubstitutionModel model;
    model.ModelKind = mkJC;
    model.SubRate = 1.0 / 3.0;
    model.GammaOn = true;
    model.PInv = 0.5;
    model.Scheme = TRateScheme::Invariable;
    model.CatRates = {2.0};
    model.SiteRates = {0.0, 0.0, 0.0};
    TRandomStream stream(-3);
    std::string child;
    std::vector<int32_t> points;
    std::vector<int32_t> lengths;
    int32_t nSubs = 0;
    EvolveBranch(model, nSubs, stream, 50.0, "ACG", points, lengths, child);
    EXPECT_EQ(child, "ACG");
}

} // namespace

namespace {

// The length distributions: their probabilities against closed forms, and the
// texts refused with what is wrong.
TEST(IndelLengthsTest, ProbabilitiesAndRefusals) {
    const auto probabilities = [](const char* text, int32_t n) {
        return LengthProbabilities(ParseLengthDistribution(text), n);
    };
    const std::vector<double> geo = probabilities("GEO{0.25}", 3);
    EXPECT_NEAR(geo[2], 0.25 * 0.75 * 0.75, 1e-15);
    // NB{1/p} is GEO{p}; NB{2/0.5}: P(L) = L * 0.25 * 0.5^(L - 1).
    EXPECT_NEAR(probabilities("NB{1/0.25}", 3)[2], geo[2], 1e-15);
    EXPECT_NEAR(probabilities("nb{2/0.5}", 4)[3], 4 * 0.25 * 0.125, 1e-15);
    const std::vector<double> pow = probabilities("POW{2/3}", 3);
    EXPECT_NEAR(pow[1], 0.25 / (1 + 0.25 + 1.0 / 9), 1e-15);
    // LAV with b = a: proportional to (L max / (max - L + 1))^-a.
    const std::vector<double> lav = probabilities("LAV{1.5/1.5/4}", 4);
    double total = 0.0;
    for (int k = 1; k <= 4; ++k)
        total += std::pow(k * 4.0 / (4 - k + 1), -1.5);
    EXPECT_NEAR(lav[1], std::pow(2 * 4.0 / 3, -1.5) / total, 1e-12);
    EXPECT_EQ(probabilities("USER{0.2/0.8}", 3), (std::vector<double>{0.2, 0.8, 0.0}));
    EXPECT_NEAR(probabilities("3", 2)[1], 2.0 * std::exp(-2.0), 1e-15);

    const struct {
        const char* Text;
        const char* Says;
    } refused[] = {
        {"0.5", "neither a mean length"},
        {"GEO{0}", "p outside (0, 1]"},
        {"GEO{0.5/2}", "needs 1 parameters"},
        {"NB{0/0.5}", "r of 0 or less"},
        {"NB{2/0}", "q outside (0, 1]"},
        {"NB{2/1e-7}", "mean length above 1000000"},
        {"NB{1000/1e-300}", "mean length above 1000000"},
        {"POW{1.7/2.5}", "maximum length that is not a whole number"},
        {"POW{1.7/2000000}", "maximum length"},
        {"LAV{1/-1/10}", "b of 0 or more"},
        {"USER{0.5/0.4}", "sum to 0.900000, not 1"},
        {"USER{1.5/-0.5}", "negative probability"},
        {"ZIPF{2/10}", "names no known distribution"},
        {"POW{1.7/100", "does not end with"},
        {"POW{a/100}", "\"a\", which is not a number"},
    };
    for (const auto& c : refused) {
        try {
            ParseLengthDistribution(c.Text);
            ADD_FAILURE() << c.Text << " accepted";
        } catch (const TArithmeticError& error) {
            EXPECT_NE(std::string(error.what()).find(c.Says), std::string::npos)
                << c.Text << ": " << error.what();
        }
    }
}

} // namespace

namespace vantor {
namespace {

// Mean and variance of a length distribution from its probabilities.
std::pair<double, double> MeanAndVariance(const std::string& text, TLengthNotation notation) {
    const std::vector<double> p =
        LengthProbabilities(ParseLengthDistribution(text, notation), 20000);
    double mean = 0.0;
    double square = 0.0;
    for (size_t k = 0; k < p.size(); ++k) {
        mean += static_cast<double>(k + 1) * p[k];
        square += static_cast<double>((k + 1) * (k + 1)) * p[k];
    }
    return {mean, square - mean * mean};
}

// AliSim's notation against AliSim's definitions (mean and variance as its
// documentation states them, r rounded as it rounds it); the batch files'
// readings kept; the named forms alike in both notations.
TEST(IndelLengthsTest, AliSimAndIndelibleNotations) {
    const auto A = TLengthNotation::AliSim;
    const auto B = TLengthNotation::Batch;
    const struct {
        const char* Text;
        TLengthNotation Notation;
        double Mean;
        double Variance;
    } moments[] = {
        {"GEO{5}", A, 5.0, 20.0}, // AliSim's example: mean 5, variance 20
        {"GEO{4}", A, 4.0, 12.0},
        {"GEO{mean=5}", B, 5.0, 20.0},
        {"GEO{1}", A, 1.0, 0.0},
        {"NB{5/20}", A, 5.0, 20.0},            // r = 16 / 16 = 1
        {"NB{4/7.5}", A, 4.0, 7.5},            // r = 9 / 4.5 = 2
        {"NB{5/10}", A, 5.0, 4.0 * 7.0 / 3.0}, // r = 16 / 6 rounds to 3
        {"NB{5}", A, 5.0, 20.0},
        {"NB{mean=4/var=7.5}", B, 4.0, 7.5},
        // Batch files: p and r/q, as before.
        {"GEO{0.25}", B, 4.0, 12.0},
        {"NB{2/0.5}", B, 3.0, 4.0},
        {"NB{r=2/p=0.5}", A, 3.0, 4.0},
        {"GEO{p=0.25}", A, 4.0, 12.0},
    };
    for (const auto& c : moments) {
        const auto [mean, variance] = MeanAndVariance(c.Text, c.Notation);
        EXPECT_NEAR(mean, c.Mean, 1e-9) << c.Text;
        EXPECT_NEAR(variance, c.Variance, 1e-7) << c.Text;
    }
    // LAV{a/max}: AliSim's and INDELible's (L max / (max - L + 1))^-a, in both.
    for (const TLengthNotation notation : {A, B}) {
        const std::vector<double> lav =
            LengthProbabilities(ParseLengthDistribution("LAV{1.5/10}", notation), 10);
        double total = 0.0;
        for (int k = 1; k <= 10; ++k)
            total += std::pow(k * 10.0 / (10 - k + 1), -1.5);
        for (int k = 1; k <= 10; ++k)
            EXPECT_NEAR(lav[static_cast<size_t>(k - 1)],
                        std::pow(k * 10.0 / (10 - k + 1), -1.5) / total, 1e-12);
    }

    const struct {
        const char* Text;
        TLengthNotation Notation;
        const char* Says;
    } refused[] = {
        // Read by the other notation: the explicit spelling offered.
        {"GEO{0.5}", A, "write GEO{p=0.5}"},
        {"NB{2/0.4}", A, "write NB{r=2/p=0.4}"},
        {"GEO{5}", B, "write GEO{mean=5}"},
        {"NB{5/20}", B, "write NB{mean=5/var=20}"},
        {"NB{5}", B, "write NB{mean=5}"},
        // Read both ways, and simulate took the batch files' reading before.
        {"NB{1.5/0.8}", A, "write NB{mean=1.5/var=0.8} or NB{r=1.5/p=0.8}"},
        {"NB{5/100}", A, "the variance can be at most 36"},
        {"NB{1/2}", A, "a mean of 1, whose only length is 1"},
        {"NB{3/1}", A, "variance of mean - 1 or less"},
        {"NB{mean=0.5}", B, "mean below 1"},
        {"NB{r=2/var=3}", A, "names its parameters otherwise"},
        {"POW{a=1.7/max=10}", A, "only GEO and NB take names"},
        {"POW{1.7}", A, "no maximum length"},
        {"LAV{0/10}", A, "needs a above 0"},
        {"GEO{0}", A, "mean below 1"},
        {"GEO{0}", B, "p outside (0, 1]"},
    };
    for (const auto& c : refused) {
        try {
            ParseLengthDistribution(c.Text, c.Notation);
            ADD_FAILURE() << c.Text << " accepted";
        } catch (const TArithmeticError& error) {
            EXPECT_NE(std::string(error.what()).find(c.Says), std::string::npos)
                << c.Text << ": " << error.what();
        }
    }

    // simulate keeps AliSim's texts in the gene as batch files read them.
    const std::pair<const char*, const char*> kept[] = {
        {"GEO{5}", "GEO{mean=5}"},        {" nb{ 5 / 20 }", "NB{mean=5/var=20}"},
        {"NB{2.5}", "NB{mean=2.5}"},      {"NB{r=2/p=0.4}", "NB{r=2/p=0.4}"},
        {"POW{1.7/100}", "POW{1.7/100}"}, {"3", "3"},
    };
    for (const auto& [aliSim, batch] : kept) {
        EXPECT_EQ(BatchLengthText(aliSim), batch);
        EXPECT_EQ(LengthProbabilities(ParseLengthDistribution(batch), 30),
                  LengthProbabilities(ParseLengthDistribution(aliSim, A), 30))
            << aliSim;
    }
    // Batch files: a text only AliSim reads is not merely invalid but says
    // how to write it; one neither reads is invalid.
    EXPECT_THROW(ValidLengthDistribution("GEO{5}"), TArithmeticError);
    EXPECT_FALSE(ValidLengthDistribution("GEO{0}"));
    EXPECT_TRUE(ValidLengthDistribution("GEO{0.5}"));
}

} // namespace
} // namespace vantor
