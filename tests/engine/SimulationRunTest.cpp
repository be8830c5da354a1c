#include "../RunTestSupport.h"
#include "../TestSupport.h"

#include "base/Errors.h"
#include "control/RunDriver.h"
#include "engine/RandomDeviates.h"
#include "engine/Simulation.h"
#include "engine/SubstitutionModel.h"
#include "trees/NewickReader.h"
#include "trees/TreeQueries.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <set>

using namespace vantor;
using namespace vantor::testing;

namespace fs = std::filesystem;

namespace {

// Nodes of ((A,B),C) in preorder: 0 root, 1 the parent of A and B, 2 A, 3 B, 4 C.
std::vector<TNode*> Nodes(TNode* root) {
    std::vector<TNode*> nodes;
    PreorderNodes(root, nodes);
    return nodes;
}

TEST(InsertGapRunsTest, Table) {
    struct TCase {
        const char* Seq;
        std::vector<int32_t> Points;
        std::vector<int32_t> Lengths;
        const char* Expected;
    };
    const TCase cases[] = {
        {"ACGT", {2, 6}, {3, 1}, "AC---G-T"}, // the second point counts the first run
        {"ACGT", {2}, {3}, "AC---GT"},
        {"ACGT", {4}, {2}, "ACGT--"}, // after the last base: appended
        {"ACGT", {9}, {2}, "ACGT--"}, // beyond the end: appended too
        {"ACGT", {0}, {2}, "--ACGT"}, // before the first base
        {"ACGT", {2, 2}, {1, 1}, "AC--GT"},
        {"ACGT", {1}, {0}, "ACGT"}, // an empty run
        {"ACGT", {1}, {-2}, "ACGT"},
        {"A-GT", {1, 3}, {1, 2}, "A----GT"}, // gaps count as columns
        {"ACGT", {}, {}, "ACGT"},
    };
    for (const auto& each : cases)
        EXPECT_EQ(InsertGapRuns(each.Seq, each.Points, each.Lengths), each.Expected)
            << each.Seq << " points " << ::testing::PrintToString(each.Points);
}

TEST(InsertZeroRatesTest, ZerosGoWhereTheGapRunsGo) {
    TSubstitutionModel model;
    model.SiteRates = {1, 2, 3, 4};
    InsertZeroRates(model, {2, 6}, {3, 1});
    EXPECT_EQ(model.SiteRates, (std::vector<double>{1, 2, 0, 0, 0, 3, 0, 4}));

    model.SiteRates = {1, 2, 3, 4};
    InsertZeroRates(model, {4}, {2});
    EXPECT_EQ(model.SiteRates, (std::vector<double>{1, 2, 3, 4, 0, 0}));

    model.SiteRates = {1, 2};
    InsertZeroRates(model, {0, 1}, {1, 0});
    EXPECT_EQ(model.SiteRates, (std::vector<double>{0, 1, 2}));
}

// Two genes on ((A,B),C); gene 2 must never be touched.
class PropagateGapsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Root = ParseTree("((A,B),C);");
        Genes.Reset(NumberNodes(Root.get()), 2);
        N = Nodes(Root.get());
        Seq(N[0], 1) = "GG";
    }
    std::string& Seq(const TNode* node, size_t gene) { return Genes.At(node, gene).Seq; }
    std::unique_ptr<TNode> Root;
    TReplicateGenes Genes;
    std::vector<TNode*> N;
};

TEST_F(PropagateGapsTest, InsertionOnTheBranchToA) {
    // Root and internal node simulated, A just got 3 new bases after column 2.
    Seq(N[0], 0) = "ACGT";
    Seq(N[1], 0) = "ACGA";
    Seq(N[2], 0) = "ACTTTGA";
    PropagateGaps(Genes, Root.get(), N[2], 0, {2}, {3});
    EXPECT_EQ(Seq(N[0], 0), "AC---GT");
    EXPECT_EQ(Seq(N[1], 0), "AC---GA");
    EXPECT_EQ(Seq(N[2], 0), "ACTTTGA") << "the simulated node keeps its bases";
    EXPECT_EQ(Seq(N[3], 0), "") << "B is not simulated yet";
    EXPECT_EQ(Seq(N[4], 0), "") << "C is not simulated yet";
    EXPECT_EQ(Seq(N[0], 1), "GG") << "gene 2 untouched";
    EXPECT_EQ(Seq(N[1], 1), "");
}

