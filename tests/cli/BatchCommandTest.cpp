// vantor-cli batch, end to end through the program itself.

#include "../RunTestSupport.h"
#include "../TestSupport.h"
#include "control/BatchInterpreter.h"
#include "trees/NewickReader.h"

#include "trees/TreeQueries.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/wait.h>

using namespace vantor;
using namespace vantor::testing;

namespace fs = std::filesystem;

namespace {

struct TResult {
    int Status;
    std::string Stdout;
    std::string Stderr;
};

// Runs vantor-cli with `dir` as the current directory; its output goes elsewhere.
TResult RunCliIn(const TTempDir& dir, const std::string& arguments) {
    TTempDir capture;
    const std::string out = capture.File("stdout.txt");
    const std::string err = capture.File("stderr.txt");
    const std::string command = "cd '" + dir.Path.string() + "' && " + std::string(VANTOR_CLI) +
                                " " + arguments + " >" + out + " 2>" + err;
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(out), ReadFile(err)};
}

// A scratch copy of the repository's examples and the directory "out", as the
// README runs them.
void CopyExamples(const TTempDir& dir) {
    fs::copy(fs::path(VANTOR_SOURCE_DIR) / "examples", dir.Path / "examples",
             fs::copy_options::recursive);
    fs::create_directory(dir.Path / "out");
}

const char* const ExampleRun = "batch examples/two-genes.batch";

// A NEXUS file of the example: every leaf of the tree in the taxa list, one row
// per leaf as long as NChar, gene ranges that follow each other up to NChar, and
// every node's sequence in the ancestral block, as long as the rows.
void CheckExampleNexus(const std::string& text, const std::vector<std::string>& leaves,
                       size_t nodeCount) {
    const auto lines = SplitLines(text);
    ASSERT_GT(lines.size(), 10u);
    EXPECT_EQ(lines[0], "#NEXUS");
    std::string taxa = "  TaxLabels ";
    for (const auto& leaf : leaves)
        taxa += leaf + " ";
    EXPECT_NE(std::find(lines.begin(), lines.end(), taxa + ";"), lines.end()) << "taxa list";

    size_t nChar = 0;
    std::vector<std::string> rows;
    std::vector<std::pair<size_t, size_t>> ranges;
    std::vector<std::string> nodeRows;
    bool inMatrix = false, inNodes = false;
    for (const auto& line : lines) {
        if (line.starts_with("  Dimensions NChar="))
            nChar = std::stoul(line.substr(19));
        else if (line == "Matrix")
            inMatrix = true;
        else if (inMatrix && line == ";")
            inMatrix = false;
        else if (inMatrix)
            rows.push_back(line);
        else if (line.starts_with("   charset Gene")) {
            const size_t eq = line.find('='), dash = line.find('-');
            ranges.emplace_back(std::stoul(line.substr(eq + 1)), std::stoul(line.substr(dash + 1)));
        } else if (line.starts_with("[ ---Ancestral"))
            inNodes = true;
        else if (inNodes && !line.empty() && !line.starts_with(">") && line != "]")
            nodeRows.push_back(line);
    }
    EXPECT_EQ(rows.size(), leaves.size());
    for (const auto& row : rows)
        EXPECT_EQ(row.size(), nChar);
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0], (std::pair<size_t, size_t>{1, 500})) << "gene 1 has no indels";
    EXPECT_EQ(ranges[1].first, 501u);
    EXPECT_EQ(ranges[1].second, nChar);
    EXPECT_EQ(nodeRows.size(), nodeCount);
    for (const auto& row : nodeRows)
        EXPECT_EQ(row.size(), nChar);
}

TEST(BatchCommandTest, TheExampleWithASeedGivesTheSameFilesTwice) {
    TTempDir first, second, other;
    for (const TTempDir* dir : {&first, &second, &other})
        CopyExamples(*dir);
    const auto a = RunCliIn(first, std::string(ExampleRun) + " --seed 2026");
    const auto b = RunCliIn(second, std::string(ExampleRun) + " --seed 2026");
    const auto c = RunCliIn(other, std::string(ExampleRun) + " --seed 7");
    ASSERT_EQ(a.Status, 0) << a.Stderr;
    ASSERT_EQ(b.Status, 0) << b.Stderr;
    ASSERT_EQ(c.Status, 0) << c.Stderr;
    EXPECT_EQ(a.Stderr, "") << "nothing to report off a terminal";

    const auto files = DirectoryContents(first.Path / "out/two-genes");
    EXPECT_EQ(DirectoryEntries(first.Path / "out/two-genes"),
              (std::set<std::string>{"Primates1.nex", "Primates2.nex", "Primates3.nex",
                                     "Primates4.nex", "Primates5.nex"}));
    EXPECT_EQ(DirectoryContents(second.Path / "out/two-genes"), files);
    const auto others = DirectoryContents(other.Path / "out/two-genes");
    EXPECT_NE(others.at("Primates1.nex"), files.at("Primates1.nex"));

    auto tree = ReadClassicTreeFile((first.Path / "examples/primates.tre").string());
    std::vector<std::string> leaves;
    LeafNames(tree.get(), leaves, "T");
    std::vector<TNode*> nodes;
    PreorderNodes(tree.get(), nodes);
    for (const auto& [name, text] : files) {
        SCOPED_TRACE(name);
        CheckExampleNexus(text, leaves, nodes.size());
    }
}

