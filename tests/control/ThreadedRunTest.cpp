// Runs with replicate streams through the session and the run driver, on one
// and on several threads: the files, the progress events, cancellation and
// failures. Built under ThreadSanitizer by scripts/test.sh.

#include "../RunTestSupport.h"
#include "../TestSupport.h"
#include "base/Errors.h"
#include "control/BatchInterpreter.h"
#include "control/SimulateRun.h"
#include "output/AlignmentFiles.h"
#include "output/AncestralFiles.h"
#include "trees/TreeQueries.h"

#include <atomic>
#include <gtest/gtest.h>
#include <limits>
#include <thread>

using namespace vantor;
using namespace vantor::testing;

namespace fs = std::filesystem;

namespace {

// Records the progress events and the thread each came from; can ask the run
// to stop once a number of files is finished.
class TRecordingView : public TSessionView {
public:
    std::vector<std::string> Events;
    std::vector<std::thread::id> Threads;
    std::vector<std::string> Errors;
    std::atomic<bool> Cancel{false};
    int32_t CancelAfter = -1;
    // Asks the run to stop once this many branches of a replicate are done.
    size_t CancelAtBranch = 0;
    size_t BranchesReported = 0;

    bool AskYesNo(const std::string& /*question*/) override { return true; }
    void ShowError(const std::string& message) override { Errors.push_back(message); }
    void Begin() override { Record("begin"); }
    void Total(int32_t count) override { Record("total " + std::to_string(count)); }
    void Step() override {
        Record("step");
        if (--CancelAfter == 0)
            Cancel = true;
    }
    void End() override { Record("end"); }
    void BranchesDone(size_t done, size_t /*branches*/) override {
        ++BranchesReported;
        if (done == CancelAtBranch)
            Cancel = true;
    }

private:
    void Record(const std::string& event) {
        Events.push_back(event);
        Threads.push_back(std::this_thread::get_id());
    }
};

// Two EXECUTEs of a GTR gene whose exchange rates the run rescales in place,
// gamma rates, indels and a branch override.
const char* const Batch =
    "TREE t.tre;\n"
    "NGENES 2;\n"
    "GENE 1 NSITES=70 / 0: MODEL=GENRES GENRESPAR=(1,3,0.7,0.9,5,1) GAMMAALPHA=0.6 "
    "DOINS=YES INSRATE=4 DODEL=YES DELRATE=4\n"
    "  / 3: MODEL=K2 KAPPA=3 RATE=1 GAMMAALPHA=2;\n"
    "GENE 2 NSITES=40 / 0: MODEL=HKY KAPPA=5 EQA=0.3 EQC=0.2 EQG=0.2 EQT=0.3;\n"
    "OUTPUT NREPS=9 DIR=a PREFIX=r FORMAT=NEX ANC=YES;\n"
    "EXECUTE;\n"
    "OUTPUT NREPS=6 DIR=b FORMAT=FAS;\n"
    "EXECUTE;\n";

struct TBatchRun {
    explicit TBatchRun(std::optional<TReplicateStreams> streams, const std::string& batch = Batch) {
        WriteFile(Dir.File("t.tre"), "((A:0.1,B:0.2):0.1,(C:0.3,D:0.05):0.2,E:0.4);\n");
        WriteFile(Dir.File("run.batch"), batch);
        fs::current_path(Dir.Path);
        Session.Stream.Seed = -17;
        Session.ReplicateStreams = streams;
        Session.Cancel = &View.Cancel;
    }

    // The run's failure, or nothing.
    std::exception_ptr Run() {
        try {
            RunBatchFile(Session, "run.batch", View);
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }

    // The run's failure as the user sees it, or "" (errors of the batch file too).
    std::string RunFailure() {
        if (const std::exception_ptr error = Run()) {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& failure) {
                return ErrorText(failure);
            }
        }
        return View.Errors.empty() ? "" : View.Errors.front();
    }

    std::map<std::string, std::string> Files() const {
        std::map<std::string, std::string> files;
        for (const char* sub : {"a", "b"})
            if (fs::exists(Dir.Path / sub))
                for (auto& [name, content] : DirectoryContents(Dir.Path / sub))
                    files[std::string(sub) + "/" + name] = content;
        return files;
    }