TEST_F(PropagateGapsTest, InsertionOnTheBranchToCReachesTheWholeSubtreeBeforeIt) {
    Seq(N[0], 0) = "ACGT";
    Seq(N[1], 0) = "ACGA";
    Seq(N[2], 0) = "TCGA";
    Seq(N[3], 0) = "AC-A";
    Seq(N[4], 0) = "ACGTT";
    PropagateGaps(Genes, Root.get(), N[4], 0, {4}, {1});
    EXPECT_EQ(Seq(N[0], 0), "ACGT-");
    EXPECT_EQ(Seq(N[1], 0), "ACGA-");
    EXPECT_EQ(Seq(N[2], 0), "TCGA-");
    EXPECT_EQ(Seq(N[3], 0), "AC-A-");
    EXPECT_EQ(Seq(N[4], 0), "ACGTT");
    EXPECT_EQ(Seq(N[0], 1), "GG");
}

TEST(CollectGeneModelsTest, DistinctModelsInPreorderOfFirstUse) {
    auto root = ParseTree("((A,B),C);");
    TReplicateGenes genes(NumberNodes(root.get()), 2);
    auto n = Nodes(root.get());
    TSubstitutionModel base, onC, onA, other;
    AttachModel(genes, root.get(), 0, &base);
    AttachModel(genes, root.get(), 1, &other);
    AttachModel(genes, n[4], 0, &onC);
    AttachModel(genes, n[2], 0, &onA);
    EXPECT_EQ(CollectGeneModels(genes, root.get(), 0),
              (std::vector<TSubstitutionModel*>{&base, &onA, &onC}));
    EXPECT_EQ(CollectGeneModels(genes, root.get(), 1), (std::vector<TSubstitutionModel*>{&other}));

    // A later attachment replaces an earlier one on every node the subtrees share.
    AttachModel(genes, n[1], 0, &onC);
    EXPECT_EQ(genes.At(n[2], 0).Model, &onC);
    EXPECT_EQ(genes.At(n[3], 0).Model, &onC);
    EXPECT_EQ(genes.At(n[0], 0).Model, &base);
    EXPECT_EQ(CollectGeneModels(genes, root.get(), 0),
              (std::vector<TSubstitutionModel*>{&base, &onC}));
}

TEST(ExtendSiteRatesTest, ZerosIntoTheOtherGammaModelsOfTheGeneOnly) {
    auto root = ParseTree("((A,B),C);");
    TReplicateGenes genes(NumberNodes(root.get()), 2);
    auto n = Nodes(root.get());
    TSubstitutionModel base, onC, noGamma, gene2;
    for (TSubstitutionModel* m : {&base, &onC, &gene2}) {
        m->GammaOn = true;
        m->SiteRates = {1, 2, 3};
    }
    AttachModel(genes, root.get(), 0, &base);
    AttachModel(genes, root.get(), 1, &gene2);
    AttachModel(genes, n[4], 0, &onC);
    AttachModel(genes, n[3], 0, &noGamma);

    ExtendSiteRates(genes, n[2], 0, {1}, {2}); // A evolves under the base model
    EXPECT_EQ(base.SiteRates, (std::vector<double>{1, 2, 3})) << "extended by the evolution";
    EXPECT_EQ(onC.SiteRates, (std::vector<double>{1, 0, 0, 2, 3}));
    EXPECT_TRUE(noGamma.SiteRates.empty());
    EXPECT_EQ(gene2.SiteRates, (std::vector<double>{1, 2, 3}));

    ExtendSiteRates(genes, n[4], 0, {5}, {1}); // C evolves under its own model
    EXPECT_EQ(base.SiteRates, (std::vector<double>{1, 2, 3, 0}));
    EXPECT_EQ(onC.SiteRates, (std::vector<double>{1, 0, 0, 2, 3}));
}

TInitGene JCGene(int32_t nSites, double rate) {
    TInitGene gene;
    gene.NSites = nSites;
    gene.StartA = gene.StartC = gene.StartG = gene.StartT = 0.25;
    gene.EqA = gene.EqC = gene.EqG = gene.EqT = 0.25;
    gene.HalfKappa = 1;
    gene.ModelKind = mkJC;
    gene.Rate = rate;
    gene.Alpha = 0.5;
    return gene;
}

