#include "engine/BranchEvolution.h"
#include "base/Errors.h"
#include "engine/RandomDeviates.h"
#include "engine/SubstitutionModel.h"
#include "tests/engine/ModelTestSupport.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace vantor;
using vantor::testing::DefaultGene;
using vantor::testing::DrawsConsumed;

namespace {

class BranchEvolutionTest : public vantor::testing::TRandomFixture {};

TSubstitutionModel ConfiguredModel(TInitGene gene, int32_t geneIndex = 0) {
    TSubstitutionModel model;
    TRandomStream seed(-1000);
    ConfigureModel(gene, model, nullptr, geneIndex, seed);
    return model;
}

TInitGene UnequalGene(TModelKind kind) {
    TInitGene gene = DefaultGene();
    gene.ModelKind = kind;
    gene.Rate = 1.0;
    gene.HalfKappa = 2.0;
    gene.EqA = 0.1;
    gene.EqC = 0.2;
    gene.EqG = 0.3;
    gene.EqT = 0.4;
    gene.RateAC = 0.5;
    gene.RateAG = 4.0;
    gene.RateAT = 1.0;
    gene.RateCG = 0.8;
    gene.RateCT = 3.0;
    gene.RateGT = 1.0;
    return gene;
}

struct TBranch {
    int32_t NSubs = 0;
    std::vector<int32_t> Points;
    std::vector<int32_t> Lengths;
    std::string Child;
};

TBranch Evolve(TSubstitutionModel& model, TRandomStream& seed, double expected,
               const std::string& parent) {
    TBranch branch;
    EvolveBranch(model, branch.NSubs, seed, expected, parent, branch.Points, branch.Lengths,
                 branch.Child);
    return branch;
}

// The parent with '*' where each reported insertion put new bases, the points
// applied in order; each point must follow a base.
std::string ReplayInsertions(std::string text, const TBranch& branch) {
    for (size_t e = 0; e < branch.Points.size(); ++e) {
        const int32_t p = branch.Points[e];
        EXPECT_GE(p, 1);
        EXPECT_LE(p, static_cast<int32_t>(text.size()));
        EXPECT_NE(text[static_cast<size_t>(p) - 1], '-') << "insertion after a gap";
        text.insert(static_cast<size_t>(p), static_cast<size_t>(branch.Lengths[e]), '*');
    }
    return text;
}

TEST_F(BranchEvolutionTest, ExpectationZeroDrawsOncePlusOncePerIndelKind) {
    const std::string parent = "ACGT-ACGTTGCA";
    for (int kinds = 0; kinds < 4; ++kinds) {
        const bool del = (kinds & 1) != 0;
        const bool ins = (kinds & 2) != 0;
        SCOPED_TRACE(kinds);
        TInitGene gene = UnequalGene(mkGTR);
        gene.DoDel = del;
        gene.DoIns = ins;
        TSubstitutionModel model = ConfiguredModel(gene);
        TBranch branch;
        branch.Points = {7};
        branch.Lengths = {2};
        EXPECT_EQ(DrawsConsumed(-42,
                                [&](TRandomStream& s) {
                                    EvolveBranch(model, branch.NSubs, s, 0.0, parent, branch.Points,
                                                 branch.Lengths, branch.Child);
                                }),
                  1 + (del ? 1 : 0) + (ins ? 1 : 0));
        EXPECT_EQ(branch.NSubs, 0);
        EXPECT_EQ(branch.Child, parent);
        EXPECT_TRUE(branch.Points.empty());
        EXPECT_TRUE(branch.Lengths.empty());
    }
}

TEST_F(BranchEvolutionTest, DeletionSkipsGapsAndStopsAtTheLastColumn) {
    struct TCase {
        const char* Text;
        int32_t Start;
        int32_t Len;
        const char* Result;
    };
    const TCase cases[] = {
        {"AC-GTA", 2, 3, "A----A"}, {"ACGTA", 4, 10, "ACG--"},
        {"ACG-", 4, 2, "ACG-"},   // a gap at the end: nothing to delete
        {"A--CG", 2, 1, "A---G"}, // a start on a gap moves to the next base
        {"ACGT", 1, 1, "-CGT"},
    };
    for (const TCase& c : cases) {
        std::string text = c.Text;
        DeleteBases(text, c.Start, c.Len);
        EXPECT_EQ(text, c.Result) << c.Text << " from " << c.Start << " length " << c.Len;
    }
}

TEST_F(BranchEvolutionTest, InsertionShiftsSiteRatesAndDrawsFreshOnesForNewColumns) {
    TSubstitutionModel model;
    model.GammaOn = true;
    model.Alpha = 0.5;
    for (int i = 1; i <= 10; ++i)
        model.SiteRates.push_back(i);
    std::string text = "ACGTACGTAC";
    TRandomStream seed(-8);
    InsertBases(model, seed, text, 5, "GG");
    EXPECT_EQ(text, "ACGTAGGCGTAC");
    seed = TRandomStream(-8);
    const double first = GammaDeviate(seed, 0.5);
    const double second = GammaDeviate(seed, 0.5);
    EXPECT_EQ(model.SiteRates, (std::vector<double>{1, 2, 3, 4, 5, first, second, 6, 7, 8, 9, 10}));

    // After the last column the bases are appended and the new columns drawn.
    seed = TRandomStream(-8);
    InsertBases(model, seed, text, 12, "T");
    EXPECT_EQ(text, "ACGTAGGCGTACT");
    ASSERT_EQ(model.SiteRates.size(), 13u);
    EXPECT_EQ(model.SiteRates[11], 10);
    EXPECT_EQ(model.SiteRates[12], first);

    // An array left longer than the text is only cut to the new length.
    model.SiteRates.resize(20, 99.0);
    EXPECT_EQ(DrawsConsumed(-8, [&](TRandomStream& s) { InsertBases(model, s, text, 13, "CC"); }),
              0);
    EXPECT_EQ(text, "ACGTAGGCGTACTCC");
    EXPECT_EQ(model.SiteRates.size(), 15u);
    EXPECT_EQ(model.SiteRates[14], 99.0);

    // Without gamma only the text changes.
    TSubstitutionModel plain;
    std::string short_text = "AC";
    EXPECT_EQ(
        DrawsConsumed(-8, [&](TRandomStream& s) { InsertBases(plain, s, short_text, 1, "TT"); }),
        0);
    EXPECT_EQ(short_text, "ATTC");
    EXPECT_TRUE(plain.SiteRates.empty());
}

// Insertion points are reported in the coordinates left by the earlier
// insertions, so replaying them on the parent lines its columns up with the child.
TEST_F(BranchEvolutionTest, InsertionPointsReplayOntoTheParent) {
    TInitGene gene = UnequalGene(mkHKY);
    gene.DoIns = true;
    gene.InsRate = 2.0;
    gene.InsSize = 3.0;
    gene.Gamma = true;
    gene.NSites = 60;
    TSubstitutionModel model = ConfiguredModel(gene);
    const std::vector<double> parentRates = model.SiteRates;
    TRandomStream seed(-17);
    std::string parent = RandomSequence(60, seed, 0.25, 0.25, 0.25, 0.25);
    for (int k = 0; k < 60; k += 7)
        parent[static_cast<size_t>(k)] = '-';
    int multiple = 0;
    for (int round = 0; round < 40; ++round) {
        model.SiteRates = parentRates;
        const TBranch branch = Evolve(model, seed, 10.0, parent);
        ASSERT_EQ(branch.Points.size(), branch.Lengths.size());
        if (branch.Points.size() > 1)
            ++multiple;
        const std::string replay = ReplayInsertions(parent, branch);
        ASSERT_EQ(replay.size(), branch.Child.size());
        ASSERT_EQ(model.SiteRates.size(), branch.Child.size());
        size_t old = 0;
        for (size_t k = 0; k < replay.size(); ++k) {
            if (replay[k] == '*') {
                EXPECT_NE(branch.Child[k], '-');
                continue;
            }
            // Substitutions never make or fill a gap; the old columns keep their rates.
            EXPECT_EQ(branch.Child[k] == '-', replay[k] == '-') << k;
            EXPECT_EQ(model.SiteRates[k], parentRates[old]) << k;
            ++old;
        }
    }
    EXPECT_GT(multiple, 5);
}

// JC and K2P insert bases with equal frequencies whatever the gene's; the other
// kinds with the gene's equilibrium frequencies.
TEST_F(BranchEvolutionTest, InsertedBasesFollowTheModelsFrequencies) {
    struct TCase {
        TModelKind Kind;
        double ShareOfA;
    };
    for (const TCase& c : {TCase{mkJC, 0.25}, TCase{mkK2P, 0.25}, TCase{mkHKY, 0.7}}) {
        SCOPED_TRACE(static_cast<int>(c.Kind));
        TInitGene gene = UnequalGene(c.Kind);
        gene.EqA = 0.7;
        gene.EqC = gene.EqG = gene.EqT = 0.1;
        gene.DoIns = true;
        gene.InsRate = 1.0;
        gene.InsSize = 5.0;
        TSubstitutionModel model = ConfiguredModel(gene);
        TRandomStream seed(-23);
        const std::string parent(50, 'C');
        double inserted = 0;
        double asInserted = 0;
        for (int round = 0; round < 200; ++round) {
            const TBranch branch = Evolve(model, seed, 5.0, parent);
            const std::string replay = ReplayInsertions(parent, branch);
            for (size_t k = 0; k < replay.size(); ++k) {
                if (replay[k] == '*') {
                    inserted += 1;
                    asInserted += branch.Child[k] == 'A' ? 1 : 0;
                }
            }
        }
        ASSERT_GT(inserted, 2000);
        const double se = std::sqrt(c.ShareOfA * (1 - c.ShareOfA) / inserted);
        EXPECT_NEAR(asInserted / inserted, c.ShareOfA, 4 * se);
    }
}

// Realised substitutions follow the model: the number per branch has the
// expected mean, sites are hit in proportion to their weights, and each base
// changes into the others with the jump probabilities.
TEST_F(BranchEvolutionTest, RealisedSubstitutionsFollowTheModel) {
    struct TCase {
        const char* Name;
        TModelKind Kind;
        bool Gamma;
    };
    const TCase cases[] = {
        {"JC", mkJC, false},        {"K2P", mkK2P, false}, {"EqualInput", mkEqualInput, false},
        {"HKY", mkHKY, false},      {"GTR", mkGTR, false}, {"GTR gamma", mkGTR, true},
        {"HKY gamma", mkHKY, true},
    };
    const int32_t length = 2000;
    const int branches = 4000;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TInitGene gene = UnequalGene(c.Kind);
        gene.Gamma = c.Gamma;
        gene.Alpha = 0.5;
        gene.NSites = length;
        TSubstitutionModel model = ConfiguredModel(gene);
        TRandomStream seed(-314);
        const std::string parent = RandomSequence(length, seed, 0.1, 0.2, 0.3, 0.4);
        const TBaseComposition f = BaseComposition(parent);
        const double expected = ExpectedSubstitutions(model, length, 0.002, f.A, f.C, f.G, f.T);
        ASSERT_GT(expected, 1.0);

        double totalSubs = 0;
        double changes[5][5] = {};
        double highRateHits = 0;
        std::vector<double> sortedRates = model.SiteRates;
        std::sort(sortedRates.begin(), sortedRates.end());
        const double medianRate = c.Gamma ? sortedRates[length / 2] : 0.0;
        for (int b = 0; b < branches; ++b) {
            const TBranch branch = Evolve(model, seed, expected, parent);
            totalSubs += branch.NSubs;
            for (int32_t k = 0; k < length; ++k) {
                if (branch.Child[k] == parent[k])
                    continue;
                changes[DnaAlphabet().Slot(parent[k])][DnaAlphabet().Slot(branch.Child[k])] += 1;
                if (c.Gamma && model.SiteRates[k] > medianRate)
                    highRateHits += 1;
            }
        }
        const double n = branches;
        EXPECT_NEAR(totalSubs / n, expected, 4 * std::sqrt(expected / n));

        // The weights of the sites by base, as the site choice sees them.
        double weightOfBase[5] = {};
        double highRateWeight = 0;
        double totalWeight = 0;
        for (int32_t k = 1; k <= length; ++k) {
            const double w = SiteWeight(model, parent, k);
            weightOfBase[DnaAlphabet().Slot(parent[k - 1])] += w;
            totalWeight += w;
            if (c.Gamma && model.SiteRates[k - 1] > medianRate)
                highRateWeight += w;
        }
        double observed = 0;
        double fromBase[5] = {};
        for (int32_t i = 1; i <= 4; ++i)
            for (int32_t j = 1; j <= 4; ++j) {
                fromBase[i] += changes[i][j];
                observed += changes[i][j];
            }
        // Two hits on one site within a branch are rare at this length.
        EXPECT_LE(observed, totalSubs);
        EXPECT_GE(observed, 0.99 * totalSubs);

        auto expectShare = [](double hits, double trials, double p, const std::string& what) {
            const double bound = 4 * std::sqrt(trials * p * (1 - p)) + 1;
            EXPECT_NEAR(hits, trials * p, bound) << what;
        };
        for (int32_t i = 1; i <= 4; ++i) {
            expectShare(fromBase[i], observed, weightOfBase[i] / totalWeight,
                        std::string("hits on base ") + "-ACGT"[i]);
            EXPECT_EQ(changes[i][i], 0.0);
            for (int32_t j = 1; j <= 4; ++j)
                if (j != i)
                    expectShare(changes[i][j], fromBase[i], model.JumpProb[i][j],
                                std::string("jump ") + "-ACGT"[i] + "-ACGT"[j]);
        }
        if (c.Gamma) {
            ASSERT_GT(highRateWeight / totalWeight, 0.75); // a shape of 0.5 is skewed
            expectShare(highRateHits, observed, highRateWeight / totalWeight, "fast sites");
        }
    }
}

