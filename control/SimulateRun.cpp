#include "control/SimulateRun.h"

#include "base/Errors.h"
#include "base/TextConvert.h"
#include "control/GeneFields.h"
#include "engine/IndelLengths.h"
#include "engine/ModelString.h"
#include "trees/TreeQueries.h"

#include <algorithm>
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

TTreeList ReadSimulateTrees(const std::string& text, const std::string& place,
                            const TSimulateOptions& options) {
    const double scale = options.Scale;
    TTreeReadOptions read;
    read.DefaultLength =
        options.DefaultLength > 0 ? std::optional(options.DefaultLength) : std::nullopt;
    TTreeList trees;
    try {
        trees = ReadNewickTrees(text, read);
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

std::vector<TBranchOverrides> BranchModelOverrides(const TTreeList& trees, const TInitGene& gene) {
    std::vector<TBranchOverrides> list(trees.size());
    for (size_t t = 0; t < trees.size(); ++t) {
        std::vector<const TNode*> nodes;
        PreorderNodes(static_cast<const TNode*>(trees[t].get()), nodes);
        const std::string tree = "tree " + std::to_string(t + 1);
        if (!nodes[0]->BranchModel.empty())
            throw TFormatError("The root of " + tree + " has [&model=" + nodes[0]->BranchModel +
                               "], but no branch above it: give the model of the whole tree "
                               "with --model (model= in Python).");
        // Preorder puts every override above those below it, which take their
        // subtrees back.
        for (size_t i = 1; i < nodes.size(); ++i) {
            const TNode* node = nodes[i];
            const auto branch = static_cast<int32_t>(i);
            if (!node->BranchModel.empty()) {
                TInitGene own = gene;
                try {
                    const TInitGene model = ReadModelString(node->BranchModel);
                    // The branch's substitution model and site rates; the length,
                    // root and indels stay the gene's.
                    own.Gamma = model.Gamma;
                    own.RateAC = model.RateAC;
                    own.RateAG = model.RateAG;
                    own.RateAT = model.RateAT;
                    own.RateCG = model.RateCG;
                    own.RateCT = model.RateCT;
                    own.RateGT = model.RateGT;
                    own.HalfKappa = model.HalfKappa;
                    own.Rate = model.Rate;
                    own.Alpha = model.Alpha;
                    own.EqA = model.EqA;
                    own.EqC = model.EqC;
                    own.EqG = model.EqG;
                    own.EqT = model.EqT;
                    own.ModelKind = model.ModelKind;
                    own.PInv = model.PInv;
                    own.GammaCats = model.GammaCats;
                    own.FreeRates = model.FreeRates;
                    CheckGeneValues(own, 1, branch);
                } catch (TVantorError& error) {
                    error.AddPlace("[&model=" + node->BranchModel + "] of " + tree + ", branch " +
                                   std::to_string(branch));
                    throw;
                }
                list[t].Add({1, branch, false}, own);
            } else if (!node->Parent->BranchModel.empty()) {
                list[t].Add({1, branch, true}, gene);
            }
        }
    }
    return list;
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
    const std::vector<TBranchOverrides> overrides = BranchModelOverrides(trees, gene);
    if (std::any_of(overrides.begin(), overrides.end(),
                    [](const TBranchOverrides& each) { return !each.Empty(); }))
        control.TreeOverrides = &overrides;
    std::vector<TInitGene> genes{gene};
    // Replicate streams leave the caller's stream unused.
    TRandomStream unused(-options.Seed);
    TRunProgress progress;
    RunSimulation(settings, genes, nullptr, unused, progress, control);
}

} // namespace vantor
