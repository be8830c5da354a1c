/*
 * Runs a batch file without a window and turns the outcome into an exit code. RunBatchCommand
 * parses the options, sets up a session and hands it, with a TConsoleView, to
 * vantor::RunBatchFile, which reports errors and progress through that view. With --record the
 * view passes Begin and End on to a TBatchRecorder, which reads the session's settings at Begin
 * and the list of written files at End. Session, view and recorder are tied by pointers and
 * references, so the three live side by side in RunBatchCommand until the record is written.
 */
#include "BatchCommand.h"

#include "CliSupport.h"
#include "RunRecord.h"
#include "VantorVersion.h"

#include "base/Errors.h"
#include "base/TextConvert.h"
#include "control/BatchInterpreter.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

// What a batch run's record holds of each EXECUTE: the tree file and its
// checksum, the output settings, every gene and branch override as the run
// took them, and the files written with their checksums (taken as soon as the
// run ends, before a later EXECUTE may replace a file of the same name).
class TBatchRecorder {
public:
    TBatchRecorder(const vantor::TSession& session, std::string directory)
        : Session(session), Directory(std::move(directory)) {}

    void Begin() {
        const vantor::TRunSettings& settings = Session.RunSettings;
        Pending = nlohmann::ordered_json::object();
        Pending["execute"] = Session.ExecuteCount;
        std::string treeSha;
        try {
            treeSha = FileSha256(settings.TreeFile);
        } catch (const vantor::TVantorError&) {
            // The run reports the tree file's fault itself.
        }
        Pending["tree_file"] = settings.TreeFile;
        Pending["tree_sha256"] = treeSha;
        Pending["every_tree"] = settings.EveryTree;
        Pending["output"] = {{"dir", settings.OutputDir},
                             {"prefix", settings.Prefix},
                             {"nreps", settings.NReps},
                             {"format", vantor::FormatInfo(settings.Format).Name},
                             {"ancestral", settings.Ancestral},
                             {"rates", settings.SiteRates},
                             {"rates_per_replicate", settings.RatesPerReplicate},
                             {"ancestral_file", settings.AncestralFile},
                             {"gzip", settings.Gzip},
                             {"engine", vantor::EngineName(settings.Engine)}};
        nlohmann::ordered_json genes = nlohmann::ordered_json::array();
        for (const vantor::TInitGene& gene : Session.GeneList)
            genes.push_back(GeneRecord(gene));
        Pending["genes"] = genes;
        // Stays an empty array outside batch mode, as the loop condition tests BatchMode before
        // the count. OverrideSites and OverrideGenes are parallel: index i must name the same
        // override in both.
        nlohmann::ordered_json overrides = nlohmann::ordered_json::array();
        const vantor::TBranchOverrides& branches = Session.BranchOverrides;
        for (size_t i = 0; Session.BatchMode && i < branches.Count(); ++i)
            overrides.push_back({{"gene", branches.OverrideSites[i].GeneNumber},
                                 {"branch", branches.OverrideSites[i].BranchNumber},
                                 {"parameters", GeneRecord(branches.OverrideGenes[i])}});
        Pending["branch_overrides"] = overrides;
        // Marks where this run's files start in Written, which grows over the whole batch. With 3
        // paths there from earlier runs, FirstFile is 3 and End copies the paths from index 3 on.
        FirstFile = Written.size();
    }

    // Needs a Begin before it, which sets FirstFile and Pending. A run that wrote nothing gives an
    // empty range and so an empty files array.
    void End() {
        const std::vector<std::string> files(Written.begin() + static_cast<long>(FirstFile),
                                             Written.end());
        Pending["files"] = FilesRecord(files, Directory);
        Executes.push_back(Pending);
    }

    std::vector<std::string> Written;
    nlohmann::ordered_json Executes = nlohmann::ordered_json::array();

private:
    const vantor::TSession& Session;
    std::string Directory;
    // The entry of the run in progress. It reaches Executes only through End, so a run that breaks
    // off before End leaves no entry.
    nlohmann::ordered_json Pending;
    size_t FirstFile = 0;
};

// Reports on the terminal what the window would show: errors on stderr and, when
// stderr is a terminal, one status line with the batch progress text and, while
// a run is in progress, a bar of its replicates.
class TConsoleView : public vantor::TSessionView {
public:
    // Never reset: one shown error, whatever runs follow it, sets error_shown in the record and
    // makes the exit code 1, unless an interrupt decides the code.
    bool ErrorShown = false;

