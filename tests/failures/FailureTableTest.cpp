// Every failure of a run, end to end through vantor-cli batch: the message and a
// non-zero exit, the files of earlier replicates intact, no partly written or
// temporary file under the output directory, and (through the interpreter in a
// process of its own) the current directory restored.
//
// Full disks and read-only directories are made in a private mount namespace
// (tmpfs), so the test needs root and mount; without them those cases skip. A
// file size limit (RLIMIT_FSIZE with SIGXFSZ ignored) makes writes fail with
// EFBIG wherever the test runs.

#include "../TestSupport.h"

#include "base/Errors.h"
#include "control/BatchInterpreter.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sched.h>
#include <set>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vantor;
using namespace vantor::testing;

namespace fs = std::filesystem;

namespace {

const int SkipStatus = 77;
const char* const Tree = "((A:0.1,B:0.2):0.1,C:0.3);\n";

// What a child process sets up before it runs: a limit, a mount. False when the
// mechanism is not available here.
using TSetup = std::function<bool(const TTempDir&)>;

bool NoSetup(const TTempDir&) { return true; }

TSetup FileSizeLimit(rlim_t bytes) {
    return [bytes](const TTempDir&) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, bytes};
        return setrlimit(RLIMIT_FSIZE, &limit) == 0;
    };
}

// An address space too small for the sequences of a gene of 2^31 - 1 sites.
// The sanitizers reserve far more address space for themselves: no limit there.
TSetup AddressSpaceLimit(rlim_t bytes) {
    return [bytes](const TTempDir&) {
#if defined(__SANITIZE_ADDRESS__)
        (void)bytes;
        return false;
#else
        const rlimit limit{bytes, bytes};
        return setrlimit(RLIMIT_AS, &limit) == 0;
#endif
    };
}

// A tmpfs of the given size on dir/out, seen only by this process and its children.
TSetup SmallDisk(const char* options, unsigned long flags) {
    return [options, flags](const TTempDir& dir) {
        if (unshare(CLONE_NEWNS) != 0)
            return false;
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return false;
        return mount("tmpfs", (dir.Path / "out").c_str(), "tmpfs", flags, options) == 0;
    };
}

TSetup ReadOnlyDirectory() {
    return [](const TTempDir& dir) {
        if (geteuid() != 0) // permissions hold for everyone but root
            return chmod((dir.Path / "out").c_str(), 0555) == 0;
        return SmallDisk("size=64k", MS_RDONLY)(dir);
    };
}

struct TChild {
    int Status = -1;
    std::string Stderr;
    bool Skipped = false;
};

// Runs body in a child process with dir current, after setup; the child's stderr
// is captured and its exit status returned.
TChild RunChild(const TTempDir& dir, const TSetup& setup, const std::function<int()>& body) {
    const std::string err = dir.File("stderr.txt");
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (!setup(dir))
            _exit(SkipStatus);
        if (!std::freopen(err.c_str(), "w", stderr) || chdir(dir.Path.c_str()) != 0)
            _exit(120);
        const int status = body();
        std::fflush(nullptr);
        _exit(status);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    TChild child;
    child.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    child.Skipped = child.Status == SkipStatus;
    child.Stderr = ReadFile(err);
    fs::remove(err);
    return child;
}

// The output directory as the run left it, copied to dir/seen so that the test
// sees it even when it lay on a mount of the child's own.
void Snapshot(const TTempDir& dir) {
    const fs::path out = dir.Path / "out";
    const fs::path seen = dir.Path / "seen";
    fs::create_directory(seen);
    if (!fs::exists(out)) {
        WriteFile((seen / ".absent").string(), "");
        return;
    }
    for (const auto& entry : fs::directory_iterator(out)) {
        if (entry.is_directory())
            fs::create_directory(seen / entry.path().filename());
        else
            fs::copy_file(entry.path(), seen / entry.path().filename());
    }
}

// vantor-cli batch run.batch --seed 7, then the snapshot; the child exits with the
// program's status.
int RunCliAndSnapshot(const TTempDir& dir) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        execl(VANTOR_CLI, VANTOR_CLI, "batch", "run.batch", "--seed", "7", nullptr);
        _exit(121);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    Snapshot(dir);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 122;
}

class TStderrView : public TSessionView {
public:
    bool AskYesNo(const std::string&) override { return true; }
    void ShowError(const std::string& message) override {
        std::fprintf(stderr, "%s\n", message.c_str());
    }
};

// The interpreter in this process: prints the message as vantor-cli does and
// exits with 0 when the current directory is the one it started in.
int RunInterpreterAndCheckDirectory() {
    const fs::path start = fs::current_path();
    TSession session;
    session.Stream = TRandomStream(-7);
    TStderrView view;
    try {
        RunBatchFile(session, "run.batch", view);
    } catch (const TVantorError& error) {
        std::fprintf(stderr, "%s\n", error.what());
    }
    return fs::current_path() == start && !session.BatchMode ? 0 : 3;
}

std::set<std::string> Entries(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.insert(entry.path().filename().string() + (entry.is_directory() ? "/" : ""));
    return names;
}

