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
        line.resize(std::max<size_t>(line.size() + 1, 44), ' ');
        help += line + std::string(info.Description) + "\n";
    }
    return help;
}

} // namespace

std::string SimulateCommandUsage() {
    return "Usage: vantor-cli simulate TREEFILE [options]\n"
           "Simulates alignments along every tree of TREEFILE (Newick, several trees allowed;\n"
           "'-' reads standard input), one set of replicates per tree.\n"
           "  -m, --model STRING     IQ-TREE model string (JC unless given): JC, F81, K2P{k},\n"
           "                         HKY{k}, GTR{ac,ag,at,cg,ct,gt}, +F{a,c,g,t}, +I{p},\n"
           "                         +G{alpha}, +Gk{alpha}, +GC{alpha}, +R{w1,r1,...}\n"
           "  -l, --length N         sites of the root sequence (1000 unless given)\n"
           "  -n, --replicates N     alignments per tree (1 unless given)\n"
           "  -s, --seed N           start seed, 1 to 2147483647; without it a seed is drawn\n"
           "                         and printed to standard error\n"
           "      --root-freqs A,C,G,T  base frequencies of the root (the model's unless given)\n"
           "      --indel INS,DEL    insertions and deletions per substitution (0: none)\n"
           "      --indel-size I[,D] indel lengths: a mean (Poisson lengths) or a distribution\n"
           "                         GEO{p}, NB{r/q}, POW{a/max}, LAV{a/b/max}; D = I if alone\n"
           "      --scale X          multiply every branch length by X\n"
           "  -f, --format F         the files' format (fasta unless given):\n" +
           FormatHelp() +
           "  -o, --out PREFIX       files PREFIX_R.EXT, or PREFIX_T_R.EXT (tree T, replicate R)\n"
           "                         when TREEFILE holds several trees ('sim' unless given);\n"
           "                         '-' writes every file to standard output, one after another\n"
           "      --ancestral        every node's sequence too\n"
           "      --gzip             compress every file (names end in .gz)\n"
           "  -t, --threads T        replicates on T threads (0 or auto: every core); the files\n"
           "                         are the same whatever T\n"
           "      --record FILE      the run record (PREFIX.run.json unless given; none for\n"
           "                         --out - unless given)\n"
           "  -h, --help             show this text\n";
}

namespace {

// The command line's options: the run's and where its files go.
struct TCommandOptions {
    TSimulateOptions Run;
    std::string TreeFile;
    std::string Format = "fasta";
    std::string Out = "sim";
    bool Gzip = false;
    std::string Threads = "1";
    std::string Record;
};

// A directory for the files of a run written to standard output.
class TScratchDirectory {
public:
    TScratchDirectory() {
        std::string pattern = (fs::temp_directory_path() / "vantor-simulate-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            RaiseFileError(errno, "temporary directory " + pattern);
        Path = pattern;
    }
    ~TScratchDirectory() {
        std::error_code ignored;
        fs::remove_all(Path, ignored);
    }
    TScratchDirectory(const TScratchDirectory&) = delete;
    TScratchDirectory& operator=(const TScratchDirectory&) = delete;
    std::string Path;
};

void CopyToStandardOutput(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        std::ifstream file(path, std::ios::binary);
        std::cout << file.rdbuf();
    }
    std::cout.flush();
    if (!std::cout)
        throw TFileError("Standard output could not be written.");
}

} // namespace

