/*
 * Checks a substitution model from its gene parameters through to the random draws made with it.
 * Most tests shape a gene with GeneOf, let ConfigureModel turn it into a model, and then build
 * leave rates before jump probabilities, since the jump probabilities divide by the leaving rates.
 * Tables use slots 1 to 4 for A, C, G and T, with slot 0 as padding. Tests of randomness reassign
 * the stream from the same seed, so a second pass sees the same draws and can predict the result
 * exactly. Gene indexes passed in are zero-based, while error messages count genes from 1.
 */
#include "engine/SubstitutionModel.h"
#include "base/Errors.h"
#include "engine/BranchEvolution.h"
#include "engine/RandomDeviates.h"
#include "tests/engine/ModelTestSupport.h"
#include "trees/TreeNodes.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace vantor;
using vantor::testing::DefaultGene;
using vantor::testing::DrawsConsumed;

namespace {

class SubstitutionModelTest : public vantor::testing::TRandomFixture {
protected:
    // Configures a model from gene as gene 1 and builds the tables a branch builds.
    static TSubstitutionModel Built(TInitGene gene) {
        TSubstitutionModel model;
        TRandomStream seed(-7);
        ConfigureModel(gene, model, nullptr, 0, seed);
        model.BuildLeaveRates();
        model.BuildJumpProbs();
        return model;
    }
};

// Kappa is passed whole and stored halved, so kappa 5 becomes HalfKappa 2.5 and a K2P or HKY model
// then has SubRate / TvRate = 5. Fields not set here, such as the GTR exchange rates and the gamma
// switch, keep what DefaultGene gives them.
TInitGene GeneOf(TModelKind kind, double rate, double kappa, double a = 0.25, double c = 0.25,
                 double g = 0.25, double t = 0.25) {
    TInitGene gene = DefaultGene();
    gene.ModelKind = kind;
    gene.Rate = rate;
    gene.HalfKappa = kappa / 2.0;
    gene.EqA = a;
    gene.EqC = c;
    gene.EqG = g;
    gene.EqT = t;
    return gene;
}

TEST_F(SubstitutionModelTest, WorkedRatesLeaveRatesAndJumpProbabilities) {
    struct TCase {
        const char* Name;
        TInitGene Gene;
        double SubRate;
        double TvRate;
        TBaseVector LeaveRate; // 1..4
        TBaseVector JumpFromA; // 1..4
    };
    const double third = 1.0 / 3.0;
    // The 0.35 is the sum of products over the six pairs of 0.1, 0.2, 0.3 and 0.4: 0.02 + 0.03 +
    // 0.04 + 0.06 + 0.08 + 0.12. Doubled, it is the chance that two bases drawn at these
    // frequencies differ, so dividing by it brings the mean leaving rate to 1.
    const double eiSub = 1.0 / 0.7; // 1 / (2 * 0.35)
    // Each row can be checked by hand. K2P leaves A at 0.5 + 2 * 0.25 = 1, and HKY at 0.25 * (2 +
    // 1 + 1) = 1. Equal Input leaves A at 0.9 / 0.7, and its jump to C is 0.2 / 0.9 = 2/9. JC
    // keeps leave rates of 1 even though its rate is 0.001, so there the rate shows in SubRate and
    // not in the table. GTR leaves SubRate and TvRate at 0 and works from RelRates.
    const TCase cases[] = {
        {"JC",
         GeneOf(mkJC, 0.001, 2),
         0.001 / 3.0,
         0.0,
         {0, 1, 1, 1, 1},
         {0, 0, third, third, third}},
        {"K2P", GeneOf(mkK2P, 1, 2), 0.5, 0.25, {0, 1, 1, 1, 1}, {0, 0, 0.25, 0.5, 0.25}},
        {"HKY", GeneOf(mkHKY, 1, 2), 2.0, 1.0, {0, 1, 1, 1, 1}, {0, 0, 0.25, 0.5, 0.25}},
        {"GTR", GeneOf(mkGTR, 1, 2), 0.0, 0.0, {0, 1, 1, 1, 1}, {0, 0, third, third, third}},
        {"EqualInput",
         GeneOf(mkEqualInput, 1, 2, 0.1, 0.2, 0.3, 0.4),
         eiSub,
         0.0,
         {0, 0.9 * eiSub, 0.8 * eiSub, 0.7 * eiSub, 0.6 * eiSub},
         {0, 0, 2.0 / 9.0, 3.0 / 9.0, 4.0 / 9.0}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TSubstitutionModel model = Built(c.Gene);
        EXPECT_NEAR(model.SubRate, c.SubRate, 1e-12);
        EXPECT_NEAR(model.TvRate, c.TvRate, 1e-12);
        for (int32_t i = 1; i <= 4; ++i) {
            EXPECT_NEAR(model.LeaveRate[i], c.LeaveRate[i], 1e-12) << "base " << i;
            EXPECT_NEAR(model.JumpProb[1][i], c.JumpFromA[i], 1e-12) << "to base " << i;
        }
    }
}

TEST_F(SubstitutionModelTest, GtrRescalesTheGenesOwnRatesAndKeepsTheirRatios) {
    TInitGene gene = GeneOf(mkGTR, 1, 2);
    TSubstitutionModel model;
    TRandomStream seed(-7);
    ConfigureModel(gene, model, nullptr, 0, seed);
    // With equal exchange rates and frequencies of 0.25, a base leaves at 3 * 0.25 * r, so r must
    // be 4/3 for a rate of 1. The check reads the gene and not the model, which shows that the
    // rescaling is written back.
    for (double r : {gene.RateAC, gene.RateAG, gene.RateAT, gene.RateCG, gene.RateCT, gene.RateGT})
        EXPECT_DOUBLE_EQ(r, 4.0 / 3.0);
    EXPECT_DOUBLE_EQ(model.RelRates[1][2], 4.0 / 3.0);
    // T to G is the mirror of G to T, so this reads the lower half of the table, which has to be
    // symmetric.
    EXPECT_DOUBLE_EQ(model.RelRates[4][3], 4.0 / 3.0);
    EXPECT_EQ(model.RelRates[2][2], 0.0);

    // Unequal rates: a second configuration from the rescaled rates builds the same model.
    TInitGene other = GeneOf(mkGTR, 0.3, 2, 0.1, 0.2, 0.3, 0.4);
    other.RateAC = 0.5;
    other.RateAG = 4;
    other.RateCT = 3;
    TSubstitutionModel first;
    ConfigureModel(other, first, nullptr, 0, seed);
    TSubstitutionModel second;
    // The gene now holds the rates rescaled by the call before. Rescaling must therefore be
    // repeatable: a gene configured again, as for another model, must not drift.
    ConfigureModel(other, second, nullptr, 0, seed);
    for (int32_t i = 1; i <= 4; ++i)
        for (int32_t j = 1; j <= 4; ++j)
            EXPECT_NEAR(second.RelRates[i][j], first.RelRates[i][j], 1e-15);
    // One common factor scales the rates, so AG to AC stays at 4 / 0.5 = 8.
    EXPECT_NEAR(other.RateAG / other.RateAC, 8.0, 1e-12);
}

// At equilibrium every kind leaves a base at the gene's rate, and the expected
// number of substitutions is rate * t * L.
TEST_F(SubstitutionModelTest, EquilibriumRateEqualsTheGenesRate) {
    for (TModelKind kind : {mkJC, mkK2P, mkEqualInput, mkHKY, mkGTR}) {
        SCOPED_TRACE(static_cast<int>(kind));
        TInitGene gene = GeneOf(kind, 0.02, 3.5, 0.1, 0.2, 0.3, 0.4);
        gene.RateAC = 0.5;
        gene.RateAG = 4;
        gene.RateCT = 3;
        gene.RateGT = 0.7;
        const TSubstitutionModel model = Built(gene);
        double pi[5] = {0, 0.1, 0.2, 0.3, 0.4};
        // These two kinds take the bases as equally frequent and ignore the gene's frequencies.
        // The weighted mean is left out for them; JC's leave rates are 1 whatever the rate, so
        // their mean would not be 0.02.
        if (kind == mkJC || kind == mkK2P)
            std::fill(pi + 1, pi + 5, 0.25);
        else {
            double mean = 0;
            for (int32_t i = 1; i <= 4; ++i)
                mean += pi[i] * model.LeaveRate[i];
            EXPECT_NEAR(mean, 0.02, 1e-15);
        }
        // 0.02 per site and unit of time, over 1000 sites and a length of 2.5, gives 50.
        EXPECT_NEAR(ExpectedSubstitutions(model, 1000, 2.5, pi[1], pi[2], pi[3], pi[4]), 50.0,
                    1e-10);
        for (int32_t i = 1; i <= 4; ++i) {
            double row = 0;
            for (int32_t j = 1; j <= 4; ++j)
                row += model.JumpProb[i][j];
            // The diagonal is compared exactly because it has to be a true zero, while the row sum
            // may carry rounding from the divisions.
            EXPECT_EQ(model.JumpProb[i][i], 0.0);
            EXPECT_NEAR(row, 1.0, 1e-15);
        }
    }
    // Kappa shapes the two kinds that have it: transitions are 2k times transversions.
    const TSubstitutionModel hky = Built(GeneOf(mkHKY, 1, 5, 0.1, 0.2, 0.3, 0.4));
    EXPECT_NEAR(hky.SubRate / hky.TvRate, 5.0, 1e-12);
    const TSubstitutionModel k2p = Built(GeneOf(mkK2P, 1, 5));
    EXPECT_NEAR(k2p.SubRate / k2p.TvRate, 5.0, 1e-12);
}

TEST_F(SubstitutionModelTest, ExpectedSubstitutionsUsesTheParentsComposition) {
    const TSubstitutionModel jc = Built(GeneOf(mkJC, 0.001, 2));
    EXPECT_NEAR(ExpectedSubstitutions(jc, 1000, 1.0, 0.25, 0.25, 0.25, 0.25), 1.0, 1e-12);
    // JC and K2P ignore the composition.
    EXPECT_EQ(ExpectedSubstitutions(jc, 1000, 1.0, 1, 0, 0, 0),
              ExpectedSubstitutions(jc, 1000, 1.0, 0.25, 0.25, 0.25, 0.25));
    // A single base type cannot change under Equal Input's normalising sum.
    const TSubstitutionModel ei = Built(GeneOf(mkEqualInput, 1, 2));
    EXPECT_EQ(ExpectedSubstitutions(ei, 8, 1.0, 1, 0, 0, 0), 0.0);
}

// Gap columns are not sites: a parent's expectation is that of its bases alone,
// whatever gaps other lineages' insertions opened in it.
TEST_F(SubstitutionModelTest, GapColumnsAreNotSites) {
    struct TCase {
        const char* Text;
        double A, C, G, T;
        int32_t Bases;
    };
    // Frequencies are shares of the bases and not of the text length: "----AC-T" has 8 columns but
    // 3 bases, so each base present counts 1/3. A text of gaps alone yields zeros instead of a
    // division by its base count of 0.
    const TCase cases[] = {
        {"ACGT", 0.25, 0.25, 0.25, 0.25, 4},
        {"A-C-G-T-", 0.25, 0.25, 0.25, 0.25, 4},
        {"----AC-T", 1.0 / 3, 1.0 / 3, 0.0, 1.0 / 3, 3},
        {"-----G--", 0.0, 0.0, 1.0, 0.0, 1},
        {"----", 0.0, 0.0, 0.0, 0.0, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        const TBaseComposition f = BaseComposition(c.Text);
        EXPECT_DOUBLE_EQ(f.A, c.A);
        EXPECT_DOUBLE_EQ(f.C, c.C);
        EXPECT_DOUBLE_EQ(f.G, c.G);
        EXPECT_DOUBLE_EQ(f.T, c.T);
        EXPECT_EQ(f.Bases, c.Bases);
    }
    // Every kind at its equilibrium gives Rate * t per base, gaps or none.
    for (TModelKind kind : {mkJC, mkK2P, mkEqualInput, mkHKY, mkGTR}) {
        SCOPED_TRACE(static_cast<int>(kind));
        const TSubstitutionModel model = Built(GeneOf(kind, 0.5, 3));
        const TBaseComposition gapped = BaseComposition("A--C-G-----T-" + std::string(500, '-'));
        const TBaseComposition plain = BaseComposition("ACGT");
        const double fromGapped =
            ExpectedSubstitutions(model, gapped.Bases, 2.0, gapped.A, gapped.C, gapped.G, gapped.T);
        // Exact equality is fair here, since both texts reduce to the same four frequencies and
        // the same count of 4 bases. The expected value is 0.5 * 2.0 * 4 = 4.
        EXPECT_EQ(fromGapped, ExpectedSubstitutions(model, plain.Bases, 2.0, plain.A, plain.C,
                                                    plain.G, plain.T));
        EXPECT_NEAR(fromGapped, 0.5 * 2.0 * 4, 1e-12);
        // JC and K2P ignore the frequencies, so for them it is the base count of 0 that brings the
        // expectation to 0.
        const TBaseComposition none = BaseComposition("---");
        EXPECT_EQ(ExpectedSubstitutions(model, none.Bases, 2.0, none.A, none.C, none.G, none.T),
                  0.0);
    }
}

TEST_F(SubstitutionModelTest, BaseCompositionOfAnEmptyTextIsAnError) {
    try {
        // Index 2 is reported as gene 3. An empty text is an error, unlike a text of gaps alone,
        // which gives a composition with no bases.
        BaseComposition("", 2);
        FAIL() << "an empty sequence has no composition";
    } catch (const TArithmeticError& error) {
        // rfind with position 0 can match only at the start, so this is a prefix test and the
        // message may go on after it.
        EXPECT_EQ(std::string(error.what()).rfind("Gene 3: the root sequence is empty", 0), 0u)
            << error.what();
    }
}

TEST_F(SubstitutionModelTest, NewBaseScansTheRowInBaseOrder) {
    TSubstitutionModel model = Built(GeneOf(mkJC, 0.001, 2));
    // The first draw of this seed is exactly 0.5: C covers up to 1/3, G up to 2/3.
    TRandomStream seed(-1832810);
    EXPECT_EQ(model.NewBase('A', seed), 'G');

    // Replayed draws decide by the cumulative row, the diagonal included.
    model = Built(GeneOf(mkHKY, 1, 4, 0.1, 0.2, 0.3, 0.4));
    const std::string bases = "ACGTTGCAAACCGGTT";
    // The draws are recorded first and the stream is then rewound, so NewBase meets the same
    // values. This also fixes its use of one uniform per call: an extra or a missing draw would
    // shift the later comparisons.
    seed = TRandomStream(-99);
    std::vector<double> draws;
    for (size_t k = 0; k < bases.size(); ++k)
        draws.push_back(UniformDeviate(seed));
    seed = TRandomStream(-99);
    for (size_t k = 0; k < bases.size(); ++k) {
        const int32_t i = DnaAlphabet().Slot(bases[k]);
        // T is the fallback when rounding leaves the row's total slightly below the draw.
        char expected = 'T';
        double cum = 0;
        for (int32_t j = 1; j <= 4; ++j) {
            // Adding the zero diagonal leaves cum unchanged, so a draw already above it moves on
            // to the next base.
            cum += model.JumpProb[i][j];
            if (draws[k] <= cum) {
                expected = "-ACGT"[j];
                break;
            }
        }
        EXPECT_EQ(model.NewBase(bases[k], seed), expected) << "draw " << k;
        EXPECT_NE(expected, bases[k]);
    }
}

TEST_F(SubstitutionModelTest, RandomSequenceDrawsOneUniformPerBase) {
    TRandomStream seed(-5);
    EXPECT_EQ(RandomSequence(40, seed, 1, 0, 0, 0), std::string(40, 'A'));
    EXPECT_EQ(DrawsConsumed(-5, [](TRandomStream& s) { RandomSequence(40, s, 1, 0, 0, 0); }), 40);
    // A length of zero or less gives no bases and must leave the stream untouched, or later draws
    // would change.
    EXPECT_EQ(DrawsConsumed(-5, [](TRandomStream& s) { RandomSequence(0, s, 1, 0, 0, 0); }), 0);
    EXPECT_EQ(DrawsConsumed(-5, [](TRandomStream& s) { RandomSequence(-3, s, 1, 0, 0, 0); }), 0);

    // pT is never read: frequencies that sum below 1 leave the rest to T.
    seed = TRandomStream(-5);
    const std::string text = RandomSequence(40, seed, 0, 0, 0, 0);
    EXPECT_EQ(text, std::string(40, 'T'));
    // Only a draw of exactly 0 gives A then; this seed's first draw is 0.
    seed = TRandomStream(-832810);
    EXPECT_EQ(RandomSequence(2, seed, 0, 0, 0, 0), "AT");
    seed = TRandomStream(-5);
    const std::string mixed = RandomSequence(8, seed, 0.1, 0.2, 0.3, 0.4);
    seed = TRandomStream(-5);
    for (char c : mixed) {
        const double u = UniformDeviate(seed);
        // The thresholds are written as sums because 0.1 + 0.2 in doubles is slightly more than
        // 0.3, and a draw at the boundary would otherwise be judged differently.
        EXPECT_EQ(c, u <= 0.1 ? 'A' : u <= 0.1 + 0.2 ? 'C' : u <= 0.1 + 0.2 + 0.3 ? 'G' : 'T');
    }
}

TEST_F(SubstitutionModelTest, RankMatchingGivesTheIthSmallestFreshRateToTheIthSmallestSite) {
    // The first argument supplies the values and the second only the order. Site 2 has the
    // smallest rate, 0.1, and gets 5; site 3 gets 6; site 1, with 0.3, gets 7.
    EXPECT_EQ(RankMatchedRates(std::vector<double>{5, 7, 6}, std::vector<double>{0.3, 0.1, 0.2}),
              (std::vector<double>{7, 5, 6}));
    EXPECT_EQ(RankMatchedRates(std::vector<double>{2}, std::vector<double>{9}),
              (std::vector<double>{2}));
}

TEST_F(SubstitutionModelTest, RedrawSiteRatesByRankKeepsTheOrderOfTheGivenRates) {
    const std::vector<double> given = {0.3, 2.0, 0.1, 1.5, 0.7, 0.05, 4.0};
    TRandomStream seed(-11);
    TSubstitutionModel drawn;
    // This plain draw from the same seed is the reference: it holds the fresh rates before any
    // ranking.
    drawn.DrawSiteRates(7, seed, 2.0);
    seed = TRandomStream(-11);
    TSubstitutionModel model;
    model.RedrawSiteRatesByRank(7, seed, 2.0, given);
    EXPECT_TRUE(model.GammaOn);
    EXPECT_EQ(model.Alpha, 2.0);
    // The same draws, in the order of the given rates.
    std::vector<double> sortedFresh = drawn.SiteRates;
    std::sort(sortedFresh.begin(), sortedFresh.end());
    std::vector<double> sortedResult = model.SiteRates;
    std::sort(sortedResult.begin(), sortedResult.end());
    // Ranking may move the fresh rates between sites but not alter them, so the sorted lists match
    // exactly.
    EXPECT_EQ(sortedResult, sortedFresh);
    for (size_t i = 0; i < given.size(); ++i) {
        for (size_t j = 0; j < given.size(); ++j) {
            // The given rates are distinct, so each pair has a definite order: the site with 0.05
            // must end up lowest and the one with 4.0 highest.
            if (given[i] < given[j]) {
                EXPECT_LT(model.SiteRates[i], model.SiteRates[j]);
            }
        }
    }

    // Fewer given rates than sites: the given ones are ranked, the rest keep their draws.
    seed = TRandomStream(-11);
    TSubstitutionModel longer;
    longer.RedrawSiteRatesByRank(7, seed, 2.0, std::vector<double>{0.2, 0.1});
    ASSERT_EQ(longer.SiteRates.size(), 7u);
    // Ranking stays within the first two draws and does not reach into all seven. Site 1 has the
    // larger given rate, 0.2, and so takes the larger of those two.
    EXPECT_EQ(longer.SiteRates[0], std::max(drawn.SiteRates[0], drawn.SiteRates[1]));
    EXPECT_EQ(longer.SiteRates[1], std::min(drawn.SiteRates[0], drawn.SiteRates[1]));
    for (size_t i = 2; i < 7; ++i)
        EXPECT_EQ(longer.SiteRates[i], drawn.SiteRates[i]);
}

TEST_F(SubstitutionModelTest, ConfigureModelCopiesSetsAndDrawsFromTheGene) {
    TInitGene gene = GeneOf(mkHKY, 0.01, 3, 0.1, 0.2, 0.3, 0.4);
    gene.Gamma = true;
    gene.Alpha = 0.8;
    gene.NSites = 50;
    gene.DoIns = true;
    gene.InsRate = 12;
    gene.InsSize = 3;
    gene.StartA = 0.9; // the start frequencies serve only the root sequence
    TSubstitutionModel model;
    TRandomStream seed(-21);
    ConfigureModel(gene, model, nullptr, 0, seed);
    EXPECT_EQ(model.ModelKind, mkHKY);
    EXPECT_EQ(model.EqFreq[1], 0.1);
    EXPECT_EQ(model.EqFreq[4], 0.4);
    EXPECT_TRUE(model.DoIns);
    EXPECT_EQ(model.InsRate, 12.0);
    EXPECT_EQ(model.InsSize, 3.0);
    EXPECT_FALSE(model.DoDel);
    EXPECT_EQ(model.DelRate, 0.0);
    EXPECT_TRUE(model.GammaOn);
    EXPECT_EQ(model.Alpha, 0.8);
    // One gamma deviate per site, site 1 first.
    seed = TRandomStream(-21);
    ASSERT_EQ(model.SiteRates.size(), 50u);
    // The loop advances the rewound stream once per site, so it checks both the values and the
    // order in which they were drawn.
    for (double rate : model.SiteRates)
        EXPECT_EQ(rate, GammaDeviate(seed, 0.8));

    gene.Gamma = false;
    TSubstitutionModel plain;
    // Without gamma, configuring must not touch the stream; otherwise switching gamma off for one
    // gene would still shift what is drawn after it.
    EXPECT_EQ(
        DrawsConsumed(-21, [&](TRandomStream& s) { ConfigureModel(gene, plain, nullptr, 0, s); }),
        0);
    EXPECT_FALSE(plain.GammaOn);
    EXPECT_TRUE(plain.SiteRates.empty());
}

// An override's site rates follow the model at its node's parent.
TEST_F(SubstitutionModelTest, OverrideTakesSiteRatesFromTheParentsModel) {
    TNode root;
    AddChild(&root, std::make_unique<TNode>());
    AddChild(&root, std::make_unique<TNode>());
    // The root's child list owns the node, so this pointer is good as long as root keeps that
    // child.
    TNode* second = root.Children[1].get();

    TInitGene base = GeneOf(mkJC, 0.01, 2);
    base.Gamma = true;
    base.Alpha = 0.5;
    base.NSites = 30;
    TSubstitutionModel baseModel;
    TRandomStream seed(-3);
    ConfigureModel(base, baseModel, nullptr, 1, seed);

    // The same shape: a copy, and no draw.
    TInitGene same = base;
    TSubstitutionModel copied;
    EXPECT_EQ(
        DrawsConsumed(
            -3, [&](TRandomStream& s) { ConfigureModel(same, copied, second, 1, s, &baseModel); }),
        0);
    EXPECT_EQ(copied.SiteRates, baseModel.SiteRates);
    EXPECT_EQ(copied.OverrideBranch, 2);

    // Another shape: fresh rates in the order of the parent's.
    TInitGene other = base;
    other.Alpha = 2.0;
    TSubstitutionModel ranked;
    // 60 is two uniforms for each of the 30 sites. It is a lower bound, so the test does not fix
    // the exact number a gamma deviate uses.
    EXPECT_GE(
        DrawsConsumed(
            -3, [&](TRandomStream& s) { ConfigureModel(other, ranked, second, 1, s, &baseModel); }),
        60);
    for (size_t i = 0; i < 30; ++i) {
        for (size_t j = 0; j < 30; ++j) {
            if (baseModel.SiteRates[i] < baseModel.SiteRates[j]) {
                EXPECT_LT(ranked.SiteRates[i], ranked.SiteRates[j]);
            }
        }
    }

    // Draw afresh without a parent's model (at the root, or no model for the
    // gene there) or under a parent without gamma.
    auto freshDraws = [&](const TNode* node, const TSubstitutionModel* parent) {
        TSubstitutionModel fromNode;
        seed = TRandomStream(-3);
        ConfigureModel(other, fromNode, node, 1, seed, parent);
        TSubstitutionModel fromNothing;
        seed = TRandomStream(-3);
        ConfigureModel(other, fromNothing, nullptr, 1, seed);
        return fromNode.SiteRates == fromNothing.SiteRates;
    };
    EXPECT_TRUE(freshDraws(&root, nullptr));
    EXPECT_TRUE(freshDraws(second, nullptr));
    // SiteRates is still filled, so the switch alone must decide whether a parent's rates count.
    // This comes last because it changes the model that the earlier checks rely on.
    baseModel.GammaOn = false;
    EXPECT_TRUE(freshDraws(second, &baseModel));
}

TEST_F(SubstitutionModelTest, ParametersThatDivideByZeroNameTheGene) {
    struct TCase {
        const char* Name;
        TInitGene Gene;
        const char* Message;
    };
    TInitGene noGamma = GeneOf(mkJC, 0.01, 2);
    noGamma.Gamma = true;
    noGamma.Alpha = 0;
    TInitGene negativeGamma = noGamma;
    negativeGamma.Alpha = -1;
    TInitGene noGtrRates = GeneOf(mkGTR, 1, 2);
    noGtrRates.RateAC = noGtrRates.RateAG = noGtrRates.RateAT = 0;
    noGtrRates.RateCG = noGtrRates.RateCT = noGtrRates.RateGT = 0;
    // For K2P, a ratio of kappa and a total of the gene's rate give a transversion rate of rate /
    // (kappa + 2), which has no value at kappa -2. With a single base at frequency 1, every
    // product of two different frequencies is 0, and so is the normalising sum built from them.
    const TCase cases[] = {
        {"K2P kappa -2", GeneOf(mkK2P, 1, -2), "Gene 2: kappa is -2"},
        {"HKY kappa 0", GeneOf(mkHKY, 1, 0), "Gene 2: kappa is 0"},
        {"Equal Input one base", GeneOf(mkEqualInput, 1, 2, 1, 0, 0, 0),
         "Gene 2: the equilibrium frequencies make the Equal Input normalising sum 0"},
        {"HKY one base", GeneOf(mkHKY, 1, 2, 0, 0, 0, 1),
         "Gene 2: the equilibrium frequencies and kappa make the HKY normalising sum 0"},
        {"GTR no rates", noGtrRates, "Gene 2: the exchange rates and equilibrium frequencies"},
        {"gamma shape 0", noGamma, "Gene 2: the gamma shape (alpha) is 0 or less"},
        {"gamma shape -1", negativeGamma, "Gene 2: the gamma shape (alpha) is 0 or less"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The cases are const and ConfigureModel needs a gene it can write to, hence the copy.
        TInitGene gene = c.Gene;
        TSubstitutionModel model;
        TRandomStream seed(-1);
        try {
            ConfigureModel(gene, model, nullptr, 1, seed);
            // ADD_FAILURE records the failure without leaving the test, so the remaining cases
            // still run.
            ADD_FAILURE() << "no error";
        } catch (const TArithmeticError& error) {
            EXPECT_EQ(std::string(error.what()).rfind(c.Message, 0), 0u) << error.what();
        }
    }
    // A rate of 0 divides by zero only when a branch builds its jump probabilities,
    // and JC never divides by it.
    for (TModelKind kind : {mkK2P, mkEqualInput, mkHKY, mkGTR}) {
        TInitGene gene = GeneOf(kind, 0, 2);
        TSubstitutionModel model;
        TRandomStream seed(-1);
        // Configuration has to succeed with a rate of 0, which pins the error to the later step
        // where a leaving rate of 0 becomes the divisor.
        ASSERT_NO_THROW(ConfigureModel(gene, model, nullptr, 0, seed));
        model.BuildLeaveRates();
        EXPECT_THROW(model.BuildJumpProbs(), TArithmeticError) << static_cast<int>(kind);
    }
    TSubstitutionModel jc = Built(GeneOf(mkJC, 0, 2));
    // JC's jumps are a fixed third to each other base, here C to T, so they hold even when nothing
    // is expected to change.
    EXPECT_EQ(jc.JumpProb[2][4], 1.0 / 3.0);
}

} // namespace