// Walks of trees with insertions, deletions, gamma and overrides keep every
// gene's sequences aligned and every gamma model's rates in step with the columns.
TEST(EvolveSubtreeTest, KeepsTheAlignmentInvariant) {
    TRandomStream seed(-17);
    const char* trees[] = {"((A:0.5,B:0.3):0.2,C:0.4);",
                           "(((A:0.2,B:0.3):0.1,(C:0.4,D:0.1):0.3):0.2,E:0.5,F:0.1);"};
    for (const char* text : trees) {
        auto root = ParseTree(text);
        TReplicateGenes genes(NumberNodes(root.get()), 2);
        auto n = Nodes(root.get());

        TInitGene indels = JCGene(60, 0.5);
        indels.ModelKind = mkHKY;
        indels.Gamma = true;
        indels.DoIns = indels.DoDel = true;
        indels.InsRate = indels.DelRate = 3;
        indels.InsSize = indels.DelSize = 2;
        TInitGene plain = JCGene(40, 0.5);
        TInitGene override = indels;
        override.Alpha = 2; // redrawn by rank
        override.Rate = 1;

        TSubstitutionModel m1, m2, m3;
        ConfigureModel(indels, m1, nullptr, 0, seed);
        AttachModel(genes, root.get(), 0, &m1);
        ConfigureModel(plain, m2, nullptr, 1, seed);
        AttachModel(genes, root.get(), 1, &m2);
        ConfigureModel(override, m3, n[1], 0, seed, &m1);
        AttachModel(genes, n[1], 0, &m3);
        const std::vector<double> rates1 = m1.SiteRates, rates3 = m3.SiteRates;

        for (int replicate = 0; replicate < 5; ++replicate) {
            m1.SiteRates = rates1;
            m3.SiteRates = rates3;
            genes.ClearSequences();
            genes.At(root.get(), 0).Seq = RandomSequence(60, seed, 0.25, 0.25, 0.25, 0.25);
            genes.At(root.get(), 1).Seq = RandomSequence(40, seed, 0.25, 0.25, 0.25, 0.25);
            EvolveSubtree(genes, root.get(), seed);

            const size_t length = genes.At(root.get(), 0).Seq.size();
            for (TNode* node : n) {
                EXPECT_EQ(genes.At(node, 0).Seq.size(), length) << text << " node " << node->Name;
                EXPECT_EQ(genes.At(node, 1).Seq.size(), 40u) << "no indels in gene 2";
            }
            EXPECT_EQ(m1.SiteRates.size(), length) << text;
            EXPECT_EQ(m3.SiteRates.size(), length) << text;
        }
        EXPECT_GT(genes.At(root.get(), 0).Seq.size(), 60u) << "the fixture must insert";
    }
}

// Simulations share one tree and keep their sequences apart: two on the same
// tree from the same seed give the same records, whatever the other did in
// between, and leave the tree as it was. A tree nobody numbered is refused.
TEST(SharedTreeTest, SimulationsShareOneTreeAndKeepTheirRecordsApart) {
    const std::shared_ptr<const TNode> tree =
        ShareTree(ParseTree("((A:0.3,B:0.2)X:0.1,(C:0.4,D:0.1)Y:0.2,E:0.5);"));
    const std::string before = DescribeTree(tree.get());
    TInitGene gene = JCGene(50, 1);
    gene.DoIns = gene.DoDel = true;
    gene.InsRate = gene.DelRate = 3;
    gene.InsSize = gene.DelSize = 2;
    std::vector<TInitGene> genes1 = {gene}, genes2 = {gene};
    TRandomStream configure1(-9), configure2(-9);
    TSimulation first(tree, genes1, nullptr, configure1, TRunAlgorithm::Fast, true);
    TSimulation second(tree, genes2, nullptr, configure2, TRunAlgorithm::Fast, true);
    TRandomStream stream1(-5), stream2(-5), other(-6);
    first.EvolveReplicate(stream1);
    second.EvolveReplicate(other);
    second.EvolveReplicate(stream2);
    std::vector<const TNode*> nodes;
    PreorderNodes(tree.get(), nodes);
    for (const TNode* node : nodes)
        EXPECT_EQ(first.Genes().At(node, 0).Seq, second.Genes().At(node, 0).Seq) << node->Name;
    EXPECT_FALSE(first.Genes().At(nodes.back(), 0).Seq.empty());
    EXPECT_EQ(DescribeTree(tree.get()), before);

    std::vector<TInitGene> genes3 = {gene};
    TRandomStream configure3(-9);
    EXPECT_THROW(TSimulation(std::shared_ptr<const TNode>(ParseTree("(A,B);")), genes3, nullptr,
                             configure3, TRunAlgorithm::Fast, true),
                 std::logic_error);
}

