/*
 * Simulates alignments along the trees of a tree file or of a fit. SimulateOptionTable drives the
 * usage text, the CLI11 options and the option fields of the run record, which keeps the three in
 * step. RunSimulateCommand works in a fixed order, as later steps use what earlier ones produced:
 * arguments, fit, genes, trees, partition rates, gaps, run, record. The run writes its files to a
 * directory in either case; for standard output that is a scratch directory, copied out at the end
 * and then removed.
 */
#include "SimulateCommand.h"

#include "CliSupport.h"
#include "RunRecord.h"
#include "VantorVersion.h"

#include "base/Errors.h"
#include "control/RunDriver.h"
#include "control/SimulateRun.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>

namespace fs = std::filesystem;
using namespace vantor;

namespace {

// One line per format of the table: its name and what it is.
std::string FormatHelp() {
    std::string help;
    for (const TFormatInfo& info : OutputFormats()) {
        std::string line = "                           " + std::string(info.Name);
        // Pads to 44 characters but leaves at least one blank: a line of 30 characters grows to
        // 44, one of 50 to 51.
        line.resize(std::max<size_t>(line.size() + 1, 44), ' ');
        help += line + std::string(info.Description) + "\n";
    }
    return help;
}

// The usage's column of an option's names and value ("-l, --length N"), and
// where the help starts.
constexpr size_t HelpColumn = 25;

// Names of 24 characters are padded to 25, while names of 25 or more get two blanks and push the
// first help line to the right. Further lines of help start at the help column again.
std::string UsageLine(const std::string& names, std::string_view help) {
    std::string text = names;
    // Names that reach the column are followed by two blanks.
    if (text.size() < HelpColumn)
        text.resize(HelpColumn, ' ');
    else
        text += "  ";
    std::string indent(HelpColumn, ' ');
    // On the last line end is npos; end - start is then still far larger than what is left, so
    // substr takes the rest and the loop stops.
    for (size_t start = 0;;) {
        const size_t end = help.find('\n', start);
        text += std::string(help.substr(start, end - start)) + "\n";
        if (end == std::string_view::npos)
            break;
        text += indent;
        start = end + 1;
    }
    return text;
}

std::string UsageNames(const TSimulateOption& row) {
    // "  -x, " and the six blanks are equally wide, so the long names line up. A Short of zero
    // means the option has no short form.
    std::string names = row.Short ? std::string("  -") + row.Short + ", " : std::string(6, ' ');
    names += "--" + std::string(row.Long);
    if (!row.ValueName.empty())
        names += " " + std::string(row.ValueName);
    return names;
}

} // namespace

std::string SimulateCommandUsage() {
    std::string usage =
        "Usage: vantor-cli simulate TREEFILE [options]\n"
        "       vantor-cli simulate --fit PREFIX [options]\n"
        "Simulates alignments along every tree of TREEFILE (Newick, NEXUS or PAML, several\n"
        "trees allowed; '-' reads standard input), one set of replicates per tree; a\n"
        "[&model=STRING] annotation gives the branch above its node a model of its own.\n";
    // Rows without a long name are skipped here and in ParseCommandLine alike, so the usage and
    // the parser agree on the table's options.
    for (const TSimulateOption& row : SimulateOptionTable()) {
        if (row.Long.empty())
            continue;
        usage += UsageLine(UsageNames(row), row.Help);
        if (row.Check == TOptionCheck::Format)
            usage += FormatHelp();
    }
    return usage + UsageLine("  -h, --help", "show this text");
}