    TTempDir Dir;
    TCwdGuard Guard;
    TSession Session;
    TRecordingView View;
};

// Every replicate unless a range is given.
TReplicateStreams Streams(int32_t threads, int32_t first = 1,
                          int32_t last = std::numeric_limits<int32_t>::max()) {
    TReplicateStreams streams;
    streams.RunSeed = 17;
    streams.Threads = threads;
    streams.First = first;
    streams.Last = last;
    return streams;
}

TEST(ThreadedRunTest, EveryThreadCountGivesTheSameFilesAndProgressFromTheCallingThread) {
    TBatchRun one(Streams(1));
    ASSERT_EQ(one.RunFailure(), "");
    const auto files = one.Files();
    ASSERT_EQ(files.size(), 15u);
    for (int32_t threads : {2, 4, 16}) {
        TBatchRun many(Streams(threads));
        ASSERT_EQ(many.RunFailure(), "");
        EXPECT_EQ(many.Files(), files) << threads << " threads";
        std::vector<std::string> expected = {"begin", "total 9"};
        expected.insert(expected.end(), 9, "step");
        expected.insert(expected.end(), {"end", "begin", "total 6"});
        expected.insert(expected.end(), 6, "step");
        expected.push_back("end");
        EXPECT_EQ(many.View.Events, expected) << threads << " threads";
        for (const auto& id : many.View.Threads)
            EXPECT_EQ(id, std::this_thread::get_id());
        // The genes are left as the run in one stream leaves them (the GTR
        // rates rescaled once), for the commands that follow.
        TBatchRun oneStream(std::nullopt);
        ASSERT_EQ(oneStream.RunFailure(), "");
        const TInitGene& a = many.Session.GeneList[0];
        const TInitGene& b = oneStream.Session.GeneList[0];
        EXPECT_EQ(
            std::vector<double>({a.RateAC, a.RateAG, a.RateAT, a.RateCG, a.RateCT, a.RateGT}),
            std::vector<double>({b.RateAC, b.RateAG, b.RateAT, b.RateCG, b.RateCT, b.RateGT}));
    }
}

// OUTPUT ENGINE=MATRIX: gene 2 (no indels) takes transition probabilities,
// gene 1 (indels) the walk; the files are the same whatever the thread count,
// and not the walk's.
TEST(ThreadedRunTest, TheMatrixEngineGivesTheSameFilesOnEveryThreadCount) {
    std::string batch = Batch;
    for (const char* output : {"FORMAT=NEX ANC=YES;", "FORMAT=FAS;"})
        batch.replace(batch.find(output), std::string(output).size(),
                      std::string(output).insert(std::string(output).size() - 1, " ENGINE=MATRIX"));
    TBatchRun walk(Streams(1));
    ASSERT_EQ(walk.RunFailure(), "");
    TBatchRun one(Streams(1), batch);
    ASSERT_EQ(one.RunFailure(), "");
    const auto files = one.Files();
    ASSERT_EQ(files.size(), 15u);
    EXPECT_NE(files, walk.Files());
    for (int32_t threads : {2, 3}) {
        TBatchRun many(Streams(threads), batch);
        ASSERT_EQ(many.RunFailure(), "");
        EXPECT_EQ(many.Files(), files) << threads << " threads";
    }
    TBatchRun wrong(Streams(1), "OUTPUT ENGINE=FAST;\n");
    EXPECT_NE(wrong.RunFailure(), "");
}

// One replicate on several threads: the matrix engine shares each long
// branch's chunks of sites among them, and the file is the one of one thread.
TEST(ThreadedRunTest, OneReplicateSharesItsBranchesAmongTheThreads) {
    const std::string batch =
        "TREE t.tre;\n"
        "GENE 1 NSITES=300000 / 0: MODEL=HKY KAPPA=4 EQA=0.3 EQC=0.2 EQG=0.2 EQT=0.3 "
        "GAMMAALPHA=0.6;\n"
        "OUTPUT NREPS=1 DIR=a PREFIX=r FORMAT=FAS ENGINE=MATRIX;\n"
        "EXECUTE;\n";
    TBatchRun one(Streams(1), batch);
    ASSERT_EQ(one.RunFailure(), "");
    const auto files = one.Files();
    ASSERT_EQ(files.size(), 1u);
    for (int32_t threads : {2, 3}) {
        TBatchRun many(Streams(threads), batch);
        ASSERT_EQ(many.RunFailure(), "");
        EXPECT_EQ(many.Files(), files) << threads << " threads";
    }
}

TEST(ThreadedRunTest, ARangeCountsOnlyItsReplicates) {
    TBatchRun whole(Streams(1));
    ASSERT_EQ(whole.RunFailure(), "");
    // The runs have 9 and 6 replicates: a range within both.
    TBatchRun part(Streams(3, 5, 6));
    ASSERT_EQ(part.RunFailure(), "");
    const auto files = part.Files();
    EXPECT_EQ(files.size(), 4u); // 5 and 6 of each run
    for (const auto& [name, content] : files)
        EXPECT_EQ(content, whole.Files().at(name)) << name;
    EXPECT_EQ(std::count(part.View.Events.begin(), part.View.Events.end(), "total 2"), 2);
}

// No temporary file, and every file as in the whole run.
void ExpectCompleteFiles(const TBatchRun& run, const std::map<std::string, std::string>& whole) {
    for (const auto& entry : fs::recursive_directory_iterator(run.Dir.Path))
        EXPECT_EQ(entry.path().filename().string().find(".part-"), std::string::npos)
            << entry.path();
    for (const auto& [name, content] : run.Files())
        EXPECT_EQ(content, whole.at(name)) << name;
}

TEST(ThreadedRunTest, ACancelledRunStopsWithCompleteFiles) {
    TBatchRun whole(Streams(1));
    ASSERT_EQ(whole.RunFailure(), "");
    for (int32_t threads : {1, 3}) {
        TBatchRun run(Streams(threads));
        run.View.CancelAfter = 2;
        const std::exception_ptr error = run.Run();
        ASSERT_NE(error, nullptr);
        EXPECT_THROW(std::rethrow_exception(error), TCancelledError);
        // On one thread exactly the files finished before the request; other
        // threads may finish theirs. The batch file goes no further.
        const auto files = run.Files();
        EXPECT_GE(files.size(), 2u);
        EXPECT_LE(files.size(), 9u);
        if (threads == 1) {
            EXPECT_EQ(files.size(), 2u);
        }
        EXPECT_FALSE(files.count("b/r1.fas"));
        ExpectCompleteFiles(run, whole.Files());
        EXPECT_EQ(run.View.Events.back(), "end");
    }
    // The run in one stream stops too.
    TBatchRun oneStream(std::nullopt);
    oneStream.View.CancelAfter = 3;
    EXPECT_NE(oneStream.Run(), nullptr);
    EXPECT_EQ(oneStream.Files().size(), 3u);
}

// A long replicate need not be finished before the run stops: the request is
// heard between two branches, and neither the file nor its temporary is left.
TEST(ThreadedRunTest, ACancelledRunStopsWithinAReplicate) {
    for (const std::optional<TReplicateStreams>& streams :
         {std::optional<TReplicateStreams>(), std::optional(Streams(1))}) {
        TBatchRun run(streams);
        run.View.CancelAtBranch = 2;
        const std::exception_ptr error = run.Run();
        ASSERT_NE(error, nullptr);
        EXPECT_THROW(std::rethrow_exception(error), TCancelledError);
        EXPECT_EQ(run.View.BranchesReported, 2u);
        EXPECT_TRUE(run.Files().empty());
    }
}

TEST(ThreadedRunTest, AFailingReplicateStopsTheRunWithItsPlace) {
    TBatchRun whole(Streams(1));
    ASSERT_EQ(whole.RunFailure(), "");
    for (int32_t threads : {1, 4}) {
        TBatchRun run(Streams(threads));
        // A directory where replicate 4's file would go: its rename fails.
        fs::create_directories(run.Dir.Path / "a" / "r4.nex");
        const std::exception_ptr error = run.Run();
        ASSERT_NE(error, nullptr);
        try {
            std::rethrow_exception(error);
        } catch (const TFileError& failure) {
            EXPECT_NE(ErrorText(failure).find("file a/r4.nex"), std::string::npos)
                << ErrorText(failure);
        }
        const auto files = run.Files();
        for (const char* name : {"a/r1.nex", "a/r2.nex", "a/r3.nex"})
            EXPECT_TRUE(files.count(name)) << threads << " threads: " << name;
        EXPECT_FALSE(files.count("b/r1.fas")) << "the batch file stops at the failure";
        fs::remove(run.Dir.Path / "a" / "r4.nex");
        ExpectCompleteFiles(run, whole.Files());
    }
}

} // namespace