// A run in a scratch directory: a tree, one gene from the panel, and the output
// directory "Output" of the scratch directory, which is made the current
// directory (and left again at the end).
struct TRunBench {
    TRunBench() {
        fs::current_path(Dir.Path);
        Start = fs::current_path();
        WriteFile(Dir.File("t.tre"), "((A:0.1,B:0.2):0.05,C:0.3);\n");
        Settings.TreeFile = Dir.File("t.tre");
        Settings.OutputDir = "Output";
        Settings.Prefix = "Sim";
        Settings.NReps = "2";
        Genes.GenePanel.SeqLengthBox = "30";
        Genes.GenePanel.RateBox = "1";
    }

    void Simulate(bool applyOverrides = false) {
        RunGeneSet(Settings, Genes, Overrides, applyOverrides, Seed, Progress);
    }

    // The failure's message, or "" when the run succeeds.
    std::string RunFailure(bool applyOverrides = false) {
        try {
            Simulate(applyOverrides);
        } catch (const std::exception& error) {
            return error.what();
        }
        return "";
    }

    TTempDir Dir;
    TCwdGuard Guard; // restores the directory before Dir goes
    fs::path Start;
    TRunSettings Settings;
    TGeneSet Genes;
    TBranchOverrides Overrides;
    TRandomStream Seed{-3};
    TRecordingProgress Progress;
};

class RunTest : public ::testing::Test, public TRunBench {};

TEST_F(RunTest, ReplicateCountWithBlanksGivesThatManyFiles) {
    Settings.NReps = " 5 ";
    Simulate();
    EXPECT_EQ(DirectoryEntries(Dir.Path / "Output"),
              (std::set<std::string>{"Sim1.nex", "Sim2.nex", "Sim3.nex", "Sim4.nex", "Sim5.nex"}));
    EXPECT_EQ(Progress.Events, (std::vector<std::string>{"begin", "total 5", "step", "step", "step",
                                                         "step", "step", "end"}));
    EXPECT_EQ(fs::current_path(), Start);
}

TEST_F(RunTest, ZeroReplicatesCreateTheDirectoryAndWriteNothing) {
    Settings.NReps = "0";
    Simulate();
    EXPECT_TRUE(fs::is_directory(Dir.Path / "Output"));
    EXPECT_TRUE(DirectoryEntries(Dir.Path / "Output").empty());
    EXPECT_EQ(Progress.Events, (std::vector<std::string>{"begin", "total 0", "end"}));
    EXPECT_EQ(fs::current_path(), Start);
}

TEST_F(RunTest, RelativeOutputDirectoryIsTakenFromTheStartDirectoryEveryRun) {
    Settings.NReps = "1";
    fs::create_directory(Dir.Path / "Output");
    WriteFile(Dir.File("Output/Sim1.nex"), "old");
    WriteFile(Dir.File("Output/notes.txt"), "keep");
    Simulate();
    Simulate();
    EXPECT_EQ(DirectoryEntries(Dir.Path / "Output"),
              (std::set<std::string>{"Sim1.nex", "notes.txt"}));
    EXPECT_TRUE(ReadFile(Dir.File("Output/Sim1.nex")).starts_with("#NEXUS\r\n"))
        << "a file of the same name is replaced";
    EXPECT_EQ(ReadFile(Dir.File("Output/notes.txt")), "keep");
    EXPECT_EQ(fs::current_path(), Start);

    // The output directory named relative to a different start directory.
    fs::create_directory(Dir.Path / "elsewhere");
    fs::current_path(Dir.Path / "elsewhere");
    Simulate();
    EXPECT_TRUE(fs::exists(Dir.Path / "elsewhere/Output/Sim1.nex"));
    EXPECT_EQ(fs::current_path(), Dir.Path / "elsewhere");
}