std::string LastLine(const std::string& text) {
    std::string trimmed = text;
    while (!trimmed.empty() && trimmed.back() == '\n')
        trimmed.pop_back();
    return trimmed.substr(trimmed.find_last_of('\n') + 1);
}

struct TCase {
    const char* Name;
    const char* Batch;
    const char* Message;
    // What the output directory holds afterwards; nullopt: it was never created.
    std::optional<std::set<std::string>> Left;
    // Replicate files that must be byte for byte those of this batch run without
    // the fault (same seed).
    const char* Reference = nullptr;
    TSetup Setup = NoSetup;
    std::function<void(const TTempDir&)> Arrange = [](const TTempDir&) {};
    // The output directory is created first (a mount point, a directory in the way).
    bool MakeOutput = false;
    // Left holds only the files in the way; the run writes a first run of
    // replicates, at least one and not all, before the disk is full.
    bool SomeReplicates = false;
};

const char* const Run3 = "TREE t.tre;\nOUTPUT NREPS=3 DIR=out;\nGENE 1 NSITES=40 / 0: RATE=1;\n"
                         "EXECUTE;\n";

std::vector<TCase> Cases() {
    std::vector<TCase> cases;
    cases.push_back({"tree file missing", "TREE missing.tre;\nOUTPUT NREPS=3 DIR=out;\nEXECUTE;\n",
                     "File not found", std::nullopt});
    cases.push_back({"tree length not a number",
                     "TREE bad.tre;\nOUTPUT NREPS=3 DIR=out;\nEXECUTE;\n",
                     "'x' is not a valid floating point value", std::nullopt});
    cases.back().Arrange = [](const TTempDir& dir) {
        WriteFile(dir.File("bad.tre"), "((A:0.1,B:x),C);\n");
    };
    cases.push_back({"tree file without a tree",
                     "TREE bad.tre;\nOUTPUT NREPS=3 DIR=out;\nEXECUTE;\n",
                     "The tree file holds no tree.", std::nullopt});
    cases.back().Arrange = [](const TTempDir& dir) {
        WriteFile(dir.File("bad.tre"), "((A,B),C)\n");
    };
    cases.push_back({"override branch beyond the tree",
                     "TREE t.tre;\nOUTPUT NREPS=3 DIR=out;\nGENE 1 / 5: RATE=1 EQA=0.25 EQC=0.25 "
                     "EQG=0.25 EQT=0.25;\nEXECUTE;\n",
                     "List index out of bounds (5)", std::nullopt});
    cases.push_back({"replicate count not a number",
                     "TREE t.tre;\nOUTPUT NREPS=many DIR=out;\nEXECUTE;\n",
                     "Error in batch file - line 2", std::nullopt});
    cases.push_back({"replicate count below 0", "TREE t.tre;\nOUTPUT NREPS=-2 DIR=out;\nEXECUTE;\n",
                     "Error in batch file - line 2", std::nullopt});
    cases.push_back({"output directory whose parent is missing",
                     "TREE t.tre;\nOUTPUT NREPS=3 DIR=out/sub/deeper;\nEXECUTE;\n",
                     "File not found", std::nullopt});
    cases.push_back({"output directory is a file",
                     "TREE t.tre;\nOUTPUT NREPS=3 DIR=t.tre;\nEXECUTE;\n", "I/O error 17",
                     std::nullopt});
    cases.push_back({"a negative rate on a branch",
                     "TREE t.tre;\nOUTPUT NREPS=3 DIR=out;\nGENE 1 NSITES=40 / 0: RATE=1 / 2: "
                     "RATE=-1;\nEXECUTE;\n",
                     "Gene 1, branch 2: the Rate (RATE) is -1.00000; enter a value of 0 or more.",
                     std::nullopt});
    cases.push_back(
        {"more sites than memory holds",
         "TREE t.tre;\nOUTPUT NREPS=3 DIR=out;\nGENE 1 NSITES=2147483647 / 0: RATE=1;\nEXECUTE;\n",
         "Gene 1: there is not enough memory for 2147483647 sites; enter fewer sites.",
         std::set<std::string>{}});
    cases.back().Setup = AddressSpaceLimit(rlim_t{1} << 30);
    cases.push_back({"a directory in the place of replicate 2", Run3, "I/O error 21",
                     std::set<std::string>{"SimOutput1.nex", "SimOutput2.nex/"}, Run3});
    cases.back().MakeOutput = true;
    cases.back().Arrange = [](const TTempDir& dir) {
        fs::create_directory(dir.Path / "out/SimOutput2.nex");
    };
    cases.push_back(
        {"read-only output directory", Run3, "File access denied", std::set<std::string>{}});
    cases.back().MakeOutput = true;
    cases.back().Setup = ReadOnlyDirectory();
    // Replicates of about 9 kB on a disk of 40 kB: a few fit, then the disk is full.
    const char* const fill =
        "TREE t.tre;\nOUTPUT NREPS=8 DIR=out;\nGENE 1 NSITES=3000 / 0: RATE=1;\n"
        "EXECUTE;\n";
    cases.push_back({"full disk", fill, "Disk full", std::set<std::string>{}, fill});
    cases.back().MakeOutput = true;
    cases.back().Setup = SmallDisk("size=40k", 0);
    cases.back().SomeReplicates = true;
    // A first run of small files, then a second whose files exceed the size limit:
    // the first run's files keep their bytes.
    cases.push_back(
        {"file size limit",
         "TREE t.tre;\nOUTPUT NREPS=2 DIR=out;\nGENE 1 NSITES=20 / 0: RATE=1;\nEXECUTE;\n"
         "GENE 1 NSITES=20000 / 0: RATE=1;\nEXECUTE;\n",
         "Disk full", std::set<std::string>{"SimOutput1.nex", "SimOutput2.nex"},
         "TREE t.tre;\nOUTPUT NREPS=2 DIR=out;\nGENE 1 NSITES=20 / 0: RATE=1;\nEXECUTE;\n"});
    cases.back().Setup = FileSizeLimit(16384);
    return cases;
}