// A simulate run that hands its replicates over instead of writing them: each
// replicate of each tree comes once, on any thread count, with the sequences
// of the files a writing run leaves, and nothing is written.
TEST(ThreadedRunTest, ReplicatesHandedOverAreTheFilesOfAWritingRun) {
    TTempDir dir;
    TSimulateOptions options;
    options.Model = "HKY{3}+G4{0.5}";
    options.Length = 60;
    options.Replicates = 5;
    options.Seed = 23;
    options.Indel = {0.2, 0.1};
    options.IndelSize = "2";
    options.Ancestral = true;
    const TInitGene gene = SimulateGene(options);
    const TTreeList trees = ReadSimulateTrees(
        "((A:0.1,B:0.2):0.1,(C:0.3,D:0.05):0.2);\n(A:0.3,(B:0.1,C:0.2)x:0.1,D:0.2);", "", options);

    RunSimulate(options, gene, trees,
                SimulateSettings(options, (dir.Path / "files").string(), "sim_", fmtFasta, false),
                TRunControl());
    const auto files = DirectoryContents(dir.Path / "files");
    ASSERT_EQ(files.size(), 2u * 5u * 3u); // alignment, ancestral FASTA and tree

    for (int32_t threads : {1, 3}) {
        options.Threads = threads;
        std::map<std::string, std::string> handed;
        TRunControl control;
        control.WriteFiles = false;
        control.ReplicateDone = [&](const TFinishedReplicate& done) {
            const std::string stem =
                "sim_" + std::to_string(done.Tree) + "_" + std::to_string(done.Replicate);
            EXPECT_FALSE(handed.count(stem + ".fas")) << stem << " came twice";
            handed[stem + ".fas"] = FastaText(done.Simulation->View(), false, TLineEnd::Lf);
            handed[stem + ".anc.fas"] = AncestralFastaText(done.Simulation->View());
        };
        const fs::path unused = dir.Path / ("unused" + std::to_string(threads));
        RunSimulate(options, gene, trees,
                    SimulateSettings(options, unused.string(), "sim_", fmtFasta, false), control);
        EXPECT_FALSE(fs::exists(unused)) << threads << " threads";
        ASSERT_EQ(handed.size(), 2u * 5u * 2u) << threads << " threads";
        for (const auto& [name, text] : handed)
            EXPECT_EQ(text, files.at(name)) << threads << " threads: " << name;
    }
}