TEST_F(RunTest, TheSameSeedGivesTheSameBytesAndSuccessiveRunsDiffer) {
    Genes.GenePanel.GammaBox = true;
    Genes.GenePanel.InsertionBox = true;
    Genes.GenePanel.InsertionRateBox = "5";
    Settings.NReps = "3";
    Settings.Format = fmtFasta;
    Settings.Ancestral = true;
    Seed = TRandomStream(-42);
    Settings.OutputDir = "first";
    Simulate();
    Settings.OutputDir = "continued";
    Simulate();
    Seed = TRandomStream(-42);
    Settings.OutputDir = "again";
    Simulate();

    const auto first = DirectoryContents(Dir.Path / "first");
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(DirectoryContents(Dir.Path / "again"), first);
    const auto continued = DirectoryContents(Dir.Path / "continued");
    ASSERT_EQ(continued.size(), 3u);
    for (const auto& [name, bytes] : first)
        EXPECT_NE(continued.at(name), bytes) << name << ": the stream goes on";
    EXPECT_NE(first.at("Sim1.fas"), first.at("Sim2.fas"));
}

// Runs with indels in both genes and overrides: every replicate's rows line up.
TEST_F(RunTest, EveryReplicateIsAligned) {
    Genes.GenePanel.GammaBox = true;
    Genes.GenePanel.InsertionBox = true;
    Genes.GenePanel.DeletionBox = true;
    Genes.GenePanel.InsertionRateBox = "4";
    Genes.GenePanel.DeletionRateBox = "4";
    MakeGenes(Genes, 2);
    TInitGene override = Genes.GeneList[0];
    override.Rate = 2;
    override.Alpha = 1.5;
    Overrides.Add({2, 1}, override);
    Overrides.Add({1, 4}, override);
    Settings.NReps = "6";
    Settings.Format = fmtFasta;
    Settings.Ancestral = true;
    Simulate(true);
    bool grew = false;
    for (int r = 1; r <= 6; ++r) {
        const auto entries =
            ParseFasta(ReadFile(Dir.File("Output/Sim" + std::to_string(r) + ".fas")));
        ASSERT_EQ(entries.size(), 3u + 5u);
        for (const auto& entry : entries)
            EXPECT_EQ(entry.Seq.size(), entries[0].Seq.size()) << r << " " << entry.Header;
        grew = grew || entries[0].Seq.size() > 60;
    }
    EXPECT_TRUE(grew) << "the fixture must insert";
}

// ((A,B),C): node 1 is the parent of A and B, node 2 is A. A nearly frozen
// override and a fast one show which model each branch used.
TEST_F(RunTest, ALaterOverrideReplacesAnEarlierOneWhereTheSubtreesMeet) {
    WriteFile(Dir.File("t.tre"), "((A:1,B:1):1,C:1);\n");
    Genes.GenePanel.SeqLengthBox = "300";
    Settings.NReps = "1";
    Settings.Format = fmtFasta;
    Settings.Ancestral = true;
    const TInitGene frozen = JCGene(300, 1e-12);
    const TInitGene fast = JCGene(300, 1);

    Overrides.Add({1, 1}, frozen);
    Overrides.Add({1, 2}, fast);
    Simulate(true);
    auto n = NodeSequences(ReadFile(Dir.File("Output/Sim1.fas")));
    ASSERT_EQ(n.size(), 5u);
    EXPECT_EQ(n[1], n[0]) << "branch 1 frozen";
    EXPECT_EQ(n[3], n[1]) << "B keeps the first override";
    EXPECT_NE(n[2], n[1]) << "A takes the second override";
    EXPECT_NE(n[4], n[0]) << "C under the gene's own model";

    Overrides.Clear();
    Overrides.Add({1, 2}, fast);
    Overrides.Add({1, 1}, frozen);
    Simulate(true);
    n = NodeSequences(ReadFile(Dir.File("Output/Sim1.fas")));
    EXPECT_EQ(n[1], n[0]);
    EXPECT_EQ(n[2], n[1]) << "the override on branch 1 replaces the one on branch 2";
    EXPECT_EQ(n[3], n[1]);
}

TEST_F(RunTest, OverridesApplyOnlyWhenAsked) {
    Overrides.Add({1, 1}, JCGene(30, 3));
    Overrides.Add({1, 99}, JCGene(30, 3));
    Seed = TRandomStream(-8);
    Settings.OutputDir = "ignored";
    Simulate(false);

    TBranchOverrides none;
    std::swap(none, Overrides);
    Seed = TRandomStream(-8);
    Settings.OutputDir = "without";
    Simulate(false);
    EXPECT_EQ(DirectoryContents(Dir.Path / "ignored"), DirectoryContents(Dir.Path / "without"));

    std::swap(none, Overrides);
    EXPECT_EQ(RunFailure(true), "List index out of bounds (99)");
}

