#include "BatchCommand.h"

#include "base/Errors.h"
#include "base/TextConvert.h"
#include "control/BatchInterpreter.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <sched.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// Reports on the terminal what the window would show: errors on stderr and, when
// stderr is a terminal, one status line with the batch progress text and, while
// a run is in progress, a bar of its replicates.
class TConsoleView : public vantor::TSessionView {
public:
    bool ErrorShown = false;

    bool AskYesNo(const std::string& /*question*/) override { return true; }

    void ShowError(const std::string& message) override {
        EndStatusLine();
        std::fprintf(stderr, "%s\n", message.c_str());
        ErrorShown = true;
    }

    void ShowBatchProgress(const std::string& text) override {
        BatchText = text;
        DrawStatusLine();
    }

    void Total(int32_t count) override {
        Count = count;
        Done = 0;
        DrawStatusLine();
    }

    void Step() override {
        ++Done;
        DrawStatusLine();
    }

    void End() override {
        Count = -1;
        DrawStatusLine();
    }

    // Leaves the status line so that what follows starts on a line of its own.
    void EndStatusLine() {
        if (LineOpen)
            std::fputc('\n', stderr);
        LineOpen = false;
    }

private:
    void DrawStatusLine() {
        if (!Interactive)
            return;
        std::string line = BatchText;
        if (Count > 0) {
            const int32_t width = 20;
            const int32_t filled = static_cast<int32_t>(int64_t{Done} * width / Count);
            line += "  [" + std::string(static_cast<size_t>(filled), '#') +
                    std::string(static_cast<size_t>(width - filled), '.') + "] " +
                    std::to_string(Done) + "/" + std::to_string(Count);
        }
        // Carriage return, the line, and the rest of the old line erased.
        std::fprintf(stderr, "\r%s\033[K", line.c_str());
        std::fflush(stderr);
        LineOpen = true;
    }

    bool Interactive = isatty(fileno(stderr)) != 0;
    bool LineOpen = false;
    std::string BatchText;
    int32_t Count = -1; // -1 while no run is in progress
    int32_t Done = 0;
};

const char* const BatchUsage =
    "Usage: vantor-cli batch BATCHFILE [--seed N] [--threads T] [--replicates A[-B]]\n"
    "                                  [--reference]\n"
    "  --seed N          start the random stream from N (1 to 2147483647)\n"
    "  --threads T       run replicates on T threads (0 or auto: every core)\n"
    "  --replicates A-B  run only replicates A to B (or A alone) of each EXECUTE\n"
    "  --reference       evolve with the straightforward algorithms (slow; same files)\n"
    "With --threads or --replicates every replicate draws from a stream of its own,\n"
    "seeded from the seed, the EXECUTE's ordinal and the replicate number: its file\n"
    "is the same whatever the thread count or the range (but not the file of a run\n"
    "without these options).\n";

// Set by SIGINT and SIGTERM; the run stops at its next safe point.
std::atomic<bool> CancelRequested{false};
volatile std::sig_atomic_t CancelSignal = 0;

extern "C" void RequestCancel(int signal) {
    CancelSignal = signal;
    CancelRequested.store(true);
}

// Interrupts end the run cleanly instead of killing the process mid-file; a
// file size limit makes write() fail with EFBIG ("Disk full") instead of
// killing the process with SIGXFSZ.
void InstallSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = RequestCancel;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGXFSZ, SIG_IGN);
}

// The cores this process may run on.
int32_t CoreCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    return static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
}

std::optional<int32_t> ReadThreads(const std::string& text) {
    if (text == "auto")
        return CoreCount();
    const std::optional<int32_t> threads = vantor::TryStrToInt(text);
    if (!threads || *threads < 0)
        return std::nullopt;
    return *threads == 0 ? CoreCount() : *threads;
}

// "A-B" or "A", 1 <= A <= B.
bool ReadRange(const std::string& text, int32_t& first, int32_t& last) {
    const size_t dash = text.find('-');
    const std::optional<int32_t> a = vantor::TryStrToInt(text.substr(0, dash));
    const std::optional<int32_t> b =
        dash == std::string::npos ? a : vantor::TryStrToInt(text.substr(dash + 1));
    if (!a || !b || *a < 1 || *b < *a)
        return false;
    first = *a;
    last = *b;
    return true;
}

} // namespace

int RunBatchCommand(const std::vector<std::string>& args) {
    std::string path;
    std::optional<int32_t> seed;
    bool reference = false;
    std::optional<int32_t> threads;
    std::optional<std::pair<int32_t, int32_t>> range;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--help" || args[i] == "-h") {
            std::fputs(BatchUsage, stdout);
            return 0;
        } else if (args[i] == "--reference") {
            reference = true;
        } else if (args[i] == "--threads" && i + 1 < args.size()) {
            threads = ReadThreads(args[++i]);
            if (!threads) {
                std::fputs(BatchUsage, stderr);
                return 2;
            }
        } else if (args[i] == "--replicates" && i + 1 < args.size()) {
            int32_t first = 0;
            int32_t last = 0;
            if (!ReadRange(args[++i], first, last)) {
                std::fputs(BatchUsage, stderr);
                return 2;
            }
            range = {first, last};
        } else if (args[i] == "--seed" && i + 1 < args.size()) {
            seed = vantor::TryStrToInt(args[++i]);
            if (!seed || *seed < 1) {
                std::fputs(BatchUsage, stderr);
                return 2;
            }
        } else if (path.empty() && !args[i].starts_with("--")) {
            path = args[i];
        } else {
            std::fputs(BatchUsage, stderr);
            return 2;
        }
    }
    if (path.empty()) {
        std::fputs(BatchUsage, stderr);
        return 2;
    }
    if (!seed) {
        // As the window does: a start seed from the clock, never 0, reported so
        // that the run can be repeated with --seed.
        std::minstd_rand clock(
            static_cast<unsigned>(std::chrono::system_clock::now().time_since_epoch().count()));
        seed = std::uniform_int_distribution<int32_t>(1, 30000)(clock);
        std::fprintf(stderr, "Seed: %d\n", *seed);
    }

    vantor::TSession session;
    session.Stream.Seed = -*seed;
    if (reference)
        session.Algorithm = vantor::TRunAlgorithm::Reference;
    if (threads || range) {
        vantor::TReplicateStreams streams;
        streams.RunSeed = *seed;
        streams.Threads = threads.value_or(1);
        if (range) {
            streams.First = range->first;
            streams.Last = range->second;
        }
        session.ReplicateStreams = streams;
    }
    InstallSignalHandlers();
    session.Cancel = &CancelRequested;
    TConsoleView view;
    try {
        vantor::RunBatchFile(session, path, view);
    } catch (const vantor::TCancelledError& error) {
        view.EndStatusLine();
        std::fprintf(stderr, "%s\n", vantor::ErrorText(error).c_str());
        // As a shell reports a process ended by the signal.
        return 128 + (CancelSignal ? static_cast<int>(CancelSignal) : SIGINT);
    } catch (...) {
        view.EndStatusLine(); // the caller prints the failure on a line of its own
        throw;
    }
    view.EndStatusLine();
    // An interrupt after the last run still ends the program as interrupted.
    if (CancelRequested.load())
        return 128 + static_cast<int>(CancelSignal);
    return view.ErrorShown ? 1 : 0;
}
