/*
 * Holds the seed, signal and argument-error handling that the commands share. The signal handler
 * only notes the signal in two globals; a run watches CancelRequested through a pointer the
 * command gives it, and the command turns the signal into an exit code afterwards.
 */
#include "CliSupport.h"

#include "engine/ReplicateStreams.h"

#include <cstdio>

std::atomic<bool> CancelRequested{false};
volatile std::sig_atomic_t CancelSignal = 0;

namespace {

extern "C" void RequestCancel(int signal) {
    // The number is stored before the flag, so whoever sees the flag set also finds a signal
    // number.
    CancelSignal = signal;
    CancelRequested.store(true);
}

} // namespace

int32_t ReportedStartSeed() {
    const int32_t seed = vantor::DrawStartSeed();
    std::fprintf(stderr, "Seed: %d\n", seed);
    return seed;
}

void InstallSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = RequestCancel;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGXFSZ, SIG_IGN);
}

// SIGINT, signal 2, gives 130; it also stands in when no signal was recorded.
int InterruptedExitCode() { return 128 + (CancelSignal ? static_cast<int>(CancelSignal) : SIGINT); }

int ReportParseResult(const CLI::App& app, const CLI::ParseError& error, const std::string& usage) {
    if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
        // --help or --version
        if (dynamic_cast<const CLI::CallForVersion*>(&error))
            std::printf("%s\n", error.what());
        else
            std::fputs(usage.c_str(), stdout);
        return 0;
    }
    std::string message = error.what();
    // An option nobody knows is named as such rather than as an extra argument.
    if (dynamic_cast<const CLI::ExtrasError*>(&error)) {
        for (const std::string& extra : app.remaining())
            if (extra.size() > 1 && extra[0] == '-') {
                message = "unknown option '" + extra + "'";
                break;
            }
    }
    std::fprintf(stderr, "%s\n%s: %s\n", usage.c_str(), app.get_name().c_str(), message.c_str());
    return 2;
}