    TBatchRecorder* Recorder = nullptr;

    // Nobody is there to answer, so every question gets a yes at once and the view never waits for
    // input.
    bool AskYesNo(const std::string& /*question*/) override { return true; }

    void Begin() override {
        if (Recorder)
            Recorder->Begin();
    }

    // Closes the status line first, or the message would continue the progress text on the same
    // terminal row.
    void ShowError(const std::string& message) override {
        EndStatusLine();
        std::fprintf(stderr, "%s\n", message.c_str());
        ErrorShown = true;
    }

    void ShowBatchProgress(const std::string& text) override {
        BatchText = text;
        DrawStatusLine();
    }

    // Opens the bar for a run of count replicates. Done has to go back to 0 here, because End
    // clears only Count.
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
        if (Recorder)
            Recorder->End();
        // Takes the bar away but leaves BatchText, so the line still shows the batch progress
        // between runs.
        Count = -1;
        DrawStatusLine();
    }

    // Leaves the status line so that what follows starts on a line of its own.
    void EndStatusLine() {
        // LineOpen makes a second call do nothing: the newline is written only if a status line
        // was drawn since the last one.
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
            // The 64-bit product keeps Done * 20 from overflowing at large counts. Done 7 of Count
            // 50 gives 140 / 50 = 2, so 2 marks and 18 dots. Done must not pass Count, as width -
            // filled becomes an unsigned length.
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
    "                                  [--reference] [--record FILE]\n"
    "  --seed N          start the random stream from N (1 to 2147483647)\n"
    "  --threads T       run replicates on T threads (0 or auto: every core)\n"
    "  --replicates A-B  run only replicates A to B (or A alone) of each EXECUTE\n"
    "  --reference       evolve with the straightforward algorithms (slow; same files)\n"
    "  --record FILE     write the run record (JSON): the command, the batch file's and\n"
    "                    tree files' checksums, the seed, every EXECUTE's parameters\n"
    "                    and files with their checksums\n"
    "With --threads or --replicates every replicate draws from a stream of its own,\n"
    "seeded from the seed, the EXECUTE's ordinal and the replicate number: its file\n"
    "is the same whatever the thread count or the range (but not the file of a run\n"
    "without these options).\n";

// "A-B" or "A", 1 <= A <= B.
bool ReadRange(const std::string& text, int32_t& first, int32_t& last) {
    // Splits at the first dash. "3-7" gives 3 and 7; "5" has no dash, so substr takes the whole
    // text and b copies a; "7-3" is refused because b is below a. first and last are written only
    // on success.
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

// The command line's options.
struct TBatchOptions {
    std::string Path;
    // Optional, because an absent seed has to be told from a given one: it is then drawn, and the
    // record's replay command adds it.
    std::optional<int32_t> Seed;
    bool Reference = false;
    std::optional<int32_t> Threads;
    std::optional<std::pair<int32_t, int32_t>> Range;
    std::string RecordPath;
};

// Reads args into options; an exit code when the command ends here (help,
// or a fault reported with the usage).
std::optional<int> ParseBatchOptions(const std::vector<std::string>& args, TBatchOptions& options) {
    CLI::App app("Runs a batch file", "vantor-cli batch");
    app.add_option("BATCHFILE", options.Path)->required();
    app.add_option_function<int32_t>("-s,--seed",
                                     [&](const int32_t& value) { options.Seed = value; })
        ->check(CLI::Range(1, 2147483647));
    app.add_flag("--reference", options.Reference);
    app.add_option("--record", options.RecordPath);
    app.add_option_function<std::string>(
           "-t,--threads", [&](const std::string& text) { options.Threads = ReadThreads(text); })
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
                                             // The result can be ignored: CLI11 runs the check
                                             // below before this callback, so the text is known to
                                             // be a valid range.
                                             ReadRange(text, first, last);
                                             options.Range = {first, last};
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
        // CLI11's parse of a vector takes the arguments from the back, so they are handed over in
        // reverse order.
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        app.parse(reversed);
    } catch (const CLI::ParseError& error) {
        return ReportParseResult(app, error, BatchUsage);
    }
    return std::nullopt;
}

// The session a batch run starts from: the seed's stream, the algorithm and,
// with --threads or --replicates, replicate streams.
void PrepareSession(const TBatchOptions& options, int32_t seed, vantor::TSession& session) {
    // The stream takes the seed negated. A seed from --seed is 1 to 2147483647, so its negation
    // fits an int32_t.
    session.Stream.Seed = -seed;
    if (options.Reference)
        session.Algorithm = vantor::TRunAlgorithm::Reference;
    // Either option alone switches to replicate streams: --replicates without --threads runs on 1
    // thread, and --threads without --replicates leaves First and Last at their defaults. With
    // neither, ReplicateStreams stays unset here.
    if (options.Threads || options.Range) {
        vantor::TReplicateStreams streams;
        streams.RunSeed = seed;
        streams.Threads = options.Threads.value_or(1);
        if (options.Range) {
            streams.First = options.Range->first;
            streams.Last = options.Range->second;
        }
        session.ReplicateStreams = streams;
    }
}

// The run record of a finished batch run.
void WriteBatchRecord(const std::vector<std::string>& args, const TBatchOptions& options,
                      int32_t seed, const vantor::TSession& session, const TConsoleView& view,
                      const TBatchRecorder& recorder) {
    std::vector<std::string> command{"vantor-cli", "batch"};
    command.insert(command.end(), args.begin(), args.end());
    // Replay is the command plus the seed when the command lacked one: a drawn seed of 42 ends it
    // with --seed 42, while a given seed is not repeated.
    std::vector<std::string> replay = command;
    if (!options.Seed) {
        replay.push_back("--seed");
        replay.push_back(std::to_string(seed));
    }
    nlohmann::ordered_json record;
    record["program"] = "Vantor";
    record["version"] = VANTOR_VERSION;
    record["command"] = command;
    record["replay"] = replay;
    record["batch_file"] = {{"path", options.Path}, {"sha256", FileSha256(options.Path)}};
    record["seed"] = seed;
    if (session.ReplicateStreams)
        record["streams"] = {{"mode", "replicate streams"},
                             {"threads", session.ReplicateStreams->Threads},
                             {"first", session.ReplicateStreams->First},
                             {"last", session.ReplicateStreams->Last},
                             {"generator", GeneratorName(vantor::TGenerator::Subtractive)},
                             {"rates", "per replicate"}};
    else
        record["streams"] = {{"mode", "one stream"},
                             {"generator", GeneratorName(vantor::TGenerator::Subtractive)}};
    record["algorithm"] = options.Reference ? "reference" : "fast";
    record["error_shown"] = view.ErrorShown;
    record["executes"] = recorder.Executes;
    WriteRunRecord(options.RecordPath, record);
}

} // namespace

