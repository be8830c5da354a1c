#include "BatchCommand.h"

#include "control/BatchInterpreter.h"
#include "trees/TextConvert.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <random>
#include <unistd.h>

namespace {

// Reports on the terminal what the window would show: errors on stderr, the
// replicate count as a progress line when stderr is a terminal.
class TConsoleView : public vantor::TSessionView {
public:
    bool ErrorShown = false;

    bool AskYesNo(const std::string& /*question*/) override { return true; }

    void ShowError(const std::string& message) override {
        EndProgressLine();
        std::fprintf(stderr, "%s\n", message.c_str());
        ErrorShown = true;
    }

    void Total(int32_t count) override {
        Count = count;
        Done = 0;
    }

    void Step() override {
        ++Done;
        if (Interactive) {
            std::fprintf(stderr, "\rReplicate %d of %d", Done, Count);
            std::fflush(stderr);
            LineOpen = true;
        }
    }

    void End() override { EndProgressLine(); }

private:
    void EndProgressLine() {
        if (LineOpen)
            std::fputc('\n', stderr);
        LineOpen = false;
    }

    bool Interactive = isatty(fileno(stderr)) != 0;
    bool LineOpen = false;
    int32_t Count = 0;
    int32_t Done = 0;
};

const char* const BatchUsage = "Usage: vantor-cli batch BATCHFILE [--seed N]   (N from 1 to 2147483647)\n";

} // namespace

int RunBatchCommand(const std::vector<std::string>& args) {
    std::string path;
    std::optional<int32_t> seed;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--seed" && i + 1 < args.size()) {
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
        std::minstd_rand clock(static_cast<unsigned>(
            std::chrono::system_clock::now().time_since_epoch().count()));
        seed = std::uniform_int_distribution<int32_t>(1, 30000)(clock);
        std::fprintf(stderr, "Seed: %d\n", *seed);
    }

    vantor::TSession session;
    session.Seed = -*seed;
    TConsoleView view;
    vantor::RunBatchFile(session, path, view);
    return view.ErrorShown ? 1 : 0;
}
