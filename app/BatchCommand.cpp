#include "BatchCommand.h"

#include "base/TextConvert.h"
#include "control/BatchInterpreter.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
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
    "Usage: vantor-cli batch BATCHFILE [--seed N] [--reference]\n"
    "  --seed N      start the random stream from N (1 to 2147483647)\n"
    "  --reference   evolve with the straightforward algorithms (slow; same files)\n";

} // namespace

int RunBatchCommand(const std::vector<std::string>& args) {
    std::string path;
    std::optional<int32_t> seed;
    bool reference = false;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--reference") {
            reference = true;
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
    TConsoleView view;
    try {
        vantor::RunBatchFile(session, path, view);
    } catch (...) {
        view.EndStatusLine(); // the caller prints the failure on a line of its own
        throw;
    }
    view.EndStatusLine();
    return view.ErrorShown ? 1 : 0;
}