namespace {

// The command line: the tree file and the options, the seed drawn when none is
// given, the thread count read.
struct TCommandLine {
    std::vector<std::string> Args;
    std::string TreeFile;
    TSimulateOptions Run;
    bool SeedGiven = false;
};

// Adds the row's option to app, writing into options.
void AddOption(CLI::App& app, const TSimulateOption& row, TSimulateOptions& options) {
    const std::string flags = (row.Short ? std::string("-") + row.Short + "," : std::string()) +
                              "--" + std::string(row.Long);
    // Stays null for Flag and Threads, which therefore return before the switch on row.Check uses
    // it.
    CLI::Option* option = nullptr;
    // Target is a variant of member pointers. Its alternative must fit Kind, or std::get throws
    // std::bad_variant_access. Parsing writes straight into options, which must therefore outlive
    // it.
    switch (row.Kind) {
    case TOptionKind::Int:
        option = app.add_option(flags, options.*std::get<int32_t TSimulateOptions::*>(row.Target));
        break;
    case TOptionKind::Double:
        option = app.add_option(flags, options.*std::get<double TSimulateOptions::*>(row.Target));
        break;
    case TOptionKind::Text:
    case TOptionKind::Parts:
        option =
            app.add_option(flags, options.*std::get<std::string TSimulateOptions::*>(row.Target));
        break;
    case TOptionKind::Numbers:
        option =
            app.add_option(flags,
                           options.*std::get<std::vector<double> TSimulateOptions::*>(row.Target))
                ->delimiter(row.Delimiter)
                ->expected(row.Count);
        break;
    case TOptionKind::Flag:
        app.add_flag(flags, options.*std::get<bool TSimulateOptions::*>(row.Target));
        return;
    case TOptionKind::Threads: {
        // The lambda captures this reference to the field, so it does not depend on row or on this
        // call's locals when parsing runs it later. Its dereference of ReadThreads relies on the
        // check, which CLI11 runs first.
        int32_t& threads = options.*std::get<int32_t TSimulateOptions::*>(row.Target);
        app.add_option_function<std::string>(
               flags, [&threads](const std::string& text) { threads = *ReadThreads(text); })
            ->check(
                [](const std::string& text) {
                    return ReadThreads(text) ? std::string()
                                             : std::string("takes a count of 0 or more, or auto");
                },
                "THREADS");
        return;
    }
    }
    switch (row.Check) {
    case TOptionCheck::None:
        break;
    case TOptionCheck::Range:
        // Whole-number bounds for whole numbers, so that the message says "1", not "1.000000".
        if (row.Kind == TOptionKind::Int)
            option->check(CLI::Range(static_cast<int>(row.Min), static_cast<int>(row.Max)));
        else
            option->check(CLI::Range(row.Min, row.Max));
        break;
    case TOptionCheck::Positive:
        option->check(CLI::PositiveNumber);
        break;
    case TOptionCheck::Format: {
        // The names come from the same map in which RunOnTrees looks up the format with at(), so a
        // name accepted here is found there.
        std::vector<std::string> formatNames;
        for (const auto& [name, format] : SimulateFormats())
            formatNames.push_back(name);
        option->check(CLI::IsMember(formatNames));
        break;
    }
    case TOptionCheck::Engine:
        option->check(CLI::IsMember(std::vector<std::string>{"walk", "matrix"}));
        break;
    }
}

// Reads the arguments into command; an exit code when the command ends here
// (help, or a fault of the arguments, reported).
std::optional<int> ParseCommandLine(TCommandLine& command) {
    TSimulateOptions& run = command.Run;
    CLI::App app("Simulates alignments along the trees of a tree file", "vantor-cli simulate");
    app.add_option("TREEFILE", command.TreeFile);
    for (const TSimulateOption& row : SimulateOptionTable())
        if (!row.Long.empty())
            AddOption(app, row, run);
    try {
        std::vector<std::string> reversed(command.Args.rbegin(), command.Args.rend());
        app.parse(reversed);
    } catch (const CLI::ParseError& error) {
        return ReportParseResult(app, error, SimulateCommandUsage());
    }
    // A fit gives the tree, the model and the length; anything else giving them is refused.
    std::string conflict;
    // Only the first conflict that applies is reported: with --fit, a TREEFILE and --model
    // together, the message is about TREEFILE. The tests for --model and --length ask app.count,
    // which counts what was typed, since the fields alone cannot tell a default from a typed
    // value.
    if (run.Fit.empty() && command.TreeFile.empty())
        conflict = "TREEFILE is required (or --fit PREFIX, whose tree file is used).";
    else if (!run.Fit.empty() && !command.TreeFile.empty())
        conflict = "--fit gives the tree (PREFIX.treefile); leave out TREEFILE '" +
                   command.TreeFile + "'.";
    else if (!run.Fit.empty() && app.count("--model") > 0)
        conflict = "--fit gives the model with its values (PREFIX.iqtree); leave out --model.";
    else if (!run.Fit.empty() && app.count("--length") > 0)
        conflict = "--fit gives the length (the alignment's); leave out --length, or simulate "
                   "with --model and a tree of your own.";
    else if (!run.Partition.empty() && app.count("--model") > 0)
        conflict = "--partition gives each gene's model (its charpartition); leave out --model.";
    else if (!run.Partition.empty() && app.count("--length") > 0)
        conflict = "--partition gives each gene's length (its charset's columns); leave out "
                   "--length.";
    if (!conflict.empty()) {
        std::fprintf(stderr, "%s\nvantor-cli simulate: %s\n", SimulateCommandUsage().c_str(),
                     conflict.c_str());
        return 2;
    }
    // A prefix such as "out/" ends in a separator and has no file name, so it is refused; "-"
    // means standard output and passes.
    if (run.Out.empty() || (run.Out != "-" && fs::path(run.Out).filename().empty())) {
        std::fprintf(stderr, "%s\nvantor-cli simulate: --out needs a file name prefix.\n",
                     SimulateCommandUsage().c_str());
        return 2;
    }
    // A Seed of 0 stands for none given, so this must be read before the next step overwrites it
    // with a drawn seed.
    command.SeedGiven = run.Seed != 0;
    if (!command.SeedGiven)
        run.Seed = ReportedStartSeed();
    return std::nullopt;
}

// A directory for the files of a run written to standard output.
class TScratchDirectory {
public:
    TScratchDirectory() {
        // mkdtemp replaces the six X in place, so after the call pattern is the real path. If it
        // fails, the constructor throws and the destructor does not run, so nothing is removed.
        std::string pattern = (fs::temp_directory_path() / "vantor-simulate-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            RaiseFileError(errno, "temporary directory " + pattern);
        Path = pattern;
    }
    // The error_code form of remove_all reports a failure without throwing, as a destructor must
    // not throw; what cannot be removed stays behind.
    ~TScratchDirectory() {
        std::error_code ignored;
        fs::remove_all(Path, ignored);
    }
    // A copy would remove the same directory a second time, possibly while the other object still
    // uses it.
    TScratchDirectory(const TScratchDirectory&) = delete;
    TScratchDirectory& operator=(const TScratchDirectory&) = delete;
    std::string Path;
};

void CopyToStandardOutput(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        std::ifstream file(path, std::ios::binary);
        std::cout << file.rdbuf();
    }
    // Flushed before the test, since a write error of buffered output may show only then.
    std::cout.flush();
    if (!std::cout)
        throw TFileError("Standard output could not be written.");
}

// Where the files go: the directory and file name prefix of --out, or a scratch
// directory whose files are copied to standard output.
struct TOutputPlace {
    bool ToStandardOutput = false;
    // Holds a value only for standard output. The directory lives as long as the TOutputPlace, so
    // the files must be copied out before that goes out of scope.
    std::optional<TScratchDirectory> Scratch;
    std::string Directory;
    std::string Prefix;
};

// Fills place instead of returning one, because TScratchDirectory can be neither copied nor moved.
// --out runs/a gives directory "runs" and prefix "a_"; --out a gives "." and "a_".
void PrepareOutputPlace(const std::string& out, TOutputPlace& place) {
    place.ToStandardOutput = out == "-";
    if (place.ToStandardOutput) {
        place.Scratch.emplace();
        place.Directory = place.Scratch->Path;
        place.Prefix = "out_";
    } else {
        const fs::path path(out);
        place.Directory = path.has_parent_path() ? path.parent_path().string() : ".";
        place.Prefix = path.filename().string() + "_";
    }
}

// The run along every tree; the files written, or the exit code of an
// interrupted run.
std::optional<int> RunOnTrees(const TSimulateOptions& run, const std::vector<TInitGene>& genes,
                              const TTreeList& trees, std::shared_ptr<const TGapCopy> gaps,
                              const TOutputPlace& place, std::vector<std::string>& written,
                              TEngineTally& engines) {
    const TRunSettings settings = SimulateSettings(run, place.Directory, place.Prefix,
                                                   SimulateFormats().at(run.Format), run.Gzip);
    TRunControl control;
    // The control holds plain pointers to the caller's objects, which must outlive the run; the
    // caller reads written and engines afterwards for the record.
    control.WrittenFiles = &written;
    control.Engines = &engines;
    InstallSignalHandlers();
    control.Cancel = &CancelRequested;
    try {
        RunSimulate(run, genes, trees, settings, control, std::move(gaps));
    } catch (const TCancelledError& error) {
        std::fprintf(stderr, "%s\n", ErrorText(error).c_str());
        return InterruptedExitCode();
    }
    return std::nullopt;
}

// The run record at path: how the files were made and how to make them again.
void WriteSimulateRecord(const std::string& path, const TCommandLine& command,
                         const std::string& treeFile, const std::string& treeSha256,
                         const TTreeList& trees, const std::vector<TInitGene>& genes,
                         const TOutputPlace& place, const std::vector<std::string>& written,
                         const TEngineTally& engines) {
    const TSimulateOptions& run = command.Run;
    std::vector<std::string> commandWords{"vantor-cli", "simulate"};
    commandWords.insert(commandWords.end(), command.Args.begin(), command.Args.end());
    std::vector<std::string> replay = commandWords;
    // A drawn seed is added to replay, since the typed command alone would draw a new one.
    if (!command.SeedGiven) {
        replay.push_back("--seed");
        replay.push_back(std::to_string(run.Seed));
    }
    nlohmann::ordered_json treeSeeds = nlohmann::ordered_json::array();
    for (size_t t = 1; t <= trees.size(); ++t)
        treeSeeds.push_back(TreeRunSeed(run.Seed, static_cast<int32_t>(t)));
    // The skeleton holds the options' fields (null here) in their places; the
    // table fills them.
    nlohmann::ordered_json record;
    record["program"] = "Vantor";
    record["version"] = VANTOR_VERSION;
    record["command"] = commandWords;
    record["replay"] = replay;
    record["seed"] = nullptr;
    record["streams"] = {{"mode", "replicate streams"},
                         {"execute", 1},
                         {"tree_seeds", treeSeeds},
                         {"threads", nullptr},
                         {"generator", GeneratorName(TGenerator::Xoshiro256)},
                         {"rates", "per replicate"}};
    record["trees"] = {{"file", treeFile},
                       {"sha256", treeSha256},
                       {"count", trees.size()},
                       {"scale", nullptr},
                       {"default_length", nullptr}};
    record["engine"] = {{"name", nullptr},
                        {"matrix_branches", engines.Matrix.load()},
                        {"walked_branches", engines.Walk.load()}};
    record["model"] = nullptr;
    record["genes"] = nlohmann::ordered_json::array();
    for (const TInitGene& gene : genes)
        record["genes"].push_back(GeneRecord(gene));
    record["output"] = {{"format", nullptr},
                        {"prefix", nullptr},
                        {"replicates", nullptr},
                        {"ancestral", nullptr},
                        {"gzip", nullptr}};
    RecordSimulateOptions(record, run);
    // File names are relative to the record's directory. For standard output they are relative to
    // the scratch directory instead, so its temporary path stays out of them.
    const std::string recordDirectory = fs::path(path).parent_path().string();
    record["files"] =
        FilesRecord(written, place.ToStandardOutput ? place.Directory : recordDirectory);
    WriteRunRecord(path, record);
}

} // namespace

