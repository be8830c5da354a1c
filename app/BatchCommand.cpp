#include "BatchCommand.h"

#include "CliSupport.h"

#include "base/Errors.h"
#include "base/TextConvert.h"
#include "control/BatchInterpreter.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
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
    CLI::App app("Runs a batch file", "vantor-cli batch");
    app.add_option("BATCHFILE", path)->required();
    app.add_option_function<int32_t>("-s,--seed", [&](const int32_t& value) { seed = value; })
        ->check(CLI::Range(1, 2147483647));
    app.add_flag("--reference", reference);
    app.add_option_function<std::string>(
           "-t,--threads", [&](const std::string& text) { threads = ReadThreads(text); })
        ->check(
            [](const std::string& text) {
                return ReadThreads(text) ? std::string()
                                         : std::string("takes a count of 0 or more, or auto");
            },
            "THREADS");
    app.add_option_function<std::string>("--replicates",
                                         [&](const std::string& text) {
                                             int32_t first = 0;
                                             int32_t last = 0;
                                             ReadRange(text, first, last);
                                             range = {first, last};
                                         })
        ->check(
            [](const std::string& text) {
                int32_t first = 0;
                int32_t last = 0;
                return ReadRange(text, first, last)
                           ? std::string()
                           : std::string("takes A-B or A, from 1, with A <= B");
            },
            "A-B");
    try {
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        app.parse(reversed);
    } catch (const CLI::ParseError& error) {
        return ReportParseResult(app, error, BatchUsage);
    }
    if (!seed)
        seed = DrawStartSeed();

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
        return InterruptedExitCode();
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
