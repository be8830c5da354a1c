// The transition-probability engine inside a simulation: which branches it
// takes and which it leaves to the walk, the same sequences for the same seed,
// and a leaf's distance from the root against JC's formula. Its site patterns
// are judged against exact probabilities and the walk in
// tests/validation/matrix_engine.py.

#include "../TestSupport.h"

#include "base/GeneticCodes.h"
#include "engine/ModelString.h"
#include "engine/Simulation.h"
#include "trees/TreeFileReader.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vantor;
using namespace vantor::testing;

namespace {

struct TRun {
    TRun(const std::string& model, int32_t sites, const std::string& tree, int32_t seed = 5,
         bool indels = false) {
        TInitGene gene = ReadModelString(model);
        gene.NSites = sites;
        if (indels) {
            gene.DoIns = gene.DoDel = true;
            gene.InsRate = gene.DelRate = 10;
            gene.InsSize = gene.DelSize = 2;
        }
        Genes = {gene};
        TTreeList trees = ReadNewickTrees(tree);
        TRandomStream stream = TRandomStream::Xoshiro(static_cast<uint64_t>(seed));
        Simulation = std::make_unique<TSimulation>(ShareTree(std::move(trees[0])), Genes, nullptr,
                                                   stream, TRunAlgorithm::Fast, true);
        Simulation->Engine = TEngineKind::Matrix;
        Simulation->EvolveReplicate(stream);
    }

    // Every node's sequence in preorder.
    std::vector<std::string> Sequences() const {
        std::vector<std::string> seqs;
        for (size_t i = 0; i < Simulation->NodeCount(); ++i)
            seqs.push_back(Simulation->Genes().At(i, 0).Seq);
        return seqs;
    }

    std::vector<TInitGene> Genes;
    std::unique_ptr<TSimulation> Simulation;
};

const char* const Tree = "((A:0.1,B:0.3):0.05,(C:0.6,D:1.5):0.2);";

} // namespace

// Every kind of model and rate scheme goes through the matrices on branches
// long enough, and the same seed gives the same sequences.
TEST(TransitionEngineTest, EveryModelKindTakesTheMatricesAndRepeatsItself) {
    const char* const models[] = {
        "JC",
        "HKY{4}+F{0.1,0.2,0.3,0.4}+G4{0.5}",
        "GTR{1,2,1,1,3,1}+I{0.2}+GC{0.8}",
        "K2P{2}+R2{0.6,0.5,0.4,1.75}",
        "LG+G4{0.5}",
        "JC2",
        "MK{5}",
        "GY{0.5,2}+F3X4{0.2,0.3,0.3,0.2,0.25,0.25,0.25,0.25,0.3,0.2,0.2,0.3}",
        "GY{1,2}+M8{0.8,0.5,1.5,3}"};
    for (const char* model : models) {
        SCOPED_TRACE(model);
        // Codons over few sites are cheaper walked (see below).
        const int32_t sites = std::string(model).starts_with("GY") ? 20000 : 3000;
        const TRun one(model, sites, Tree);
        EXPECT_GT(one.Simulation->MatrixBranches(), 0);
        EXPECT_EQ(one.Simulation->MatrixBranches() + one.Simulation->WalkedBranches(), 6);
        const std::vector<std::string> seqs = one.Sequences();
        EXPECT_EQ(TRun(model, sites, Tree).Sequences(), seqs);
        EXPECT_NE(TRun(model, sites, Tree, 6).Sequences(), seqs);
        // Long branches change most sites; the short ones some.
        EXPECT_NE(seqs[1], seqs[0]);
        EXPECT_NE(seqs[5], seqs[4]);
    }
}

// The walk keeps what it does better or alone: short branches of many states
// over few sites (a matrix row there costs more than the few events), and
// genes with insertions and deletions.
TEST(TransitionEngineTest, TheWalkKeepsShortCodonBranchesAndIndels) {
    const TRun codons("GY{1,2}+M8{0.8,0.5,1.5,3}", 40, "((A:0.001,B:0.002):0.001,C:0.001);");
    EXPECT_EQ(codons.Simulation->MatrixBranches(), 0);
    EXPECT_EQ(codons.Simulation->WalkedBranches(), 4);
    const TRun indels("HKY{2}+G4{0.5}", 500, Tree, 5, true);
    EXPECT_EQ(indels.Simulation->MatrixBranches(), 0);
    EXPECT_EQ(indels.Simulation->WalkedBranches(), 0); // never asked
    const TRun still("JC", 100, "((A:0,B:0):0,C:0);");
    for (const std::string& seq : still.Sequences())
        EXPECT_EQ(seq, still.Sequences()[0]);
}

// A leaf's share of sites that differ from the root: 3/4 (1 - e^(-4t/3))
// under JC, within 4 standard errors, on the skipping branch and on one long
// enough to make every site a candidate.
TEST(TransitionEngineTest, DistanceFromTheRootFollowsJC) {
    const int32_t sites = 200000;
    for (double t : {0.02, 0.3, 2.0}) {
        SCOPED_TRACE(t);
        const TRun run("JC", sites, "(A:" + std::to_string(t) + ",B:0);");
        const std::vector<std::string> seqs = run.Sequences();
        int32_t differ = 0;
        for (int32_t k = 0; k < sites; ++k)
            differ += seqs[0][static_cast<size_t>(k)] != seqs[1][static_cast<size_t>(k)];
        const double p = 0.75 * (1 - std::exp(-4 * t / 3));
        const double se = std::sqrt(p * (1 - p) / sites);
        EXPECT_NEAR(differ / static_cast<double>(sites), p, 4 * se);
    }
}
