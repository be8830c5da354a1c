// Leaves handed to a writer as soon as the walk finishes them: the sink hears
// every leaf once, in leaf order, with its final sequences; sequences nobody
// needs any more are gone; and the files of a streamed run are those of a run
// that writes after the walk.

#include "../RunTestSupport.h"
#include "../TestSupport.h"

#include "control/BatchInterpreter.h"
#include "control/Session.h"
#include "engine/Simulation.h"
#include "engine/SubstitutionModel.h"
#include "trees/TreeQueries.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace vantor;
using namespace vantor::testing;

namespace {

TInitGene Gene(int32_t sites, TModelKind kind) {
    TInitGene gene;
    gene.NSites = sites;
    gene.StartA = 0.3;
    gene.StartC = gene.StartG = 0.2;
    gene.StartT = 0.3;
    gene.EqA = gene.EqC = gene.EqG = gene.EqT = 0.25;
    gene.HalfKappa = 2;
    gene.ModelKind = kind;
    gene.Rate = 1;
    gene.Alpha = 0.5;
    return gene;
}

// A caterpillar of n leaves: every inner node has a leaf and the rest below it.
std::string Caterpillar(int n) {
    std::string text = "L" + std::to_string(n) + ":0.05";
    for (int k = n - 1; k >= 1; --k)
        text = "(L" + std::to_string(k) + ":0.07," + text + "):0.02";
    return "(" + text + ",Out:0.1);";
}

// Trees of the shapes where the walk's bookkeeping could slip: a root with one
// leaf, a deep caterpillar (the path of parents reaches far back), several
// children per node and a root with three.
const char* const OneLeaf = "(A:0.6);";
const char* const Bushy =
    "((A:0.1,B:0.2,C:0.3)x:0.1,(D:0.2,(E:0.1,F:0.3,G:0.2,H:0.1):0.2)y:0.1,I:0.4);";

// Reads each leaf's records from the simulation as it comes.
struct TRecordingSink : TLeafSink {
    explicit TRecordingSink(const TSimulation& simulation) : Simulation(simulation) {}
    const TSimulation& Simulation;
    std::vector<std::string> Names;
    std::vector<std::vector<std::string>> Seqs;
    void Leaf(const TNode* leaf) override {
        Names.push_back(leaf->Name);
        std::vector<std::string> seqs;
        for (const TGene& gene : Simulation.Genes().Of(leaf))
            seqs.push_back(gene.Seq);
        Seqs.push_back(seqs);
    }
};

// Two genes: HKY with gamma rates and deletions, and K2P with deletions under an
// override from branch 1 down.
std::unique_ptr<TSimulation> MakeSimulation(const std::string& tree, TRandomStream& stream,
                                            bool keepInner, TRunAlgorithm algorithm,
                                            bool insertions = false) {
    std::vector<TInitGene> genes = {Gene(120, mkHKY), Gene(70, mkK2P)};
    genes[0].Gamma = true;
    genes[0].DoDel = genes[1].DoDel = true;
    genes[0].DelRate = genes[1].DelRate = 4;
    genes[0].DelSize = genes[1].DelSize = 3;
    TBranchOverrides overrides;
    TInitGene other = Gene(70, mkJC);
    other.Rate = 2;
    other.DoDel = true;
    other.DelRate = 2;
    other.DelSize = 2;
    other.DoIns = insertions;
    other.InsRate = 5;
    other.InsSize = 2;
    overrides.Add({2, 1}, other); // gene 2 from branch 1 down
    return std::make_unique<TSimulation>(ShareTree(ParseTree(tree)), genes, &overrides, stream,
                                         algorithm, keepInner);
}

TEST(LeafStreamTest, TheSinkHearsEveryLeafInLeafOrderWithItsFinalSequences) {
    for (const std::string& tree : {std::string(OneLeaf), Caterpillar(300), std::string(Bushy)}) {
        SCOPED_TRACE(tree.substr(0, 40));
        // The leaves as the writers read them after a walk that keeps everything.
        TRandomStream plainStream(-11);
        auto plain = MakeSimulation(tree, plainStream, true, TRunAlgorithm::Fast);
        std::vector<std::vector<std::string>> expected;
        std::vector<std::string> names;
        for (int replicate = 0; replicate < 2; ++replicate)
            plain->EvolveReplicate(plainStream);
        std::vector<const TNode*> nodes;
        PreorderNodes(plain->Root(), nodes);
        for (const TNode* node : nodes)
            if (node->Children.empty()) {
                names.push_back(node->Name);
                expected.push_back(
                    {plain->Genes().At(node, 0).Seq, plain->Genes().At(node, 1).Seq});
            }

        for (bool keepInner : {false, true}) {
            SCOPED_TRACE(keepInner ? "keep inner" : "release");
            TRandomStream stream(-11);
            auto streamed = MakeSimulation(tree, stream, keepInner, TRunAlgorithm::Fast);
            ASSERT_TRUE(streamed->CanStreamLeaves());
            TRecordingSink first(*streamed), second(*streamed);
            streamed->EvolveReplicate(stream, &first);
            streamed->EvolveReplicate(stream, &second);
            EXPECT_EQ(first.Names, names);
            EXPECT_EQ(second.Names, names);
            EXPECT_EQ(second.Seqs, expected) << "the same draws in the same order";
            EXPECT_NE(first.Seqs, second.Seqs);

            // Without the ancestral block only the root's sequences stay (the
            // files take each gene's length from it).
            std::vector<const TNode*> after;
            PreorderNodes(streamed->Root(), after);
            const TReplicateGenes& kept = streamed->Genes();
            const TReplicateGenes& all = plain->Genes();
            EXPECT_EQ(kept.At(after.front(), 0).Seq, all.At(nodes.front(), 0).Seq);
            for (size_t k = 1; k < after.size(); ++k)
                for (size_t g = 0; g < 2; ++g)
                    EXPECT_EQ(kept.At(after[k], g).Seq,
                              keepInner ? all.At(nodes[k], g).Seq : std::string())
                        << "node " << k << " gene " << g + 1;
        }
    }
}

TEST(LeafStreamTest, OnlyWalksWhoseLeavesAreFinalOnceEvolvedStream) {
    struct TCase {
        const char* Name;
        const char* Tree;
        TRunAlgorithm Algorithm;
        bool Insertions; // in the override's model only
        bool Streams;
    };
    const TCase cases[] = {
        {"deletions and overrides", Bushy, TRunAlgorithm::Fast, false, true},
        {"one leaf", OneLeaf, TRunAlgorithm::Fast, false, true},
        {"an insertion opens gap columns in leaves already evolved", Bushy, TRunAlgorithm::Fast,
         true, false},
        {"the reference walk", Bushy, TRunAlgorithm::Reference, false, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TRandomStream stream(-5);
        auto simulation = MakeSimulation(c.Tree, stream, false, c.Algorithm, c.Insertions);
        EXPECT_EQ(simulation->CanStreamLeaves(), c.Streams);
        TRecordingSink sink(*simulation);
        if (c.Streams)
            EXPECT_NO_THROW(simulation->EvolveReplicate(stream, &sink));
        else
            EXPECT_THROW(simulation->EvolveReplicate(stream, &sink), std::logic_error);
    }
    // A tree of one node has no branch to stream from.
    TRandomStream stream(-5);
    std::vector<TInitGene> genes = {Gene(10, mkJC)};
    TSimulation alone(ShareTree(ParseTree("Solo;")), genes, nullptr, stream, TRunAlgorithm::Fast,
                      false);
    EXPECT_FALSE(alone.CanStreamLeaves());
}

// Errors are collected; nothing asks questions in a batch run.
class TQuietView : public TSessionView {
public:
    std::vector<std::string> Errors;
    bool AskYesNo(const std::string&) override { return true; }
    void ShowError(const std::string& message) override { Errors.push_back(message); }
};

// A fast run streams the leaves' rows whenever no model inserts and no ancestral
// block is written; the reference walk writes after the walk. Both must give the
// same files for every format, tree shape, gene count, and with replicate
// streams on two threads.
TEST(LeafStreamTest, StreamedFilesAreThoseWrittenAfterTheWalk) {
    const std::string oneGene = "GENE 1 NSITES=90 / 0: MODEL=HKY KAPPA=4 RATE=1 EQA=0.3 EQC=0.2 "
                                "EQG=0.2 EQT=0.3 GAMMAALPHA=0.5 GAMMACATS=4 PINV=0.2 DODEL=YES "
                                "DELRATE=5 DELSIZE=3;";
    const std::string twoGenes = "NGENES 2;\nGENE 1 NSITES=100 / 0: MODEL=K2 KAPPA=3 RATE=1 "
                                 "DODEL=YES DELRATE=6 DELSIZE=2 / 1: MODEL=JC RATE=2;\n"
                                 "GENE 2 NSITES=85 / 0: MODEL=JC RATE=0.5;";
    struct TCase {
        std::string Tree;
        std::string Genes;
        std::string Format;
    };
    std::vector<TCase> cases;
    for (const std::string& tree : {std::string(OneLeaf), Caterpillar(120), std::string(Bushy)})
        for (const std::string& genes : {oneGene, twoGenes})
            for (const char* format : {"FAS", "NEX", "MEG"})
                cases.push_back({tree, genes, format});

    TTempDir dir;
    int32_t seed = 0;
    int n = 0;
    for (const TCase& c : cases) {
        ++seed;
        SCOPED_TRACE(c.Format + " " + c.Tree.substr(0, 30) + " " + c.Genes.substr(0, 20));
        WriteFile(dir.File("tree.tre"), c.Tree + "\n");
        for (bool threads : {false, true}) {
            std::map<std::string, std::string> outputs[2];
            for (int a = 0; a < 2; ++a) {
                TSession session;
                session.Stream = TRandomStream(-seed);
                session.Algorithm = a == 0 ? TRunAlgorithm::Reference : TRunAlgorithm::Fast;
                if (threads)
                    session.ReplicateStreams = TReplicateStreams{seed, 1, 2};
                const std::string outDir = dir.File("out" + std::to_string(n++));
                WriteFile(dir.File("run.batch"),
                          "TREE " + dir.File("tree.tre") + ";\nOUTPUT NREPS=3 DIR=" + outDir +
                              " PREFIX=r RATES=YES ANC=NO FORMAT=" + c.Format + ";\n" + c.Genes +
                              "\nEXECUTE;\n");
                TQuietView view;
                RunBatchFile(session, dir.File("run.batch"), view);
                ASSERT_TRUE(view.Errors.empty()) << view.Errors.front();
                outputs[a] = DirectoryContents(outDir);
            }
            EXPECT_EQ(outputs[0].size(), 6u) << "three alignments and three rate tables";
            EXPECT_EQ(outputs[0], outputs[1]);
        }
    }
}

} // namespace