int RunBatchCommand(const std::vector<std::string>& args) {
    TBatchOptions options;
    if (const std::optional<int> exitCode = ParseBatchOptions(args, options))
        return *exitCode;
    // Drawn only after parsing has succeeded, so help or a wrong argument prints no seed.
    const int32_t seed = options.Seed ? *options.Seed : ReportedStartSeed();

    vantor::TSession session;
    PrepareSession(options, seed, session);
    InstallSignalHandlers();
    session.Cancel = &CancelRequested;
    TConsoleView view;
    // Empty without --record. Declared after the session it refers to, so it is destroyed first.
    std::optional<TBatchRecorder> recorder;
    if (!options.RecordPath.empty()) {
        // File names in the record are relative to the record's own directory: "out/run.json"
        // gives "out", while a bare "run.json" gives an empty directory, which FilesRecord reads
        // as ".".
        recorder.emplace(session, std::filesystem::path(options.RecordPath).parent_path().string());
        view.Recorder = &*recorder;
        session.WrittenFiles = &recorder->Written;
    }
    // A cancelled run returns from the first handler and so writes no record; other exceptions go
    // on to the caller once the status line is closed.
    try {
        vantor::RunBatchFile(session, options.Path, view);
    } catch (const vantor::TCancelledError& error) {
        view.EndStatusLine();
        std::fprintf(stderr, "%s\n", vantor::ErrorText(error).c_str());
        return InterruptedExitCode();
    } catch (...) {
        view.EndStatusLine(); // the caller prints the failure on a line of its own
        throw;
    }
    view.EndStatusLine();
    if (recorder)
        WriteBatchRecord(args, options, seed, session, view, *recorder);
    // An interrupt after the last run still ends the program as interrupted.
    if (CancelRequested.load())
        return 128 + static_cast<int>(CancelSignal);
    return view.ErrorShown ? 1 : 0;
}
