// vantor-cli batch with replicate streams (--threads, --replicates) and
// interrupted runs, end to end through the program itself.

#include "../RunTestSupport.h"
#include "../TestSupport.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace vantor;
using namespace vantor::testing;

namespace fs = std::filesystem;

extern char** environ;

namespace {

struct TResult {
    int Status;
    std::string Stderr;
};

TResult RunCliIn(const TTempDir& dir, const std::string& arguments,
                 const std::string& before = "") {
    TTempDir capture;
    const std::string err = capture.File("stderr.txt");
    const std::string command = "cd '" + dir.Path.string() + "' && " + before +
                                std::string(VANTOR_CLI) + " " + arguments + " >/dev/null 2>" + err;
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(err)};
}

const char* const Tree = "((A:0.1,B:0.2):0.1,(C:0.3,D:0.05):0.2,E:0.4);\n";

// Three runs of two genes with gamma rates (drawn when the models are
// configured), indels and a branch override, in the three formats.
const char* const Batch = "TREE t.tre;\n"
                          "NGENES 2;\n"
                          "GENE 1 NSITES=80 / 0: MODEL=HKY KAPPA=4 GAMMAALPHA=0.5 DOINS=YES "
                          "INSRATE=5 DODEL=YES DELRATE=5\n"
                          "  / 2: MODEL=JC RATE=2 GAMMAALPHA=1.5;\n"
                          "GENE 2 NSITES=50 / 0: MODEL=K2 KAPPA=2 GAMMAALPHA=0.8;\n"
                          "OUTPUT NREPS=7 DIR=out PREFIX=r FORMAT=NEX ANC=YES;\n"
                          "EXECUTE;\n"
                          "OUTPUT NREPS=5 DIR=meg FORMAT=MEG ANC=NO;\n"
                          "EXECUTE;\n"
                          "OUTPUT NREPS=6 DIR=fas FORMAT=FAS;\n"
                          "EXECUTE;\n";

void PrepareRun(const TTempDir& dir, const std::string& batch = Batch) {
    WriteFile(dir.File("t.tre"), Tree);
    WriteFile(dir.File("run.batch"), batch);
}

// Every file the run wrote, named by directory and file.
std::map<std::string, std::string> RunFiles(const TTempDir& dir) {
    std::map<std::string, std::string> files;
    for (const char* sub : {"out", "meg", "fas"})
        if (fs::exists(dir.Path / sub))
            for (auto& [name, content] : DirectoryContents(dir.Path / sub))
                files[std::string(sub) + "/" + name] = content;
    return files;
}

std::map<std::string, std::string> SimulateWith(const std::string& arguments,
                                                const std::string& batch = Batch) {
    TTempDir dir;
    PrepareRun(dir, batch);
    const TResult result = RunCliIn(dir, "batch run.batch --seed 11 " + arguments);
    EXPECT_EQ(result.Status, 0) << arguments << ": " << result.Stderr;
    return RunFiles(dir);
}

TEST(ReplicateStreamsTest, TheFilesAreTheSameForEveryThreadCount) {
    const auto one = SimulateWith("--threads 1");
    ASSERT_EQ(one.size(), 18u);
    EXPECT_EQ(SimulateWith("--threads 2"), one);
    EXPECT_EQ(SimulateWith("--threads 4"), one);
    EXPECT_EQ(SimulateWith("--threads 0"), one);
    // The straightforward algorithms give the same sequences in this mode too.
    EXPECT_EQ(SimulateWith("--threads 3 --reference"), one);
    // Not the files of the one stream, and not the same replicate twice.
    const auto oneStream = SimulateWith("");
    ASSERT_EQ(oneStream.size(), 18u);
    EXPECT_NE(oneStream.at("out/r1.nex"), one.at("out/r1.nex"));
    EXPECT_NE(one.at("out/r1.nex"), one.at("out/r2.nex"));
}