int RunSimulateCommand(const std::vector<std::string>& args) {
    TCommandOptions options;
    TSimulateOptions& run = options.Run;
    run.Seed = 0; // none given
    CLI::App app("Simulates alignments along the trees of a tree file", "vantor-cli simulate");
    app.add_option("TREEFILE", options.TreeFile)->required();
    app.add_option("-m,--model", run.Model);
    app.add_option("-l,--length", run.Length)->check(CLI::Range(1, 2147483647));
    app.add_option("-n,--replicates", run.Replicates)->check(CLI::Range(1, 2147483647));
    app.add_option("-s,--seed", run.Seed)->check(CLI::Range(1, 2147483647));
    app.add_option("--root-freqs", run.RootFreqs)->delimiter(',')->expected(4);
    app.add_option("--indel", run.Indel)->delimiter(',')->expected(2)->check(CLI::Range(0.0, 1e9));
    app.add_option("--indel-size", run.IndelSize);
    app.add_option("--scale", run.Scale)->check(CLI::PositiveNumber);
    std::vector<std::string> formatNames;
    for (const auto& [name, format] : SimulateFormats())
        formatNames.push_back(name);
    app.add_option("-f,--format", options.Format)->check(CLI::IsMember(formatNames));
    app.add_option("-o,--out", options.Out);
    app.add_flag("--ancestral", run.Ancestral);
    app.add_flag("--gzip", options.Gzip);
    app.add_option("-t,--threads", options.Threads)
        ->check(
            [](const std::string& text) {
                return ReadThreads(text) ? std::string()
                                         : std::string("takes a count of 0 or more, or auto");
            },
            "THREADS");
    app.add_option("--record", options.Record);
    try {
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        app.parse(reversed);
    } catch (const CLI::ParseError& error) {
        return ReportParseResult(app, error, SimulateCommandUsage());
    }
    if (options.Out.empty() || (options.Out != "-" && fs::path(options.Out).filename().empty())) {
        std::fprintf(stderr, "%s\nvantor-cli simulate: --out needs a file name prefix.\n",
                     SimulateCommandUsage().c_str());
        return 2;
    }

    const bool seedGiven = run.Seed != 0;
    if (!seedGiven)
        run.Seed = DrawStartSeed();
    run.Threads = *ReadThreads(options.Threads);
    const TInitGene gene = SimulateGene(run);

    const std::string treeText = ReadTreeText(options.TreeFile);
    const TTreeList trees = ReadSimulateTrees(
        treeText, options.TreeFile == "-" ? "standard input" : "tree file " + options.TreeFile,
        run.Scale);

    const bool toStandardOutput = options.Out == "-";
    std::optional<TScratchDirectory> scratch;
    std::string directory;
    std::string prefix;
    if (toStandardOutput) {
        scratch.emplace();
        directory = scratch->Path;
        prefix = "out_";
    } else {
        const fs::path out(options.Out);
        directory = out.has_parent_path() ? out.parent_path().string() : ".";
        prefix = out.filename().string() + "_";
    }
    const TRunSettings settings = SimulateSettings(
        run, directory, prefix, SimulateFormats().at(options.Format), options.Gzip);

    std::vector<std::string> written;
    TRunControl control;
    control.WrittenFiles = &written;
    InstallSignalHandlers();
    control.Cancel = &CancelRequested;
    try {
        RunSimulate(run, gene, trees, settings, control);
    } catch (const TCancelledError& error) {
        std::fprintf(stderr, "%s\n", ErrorText(error).c_str());
        return InterruptedExitCode();
    }

    std::string recordPath = options.Record;
    if (recordPath.empty() && !toStandardOutput)
        recordPath = options.Out + ".run.json";
    if (!recordPath.empty()) {
        std::vector<std::string> command{"vantor-cli", "simulate"};
        command.insert(command.end(), args.begin(), args.end());
        std::vector<std::string> replay = command;
        if (!seedGiven) {
            replay.push_back("--seed");
            replay.push_back(std::to_string(run.Seed));
        }
        nlohmann::ordered_json record;
        record["program"] = "Vantor";
        record["version"] = VANTOR_VERSION;
        record["command"] = command;
        record["replay"] = replay;
        record["seed"] = run.Seed;
        nlohmann::ordered_json treeSeeds = nlohmann::ordered_json::array();
        for (size_t t = 1; t <= trees.size(); ++t)
            treeSeeds.push_back(TreeRunSeed(run.Seed, static_cast<int32_t>(t)));
        record["streams"] = {{"mode", "replicate streams"},
                             {"execute", 1},
                             {"tree_seeds", treeSeeds},
                             {"threads", run.Threads},
                             {"generator", GeneratorName(TGenerator::Xoshiro256)},
                             {"rates", "per replicate"}};
        record["trees"] = {{"file", options.TreeFile},
                           {"sha256", Sha256Hex(treeText)},
                           {"count", trees.size()},
                           {"scale", run.Scale}};
        record["model"] = run.Model;
        record["genes"] = nlohmann::ordered_json::array({GeneRecord(gene)});
        record["output"] = {{"format", options.Format},
                            {"prefix", options.Out},
                            {"replicates", run.Replicates},
                            {"ancestral", run.Ancestral},
                            {"gzip", options.Gzip}};
        const std::string recordDirectory = fs::path(recordPath).parent_path().string();
        record["files"] = FilesRecord(written, toStandardOutput ? directory : recordDirectory);
        WriteRunRecord(recordPath, record);
    }
    if (toStandardOutput)
        CopyToStandardOutput(written);
    return 0;
}
