#include "control/RunDriver.h"

#include "base/Errors.h"
#include "base/TextConvert.h"
#include "base/TextFile.h"
#include "engine/RootSequence.h"
#include "output/AlignmentFiles.h"
#include "trees/NewickReader.h"

#include <cerrno>
#include <filesystem>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace vantor {

namespace {

bool DirectoryExists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Creates the output directory if it is missing (its parent must exist) and
// checks that it can be entered, so that such faults stop the run before its
// first replicate, whatever the count.
void PrepareOutputDirectory(const std::string& directory) {
    const std::string place = "output directory " + directory;
    if (!DirectoryExists(directory) && mkdir(directory.c_str(), 0777) != 0)
        RaiseFileError(errno, place);
    if (access(directory.c_str(), X_OK) != 0)
        RaiseFileError(errno, place);
}

std::unique_ptr<TNode> ReadTree(const std::string& treeFile) {
    if (treeFile.empty())
        throw TFileError("No tree file has been chosen: load a tree file (or give the TREE "
                         "command) before running.");
    try {
        return ReadTreeFile(treeFile);
    } catch (TVantorError& error) {
        error.AddPlace("tree file " + treeFile);
        throw;
    }
}

} // namespace

std::string TOutputPlan::FileName(int32_t replicate) const {
    return ReplicateFileName(Prefix, replicate, Format);
}

std::string TOutputPlan::FilePath(int32_t replicate) const {
    return (std::filesystem::path(Directory) / FileName(replicate)).string();
}

std::string TOutputPlan::RatesPath(int32_t replicate) const {
    return (std::filesystem::path(Directory) / (Prefix + std::to_string(replicate) + ".rates.tsv"))
        .string();
}

std::string SiteRatesText(TSimulation& simulation, size_t geneCount) {
    std::string text = "gene\tsite\trate\tcategory\r\n";
    for (size_t g = 0; g < geneCount; ++g) {
        const std::vector<TSiteRate> table = simulation.SiteRateTable(static_cast<int32_t>(g));
        for (size_t k = 0; k < table.size(); ++k) {
            text += std::to_string(g + 1) + '\t' + std::to_string(k + 1) + '\t' +
                    FormatFixed(table[k].Rate, 6) + '\t' + std::to_string(table[k].Category) +
                    "\r\n";
        }
    }
    return text;
}

TOutputPlan ReadOutputSettings(const TRunSettings& settings) {
    TOutputPlan plan;
    plan.Prefix = TrimText(settings.Prefix);
    plan.Replicates = StrToInt(TrimText(settings.NReps));
    if (plan.Replicates < 0)
        throw TFormatError("The number of replicates must be 0 or more, not " +
                           std::to_string(plan.Replicates) + ".");
    plan.Directory = TrimText(settings.OutputDir);
    plan.Format = settings.Format;
    plan.Ancestral = settings.Ancestral;
    plan.SiteRates = settings.SiteRates;
    return plan;
}

void ReadRootSequences(std::vector<TInitGene>& genes) {
    for (size_t g = 0; g < genes.size(); ++g) {
        TInitGene& gene = genes[g];
        if (gene.RootSeqFile.empty()) {
            gene.RootSeq.clear();
            continue;
        }
        try {
            gene.RootSeq = RootSequenceFromFasta(ReadTextLines(gene.RootSeqFile));
        } catch (TVantorError& error) {
            error.AddPlace("root sequence file " + gene.RootSeqFile + " of gene " +
                           std::to_string(g + 1));
            throw;
        }
        if (gene.RootSeq.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
            throw TFormatError("The root sequence of gene " + std::to_string(g + 1) +
                               " is too long.");
        gene.NSites = static_cast<int32_t>(gene.RootSeq.size());
    }
}

void RunSimulation(const TRunSettings& settings, std::vector<TInitGene>& genes,
                   TBranchOverrides* overrides, TRandomStream& stream, TRunProgress& progress,
                   TRunAlgorithm algorithm) {
    progress.Begin();
    try {
        ReadRootSequences(genes);
        // The order of the steps is the order of their draws and of their
        // failures: the tree, the models, then the output settings.
        TSimulation simulation(ReadTree(settings.TreeFile), genes, overrides, stream, algorithm,
                               settings.Ancestral);
        const TOutputPlan plan = ReadOutputSettings(settings);
        progress.Total(plan.Replicates);
        PrepareOutputDirectory(plan.Directory);
        for (int32_t r = 1; r <= plan.Replicates; ++r) {
            simulation.EvolveReplicate(stream);
            const std::string path = plan.FilePath(r);
            try {
                WriteAlignmentFile(plan.Format, path, plan.FileName(r), simulation.Root(),
                                   plan.Ancestral);
            } catch (TVantorError& error) {
                error.AddPlace("file " + path);
                throw;
            }
            if (plan.SiteRates) {
                const std::string ratesPath = plan.RatesPath(r);
                try {
                    WriteFileAtomically(ratesPath, SiteRatesText(simulation, genes.size()));
                } catch (TVantorError& error) {
                    error.AddPlace("file " + ratesPath);
                    throw;
                }
            }
            progress.Step();
        }
    } catch (...) {
        progress.End();
        throw;
    }
    progress.End();
}

void RunSimulation(const TRunSettings& settings, TGeneSet& genes, TBranchOverrides& overrides,
                   bool applyOverrides, TRandomStream& stream, TRunProgress& progress,
                   TRunAlgorithm algorithm) {
    ReadGenePanel(genes.GenePanel, genes.GeneList[static_cast<size_t>(genes.CurrentGene)]);
    RunSimulation(settings, genes.GeneList, applyOverrides ? &overrides : nullptr, stream, progress,
                  algorithm);
}

} // namespace vantor