TEST_F(RunTest, APanelTextThatDoesNotConvertStopsTheRunBeforeItBegins) {
    Genes.GenePanel.RateBox = " abc ";
    EXPECT_EQ(RunFailure(), "'abc' is not a valid floating point value");
    EXPECT_TRUE(Progress.Events.empty());
    EXPECT_FALSE(fs::exists(Dir.Path / "Output"));
}

// Every failure after the run began: its text, the current directory restored, the
// progress ended, files of earlier runs and replicates left alone.
TEST(RunFailureTest, EachFailureEndsTheRunCleanly) {
    struct TCase {
        const char* Name;
        std::function<void(TRunBench&)> Arrange;
        std::string Message; // "" for any message
        bool ApplyOverrides = false;
    };
    const TCase cases[] = {
        {"tree file missing", [](TRunBench& t) { t.Settings.TreeFile = t.Dir.File("none.tre"); },
         "File not found"},
        {"tree text does not parse",
         [](TRunBench& t) { WriteFile(t.Dir.File("t.tre"), "((A:x,B),C);\n"); },
         "'x' is not a valid floating point value"},
        {"override branch beyond the nodes",
         [](TRunBench& t) {
             t.Overrides.Add({1, 5}, JCGene(30, 1));
         },
         "List index out of bounds (5)", true},
        {"replicate count not a number", [](TRunBench& t) { t.Settings.NReps = " five "; },
         "'five' is not a valid integer value"},
        {"replicate count below 0", [](TRunBench& t) { t.Settings.NReps = "-3"; }, ""},
        {"output directory under a file",
         [](TRunBench& t) {
             WriteFile(t.Dir.File("file.txt"), "x");
             t.Settings.OutputDir = "file.txt/sub";
         },
         "File not found"},
        {"output directory whose parent is missing",
         [](TRunBench& t) { t.Settings.OutputDir = "missing/sub"; }, "File not found"},
        {"output directory is a file",
         [](TRunBench& t) {
             WriteFile(t.Dir.File("file.txt"), "x");
             t.Settings.OutputDir = "file.txt";
         },
         FileErrorMessage(EEXIST)},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.Name);
        TRunBench t;
        fs::create_directory(t.Dir.Path / "Output");
        WriteFile(t.Dir.File("Output/Sim1.nex"), "earlier");
        each.Arrange(t);
        const std::string message = t.RunFailure(each.ApplyOverrides);
        EXPECT_NE(message, "");
        if (!each.Message.empty()) {
            EXPECT_EQ(message, each.Message);
        }
        EXPECT_EQ(fs::current_path(), t.Start);
        ASSERT_FALSE(t.Progress.Events.empty());
        EXPECT_EQ(t.Progress.Events.front(), "begin");
        EXPECT_EQ(t.Progress.Events.back(), "end");
        EXPECT_EQ(std::count(t.Progress.Events.begin(), t.Progress.Events.end(), "step"), 0);
        EXPECT_EQ(ReadFile(t.Dir.File("Output/Sim1.nex")), "earlier");
        EXPECT_EQ(DirectoryEntries(t.Dir.Path / "Output"), std::set<std::string>{"Sim1.nex"});
    }
}

TEST_F(RunTest, ANegativeReplicateCountStopsBeforeTheOutputDirectory) {
    Settings.NReps = "-1";
    EXPECT_NE(RunFailure(), "");
    EXPECT_FALSE(fs::exists(Dir.Path / "Output"));
    EXPECT_EQ(Progress.Events.back(), "end");
}

TEST_F(RunTest, AReplicateFileThatCannotBeWrittenKeepsTheEarlierOnes) {
    Settings.NReps = "3";
    fs::create_directories(Dir.Path / "Output/Sim2.nex"); // a directory in the file's place
    EXPECT_NE(RunFailure(), "");
    EXPECT_TRUE(ReadFile(Dir.File("Output/Sim1.nex")).starts_with("#NEXUS\r\n"));
    EXPECT_TRUE(fs::is_directory(Dir.Path / "Output/Sim2.nex"));
    EXPECT_FALSE(fs::exists(Dir.Path / "Output/Sim3.nex"));
    EXPECT_EQ(DirectoryEntries(Dir.Path / "Output"),
              (std::set<std::string>{"Sim1.nex", "Sim2.nex"}))
        << "no temporary file left behind";
    EXPECT_EQ(Progress.Events, (std::vector<std::string>{"begin", "total 3", "step", "end"}));
    EXPECT_EQ(fs::current_path(), Start);
}

