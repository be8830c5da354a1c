#include "control/SimulateRun.h"

#include "base/Errors.h"
#include "base/TextConvert.h"
#include "control/GeneFields.h"
#include "engine/IndelLengths.h"
#include "engine/ModelString.h"

#include <cerrno>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>

namespace vantor {

namespace {

std::string ReadAll(std::istream& in) {
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// INS and DEL events per substitution become the batch parameters: substitutions
// per event.
void SetIndels(const TSimulateOptions& options, TInitGene& gene) {
    if (options.Indel.empty()) {
        if (!options.IndelSize.empty())
            throw TFormatError("--indel-size needs --indel INS,DEL.");
        return;
    }
    if (options.Indel.size() != 2)
        throw TFormatError("--indel takes two rates: INS,DEL.");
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

} // namespace

const std::map<std::string, TOutputFormat>& SimulateFormats() {
    static const std::map<std::string, TOutputFormat> formats = [] {
        std::map<std::string, TOutputFormat> byName;
        for (const TFormatInfo& info : OutputFormats())
            byName.emplace(info.Name, info.Format);
        return byName;
    }();
    return formats;
}

TInitGene SimulateGene(const TSimulateOptions& options) {
    TInitGene gene = ReadModelString(options.Model);
    gene.NSites = options.Length;
    if (!options.RootFreqs.empty()) {
        if (options.RootFreqs.size() != 4)
            throw TFormatError("--root-freqs takes four frequencies: A,C,G,T.");
        gene.StartA = options.RootFreqs[0];
        gene.StartC = options.RootFreqs[1];
        gene.StartG = options.RootFreqs[2];
        gene.StartT = options.RootFreqs[3];
    }
    SetIndels(options, gene);
    CheckGeneValues(gene, 1);
    return gene;
}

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

TTreeList ReadSimulateTrees(const std::string& text, const std::string& place, double scale) {
    TTreeList trees;
    try {
        trees = ReadNewickTrees(text);
    } catch (TVantorError& error) {
        if (!place.empty())
            error.AddPlace(place);
        throw;
    }
    if (scale != 1.0)
        for (const auto& tree : trees)
            ScaleBranches(tree.get(), scale);
    return trees;
}

TRunSettings SimulateSettings(const TSimulateOptions& options, const std::string& directory,
                              const std::string& prefix, TOutputFormat format, bool gzip) {
    TRunSettings settings;
    settings.OutputDir = directory;
    settings.Prefix = prefix;
    settings.NReps = std::to_string(options.Replicates);
    settings.Format = format;
    settings.Ancestral = options.Ancestral;
    settings.AncestralFile = options.Ancestral;
    settings.Gzip = gzip;
    settings.BatchLineEnds = false;
    return settings;
}

void RunSimulate(const TSimulateOptions& options, const TInitGene& gene, const TTreeList& trees,
                 const TRunSettings& settings, TRunControl control) {
    TReplicateStreams streams;
    streams.RunSeed = options.Seed;
    streams.Execute = 1;
    streams.Threads = options.Threads;
    streams.Generator = TGenerator::Xoshiro256;
    control.Streams = streams;
    control.Trees = &trees;
    std::vector<TInitGene> genes{gene};
    // Replicate streams leave the caller's stream unused.
    TRandomStream unused(-options.Seed);
    TRunProgress progress;
    RunSimulation(settings, genes, nullptr, unused, progress, control);
}

} // namespace vantor