// TotalWeight follows each substitution, so it stays the sum of the weights.
TEST_F(BranchEvolutionTest, WeightBookkeepingTracksTheText) {
    for (TModelKind kind : {mkEqualInput, mkHKY, mkGTR}) {
        for (bool gamma : {false, true}) {
            TInitGene gene = UnequalGene(kind);
            gene.Gamma = gamma;
            gene.NSites = 300;
            TSubstitutionModel model = ConfiguredModel(gene);
            TRandomStream seed(-5);
            std::string parent = RandomSequence(300, seed, 0.4, 0.3, 0.2, 0.1);
            parent[0] = parent[150] = parent[299] = '-';
            const TBranch branch = Evolve(model, seed, 150.0, parent);
            ASSERT_GT(branch.NSubs, 100);
            const double tracked = model.TotalWeight;
            SumSiteWeights(model, branch.Child);
            EXPECT_NEAR(tracked, model.TotalWeight, 1e-9 * model.TotalWeight)
                << static_cast<int>(kind) << " gamma " << gamma;
        }
    }
    // Without gamma JC and K2P weigh every base 1.
    TSubstitutionModel jc = ConfiguredModel(UnequalGene(mkJC));
    jc.BuildLeaveRates();
    SumSiteWeights(jc, "AC--GT-");
    EXPECT_EQ(jc.TotalWeight, 4.0);
    // The others sum count times leave rate over A, C, G, T.
    TSubstitutionModel gtr = ConfiguredModel(UnequalGene(mkGTR));
    gtr.BuildLeaveRates();
    SumSiteWeights(gtr, "TTA-GC");
    EXPECT_EQ(gtr.TotalWeight, 1 * gtr.LeaveRate[1] + 1 * gtr.LeaveRate[2] + 1 * gtr.LeaveRate[3] +
                                   2 * gtr.LeaveRate[4]);
}

