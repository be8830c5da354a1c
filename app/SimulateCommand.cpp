#include "SimulateCommand.h"

#include "CliSupport.h"
#include "RunRecord.h"
#include "VantorVersion.h"

#include "base/Errors.h"
#include "base/TextConvert.h"
#include "control/GeneFields.h"
#include "control/RunDriver.h"
#include "engine/IndelLengths.h"
#include "engine/ModelString.h"
#include "output/AlignmentFiles.h"
#include "trees/TreeFileReader.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>

namespace fs = std::filesystem;
using namespace vantor;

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
           "  -f, --format F         fasta (default), phylip, relaxed-phylip, nexus (names on\n"
           "                         every row), nexus-classic (the batch files' NEXUS), mega\n"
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

struct TSimulateOptions {
    std::string TreeFile;
    std::string Model = "JC";
    int32_t Length = 1000;
    int32_t Replicates = 1;
    int32_t Seed = 0;
    std::vector<double> RootFreqs;
    std::vector<double> Indel;
    std::string IndelSize;
    double Scale = 1.0;
    std::string Format = "fasta";
    std::string Out = "sim";
    bool Ancestral = false;
    bool Gzip = false;
    std::string Threads = "1";
    std::string Record;
};

const std::map<std::string, TOutputFormat>& Formats() {
    static const std::map<std::string, TOutputFormat> formats = {
        {"fasta", fmtFasta},
        {"phylip", fmtPhylip},
        {"relaxed-phylip", fmtRelaxedPhylip},
        {"nexus", fmtNexusLabelled},
        {"nexus-classic", fmtNexus},
        {"mega", fmtMega},
    };
    return formats;
}

