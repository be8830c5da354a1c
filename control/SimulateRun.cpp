#include "control/SimulateRun.h"

#include "base/Errors.h"
#include "base/TextConvert.h"
#include "base/TextFile.h"
#include "control/GeneFields.h"
#include "control/PartitionFile.h"
#include "engine/IndelLengths.h"
#include "engine/ModelString.h"
#include "engine/ModelTable.h"
#include "engine/RootSequence.h"
#include "trees/TreeQueries.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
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
        // AliSim's notation, kept in the gene as batch files would write it.
        std::string size;
        try {
            size = BatchLengthText(sizes[k]);
        } catch (const TArithmeticError& error) {
            throw TFormatError(std::string("--indel-size: ") + error.what());
        }
        const std::optional<double> mean = TryStrToFloat(size);
        (k == 0 ? gene.DoIns : gene.DoDel) = true;
        (k == 0 ? gene.InsRate : gene.DelRate) = 1.0 / perSubstitution;
        (k == 0 ? gene.InsSize : gene.DelSize) = mean ? *mean : 1.0;
        if (!mean)
            (k == 0 ? gene.InsLengths : gene.DelLengths) = size;
    }
}

bool IsCodonGene(const TInitGene& gene) { return GeneticCodeOfDataType(gene.DataType) != 0; }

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
    // A codon model's +F{...} counts the sense codons of --genetic-code's table.
    TInitGene gene = ReadModelString(
        options.Model, GeneticCodeOf(options.GeneticCode) ? options.GeneticCode : StandardCode);
    if (options.GeneticCode != 0) {
        if (GeneticCodeOfDataType(gene.DataType) == 0)
            throw TFormatError("--genetic-code is the genetic code of a codon model; the model " +
                               options.Model + " is not one.");
        if (!GeneticCodeOf(options.GeneticCode))
            throw TFormatError("--genetic-code " + std::to_string(options.GeneticCode) +
                               " is not a genetic code Vantor knows; the NCBI tables are 1-6, "
                               "9-16, 21-26, 29, 30, 32 and 33.");
        gene.DataType = CodonDataType(options.GeneticCode);
        GeneCharModel(gene); // the model under this code (+F's count of codons)
    }
    gene.NSites = options.Length > 0 ? options.Length : 1000;
    if (!options.RootSeq.empty()) {
        // The run reads the file again; its length is the gene's sites.
        std::string root;
        try {
            root = RootSequenceFromFasta(ReadTextLines(options.RootSeq), GeneAlphabet(gene));
        } catch (TVantorError& error) {
            error.AddPlace("root sequence file " + options.RootSeq);
            throw;
        }
        if (root.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
            throw TFormatError("The root sequence of " + options.RootSeq + " is too long.");
        const auto sites = static_cast<int32_t>(root.size());
        if (options.Length > 0 && options.Length != sites)
            throw TFormatError("--length " + std::to_string(options.Length) +
                               " disagrees with the root sequence of " + options.RootSeq +
                               ", which has " + std::to_string(sites) +
                               " sites; leave --length out (the root sequence sets it) or "
                               "give " +
                               std::to_string(sites) + ".");
        gene.RootSeqFile = options.RootSeq;
        gene.NSites = sites;
    }
    if (!options.RootFreqs.empty()) {
        if (!gene.CharModel.empty())
            throw TFormatError("--root-freqs gives the four base frequencies of DNA; the root "
                               "of " +
                               gene.DataType +
                               " data is drawn from the model's frequencies (give them as "
                               "+F{...}).");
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

std::vector<TInitGene> SimulateGenes(const TSimulateOptions& options) {
    if (options.Partition.empty())
        return {SimulateGene(options)};
    std::vector<TInitGene> genes;
    for (const TPartition& partition : ReadPartitionFile(options.Partition)) {
        TSimulateOptions one = options;
        one.Model = partition.Model;
        one.Length = static_cast<int32_t>(partition.Columns.size());
        try {
            TInitGene gene = SimulateGene(one);
            // A codon model's charset counts nucleotide columns, three a codon
            // (as IQ-TREE reads codon partitions).
            if (IsCodonGene(gene)) {
                if (partition.Columns.size() % 3 != 0)
                    throw TFormatError("the charset has " +
                                       std::to_string(partition.Columns.size()) +
                                       " columns, which a codon model cannot fill: give a "
                                       "multiple of 3, three columns a codon.");
                gene.NSites = static_cast<int32_t>(partition.Columns.size() / 3);
            }
            genes.push_back(std::move(gene));
        } catch (TVantorError& error) {
            error.AddPlace("partition " + partition.Name + " of " + options.Partition);
            throw;
        }
    }
    return genes;
}

std::optional<TIqtreeFit> ApplyFit(TSimulateOptions& options) {
    if (options.Fit.empty())
        return std::nullopt;
    if (!options.Partition.empty())
        throw TFormatError("--fit and --partition: a fit gives one model for the whole "
                           "alignment; give one of them.");
    TIqtreeFit fit = ReadIqtreeFit(options.Fit);
    options.Model = fit.Model;
    options.Length = fit.Length;
    return fit;
}

namespace {

double TreeLength(const TNode* root) {
    double sum = 0;
    std::vector<const TNode*> pending{root};
    while (!pending.empty()) {
        const TNode* node = pending.back();
        pending.pop_back();
        if (node != root)
            sum += node->BranchLength;
        for (const auto& child : node->Children)
            pending.push_back(child.get());
    }
    return sum;
}

} // namespace

void SetPartitionRates(const TSimulateOptions& options, std::vector<TInitGene>& genes,
                       const TTreeList& trees) {
    if (options.Partition.empty())
        return;
    const std::vector<TPartition> partitions = ReadPartitionFile(options.Partition);
    for (size_t g = 0; g < partitions.size() && g < genes.size(); ++g) {
        if (partitions[g].TreeLength == 0)
            continue;
        if (trees.size() != 1)
            throw TFormatError("--partition: the tree length of partition " + partitions[g].Name +
                               " needs a single tree, not " + std::to_string(trees.size()) + ".");
        const double length = TreeLength(trees[0].get());
        if (!(length > 0))
            throw TFormatError("--partition: partition " + partitions[g].Name +
                               " gives a tree length, but the tree's branches have length 0.");
        genes[g].Rate = partitions[g].TreeLength / length;
    }
}

std::shared_ptr<const TGapCopy> SimulateGaps(const TSimulateOptions& options,
                                             const std::vector<TInitGene>& genes,
                                             const TTreeList& trees) {
    if (options.CopyGaps.empty())
        return nullptr;
    if (!options.Indel.empty() && (options.Indel[0] != 0 || options.Indel[1] != 0))
        throw TFormatError("--copy-gaps and --indel: the real alignment's gaps are copied onto "
                           "alignments without indels; give one of them.");
    // Gaps go on written columns: three a codon.
    std::vector<int32_t> sites;
    for (const TInitGene& gene : genes)
        sites.push_back(IsCodonGene(gene) ? gene.NSites * 3 : gene.NSites);
    std::vector<std::vector<int32_t>> columns;
    if (!options.Partition.empty())
        for (TPartition& partition : ReadPartitionFile(options.Partition))
            columns.push_back(std::move(partition.Columns));
    const TAlignmentRows rows = ReadAlignmentFile(options.CopyGaps);
    const size_t width = rows.Rows.empty() ? 0 : rows.Rows[0].size();
    try {
        if (options.Partition.empty() && genes.size() == 1 && IsCodonGene(genes[0]) &&
            width != static_cast<size_t>(sites[0]))
            throw TFormatError(
                "--copy-gaps: the alignment has " + std::to_string(width) + " columns but " +
                std::to_string(genes[0].NSites) + " codons are simulated (" +
                std::to_string(sites[0]) + " columns); " +
                (width % 3 == 0
                     ? "give -l " + std::to_string(width / 3) + ", three columns a codon."
                     : std::string("a codon alignment's columns are a multiple of 3.")));
        return std::make_shared<const TGapCopy>(rows, sites, columns, trees);
    } catch (TVantorError& error) {
        error.AddPlace("alignment " + options.CopyGaps);
        throw;
    }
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
    for (const auto& tree : trees) {
        if (scale != 1.0)
            ScaleBranches(tree.get(), scale);
        // Numbered, a run can use the tree in place of a copy of its own.
        NumberNodes(tree.get());
    }
    return trees;
}

std::vector<TBranchOverrides> BranchModelOverrides(const TTreeList& trees,
                                                   const std::vector<TInitGene>& genes) {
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
        // subtrees back. Every gene (partition) takes the branch's model.
        for (size_t g = 0; g < genes.size(); ++g) {
            const TInitGene& gene = genes[g];
            const auto geneNumber = static_cast<int32_t>(g + 1);
            for (size_t i = 1; i < nodes.size(); ++i) {
                const TNode* node = nodes[i];
                const auto branch = static_cast<int32_t>(i);
                if (node->Mark != 0 && node->BranchModel.empty()) {
                    // A codeml mark: the foreground of branch-site model A.
                    TInitGene own = gene;
                    own.Foreground = true;
                    if (gene.CharModel.empty() || GeneCharModel(gene).SiteModel != "BSA")
                        throw TFormatError(
                            "Branch " + std::to_string(branch) + " of " + tree + " is marked #" +
                            std::to_string(node->Mark) +
                            ", which marks a foreground branch of branch-site model A; give "
                            "the model with +BSA{p0,p1,w0,w2} (GY{1,kappa}+BSA{...}), or "
                            "remove the mark.");
                    list[t].Add({geneNumber, branch, false}, own);
                } else if (!node->BranchModel.empty()) {
                    TInitGene own = gene;
                    try {
                        // A codon branch model under the gene's genetic code.
                        const int32_t code = GeneticCodeOfDataType(gene.DataType);
                        const TInitGene model =
                            ReadModelString(node->BranchModel, code != 0 ? code : StandardCode);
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
                        own.Alpha = model.Alpha;
                        own.EqA = model.EqA;
                        own.EqC = model.EqC;
                        own.EqG = model.EqG;
                        own.EqT = model.EqT;
                        own.ModelKind = model.ModelKind;
                        own.PInv = model.PInv;
                        own.GammaCats = model.GammaCats;
                        own.FreeRates = model.FreeRates;
                        own.DataType = model.DataType;
                        own.CharModel = model.CharModel;
                        CheckGeneValues(own, geneNumber, branch);
                    } catch (TVantorError& error) {
                        error.AddPlace("[&model=" + node->BranchModel + "] of " + tree +
                                       ", branch " + std::to_string(branch));
                        throw;
                    }
                    list[t].Add({geneNumber, branch, false}, own);
                } else if (!node->Parent->BranchModel.empty() || node->Parent->Mark != 0) {
                    list[t].Add({geneNumber, branch, true}, gene);
                }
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
    settings.SiteRates = options.SiteRates;
    settings.Gzip = gzip;
    settings.BatchLineEnds = false;
    settings.Engine = EngineNamed(options.Engine).value_or(TEngineKind::Matrix);
    return settings;
}

void RunSimulate(const TSimulateOptions& options, const std::vector<TInitGene>& genes,
                 const TTreeList& trees, const TRunSettings& settings, TRunControl control,
                 std::shared_ptr<const TGapCopy> gaps) {
    TReplicateStreams streams;
    streams.RunSeed = options.Seed;
    streams.Execute = 1;
    streams.Threads = options.Threads;
    streams.Generator = TGenerator::Xoshiro256;
    control.Streams = streams;
    control.Trees = &trees;
    if (gaps)
        control.EditReplicate = [gaps](TSimulation& simulation) { gaps->Apply(simulation); };
    const std::vector<TBranchOverrides> overrides = BranchModelOverrides(trees, genes);
    if (std::any_of(overrides.begin(), overrides.end(),
                    [](const TBranchOverrides& each) { return !each.Empty(); }))
        control.TreeOverrides = &overrides;
    std::vector<TInitGene> runGenes = genes;
    // Replicate streams leave the caller's stream unused.
    TRandomStream unused(-options.Seed);
    TRunProgress progress;
    RunSimulation(settings, runGenes, nullptr, unused, progress, control);
}

} // namespace vantor
