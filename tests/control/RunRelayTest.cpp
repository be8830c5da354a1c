// TRunRelay: a run or a batch file on a thread of its own, its events served on
// the starting thread as the window serves them. The files and the session's
// stream are those of the same work run directly; progress moves within a
// replicate; Stop ends the work at its next branch. Built under ThreadSanitizer
// by scripts/test.sh.

#include "control/RunRelay.h"
#include "../RunTestSupport.h"
#include "../TestSupport.h"
#include "base/Errors.h"
#include "control/BatchInterpreter.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

using namespace vantor;
using namespace vantor::testing;

namespace fs = std::filesystem;

namespace {

// The session view of the starting thread: every event in order, and whether
// each came on that thread.
class TStartingView : public TSessionView {
public:
    std::vector<std::string> Events;
    bool AllOnStartingThread = true;

    bool AskYesNo(const std::string& question) override {
        Record("ask " + question);
        return question == "yes?";
    }
    void ShowError(const std::string& message) override { Record("error " + message); }
    void ShowBatchProgress(const std::string& text) override { Record(text); }
    void Begin() override { Record("begin"); }
    void Total(int32_t count) override { Record("total " + std::to_string(count)); }
    void Step() override { Record("step"); }
    void End() override { Record("end"); }

private:
    void Record(const std::string& event) {
        Events.push_back(event);
        AllOnStartingThread = AllOnStartingThread && std::this_thread::get_id() == Starting;
    }
    std::thread::id Starting = std::this_thread::get_id();
};

// The starting thread's loop: sleeps until woken, serves, and between events
// lets the test look at the relay.
class TServer {
public:
    explicit TServer(TSessionView& view)
        : Relay(view, [this] {
              std::lock_guard lock(Mutex);
              ++Wakes;
              Woken.notify_one();
          }) {}

    // Serves until the work ends; then rethrows its failure. look runs on the
    // starting thread whenever it is woken.
    void Run(std::function<void(TSessionView&)> work, const std::function<void()>& look = {}) {
        Relay.Start(std::move(work));
        for (bool ended = false; !ended;) {
            {
                std::unique_lock lock(Mutex);
                Woken.wait(lock, [this] { return Wakes > 0; });
                --Wakes;
            }
            if (look)
                look();
            ended = Relay.Serve();
        }
        Relay.Finish();
    }

    // Wakes the starting thread without an event, so that it looks.
    void Nudge() {
        std::lock_guard lock(Mutex);
        ++Wakes;
        Woken.notify_one();
    }

    std::mutex Mutex;
    std::condition_variable Woken;
    int Wakes = 0;
    TRunRelay Relay;
};

std::string BatchText(const std::string& dir) {
    return "TREE t.tre;\n"
           "GENE 1 NSITES=60 / 0: MODEL=HKY KAPPA=3 GAMMAALPHA=0.5 DOINS=YES INSRATE=5 "
           "DODEL=YES DELRATE=5;\n"
           "OUTPUT NREPS=3 DIR=" +
           dir +
           " PREFIX=r FORMAT=FAS ANC=YES;\n"
           "EXECUTE;\n"
           "OUTPUT NREPS=2 FORMAT=NEX;\n"
           "EXECUTE;\n"
           "GENE 7 / 0: RATE=1;\n";
}

class RunRelayTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::current_path(Dir.Path);
        WriteFile("t.tre", "((A:0.1,B:0.2):0.1,(C:0.3,D:0.05):0.2,E:0.4);\n");
    }
    TTempDir Dir;
    TCwdGuard Guard;
};

TEST_F(RunRelayTest, ABatchFileGivesTheFilesEventsAndStreamOfTheDirectRun) {
    WriteFile("direct.batch", BatchText("direct"));
    WriteFile("relayed.batch", BatchText("relayed"));
    TSession direct;
    direct.Stream.Seed = -31;
    TStartingView directView;
    RunBatchFile(direct, "direct.batch", directView);

    TSession relayed;
    relayed.Stream.Seed = -31;
    TStartingView relayedView;
    TServer server(relayedView);
    server.Run([&](TSessionView& view) { RunBatchFile(relayed, "relayed.batch", view); });

    EXPECT_EQ(DirectoryContents("relayed"), DirectoryContents("direct"));
    ASSERT_EQ(DirectoryEntries("relayed").size(), 5u); // r1 to r3 .fas, r1 and r2 .nex
    // Steps move the counter only; every other event reaches the view in order,
    // on the starting thread, the batch failure's report included.
    std::vector<std::string> expected;
    for (const std::string& event : directView.Events)
        if (event != "step")
            expected.push_back(event);
    EXPECT_EQ(relayedView.Events, expected);
    EXPECT_EQ(relayedView.Events.back(), "Batch File Processing Complete");
    EXPECT_TRUE(relayedView.AllOnStartingThread);
    // The session's stream goes on from where the relayed run left it.
    EXPECT_EQ(UniformDeviate(relayed.Stream), UniformDeviate(direct.Stream));
}