// The fraction of columns holding the same base in every leaf of `leaves` among
// the columns where those leaves hold bases.
double InvariantFraction(const std::vector<TFastaEntry>& entries,
                         const std::set<std::string>& leaves) {
    std::vector<const std::string*> rows;
    for (const auto& entry : entries)
        if (leaves.count(entry.Header))
            rows.push_back(&entry.Seq);
    size_t withBases = 0, invariant = 0;
    for (size_t column = 0; column < rows.front()->size(); ++column) {
        const char first = (*rows.front())[column];
        if (first == '-')
            continue;
        ++withBases;
        bool same = true;
        for (const std::string* row : rows)
            same = same && (*row)[column] == first;
        invariant += same;
    }
    return static_cast<double>(invariant) / static_cast<double>(withBases);
}

// Insertions below an override put zero rates into the gene's own gamma model for
// their gap columns. Every replicate starts from the rates as the run configured
// them, so those zeros never become invariant sites of later replicates: the
// share of invariant columns in the leaves that evolve under the gene's own
// model stays where it was in replicate 1.
TEST_F(RunTest, ReplicatesAccumulateNoZeroRates) {
    WriteFile(Dir.File("t.tre"), "((A1:0.3,A2:0.3,A3:0.3,A4:0.3)X:0.3,"
                                 "(B1:1,B2:1,B3:1,B4:1)Y:0.3);\n");
    Genes.GenePanel.SeqLengthBox = "400";
    Genes.GenePanel.GammaBox = true;
    Genes.GenePanel.AlphaBox = "1";
    TInitGene inserting = JCGene(400, 1);
    inserting.Gamma = true;
    inserting.Alpha = 1;
    inserting.DoIns = true;
    inserting.InsRate = 4;
    inserting.InsSize = 4;
    Overrides.Add({1, 1}, inserting);
    Settings.NReps = "8";
    Settings.Format = fmtFasta;
    Seed = TRandomStream(-5);
    Simulate(true);

    const std::set<std::string> underOwnModel = {"B1", "B2", "B3", "B4"};
    const double first =
        InvariantFraction(ParseFasta(ReadFile(Dir.File("Output/Sim1.fas"))), underOwnModel);
    const double last =
        InvariantFraction(ParseFasta(ReadFile(Dir.File("Output/Sim8.fas"))), underOwnModel);
    // With the rates carried over, replicate 8 is nearly all invariant there.
    EXPECT_LT(first, 0.3);
    EXPECT_NEAR(last, first, 0.1);
}

} // namespace

namespace {

// The site rate table beside a replicate: one row per column, category 0 exactly
// where the rate is 0, and every invariable column holding one base throughout
// the tree (its gaps aside), inserted columns and a branch override with the
// same rate scheme included;
// the fast walk gives the reference walk's table.
TEST(SiteRateTableTest, InvariableColumnsHoldOneBaseAndBothWalksAgree) {
    auto makeGene = [](int32_t cats, double pinv) {
        TInitGene gene = JCGene(300, 1);
        gene.Gamma = true;
        gene.Alpha = 0.7;
        gene.GammaCats = cats;
        gene.PInv = pinv;
        gene.DoIns = gene.DoDel = true;
        gene.InsRate = gene.DelRate = 8;
        gene.InsSize = gene.DelSize = 3;
        return gene;
    };
    std::vector<TSiteRate> tables[2];
    for (int a = 0; a < 2; ++a) {
        auto root = std::make_unique<TNode>();
        ReadClassicNewick("((A:0.4,B:0.3)X:0.5,(C:0.6,(D:0.3,E:0.4)Z:0.2)Y:0.3);", root.get());
        std::vector<TInitGene> genes = {makeGene(4, 0.4)};
        TBranchOverrides overrides;
        // Y and below: another model over the same rates (copied), and its own
        // draws for the columns that its insertions open.
        TInitGene other = makeGene(4, 0.4);
        other.ModelKind = mkK2P;
        other.HalfKappa = 3;
        overrides.Add({1, 4}, other);
        TRandomStream stream(-31);
        TSimulation simulation(ShareTree(std::move(root)), genes, &overrides, stream,
                               a == 0 ? TRunAlgorithm::Reference : TRunAlgorithm::Fast, true);
        simulation.EvolveReplicate(stream);
        tables[a] = simulation.SiteRateTable(0);
        const TNode* top = simulation.Root();
        const TReplicateGenes& records = simulation.Genes();
        ASSERT_EQ(tables[a].size(), records.At(top, 0).Seq.size());
        ASSERT_GT(tables[a].size(), 300u) << "insertions happened";
        std::vector<const TNode*> nodes;
        PreorderNodes(top, nodes);
        int invariable = 0;
        std::set<int32_t> categories;
        for (size_t k = 0; k < tables[a].size(); ++k) {
            const TSiteRate& row = tables[a][k];
            categories.insert(row.Category);
            EXPECT_EQ(row.Category == 0, row.Rate == 0.0) << k;
            if (row.Category != 0)
                continue;
            ++invariable;
            char base = '-';
            for (const TNode* node : nodes) {
                const char here = records.At(node, 0).Seq[k];
                if (here == '-')
                    continue;
                if (base == '-')
                    base = here;
                EXPECT_EQ(here, base) << "column " << k + 1;
            }
        }
        EXPECT_GT(invariable, 80);
        EXPECT_EQ(categories, (std::set<int32_t>{0, 1, 2, 3, 4}));
    }
    ASSERT_EQ(tables[0].size(), tables[1].size());
    for (size_t k = 0; k < tables[0].size(); ++k) {
        EXPECT_EQ(tables[0][k].Rate, tables[1][k].Rate) << k;
        EXPECT_EQ(tables[0][k].Category, tables[1][k].Category) << k;
    }
}

} // namespace