int RunSimulateCommand(const std::vector<std::string>& args) {
    TCommandLine command;
    command.Args = args;
    if (const std::optional<int> done = ParseCommandLine(command))
        return *done;
    TSimulateOptions& run = command.Run;
    // Comes first because the fit, if there is one, decides below where the tree file name and the
    // tree text come from. ParseCommandLine lets through either --fit or TREEFILE, not both and
    // not neither, so one source applies.
    const std::optional<TIqtreeFit> fit = ApplyFit(run);
    std::vector<TInitGene> genes = SimulateGenes(run);
    const std::string treeFile = fit ? fit->TreeFile : command.TreeFile;
    std::string treeText = fit ? fit->TreeText : ReadTreeText(command.TreeFile);
    const TTreeList trees = ReadSimulateTrees(
        treeText, treeFile == "-" ? "standard input" : "tree file " + treeFile, run);
    // The record needs the text's hash only: a million leaves' text is 28 MB.
    const std::string treeSha256 = Sha256Hex(treeText);
    // Swapping with a temporary gives the memory back at once, which clear() need not do. The hash
    // has to be taken before, and trees must not point into treeText after this.
    std::string().swap(treeText);
    SetPartitionRates(run, genes, trees);
    std::shared_ptr<const TGapCopy> gaps = SimulateGaps(run, genes, trees);

    TOutputPlace place;
    PrepareOutputPlace(run.Out, place);
    std::vector<std::string> written;
    TEngineTally engines;
    // An interrupted run returns here, so neither the record nor standard output is written; a
    // scratch directory is removed together with place.
    if (const std::optional<int> interrupted =
            RunOnTrees(run, genes, trees, std::move(gaps), place, written, engines))
        return *interrupted;

    std::string recordPath = run.Record;
    // --out runs/a gives "runs/a.run.json" by default. With standard output there is a record only
    // if --record names it.
    if (recordPath.empty() && !place.ToStandardOutput)
        recordPath = run.Out + ".run.json";
    if (!recordPath.empty())
        WriteSimulateRecord(recordPath, command, treeFile, treeSha256, trees, genes, place, written,
                            engines);
    // Comes last, so standard output gets data only after the run and any record have succeeded; a
    // record that cannot be written throws before this.
    if (place.ToStandardOutput)
        CopyToStandardOutput(written);
    return 0;
}