// The program allocates its large blocks on its own (aligned to huge pages):
// a long sequence, whose arrays are such blocks, comes out as the library's own
// run gives it in this process, with the standard allocator.
TEST(BatchCommandTest, ALongSequenceGivesTheLibrarysFiles) {
    TTempDir dir;
    WriteFile(dir.File("t.tre"), "((A:0.05,B:0.08):0.02,C:0.1);\n");
    const std::string gene =
        "GENE 1 NSITES=700000 / 0: MODEL=HKY KAPPA=4 EQA=0.3 EQC=0.2 EQG=0.2 EQT=0.3 "
        "GAMMAALPHA=0.5 DOINS=YES INSRATE=100 INSSIZE=4 DODEL=YES DELRATE=40 DELSIZE=4;\n";
    for (const char* out : {"cli", "library"})
        WriteFile(dir.File(std::string(out) + ".batch"),
                  "TREE " + dir.File("t.tre") + ";\nOUTPUT NREPS=1 DIR=" + dir.File(out) +
                      " PREFIX=r FORMAT=FAS ANC=NO;\n" + gene + "EXECUTE;\n");
    const auto result = RunCliIn(dir, "batch cli.batch --seed 31");
    ASSERT_EQ(result.Status, 0) << result.Stderr;

    TSession session;
    session.Stream = TRandomStream(-31);
    class TQuietView : public TSessionView {
    public:
        std::string Errors;
        bool AskYesNo(const std::string&) override { return true; }
        void ShowError(const std::string& message) override { Errors += message; }
    } view;
    RunBatchFile(session, dir.File("library.batch"), view);
    ASSERT_EQ(view.Errors, "");

    const auto fromCli = DirectoryContents(dir.Path / "cli");
    ASSERT_EQ(fromCli.size(), 1u);
    const std::string& fasta = fromCli.begin()->second;
    EXPECT_EQ(DirectoryContents(dir.Path / "library"), fromCli);
    const auto entries = ParseFasta(fasta);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_GT(entries.front().Seq.size(), 700000u) << "insertions lengthen the alignment";
}

TEST(BatchCommandTest, WithoutASeedTheDrawnSeedIsPrintedAndRepeatsTheRun) {
    TTempDir drawn, repeated;
    CopyExamples(drawn);
    CopyExamples(repeated);
    const auto a = RunCliIn(drawn, ExampleRun);
    ASSERT_EQ(a.Status, 0) << a.Stderr;
    ASSERT_TRUE(a.Stderr.starts_with("Seed: ")) << a.Stderr;
    const std::string seed = a.Stderr.substr(6, a.Stderr.find('\n') - 6);
    const int value = std::stoi(seed);
    EXPECT_GE(value, 1);
    EXPECT_LE(value, 30000);
    const auto b = RunCliIn(repeated, std::string(ExampleRun) + " --seed " + seed);
    ASSERT_EQ(b.Status, 0) << b.Stderr;
    EXPECT_EQ(DirectoryContents(repeated.Path / "out/two-genes"),
              DirectoryContents(drawn.Path / "out/two-genes"));
}