TEST_F(BranchEvolutionTest, ChooseSiteNeverTakesAGap) {
    TSubstitutionModel model = ConfiguredModel(UnequalGene(mkJC));
    model.BuildLeaveRates();
    // A total above the real sum makes targets beyond the last base: redrawn.
    model.TotalWeight = 10.0;
    TRandomStream seed(-2);
    for (int k = 0; k < 200; ++k)
        EXPECT_EQ(ChooseSite(model, seed, "-A-"), 2);
    EXPECT_EQ(ChooseSite(model, seed, "---"), 0);
    // A total that is not a number ends every scan at the last column.
    model.TotalWeight = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(ChooseSite(model, seed, "-A"), 2);
    // States in which no scan can ever stop at a base raise an error.
    EXPECT_THROW(ChooseSite(model, seed, "A-"), TArithmeticError);
    model.TotalWeight = 0.0;
    EXPECT_THROW(ChooseSite(model, seed, "-A"), TArithmeticError);
    EXPECT_EQ(ChooseSite(model, seed, "A-"), 1);
}

TEST_F(BranchEvolutionTest, TextWithoutBasesSkipsSubstitutionsAndInsertions) {
    TInitGene gene = UnequalGene(mkHKY);
    gene.DoIns = true;
    gene.InsRate = 1.0;
    gene.DoDel = true;
    gene.DelRate = 1.0;
    gene.Gamma = true;
    gene.NSites = 8;
    TSubstitutionModel model = ConfiguredModel(gene);
    TRandomStream seed(-9);
    const TBranch branch = Evolve(model, seed, 30.0, "--------");
    EXPECT_GT(branch.NSubs, 0);
    EXPECT_EQ(branch.Child, "--------");
    EXPECT_TRUE(branch.Points.empty());
}