void Prepare(const TTempDir& dir, const TCase& each, const char* batch) {
    WriteFile(dir.File("t.tre"), Tree);
    WriteFile(dir.File("run.batch"), batch);
    if (each.MakeOutput)
        fs::create_directory(dir.Path / "out");
}

TEST(FailureTableTest, EachFailureEndsWithItsMessageAndLosesNothing) {
    for (const TCase& each : Cases()) {
        SCOPED_TRACE(each.Name);
        TTempDir dir;
        Prepare(dir, each, each.Batch);
        each.Arrange(dir);
        const TChild cli = RunChild(dir, each.Setup, [&] { return RunCliAndSnapshot(dir); });
        if (cli.Skipped) {
            std::printf("[  SKIPPED ] %s: its limit or mount is not available here\n", each.Name);
            continue;
        }
        EXPECT_EQ(cli.Status, 1);
        // The fixed message first; beside it, in parentheses, where it happened.
        const std::string line = LastLine(cli.Stderr);
        EXPECT_TRUE(line == each.Message ||
                    (line.starts_with(std::string(each.Message) + " (") && line.ends_with(")")))
            << cli.Stderr;

        const fs::path seen = dir.Path / "seen";
        if (!each.Left) {
            EXPECT_TRUE(fs::exists(seen / ".absent")) << "the output directory was created";
            continue;
        }
        std::set<std::string> left = Entries(seen);
        std::set<std::string> replicates;
        for (const auto& name : left)
            if (!name.ends_with("/"))
                replicates.insert(name);
        if (each.SomeReplicates) {
            // SimOutput1 ... SimOutputK, K at least 1 and below the count, and nothing else.
            std::set<std::string> expected;
            for (size_t k = 1; k <= replicates.size(); ++k)
                expected.insert("SimOutput" + std::to_string(k) + ".nex");
            EXPECT_EQ(replicates, expected);
            EXPECT_GE(replicates.size(), 1u);
            EXPECT_LT(replicates.size(), 8u);
        } else {
            EXPECT_EQ(left, *each.Left) << "a replicate file or a temporary file too many";
        }
        if (each.Reference && !replicates.empty()) {
            TTempDir reference;
            TCase plain = each;
            Prepare(reference, plain, each.Reference);
            const TChild good =
                RunChild(reference, NoSetup, [&] { return RunCliAndSnapshot(reference); });
            ASSERT_EQ(good.Status, 0) << good.Stderr;
            for (const auto& name : replicates)
                EXPECT_EQ(ReadFile((seen / name).string()),
                          ReadFile(reference.File("seen/" + name)))
                    << name << " is not the file the run wrote";
        }
    }
}

TEST(FailureTableTest, TheCurrentDirectoryIsRestoredAfterEachFailure) {
    for (const TCase& each : Cases()) {
        SCOPED_TRACE(each.Name);
        TTempDir dir;
        Prepare(dir, each, each.Batch);
        each.Arrange(dir);
        const TChild child = RunChild(dir, each.Setup, RunInterpreterAndCheckDirectory);
        if (child.Skipped)
            continue;
        EXPECT_EQ(child.Status, 0) << "the current directory was not restored";
        EXPECT_EQ(LastLine(child.Stderr), each.Message);
    }
}

// Files are written under a temporary name first; a final name that only just
// fits the file system must not fail for want of room for that name.
TEST(FailureTableTest, AFileNameAtTheFileSystemsLimitIsWritten) {
    TTempDir dir;
    const std::string prefix(255 - std::string("1.nex").size(), 'p');
    WriteFile(dir.File("t.tre"), Tree);
    WriteFile(dir.File("run.batch"), "TREE t.tre;\nOUTPUT NREPS=1 DIR=out PREFIX=" + prefix +
                                         ";\nGENE 1 NSITES=10 / 0: RATE=1;\nEXECUTE;\n");
    const TChild cli = RunChild(dir, NoSetup, [&] { return RunCliAndSnapshot(dir); });
    EXPECT_EQ(cli.Status, 0) << cli.Stderr;
    EXPECT_EQ(Entries(dir.Path / "out"), std::set<std::string>{prefix + "1.nex"});
}

} // namespace