TEST(BatchCommandTest, FailuresExitWithTheirMessage) {
    struct TCase {
        const char* Batch; // nullptr: no batch file
        const char* Stderr;
    };
    const TCase cases[] = {
        {"NGENES 2;\nOUTPUT FORMAT=PHY;\nTREE t.tre;\n", "Error in batch file - line 2\n"},
        {"", "Error in batch file - line 1\n"},
        // The fixed message, and beside it where the failure happened.
        {"OUTPUT NREPS=1 DIR=out;\nTREE missing.tre;\nEXECUTE;\n",
         "File not found (tree file missing.tre; batch file run.batch, line 3)\n"},
        {"OUTPUT NREPS=1 DIR=nowhere/out;\nTREE t.tre;\nEXECUTE;\n",
         "File not found (output directory nowhere/out; batch file run.batch, line 3)\n"},
        {"OUTPUT NREPS=1 DIR=out;\nTREE t.tre;\nGENE 1 / 0: RATE=fast;\nEXECUTE;\n",
         "'fast' is not a valid floating point value (batch file run.batch, line 4)\n"},
        {nullptr, "File not found (batch file run.batch)\n"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.Stderr);
        TTempDir dir;
        WriteFile(dir.File("t.tre"), "((A:0.1,B:0.2):0.1,C:0.3);\n");
        if (each.Batch)
            WriteFile(dir.File("run.batch"), each.Batch);
        const auto result = RunCliIn(dir, "batch run.batch --seed 3");
        EXPECT_NE(result.Status, 0);
        EXPECT_EQ(result.Stderr, each.Stderr);
        EXPECT_FALSE(fs::exists(dir.Path / "out/SimOutput1.nex"));
    }
}

TEST(BatchCommandTest, RelativePathsAreTakenFromTheCurrentDirectory) {
    TTempDir dir;
    fs::create_directory(dir.Path / "batches");
    WriteFile(dir.File("t.tre"), "((A:0.1,B:0.2):0.1,C:0.3);\n");
    WriteFile(dir.File("batches/run.batch"),
              "TREE t.tre;\nOUTPUT NREPS=2 DIR=out PREFIX=R FORMAT=FAS;\nEXECUTE;\n");
    const auto result = RunCliIn(dir, "batch batches/run.batch --seed 5");
    ASSERT_EQ(result.Status, 0) << result.Stderr;
    EXPECT_EQ(DirectoryEntries(dir.Path / "out"), (std::set<std::string>{"R1.fas", "R2.fas"}));
}

// On a terminal the batch progress text and a bar of the replicates are shown on
// one status line; `script` gives the program a terminal.
TEST(BatchCommandTest, ATerminalShowsTheProgress) {
    if (std::system("script -qec true /dev/null >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no pseudo-terminal via script(1)";
    TTempDir dir;
    WriteFile(dir.File("t.tre"), "((A:0.1,B:0.2):0.1,C:0.3);\n");
    WriteFile(dir.File("run.batch"), "TREE t.tre;\nOUTPUT NREPS=3 DIR=out;\nEXECUTE;\nFOO;\n");
    TTempDir capture;
    const std::string command =
        "script -qec \"cd '" + dir.Path.string() + "' && " + std::string(VANTOR_CLI) +
        " batch run.batch --seed 3\" /dev/null >" + capture.File("tty.txt") + " 2>&1";
    std::system(command.c_str());
    const std::string tty = ReadFile(capture.File("tty.txt"));
    for (const char* shown : {"Processing Line 1 of 4 of Batchfile",
                              "Processing Line 3 of 4 of Batchfile  [######..............] 1/3",
                              "[####################] 3/3", "Batch File Processing Complete",
                              "\nError in batch file - line 4"})
        EXPECT_NE(tty.find(shown), std::string::npos) << shown << " in:\n" << tty;
    EXPECT_TRUE(fs::exists(dir.Path / "out/SimOutput3.nex"));
}

TEST(BatchCommandTest, BadUsage) {
    const char* const usages[] = {
        "batch",
        "batch --seed 5",
        "batch run.batch --seed",
        "batch run.batch --seed 0",
        "batch run.batch --seed -4",
        "batch run.batch --seed x",
        "batch run.batch --seed 2147483648",
        "batch run.batch other.batch",
        "batch run.batch --sed 4",
    };
    for (const char* usage : usages) {
        SCOPED_TRACE(usage);
        TTempDir dir;
        WriteFile(dir.File("t.tre"), "(A,B);\n");
        WriteFile(dir.File("run.batch"), "TREE t.tre;\nOUTPUT NREPS=1 DIR=out;\nEXECUTE;\n");
        const auto result = RunCliIn(dir, usage);
        EXPECT_EQ(result.Status, 2);
        EXPECT_TRUE(result.Stderr.starts_with("Usage: vantor-cli batch BATCHFILE [--seed N]"))
            << result.Stderr;
        EXPECT_FALSE(fs::exists(dir.Path / "out")) << "nothing ran";
    }
    TTempDir dir;
    WriteFile(dir.File("t.tre"), "(A,B);\n");
    WriteFile(dir.File("run.batch"), "TREE t.tre;\nOUTPUT NREPS=1 DIR=out;\nEXECUTE;\n");
    EXPECT_EQ(RunCliIn(dir, "batch run.batch --seed 2147483647").Status, 0);
    EXPECT_TRUE(fs::exists(dir.Path / "out/SimOutput1.nex"));
}

} // namespace