TEST_F(BranchEvolutionTest, DeletionsOnlyTurnBasesIntoGaps) {
    TInitGene gene = UnequalGene(mkK2P);
    gene.DoDel = true;
    gene.DelRate = 2.0;
    gene.DelSize = 3.0;
    TSubstitutionModel model = ConfiguredModel(gene);
    TRandomStream seed(-12);
    const std::string parent = "ACGTACGT-ACGTACGTACG--TACGTACGTAC";
    int gapped = 0;
    for (int round = 0; round < 30; ++round) {
        const TBranch branch = Evolve(model, seed, 8.0, parent);
        ASSERT_EQ(branch.Child.size(), parent.size());
        for (size_t k = 0; k < parent.size(); ++k) {
            if (parent[k] == '-')
                EXPECT_EQ(branch.Child[k], '-');
            else if (branch.Child[k] == '-')
                ++gapped;
        }
    }
    EXPECT_GT(gapped, 30);
}

// A deletion starts at a base drawn uniformly among the bases: long runs of gap
// columns (other lineages' insertions) before a base do not make it likelier to
// go. Counting columns instead would delete C and G about 1,500 times as often
// as A and T here. The block count of the indexed search spans several blocks.
TEST_F(BranchEvolutionTest, DeletionsStartAtAUniformlyChosenBase) {
    const std::string parent =
        "A" + std::string(1500, '-') + "C" + std::string(1500, '-') + "GT" + std::string(900, '-');
    const size_t columns[4] = {0, 1501, 3002, 3003};
    for (TSiteSearch search : {TSiteSearch::Scan, TSiteSearch::Indexed}) {
        SCOPED_TRACE(search == TSiteSearch::Scan ? "scan" : "indexed");
        TInitGene gene = DefaultGene();
        gene.Rate = 1.0;
        gene.DoDel = true;
        gene.DelRate = 4.0;
        gene.DelSize = 1.0;
        TSubstitutionModel model = ConfiguredModel(gene);
        TRandomStream seed(-31);
        int deleted[4] = {};
        int singles = 0;
        while (singles < 4000) {
            TBranch branch;
            EvolveBranch(model, branch.NSubs, seed, 4.0, parent, branch.Points, branch.Lengths,
                         branch.Child, search);
            int gone = 0;
            for (size_t b = 0; b < 4; ++b)
                gone += branch.Child[columns[b]] == '-';
            if (gone != 1)
                continue;
            ++singles;
            for (size_t b = 0; b < 4; ++b)
                deleted[b] += branch.Child[columns[b]] == '-';
        }
        // 1000 expected for each base, SD about 27.
        for (int count : deleted)
            EXPECT_NEAR(count, 1000, 140);
    }
}