TEST(ReplicateStreamsTest, RangesReassembleIntoTheWholeRun) {
    // Every EXECUTE with 7 replicates, so that each range lies within each.
    std::string seven = Batch;
    for (const char* count : {"NREPS=5", "NREPS=6"})
        seven.replace(seven.find(count), 7, "NREPS=7");
    const auto whole = SimulateWith("--threads 2", seven);
    ASSERT_EQ(whole.size(), 21u);
    std::map<std::string, std::string> parts;
    for (const char* range : {"1-2", "3", "4-6", "7"}) {
        const auto part = SimulateWith("--replicates " + std::string(range), seven);
        for (const auto& [name, content] : part)
            EXPECT_TRUE(parts.emplace(name, content).second) << name << " written twice";
    }
    EXPECT_EQ(parts, whole);
    // One range, on two threads: only its replicates, each as in the whole run.
    const auto middle = SimulateWith("--replicates 2-3 --threads 2", seven);
    EXPECT_EQ(middle.size(), 6u);
    for (const auto& [name, content] : middle)
        EXPECT_EQ(content, whole.at(name)) << name;
    // A replicate does not depend on how many the run has.
    std::string fewer = Batch;
    fewer.replace(fewer.find("NREPS=7"), 7, "NREPS=2");
    const auto two = SimulateWith("--threads 2", fewer);
    EXPECT_EQ(two.at("out/r2.nex"), whole.at("out/r2.nex"));
}

// A range that reaches past an EXECUTE's NREPS stops the run with an error
// naming both, before that EXECUTE writes a file: its replicates are not cut
// to the count. The EXECUTEs before it keep their files.
TEST(ReplicateStreamsTest, ARangeBeyondTheReplicateCountIsAnError) {
    struct TCase {
        const char* Range;
        const char* Message; // empty: the run succeeds
        size_t Files;
    };
    // NREPS 7, 5 and 6: the second EXECUTE (MEGA) is the first to fail.
    const TCase cases[] = {
        {"4-5", "", 6},
        {"5", "", 3},
        {"5-7", "Replicates 5-7 were asked for, but this EXECUTE has 5 (OUTPUT NREPS=5)", 3},
        {"6", "Replicate 6 was asked for", 1},
        {"20-25", "Replicates 20-25 were asked for, but this EXECUTE has 7", 0},
    };
    for (const TCase& c : cases) {
        TTempDir dir;
        PrepareRun(dir);
        const TResult result =
            RunCliIn(dir, "batch run.batch --seed 11 --replicates " + std::string(c.Range));
        EXPECT_EQ(result.Status, *c.Message ? 1 : 0) << c.Range << ": " << result.Stderr;
        EXPECT_NE(result.Stderr.find(c.Message), std::string::npos)
            << c.Range << ": " << result.Stderr;
        const auto files = RunFiles(dir);
        EXPECT_EQ(files.size(), c.Files) << c.Range;
        if (*c.Message) {
            EXPECT_FALSE(fs::exists(dir.Path / "meg")) << c.Range;
        }
    }
}

TEST(ReplicateStreamsTest, BadOptionsShowTheUsage) {
    for (const char* options :
         {"--threads -1", "--threads x", "--threads", "--replicates 0", "--replicates 5-3",
          "--replicates 2-", "--replicates a-b", "--replicates"}) {
        TTempDir dir;
        PrepareRun(dir);
        const TResult result = RunCliIn(dir, "batch run.batch --seed 3 " + std::string(options));
        EXPECT_EQ(result.Status, 2) << options;
        EXPECT_NE(result.Stderr.find("Usage: vantor-cli batch"), std::string::npos) << options;
        EXPECT_FALSE(fs::exists(dir.Path / "out")) << options;
    }
}

// No temporary file anywhere under dir.
void ExpectNoTemporaryFile(const TTempDir& dir) {
    for (const auto& entry : fs::recursive_directory_iterator(dir.Path))
        EXPECT_EQ(entry.path().filename().string().find(".part-"), std::string::npos)
            << entry.path();
}