TEST_F(RunRelayTest, QuestionsAndFailuresCrossBetweenTheThreads) {
    TStartingView view;
    std::vector<bool> answers;
    TServer server(view);
    const auto run = [&] {
        server.Run([&](TSessionView& relay) {
            answers.push_back(relay.AskYesNo("yes?"));
            answers.push_back(relay.AskYesNo("no?"));
            throw TFileError("File not found");
        });
    };
    EXPECT_THROW(run(), TFileError);
    EXPECT_EQ(answers, (std::vector<bool>{true, false}));
    EXPECT_EQ(view.Events, (std::vector<std::string>{"ask yes?", "ask no?"}));
}

// A run on a larger tree, held at the middle of its first replicate until the
// starting thread has looked.
TEST_F(RunRelayTest, ProgressMovesWithinAReplicateAndStopEndsTheRunThere) {
    std::string tree = "(L0:0.1";
    for (int i = 1; i < 400; ++i)
        tree = "(" + tree + ",L" + std::to_string(i) + ":0.1):0.01";
    WriteFile("big.tre", tree + ");\n");
    TSession session;
    session.RunSettings.TreeFile = "big.tre";
    session.RunSettings.OutputDir = "stopped";
    session.RunSettings.NReps = "4";
    session.Stream.Seed = -8;

    // Passes every event on; at the middle branch of the first replicate waits
    // for the starting thread, which looks at the progress and stops the run.
    class THoldingView : public TSessionView {
    public:
        THoldingView(TSessionView& relay, TServer& server) : Relay(relay), Server(server) {}
        bool AskYesNo(const std::string& question) override { return Relay.AskYesNo(question); }
        void ShowError(const std::string& message) override { Relay.ShowError(message); }
        void Begin() override { Relay.Begin(); }
        void Total(int32_t count) override { Relay.Total(count); }
        void Step() override { Relay.Step(); }
        void End() override { Relay.End(); }
        void BranchesDone(size_t done, size_t branches) override {
            Relay.BranchesDone(done, branches);
            if (done == branches / 2 && !Held) {
                Held = true;
                {
                    std::unique_lock lock(Mutex);
                    Holding = true;
                    Server.Nudge();
                    Released.wait(lock, [this] { return !Holding; });
                }
                Relay.BranchesDone(done, branches);
            }
        }
        void Release() {
            std::lock_guard lock(Mutex);
            Holding = false;
            Released.notify_one();
        }
        bool IsHolding() {
            std::lock_guard lock(Mutex);
            return Holding;
        }

    private:
        TSessionView& Relay;
        TServer& Server;
        bool Held = false;
        bool Holding = false;
        std::mutex Mutex;
        std::condition_variable Released;
    };

    TStartingView view;
    TServer server(view);
    THoldingView hold(server.Relay, server);
    int64_t seen = -1;
    const auto run = [&] {
        server.Run([&](TSessionView&) { RunSessionSimulation(session, hold); },
                   [&] {
                       if (hold.IsHolding()) {
                           seen = server.Relay.Progress();
                           server.Relay.Stop();
                           hold.Release();
                       }
                   });
    };
    // A stop is a cancellation of the error family, with the places its
    // handlers add.
    EXPECT_THROW(run(), TCancelledError);
    // Half the branches of the first replicate.
    EXPECT_GT(seen, TRunRelay::ProgressScale / 4);
    EXPECT_LT(seen, TRunRelay::ProgressScale * 3 / 4);
    EXPECT_EQ(view.Events, (std::vector<std::string>{"begin", "total 4", "end"}));
    EXPECT_TRUE(DirectoryEntries("stopped").empty());
}

} // namespace