namespace {

// With RatesPerReplicate each replicate draws its own rates from its stream,
// before its root sequence: the table changes from replicate to replicate, an
// override under the same scheme still shares the gene's rates, one under
// another scheme still follows them by rank, and replicate 1 of a fresh
// simulation from the same stream gives the same table again. Without it every
// replicate keeps the rates drawn when the models were configured.
TEST(RatesPerReplicateTest, EachReplicateDrawsItsOwnAndOverridesFollowThem) {
    auto run = [](bool perReplicate, int replicates) {
        auto root = std::make_unique<TNode>();
        ReadClassicNewick("((A:0.4,B:0.3)X:0.5,(C:0.6,(D:0.3,E:0.4)Z:0.2)Y:0.3);", root.get());
        TInitGene gene = JCGene(400, 1);
        gene.Gamma = true;
        gene.Alpha = 0.5;
        gene.GammaCats = 4;
        gene.PInv = 0.3;
        std::vector<TInitGene> genes = {gene};
        TBranchOverrides overrides;
        TInitGene same = gene;
        same.ModelKind = mkK2P;
        same.HalfKappa = 2;
        overrides.Add({1, 1}, same); // X: the same scheme, the gene's rates
        TInitGene ranked = gene;
        ranked.GammaCats = 0;          // continuous gamma: ranked after the gene's
        overrides.Add({1, 4}, ranked); // Y
        TRandomStream stream(-17);
        TSimulation simulation(ShareTree(std::move(root)), genes, &overrides, stream,
                               TRunAlgorithm::Fast, true);
        simulation.RatesPerReplicate = perReplicate;
        std::vector<std::vector<double>> tables;
        for (int r = 0; r < replicates; ++r) {
            simulation.EvolveReplicate(stream);
            const TNode* top = simulation.Root();
            const TNode* x = top->Children[0].get();
            const TNode* y = top->Children[1].get();
            const TReplicateGenes& records = simulation.Genes();
            const std::vector<double>& own = records.At(top, 0).Model->SiteRates;
            EXPECT_EQ(records.At(x, 0).Model->SiteRates, own);
            // Ranked: the order of the gene's rates, ties (the invariable sites) aside.
            const std::vector<double>& byRank = records.At(y, 0).Model->SiteRates;
            for (size_t i = 0; i + 1 < own.size(); ++i) {
                if (own[i] < own[i + 1]) {
                    EXPECT_LE(byRank[i], byRank[i + 1]) << i;
                }
            }
            tables.push_back(own);
        }
        return tables;
    };
    const auto kept = run(false, 3);
    EXPECT_EQ(kept[0], kept[1]);
    EXPECT_EQ(kept[1], kept[2]);
    const auto fresh = run(true, 3);
    EXPECT_NE(fresh[0], fresh[1]);
    EXPECT_NE(fresh[1], fresh[2]);
    EXPECT_EQ(run(true, 1)[0], fresh[0]);
}

} // namespace
