// Models of characters other than DNA: how model strings read them, the rate
// matrices they give against closed forms, the walk in time along a branch
// against the transition probabilities (with gamma rates too), and ascertained
// alignments.

#include "base/Errors.h"
#include "engine/BranchEvolution.h"
#include "engine/ModelString.h"
#include "engine/RandomDeviates.h"
#include "engine/Simulation.h"
#include "engine/SubstitutionModel.h"
#include "trees/NewickReader.h"
#include "trees/TreeQueries.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace vantor;

namespace {

TEST(CharacterModelStrings, ReadIntoTheGenesDataTypeModelAndRates) {
    const struct {
        const char* Text;
        const char* DataType;
        const char* CharModel;
        int32_t States;
        bool Asc;
        int32_t GammaCats;
        double PInv;
    } cases[] = {
        {"Poisson", "PROTEIN", "Poisson", 20, false, 0, 0},
        {"poisson+G8{0.5}+I{0.1}", "PROTEIN", "poisson", 20, false, 8, 0.1},
        {"JC2+ASC", "BINARY", "JC2", 2, true, 0, 0},
        {"GTR2+F{0.3,0.7}+G4{1}", "BINARY", "GTR2+F{0.3,0.7}", 2, false, 4, 0},
        {"MK{4}+ASC+G4{0.5}", "MORPH", "MK{4}", 4, true, 4, 0},
        {"mk{32}", "MORPH", "mk{32}", 32, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        const TInitGene gene = ReadModelString(c.Text);
        EXPECT_EQ(gene.DataType, c.DataType);
        EXPECT_EQ(gene.CharModel, c.CharModel);
        EXPECT_EQ(gene.Asc, c.Asc);
        EXPECT_EQ(gene.GammaCats, c.GammaCats);
        EXPECT_EQ(gene.PInv, c.PInv);
        const TCharModel model = GeneCharModel(gene);
        EXPECT_EQ(model.Alphabet->StateCount, c.States);
        ASSERT_EQ(model.Freqs.size(), static_cast<size_t>(c.States));
        ASSERT_EQ(model.Exchange.size(), static_cast<size_t>(c.States * c.States));
    }
    // Frequencies are rescaled; DNA takes +ASC too.
    EXPECT_NEAR(ReadCharModel("GTR2+F{3,7}").Freqs[1], 0.7, 1e-12);
    EXPECT_TRUE(ReadModelString("HKY{2}+ASC").Asc);
    // GTR20's values fill the lower triangle row by row, as PAML's files do.
    std::string gtr20 = "GTR20{";
    for (int k = 1; k <= 190; ++k)
        gtr20 += std::to_string(k) + (k < 190 ? "," : "}");
    const TCharModel user = ReadCharModel(gtr20);
    EXPECT_EQ(user.Exchange[1 * 20 + 0], 1);    // R-A
    EXPECT_EQ(user.Exchange[2 * 20 + 1], 3);    // N-R
    EXPECT_EQ(user.Exchange[0 * 20 + 19], 172); // A-V, the first of V's row
    EXPECT_EQ(user.Exchange[19 * 20 + 18], 190);
}

TEST(CharacterModelStrings, WhatCannotBeSimulatedSaysWhatToWrite) {
    const struct {
        const char* Text;
        const char* Says;
    } cases[] = {
        {"MK", "MK{k}"},
        {"MK{1}", "2 to 32"},
        {"MK{33}", "2 to 32"},
        {"MK{2.5}", "2 to 32"},
        {"GTR20{1,2,3}", "190"},
        {"GTR2+F{0.5,0.3,0.2}", "2 frequencies"},
        {"MK{3}+F{1,1}", "3 frequencies"},
        {"JC2+F", "+F{...}"},
        {"Poisson{2}", "no parameters"},
        {"JC2{0.5}", "no parameters"},
        {"C20", "mixture"},
        {"ORDERED", "does not simulate"},
        {"JC2+ASC+ASC", "twice"},
        {"ASC", "not a model"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        try {
            ReadModelString(c.Text);
            ADD_FAILURE() << "accepted";
        } catch (const TFormatError& error) {
            EXPECT_NE(std::string(error.what()).find(c.Says), std::string::npos) << error.what();
        }
    }
    // The substitution part alone (a batch file's CHARMODEL=) takes no rate part
    // and no +ASC, and DATATYPE= must fit the model.
    EXPECT_THROW(ReadCharModel("MK{4}+G4{0.5}"), TFormatError);
    EXPECT_THROW(ReadCharModel("MK{4}+ASC"), TFormatError);
    EXPECT_THROW(ReadCharModel("HKY{2}"), TFormatError);
    TInitGene gene;
    gene.CharModel = "JC2";
    gene.DataType = "protein";
    EXPECT_THROW(GeneCharModel(gene), TFormatError);
    gene.DataType = "binary";
    EXPECT_NO_THROW(GeneCharModel(gene));
    EXPECT_TRUE(ValidDataType("Morph"));
    EXPECT_FALSE(ValidDataType("RNA"));
}

// A gene of a character model with rate 1 (substitutions per site).
TInitGene CharacterGene(const std::string& model, int32_t sites) {
    TInitGene gene = ReadModelString(model);
    gene.NSites = sites;
    return gene;
}

TEST(CharacterModels, EquilibriumMeanRateIsTheGenesRate) {
    for (const char* text : {"Poisson", "GTR2+F{0.2,0.8}", "MK{5}+F{1,2,3,4,5}"}) {
        SCOPED_TRACE(text);
        TInitGene gene = CharacterGene(text, 10);
        gene.Rate = 2.5;
        TSubstitutionModel model;
        TRandomStream stream(-3);
        ConfigureModel(gene, model, nullptr, 0, stream);
        double mean = 0;
        for (int32_t s = 1; s <= model.States; ++s)
            mean += model.EqFreq[static_cast<size_t>(s)] * model.LeaveRate[static_cast<size_t>(s)];
        EXPECT_NEAR(mean, 2.5, 1e-12);
    }
}

// The share of sites that hold their state after a branch of length t, from a
// parent all in state 0, against the closed form of the model.
double KeptShare(const std::string& text, double t, int32_t sites, TSiteSearch search,
                 uint64_t seed) {
    TInitGene gene = CharacterGene(text, sites);
    TSubstitutionModel model;
    TRandomStream stream = TRandomStream::Xoshiro(seed);
    ConfigureModel(gene, model, nullptr, 0, stream);
    const std::string parent(static_cast<size_t>(sites), model.Alphabet->SlotByte(1));
    std::string child;
    std::vector<int32_t> points, lengths;
    int32_t subs = 0;
    EvolveBranch(model, subs, stream, 0.0, parent, points, lengths, child, search, t);
    int32_t kept = 0;
    for (char c : child)
        kept += c == parent[0];
    return static_cast<double>(kept) / sites;
}

TEST(CharacterModels, TheWalkInTimeGivesTheTransitionProbabilities) {
    const int32_t sites = 200000;
    // Binary with frequencies p0, p1: mu = 1 / (2 p0 p1), P00 = p0 + p1 exp(-mu t).
    const double p0 = 0.3, p1 = 0.7;
    // k equal-rate states: P = 1/k + (k-1)/k exp(-k t / (k-1)).
    auto equalRates = [](int k, double t) {
        return 1.0 / k + (k - 1.0) / k * std::exp(-k * t / (k - 1.0));
    };
    // With gamma rates of shape a and mean 1 the exponential is averaged over
    // them: E exp(-s r) = (1 + s / a)^-a; invariable sites (share p) keep their
    // state and the others' rates have mean 1 / (1 - p). Deviates of mean a
    // walked as they are would run a times too fast.
    auto gammaRates = [](int k, double t, double a, double p) {
        const double s = k * t / (k - 1.0) / (1.0 - p);
        return p + (1.0 - p) * (1.0 / k + (k - 1.0) / k * std::pow(1.0 + s / a, -a));
    };
    const struct {
        const char* Model;
        double T;
        double Expected;
    } cases[] = {
        {"GTR2+F{0.3,0.7}", 0.4, p0 + p1 * std::exp(-0.4 / (2 * p0 * p1))},
        {"GTR2+F{0.3,0.7}", 2.0, p0 + p1 * std::exp(-2.0 / (2 * p0 * p1))},
        {"Poisson", 0.3, equalRates(20, 0.3)},
        {"Poisson", 1.5, equalRates(20, 1.5)},
        {"MK{6}", 0.8, equalRates(6, 0.8)},
        {"Poisson+GC{0.5}", 1.0, gammaRates(20, 1.0, 0.5, 0.0)},
        {"MK{6}+GC{2}", 0.8, gammaRates(6, 0.8, 2.0, 0.0)},
        {"Poisson+I{0.2}+GC{2}", 0.5, gammaRates(20, 0.5, 2.0, 0.2)},
    };
    uint64_t seed = 11;
    for (const auto& c : cases)
        for (TSiteSearch search : {TSiteSearch::Scan, TSiteSearch::Indexed}) {
            // The scan from column 1 costs a pass a substitution: fewer sites.
            const int32_t n = search == TSiteSearch::Scan ? sites / 50 : sites;
            SCOPED_TRACE(std::string(c.Model) + " t=" + std::to_string(c.T));
            const double share = KeptShare(c.Model, c.T, n, search, ++seed);
            const double se = std::sqrt(c.Expected * (1 - c.Expected) / n);
            EXPECT_NEAR(share, c.Expected, 4 * se);
        }
}

TEST(CharacterModels, ABranchOfLengthZeroChangesNothing) {
    EXPECT_EQ(KeptShare("Poisson", 0.0, 1000, TSiteSearch::Indexed, 5), 1.0);
}

std::unique_ptr<TSimulation> Simulate(std::vector<TInitGene>& genes, TRandomStream& stream,
                                      TBranchOverrides* overrides = nullptr) {
    auto root = std::make_unique<TNode>();
    ReadClassicNewick("((A:0.05,B:0.02):0.01,(C:0.03,(D:0.01,E:0.04):0.02):0.01);", root.get());
    return std::make_unique<TSimulation>(ShareTree(std::move(root)), genes, overrides, stream,
                                         TRunAlgorithm::Fast, true);
}

TEST(Ascertainment, EveryKeptColumnVariesAndTheCountIsTheGenes) {
    // Short branches: most columns are constant, so more are drawn.
    std::vector<TInitGene> genes = {CharacterGene("MK{3}+ASC+G4{0.5}", 400),
                                    CharacterGene("Poisson", 50)};
    std::string first;
    for (int run = 0; run < 2; ++run) {
        TRandomStream stream = TRandomStream::Xoshiro(77);
        auto simulation = Simulate(genes, stream);
        simulation->RatesPerReplicate = true;
        simulation->EvolveReplicate(stream);
        std::vector<const TNode*> nodes;
        PreorderNodes(simulation->Root(), nodes);
        std::vector<std::set<char>> states(400);
        for (const TNode* node : nodes) {
            const std::string& seq = simulation->Genes().At(node, 0).Seq;
            ASSERT_EQ(seq.size(), 400u);
            EXPECT_EQ(simulation->Genes().At(node, 1).Seq.size(), 50u);
            if (node->Children.empty())
                for (size_t k = 0; k < seq.size(); ++k)
                    states[k].insert(seq[k]);
        }
        for (size_t k = 0; k < states.size(); ++k)
            EXPECT_GE(states[k].size(), 2u) << "column " << k + 1;
        EXPECT_EQ(simulation->SiteRateTable(0).size(), 400u);
        // The same seed gives the same alignment.
        const std::string& a = simulation->Genes().At(nodes.back(), 0).Seq;
        if (run == 0)
            first = a;
        else
            EXPECT_EQ(a, first);
    }
}

TEST(Ascertainment, RefusesWhatCannotBeAscertained) {
    auto refuses = [](TInitGene gene, const char* says) {
        SCOPED_TRACE(says);
        std::vector<TInitGene> genes = {gene};
        TRandomStream stream = TRandomStream::Xoshiro(1);
        try {
            auto simulation = Simulate(genes, stream);
            simulation->EvolveReplicate(stream);
            ADD_FAILURE() << "accepted";
        } catch (const TVantorError& error) {
            EXPECT_NE(std::string(error.what()).find(says), std::string::npos) << error.what();
        }
    };
    TInitGene indels = CharacterGene("JC2+ASC", 100);
    indels.DoIns = true;
    indels.InsRate = 10;
    indels.InsSize = 2;
    refuses(indels, "insertions or deletions");
    TInitGene root = CharacterGene("JC2+ASC", 4);
    root.RootSeq = "0101";
    refuses(root, "root sequence");
    // A tree too short for any column to vary ends with a message, not a hang.
    TInitGene still = CharacterGene("JC2+ASC", 100);
    still.Rate = 1e-9;
    refuses(still, "too few");
}

// A model configured again walks by its new rates, not by tables kept from its
// last branch: its branch is the one a fresh model of those rates walks.
TEST(CharacterModels, AModelConfiguredAgainWalksByItsNewRates) {
    const struct {
        const char* Before;
        const char* After;
    } cases[] = {
        {"WAG+FQ", "LG+FQ"},                      // other exchange rates, the same frequencies
        {"MK{4}+F{1,2,3,4}", "MK{4}+F{4,3,2,1}"}, // other frequencies
        {"GY{0.5,2}", "GY{3,2}"},
        {"GY{1,2}+M3{0.5,0.5,0.1,2}", "GY{1,2}+M3{0.5,0.5,2,0.1}"}, // omega classes
    };
    const int32_t sites = 300;
    auto walk = [&](TSubstitutionModel& model, const char* text) {
        TRandomStream configure = TRandomStream::Xoshiro(5);
        TInitGene gene = CharacterGene(text, sites);
        ConfigureModel(gene, model, nullptr, 0, configure);
        TRandomStream stream = TRandomStream::Xoshiro(9);
        const std::string parent(static_cast<size_t>(sites), model.Alphabet->SlotByte(1));
        std::string child;
        std::vector<int32_t> points, lengths;
        int32_t subs = 0;
        EvolveBranch(model, subs, stream, 0.0, parent, points, lengths, child, TSiteSearch::Indexed,
                     0.8);
        return child;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.After);
        TSubstitutionModel reused;
        TSubstitutionModel fresh;
        const std::string before = walk(reused, c.Before);
        const std::string after = walk(reused, c.After);
        EXPECT_EQ(after, walk(fresh, c.After));
        EXPECT_NE(after, before);
    }
}

TEST(CharacterModels, ABranchModelMustBeOfTheGenesData) {
    std::vector<TInitGene> genes = {CharacterGene("Poisson", 20)};
    TBranchOverrides overrides;
    TInitGene dna = ReadModelString("HKY{2}");
    dna.NSites = 20;
    overrides.Add({1, 2}, dna);
    TRandomStream stream = TRandomStream::Xoshiro(1);
    try {
        Simulate(genes, stream, &overrides);
        ADD_FAILURE() << "accepted";
    } catch (const TFormatError& error) {
        EXPECT_NE(std::string(error.what()).find("protein"), std::string::npos) << error.what();
    }
}

} // namespace