// A run long enough to be interrupted: many replicates of long sequences.
const char* const LongBatch = "TREE t.tre;\n"
                              "GENE 1 NSITES=40000 / 0: MODEL=HKY KAPPA=4 GAMMAALPHA=0.5 "
                              "DOINS=YES INSRATE=20 DODEL=YES DELRATE=20;\n"
                              "OUTPUT NREPS=%d DIR=out PREFIX=r FORMAT=FAS ANC=YES;\n"
                              "EXECUTE;\n";

std::string LongBatchOf(int replicates) {
    char text[512];
    std::snprintf(text, sizeof text, LongBatch, replicates);
    return text;
}

// Starts vantor-cli in dir, waits until its first file is complete, sends the
// signal and returns the exit status.
int InterruptRun(const TTempDir& dir, const std::vector<std::string>& options, int signal) {
    std::vector<std::string> args = {VANTOR_CLI, "batch", dir.File("run.batch"), "--seed", "5"};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The batch file names its files relative to the current directory.
    posix_spawn_file_actions_addchdir_np(&actions, dir.Path.c_str());
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, VANTOR_CLI, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(dir.Path / "out" / "r1.fas") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    kill(pid, signal);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ReplicateStreamsTest, AnInterruptedRunLeavesOnlyCompleteFiles) {
    struct TCase {
        std::vector<std::string> Options;
        int Signal;
    };
    for (const TCase& each : {TCase{{}, SIGINT}, TCase{{"--threads", "2"}, SIGTERM},
                              TCase{{"--replicates", "1-400"}, SIGINT}}) {
        const std::string label = each.Options.empty() ? "one stream" : each.Options[0];
        TTempDir dir;
        PrepareRun(dir, LongBatchOf(400));
        EXPECT_EQ(InterruptRun(dir, each.Options, each.Signal), 128 + each.Signal) << label;
        ExpectNoTemporaryFile(dir);
        const auto written = DirectoryContents(dir.Path / "out");
        ASSERT_FALSE(written.empty()) << label;
        ASSERT_LT(written.size(), 400u) << label << ": the run was not interrupted";

        // Each file is whole: the same bytes as a run that was not interrupted.
        // The one stream's replicates 1 to k do not depend on the count.
        int last = 0;
        for (const auto& [name, content] : written)
            last = std::max(last, std::stoi(name.substr(1)));
        TTempDir again;
        PrepareRun(again, LongBatchOf(each.Options.empty() ? last : 400));
        std::string options = "batch run.batch --seed 5";
        if (!each.Options.empty())
            options += " --replicates 1-" + std::to_string(last);
        ASSERT_EQ(RunCliIn(again, options).Status, 0) << label;
        const auto complete = DirectoryContents(again.Path / "out");
        for (const auto& [name, content] : written)
            EXPECT_EQ(content, complete.at(name)) << label << ": " << name;
    }
}

TEST(ReplicateStreamsTest, AFileSizeLimitIsADiskFullErrorWithoutTemporaryFile) {
    struct TCase {
        const char* Options;
        int Replicates;
        bool Gzip; // one replicate on two threads: the second compresses
    };
    for (const auto& [options, replicates, gzip] :
         {TCase{"", 4, false}, TCase{"--threads 2", 4, false}, TCase{"", 4, true},
          TCase{"--threads 2", 1, true}}) {
        SCOPED_TRACE(std::string(options) + (gzip ? " GZIP=YES" : ""));
        TTempDir dir;
        std::string batch = LongBatchOf(replicates);
        if (gzip)
            batch.replace(batch.find("ANC=YES"), 7, "ANC=YES GZIP=YES");
        PrepareRun(dir, batch);
        // 64 blocks of 512 bytes: far below one file of 40000 sites, compressed or not.
        const TResult result =
            RunCliIn(dir, "batch run.batch --seed 5 " + std::string(options), "ulimit -f 64 && ");
        EXPECT_EQ(result.Status, 1);
        EXPECT_NE(result.Stderr.find("Disk full"), std::string::npos) << result.Stderr;
        ExpectNoTemporaryFile(dir);
        EXPECT_TRUE(DirectoryEntries(dir.Path / "out").empty());
    }
}

} // namespace
