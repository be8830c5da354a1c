#include "control/RunDriver.h"

#include "base/Errors.h"
#include "base/TextConvert.h"
#include "control/GeneFields.h"
#include "output/AlignmentFiles.h"
#include "trees/NewickReader.h"

#include <cerrno>
#include <filesystem>
#include <memory>
#include <new>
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

// Memory runs out for the sequences; the longest gene is the one to shorten.
[[noreturn]] void RaiseOutOfMemory(const std::vector<TInitGene>& genes) {
    size_t longest = 0;
    for (size_t g = 1; g < genes.size(); ++g)
        if (genes[g].NSites > genes[longest].NSites)
            longest = g;
    const int32_t sites = genes.empty() ? 0 : genes[longest].NSites;
    throw TMemoryError("Gene " + std::to_string(longest + 1) + ": there is not enough memory for " +
                       std::to_string(sites) + " sites; enter fewer sites.");
}

} // namespace

std::string TOutputPlan::FileName(int32_t replicate) const {
    return ReplicateFileName(Prefix, replicate, Format);
}

std::string TOutputPlan::FilePath(int32_t replicate) const {
    return (std::filesystem::path(Directory) / FileName(replicate)).string();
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
    return plan;
}

void RunSimulation(const TRunSettings& settings, std::vector<TInitGene>& genes,
                   TBranchOverrides* overrides, TRandomStream& stream, TRunProgress& progress,
                   TRunAlgorithm algorithm) {
    progress.Begin();
    try {
        // The genes were checked as the panel was read into them; the branches'
        // own parameters are checked here, before anything is drawn.
        for (size_t i = 0; overrides && i < overrides->Count(); ++i)
            CheckGeneValues(overrides->OverrideGenes[i], overrides->OverrideSites[i].GeneNumber,
                            overrides->OverrideSites[i].BranchNumber);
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
            progress.Step();
        }
    } catch (const std::bad_alloc&) {
        progress.End();
        RaiseOutOfMemory(genes);
    } catch (...) {
        progress.End();
        throw;
    }
    progress.End();
}

void RunSimulation(const TRunSettings& settings, TGeneSet& genes, TBranchOverrides& overrides,
                   bool applyOverrides, TRandomStream& stream, TRunProgress& progress,
                   TRunAlgorithm algorithm) {
    ReadGenePanel(genes.GenePanel, genes.GeneList[static_cast<size_t>(genes.CurrentGene)],
                  genes.CurrentGene + 1);
    RunSimulation(settings, genes.GeneList, applyOverrides ? &overrides : nullptr, stream, progress,
                  algorithm);
}

} // namespace vantor