std::string ReadAll(std::istream& in) {
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The tree text of the file, or of standard input for "-".
std::string ReadTreeText(const std::string& path) {
    if (path == "-")
        return ReadAll(std::cin);
    std::ifstream file(path, std::ios::binary);
    if (!file)
        RaiseFileError(errno, "tree file " + path);
    return ReadAll(file);
}

void ScaleBranches(TNode* node, double factor) {
    std::vector<TNode*> pending{node};
    while (!pending.empty()) {
        TNode* current = pending.back();
        pending.pop_back();
        current->BranchLength *= factor;
        for (const auto& child : current->Children)
            pending.push_back(child.get());
    }
}

// INS and DEL events per substitution become the batch parameters: substitutions
// per event.
void SetIndels(const TSimulateOptions& options, TInitGene& gene) {
    if (options.Indel.empty()) {
        if (!options.IndelSize.empty())
            throw TFormatError("--indel-size needs --indel INS,DEL.");
        return;
    }
    if (options.IndelSize.empty())
        throw TFormatError("--indel needs --indel-size: a mean length such as 2, or a "
                           "distribution such as POW{1.7/100}.");
    const size_t comma = options.IndelSize.find(',');
    const std::string sizes[2] = {TrimText(options.IndelSize.substr(0, comma)),
                                  TrimText(comma == std::string::npos
                                               ? options.IndelSize
                                               : options.IndelSize.substr(comma + 1))};
    for (int k = 0; k < 2; ++k) {
        const double perSubstitution = options.Indel[static_cast<size_t>(k)];
        if (perSubstitution == 0)
            continue;
        const std::string& size = sizes[k];
        if (!ValidLengthDistribution(size))
            throw TFormatError("--indel-size: '" + size +
                               "' is neither a mean length of 1 or more nor a length "
                               "distribution (GEO{p}, NB{r/q}, POW{a/max}, LAV{a/b/max}).");
        const std::optional<double> mean = TryStrToFloat(size);
        (k == 0 ? gene.DoIns : gene.DoDel) = true;
        (k == 0 ? gene.InsRate : gene.DelRate) = 1.0 / perSubstitution;
        (k == 0 ? gene.InsSize : gene.DelSize) = mean ? *mean : 1.0;
        if (!mean)
            (k == 0 ? gene.InsLengths : gene.DelLengths) = size;
    }
}

TInitGene MakeGene(const TSimulateOptions& options) {
    TInitGene gene = ReadModelString(options.Model);
    gene.NSites = options.Length;
    if (!options.RootFreqs.empty()) {
        gene.StartA = options.RootFreqs[0];
        gene.StartC = options.RootFreqs[1];
        gene.StartG = options.RootFreqs[2];
        gene.StartT = options.RootFreqs[3];
    }
    SetIndels(options, gene);
    CheckGeneValues(gene, 1);
    return gene;
}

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
    TSimulateOptions options;
    CLI::App app("Simulates alignments along the trees of a tree file", "vantor-cli simulate");
    app.add_option("TREEFILE", options.TreeFile)->required();
    app.add_option("-m,--model", options.Model);
    app.add_option("-l,--length", options.Length)->check(CLI::Range(1, 2147483647));
    app.add_option("-n,--replicates", options.Replicates)->check(CLI::Range(1, 2147483647));
    app.add_option("-s,--seed", options.Seed)->check(CLI::Range(1, 2147483647));
    app.add_option("--root-freqs", options.RootFreqs)->delimiter(',')->expected(4);
    app.add_option("--indel", options.Indel)
        ->delimiter(',')
        ->expected(2)
        ->check(CLI::Range(0.0, 1e9));
    app.add_option("--indel-size", options.IndelSize);
    app.add_option("--scale", options.Scale)->check(CLI::PositiveNumber);
    std::vector<std::string> formatNames;
    for (const auto& [name, format] : Formats())
        formatNames.push_back(name);
    app.add_option("-f,--format", options.Format)->check(CLI::IsMember(formatNames));
    app.add_option("-o,--out", options.Out);
    app.add_flag("--ancestral", options.Ancestral);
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

    const bool seedGiven = options.Seed != 0;
    if (!seedGiven)
        options.Seed = DrawStartSeed();
    const TInitGene gene = MakeGene(options);

    const std::string treeText = ReadTreeText(options.TreeFile);
    TTreeList trees;
    try {
        trees = ReadNewickTrees(treeText);
    } catch (TVantorError& error) {
        error.AddPlace(options.TreeFile == "-" ? "standard input"
                                               : "tree file " + options.TreeFile);
        throw;
    }
    if (options.Scale != 1.0)
        for (const auto& tree : trees)
            ScaleBranches(tree.get(), options.Scale);

    const bool toStandardOutput = options.Out == "-";
    std::optional<TScratchDirectory> scratch;
    TRunSettings settings;
    if (toStandardOutput) {
        scratch.emplace();
        settings.OutputDir = scratch->Path;
        settings.Prefix = "out_";
    } else {
        const fs::path out(options.Out);
        settings.OutputDir = out.has_parent_path() ? out.parent_path().string() : ".";
        settings.Prefix = out.filename().string() + "_";
    }
    settings.NReps = std::to_string(options.Replicates);
    settings.Format = Formats().at(options.Format);
    settings.Ancestral = options.Ancestral;
    settings.AncestralFile = options.Ancestral;
    settings.Gzip = options.Gzip;

    TReplicateStreams streams;
    streams.RunSeed = options.Seed;
    streams.Execute = 1;
    streams.Threads = *ReadThreads(options.Threads);
    std::vector<std::string> written;
    TRunControl control;
    control.Streams = streams;
    control.Trees = &trees;
    control.WrittenFiles = &written;
    InstallSignalHandlers();
    control.Cancel = &CancelRequested;

    std::vector<TInitGene> genes{gene};
    TRandomStream unused(-options.Seed);
    TRunProgress progress;
    try {
        RunSimulation(settings, genes, nullptr, unused, progress, control);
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
            replay.push_back(std::to_string(options.Seed));
        }
        nlohmann::ordered_json record;
        record["program"] = "Vantor";
        record["version"] = VANTOR_VERSION;
        record["command"] = command;
        record["replay"] = replay;
        record["seed"] = options.Seed;
        nlohmann::ordered_json treeSeeds = nlohmann::ordered_json::array();
        for (size_t t = 1; t <= trees.size(); ++t)
            treeSeeds.push_back(TreeRunSeed(options.Seed, static_cast<int32_t>(t)));
        record["streams"] = {{"mode", "replicate streams"},
                             {"execute", 1},
                             {"tree_seeds", treeSeeds},
                             {"threads", streams.Threads}};
        record["trees"] = {{"file", options.TreeFile},
                           {"sha256", Sha256Hex(treeText)},
                           {"count", trees.size()},
                           {"scale", options.Scale}};
        record["model"] = options.Model;
        record["genes"] = nlohmann::ordered_json::array({GeneRecord(gene)});
        record["output"] = {{"format", options.Format},
                            {"prefix", options.Out},
                            {"replicates", options.Replicates},
                            {"ancestral", options.Ancestral},
                            {"gzip", options.Gzip}};
        const std::string recordDirectory = fs::path(recordPath).parent_path().string();
        record["files"] =
            FilesRecord(written, toStandardOutput ? settings.OutputDir : recordDirectory);
        WriteRunRecord(recordPath, record);
    }
    if (toStandardOutput)
        CopyToStandardOutput(written);
    return 0;
}