// Columns the model has no rate for (an override with fewer sites) get fresh rates.
TEST_F(BranchEvolutionTest, ShortSiteRatesAreExtendedToTheText) {
    TInitGene gene = UnequalGene(mkJC);
    gene.Gamma = true;
    gene.NSites = 3;
    TSubstitutionModel model = ConfiguredModel(gene);
    const std::vector<double> rates = model.SiteRates;
    TRandomStream seed(-4);
    const TBranch branch = Evolve(model, seed, 2.0, "ACGTAC");
    ASSERT_EQ(model.SiteRates.size(), 6u);
    EXPECT_EQ(std::vector<double>(model.SiteRates.begin(), model.SiteRates.begin() + 3), rates);
    EXPECT_EQ(branch.Child.size(), 6u);
}

TEST_F(BranchEvolutionTest, ArithmeticFaultsNameTheGene) {
    struct TCase {
        const char* Name;
        TInitGene Gene;
        double Expected;
        const char* Message;
    };
    TInitGene zeroRate = UnequalGene(mkK2P);
    zeroRate.Rate = 0.0;
    TInitGene zeroDel = UnequalGene(mkJC);
    zeroDel.DoDel = true;
    zeroDel.DelRate = 0.0;
    TInitGene zeroIns = UnequalGene(mkJC);
    zeroIns.DoIns = true;
    zeroIns.InsRate = 0.0;
    const double inf = std::numeric_limits<double>::infinity();
    const TCase cases[] = {
        {"zero rate", zeroRate, 0.0, "Gene 3: the substitution rate is 0"},
        {"zero deletion rate", zeroDel, 0.0, "Gene 3: the deletion rate is 0"},
        {"zero insertion rate", zeroIns, 0.0, "Gene 3: the insertion rate is 0"},
        {"infinite expectation", UnequalGene(mkJC), inf,
         "Gene 3: the mean number of substitutions on a branch is not a finite number"},
        {"NaN expectation", UnequalGene(mkJC), std::nan(""),
         "Gene 3: the mean number of substitutions on a branch is not a finite number"},
        {"huge expectation", UnequalGene(mkJC), 1e12,
         "Gene 3: the number of substitutions on a branch drawn is too large"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TSubstitutionModel model = ConfiguredModel(c.Gene, 2);
        TRandomStream seed(-1);
        try {
            Evolve(model, seed, c.Expected, "ACGTTGCA");
            ADD_FAILURE() << "no error";
        } catch (const TArithmeticError& error) {
            EXPECT_EQ(std::string(error.what()).rfind(c.Message, 0), 0u) << error.what();
        }
    }
    // JC accepts a rate of 0: nothing happens.
    TInitGene still = UnequalGene(mkJC);
    still.Rate = 0.0;
    TSubstitutionModel model = ConfiguredModel(still);
    TRandomStream seed(-1);
    const TBranch branch =
        Evolve(model, seed, ExpectedSubstitutions(model, 8, 1, 0, 0, 0, 0), "ACGTTGCA");
    EXPECT_EQ(branch.Child, "ACGTTGCA");
}

} // namespace