// A writing run uses the numbered trees it is given in place of copies: the
// files are those of a run along unnumbered trees (which it copies), on one
// thread and on several, and the trees are left as they were.
TEST(ThreadedRunTest, NumberedTreesServeTheRunInPlace) {
    TTempDir dir;
    TSimulateOptions options;
    options.Model = "GTR{1,2,1,1,2,1}+G4{0.7}";
    options.Length = 80;
    options.Replicates = 4;
    options.Seed = 9;
    options.SiteRates = true;
    const TInitGene gene = SimulateGene(options);
    const std::string text = "((A:0.1,B:0.2):0.1,(C:0.3,D:0.05):0.2);\n((A:0.3,C:0.1):0.2,B:0.2);";
    const TTreeList copied = ReadNewickTrees(text);
    ASSERT_EQ(copied[0]->Index, NoNodeIndex);
    RunSimulate(options, gene, copied,
                SimulateSettings(options, (dir.Path / "copied").string(), "sim_", fmtFasta, false),
                TRunControl());
    const auto expected = DirectoryContents(dir.Path / "copied");
    ASSERT_EQ(expected.size(), 2u * 4u * 2u); // alignment and rates

    const TTreeList numbered = ReadSimulateTrees(text, "", options);
    for (int32_t threads : {1, 2}) {
        options.Threads = threads;
        const fs::path out = dir.Path / ("in-place" + std::to_string(threads));
        RunSimulate(options, gene, numbered,
                    SimulateSettings(options, out.string(), "sim_", fmtFasta, false),
                    TRunControl());
        EXPECT_EQ(DirectoryContents(out), expected) << threads << " threads";
    }
    std::vector<const TNode*> nodes;
    PreorderNodes(static_cast<const TNode*>(numbered[1].get()), nodes);
    ASSERT_EQ(nodes.size(), 5u);
    for (size_t i = 0; i < nodes.size(); ++i)
        EXPECT_EQ(nodes[i]->Index, i);
    EXPECT_EQ(nodes[1]->BranchLength, 0.2);
    EXPECT_EQ(nodes[2]->Name, "A");
}
