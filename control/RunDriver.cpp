#include "control/RunDriver.h"

#include "base/CompressedFile.h"
#include "base/Errors.h"
#include "base/TextConvert.h"
#include "base/TextFile.h"
#include "control/GeneFields.h"
#include "engine/ModelString.h"
#include "engine/ModelTable.h"
#include "engine/ReplicateStreams.h"
#include "engine/RootSequence.h"
#include "output/AlignmentFiles.h"
#include "output/AncestralFiles.h"
#include "trees/NewickReader.h"
#include "trees/TreeFileReader.h"
#include "trees/TreeQueries.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <sys/stat.h>
#include <thread>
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
        std::unique_ptr<TNode> root = ReadClassicTreeFile(treeFile);
        RefuseRepeatedLeafNames(root.get());
        return root;
    } catch (TVantorError& error) {
        error.AddPlace("tree file " + treeFile);
        throw;
    }
}

// Whether the files read the inner nodes' sequences, which the simulation
// must then keep until the replicate is written.
bool KeepsInnerSequences(const TRunSettings& settings) {
    return settings.Ancestral || settings.AncestralFile;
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

bool Cancelled(const TRunControl& control) {
    return control.Cancel && control.Cancel->load(std::memory_order_relaxed);
}

[[noreturn]] void RaiseCancelled() {
    throw TCancelledError("The run was interrupted; the files written are complete.");
}

// The leaves' rows of a replicate's file, taken as the walk finishes each leaf,
// so that no leaf's sequences wait in memory for the others. A failure of the
// file is kept until the file would have been written after the walk: a run
// fails for the same cause whether it streams or not.
class TStreamedReplicateFile : public TLeafSink {
public:
    TStreamedReplicateFile(const TOutputPlan& plan, int32_t replicate, const TAlignmentView& view)
        : Format(plan.Format), LineEnd(plan.LineEnd), Path(plan.FilePath(replicate)),
          Name(plan.FileName(replicate)), View(view), Gzip(plan.Gzip),
          CompressThreads(plan.CompressThreads) {}

    // Whether replicate files of this plan can be written so.
    static bool Possible(const TOutputPlan& plan, const TSimulation& simulation) {
        return !plan.Ancestral && !plan.AncestralFile && simulation.CanStreamLeaves() &&
               TLeafStreamFile::Supports(plan.Format, simulation.View());
    }

    void Leaf(const TNode* leaf) override {
        if (Error)
            return;
        try {
            Open();
            File->Leaf(leaf);
        } catch (...) {
            Error = std::current_exception();
            File.reset();
        }
    }

    void Commit() {
        try {
            if (Error)
                std::rethrow_exception(Error);
            Open();
            File->Commit();
        } catch (TVantorError& error) {
            error.AddPlace("file " + Path);
            throw;
        }
    }

private:
    void Open() {
        if (File)
            return;
        // The file is opened here and filled leaf by leaf: compressed, each
        // block as it fills.
        std::optional<TCompressedFileScope> compressed;
        if (Gzip)
            compressed.emplace(Path, CompressThreads);
        File.emplace(Format, Path, Name, View, LineEnd);
    }

    TOutputFormat Format;
    TLineEnd LineEnd;
    std::string Path;
    std::string Name;
    TAlignmentView View;
    bool Gzip;
    int32_t CompressThreads;
    std::optional<TLeafStreamFile> File;
    std::exception_ptr Error;
};

// Writes one file of a replicate with `write`, compressed when the plan says so,
// and adds its path to `written`; failures name the file.
template <typename Write>
void WriteOneFile(const TOutputPlan& plan, const std::string& path, Write write,
                  std::vector<std::string>& written) {
    try {
        if (plan.Gzip)
            WriteCompressed(path, write, plan.CompressThreads);
        else
            write(path);
    } catch (TVantorError& error) {
        error.AddPlace("file " + path);
        throw;
    }
    written.push_back(path);
}

void WriteEveryReplicateFile(const TOutputPlan& plan, int32_t replicate, TSimulation& simulation,
                             size_t geneCount, TStreamedReplicateFile* streamed,
                             std::vector<std::string>& written);

// Every file of replicate r, in this order: the alignment, the ancestral
// sequences and their tree when they have files of their own, the site rate
// table when asked for. The alignment takes the rows streamed, if any. Returns
// their paths.
std::vector<std::string> WriteReplicateFiles(const TOutputPlan& plan, int32_t replicate,
                                             TSimulation& simulation, size_t geneCount,
                                             TStreamedReplicateFile* streamed) {
    std::vector<std::string> written;
    try {
        WriteEveryReplicateFile(plan, replicate, simulation, geneCount, streamed, written);
    } catch (...) {
        // A replicate is all its files or none: the ones already written go too.
        for (const std::string& path : written)
            std::remove(path.c_str());
        throw;
    }
    return written;
}

void WriteEveryReplicateFile(const TOutputPlan& plan, int32_t replicate, TSimulation& simulation,
                             size_t geneCount, TStreamedReplicateFile* streamed,
                             std::vector<std::string>& written) {
    const TAlignmentView view = simulation.View();
    if (streamed) {
        streamed->Commit();
        written.push_back(plan.FilePath(replicate));
    } else {
        WriteOneFile(
            plan, plan.FilePath(replicate),
            [&](const std::string& path) {
                WriteAlignmentFile(plan.Format, path, plan.FileName(replicate), view,
                                   plan.AncestralBlock(), plan.LineEnd);
            },
            written);
    }
    if (plan.SeparateAncestral()) {
        WriteOneFile(
            plan, plan.AncestralPath(replicate),
            [&](const std::string& path) { WriteAncestralFasta(path, view); }, written);
        WriteOneFile(
            plan, plan.AncestralTreePath(replicate),
            [&](const std::string& path) { WriteNamedTree(path, view.Root); }, written);
    }
    if (plan.SiteRates)
        WriteOneFile(
            plan, plan.RatesPath(replicate),
            [&](const std::string& path) {
                WriteFileAtomically(path, SiteRatesText(simulation, geneCount));
            },
            written);
    if (plan.SiteClasses)
        WriteOneFile(
            plan, plan.OmegaPath(replicate),
            [&](const std::string& path) {
                WriteFileAtomically(path, SiteOmegasText(simulation, geneCount));
            },
            written);
}

// Evolves replicate r from stream and writes its files (as control says) and
// hands it to control's ReplicateDone, under handOver when given, unless `skip`
// says, once the walk is done, that it must not be; then returns false.
template <typename Skip>
bool EvolveAndWriteReplicate(const TOutputPlan& plan, int32_t replicate, TSimulation& simulation,
                             TRandomStream& stream, const TRunControl& control,
                             std::mutex* handOver, Skip skip) {
    // Streamed rows leave the leaves without sequences, which ReplicateDone reads.
    std::optional<TStreamedReplicateFile> streamed;
    if (control.WriteFiles && !control.ReplicateDone && !control.EditReplicate &&
        TStreamedReplicateFile::Possible(plan, simulation))
        streamed.emplace(plan, replicate, simulation.View());
    simulation.EvolveReplicate(stream, streamed ? &*streamed : nullptr);
    if (skip())
        return false;
    if (control.EditReplicate)
        control.EditReplicate(simulation);
    if (control.WriteFiles)
        WriteReplicateFiles(plan, replicate, simulation, simulation.GeneCount(),
                            streamed ? &*streamed : nullptr);
    if (control.ReplicateDone) {
        TFinishedReplicate finished;
        finished.Replicate = replicate;
        finished.Simulation = &simulation;
        std::optional<std::lock_guard<std::mutex>> lock;
        if (handOver)
            lock.emplace(*handOver);
        control.ReplicateDone(finished);
    }
    return true;
}

// The tree's shape, names and lengths: the run's own copy of a tree it is given.
// No recursion, so that deep trees cannot exhaust the stack.
std::unique_ptr<TNode> CopyTree(const TNode* source) {
    auto root = std::make_unique<TNode>();
    std::vector<std::pair<const TNode*, TNode*>> pending{{source, root.get()}};
    while (!pending.empty()) {
        const auto [from, to] = pending.back();
        pending.pop_back();
        to->Name = from->Name;
        to->BranchLength = from->BranchLength;
        for (const auto& child : from->Children) {
            AddChild(to, std::make_unique<TNode>());
            pending.emplace_back(child.get(), to->Children.back().get());
        }
    }
    return root;
}

void RecordWrittenFiles(const TOutputPlan& plan, int32_t first, int32_t last,
                        const TRunControl& control) {
    if (!control.WrittenFiles || !control.WriteFiles)
        return;
    for (int32_t r = first; r <= last; ++r)
        for (std::string& path : ReplicateFilePaths(plan, r))
            control.WrittenFiles->push_back(std::move(path));
}

// The tree given, or else the settings' tree file read as the TREE command reads it.
// A numbered tree given is used in place when no ReplicateDone hears of the
// simulations, so that nothing keeps it beyond the run; otherwise the run keeps
// a copy of its own (a million leaves take some 300 MB a copy).
std::shared_ptr<const TNode> TreeOfRun(const TRunSettings& settings, const TNode* tree,
                                       const TRunControl& control) {
    if (!tree)
        return ShareTree(ReadTree(settings.TreeFile));
    if (!control.ReplicateDone && tree->Index == 0)
        return std::shared_ptr<const TNode>(std::shared_ptr<const TNode>(), tree);
    return ShareTree(CopyTree(tree));
}

// Adds a simulation's branches by engine to the run's tally when it goes.
class TTallyOnExit {
public:
    TTallyOnExit(const TSimulation& simulation, const TRunControl& control)
        : Simulation(simulation), Tally(control.Engines) {}
    ~TTallyOnExit() {
        if (Tally) {
            Tally->Matrix += Simulation.MatrixBranches();
            Tally->Walk += Simulation.WalkedBranches();
        }
    }
    TTallyOnExit(const TTallyOnExit&) = delete;
    TTallyOnExit& operator=(const TTallyOnExit&) = delete;

private:
    const TSimulation& Simulation;
    TEngineTally* Tally;
};

// The run in one stream, as the batch language defines it.
void RunOneStream(const TRunSettings& settings, std::vector<TInitGene>& genes,
                  TBranchOverrides* overrides, TRandomStream& stream, TRunProgress& progress,
                  const TRunControl& control, const TNode* tree = nullptr) {
    // The order of the steps is the order of their draws and of their failures:
    // the tree, the models, then the output settings.
    TSimulation simulation(TreeOfRun(settings, tree, control), genes, overrides, stream,
                           control.Algorithm, KeepsInnerSequences(settings));
    simulation.RatesPerReplicate = settings.RatesPerReplicate;
    simulation.Engine = settings.Engine;
    const TTallyOnExit tally(simulation, control);
    // A long replicate is given up between two branches once the run is
    // cancelled: its file is not begun or its temporary file goes.
    simulation.BranchEvolved = [&progress, &control](size_t done, size_t branches) {
        if (Cancelled(control))
            RaiseCancelled();
        progress.BranchesDone(done, branches);
    };
    TOutputPlan plan = ReadOutputSettings(settings);
    plan.SiteClasses = plan.SiteRates && HasCodonGene(genes);
    progress.Total(plan.Replicates);
    if (control.WriteFiles)
        PrepareOutputDirectory(plan.Directory);
    for (int32_t r = 1; r <= plan.Replicates; ++r) {
        if (Cancelled(control))
            RaiseCancelled();
        EvolveAndWriteReplicate(plan, r, simulation, stream, control, nullptr, [&] {
            if (Cancelled(control))
                RaiseCancelled();
            return false;
        });
        progress.Step();
    }
    RecordWrittenFiles(plan, 1, plan.Replicates, control);
}

// What the workers of a run with replicate streams share: the next replicate to
// take, the files finished, and the failure of the lowest replicate.
class TReplicateQueue {
public:
    // seeds: the EXECUTE's seed sequence, the models' seed already taken.
    TReplicateQueue(TReplicateSeedSequence& seeds, int32_t first, int32_t last)
        : Seeds(seeds), Last(last) {
        while (Seeds.Replicate() < first)
            Seeds.Next();
    }

    // The next replicate to evolve and its stream's seed, or replicate 0 when
    // none is left, a replicate has failed or the run is cancelled.
    std::pair<int32_t, int32_t> Take(const TRunControl& control) {
        std::lock_guard lock(Mutex);
        if (Seeds.Replicate() > Last || Error || Cancelled(control))
            return {0, 0};
        const int32_t replicate = Seeds.Replicate();
        return {replicate, Seeds.Next()};
    }

    // Whether replicate r's file should still be written: not when a lower
    // replicate has failed (the run on one thread would not have reached it).
    bool MayWrite(int32_t replicate) {
        std::lock_guard lock(Mutex);
        return !Error || replicate < ErrorReplicate;
    }

    void Finished() {
        {
            std::lock_guard lock(Mutex);
            ++FinishedCount;
        }
        Changed.notify_one();
    }

    void Failed(int32_t replicate, std::exception_ptr error) {
        {
            std::lock_guard lock(Mutex);
            if (!Error || replicate < ErrorReplicate) {
                Error = error;
                ErrorReplicate = replicate;
            }
        }
        Changed.notify_one();
    }

    void WorkerDone() {
        {
            std::lock_guard lock(Mutex);
            ++WorkersDone;
        }
        Changed.notify_one();
    }

    // Waits until a file is finished or a worker is done; returns the files
    // finished so far and whether every one of `workers` is done.
    std::pair<int32_t, bool> Wait(int32_t reported, int32_t workers) {
        std::unique_lock lock(Mutex);
        Changed.wait(lock, [&] { return FinishedCount > reported || WorkersDone == workers; });
        return {FinishedCount, WorkersDone == workers};
    }

    std::exception_ptr Error;

private:
    std::mutex Mutex;
    std::condition_variable Changed;
    TReplicateSeedSequence& Seeds;
    int32_t Last;
    int32_t FinishedCount = 0;
    int32_t WorkersDone = 0;
    int32_t ErrorReplicate = 0;
};

// Replicate r's stream (0: the models'), whose subtractive seed is `seed`.
TRandomStream ReplicateStream(const TReplicateStreams& streams, int32_t r, int32_t seed) {
    if (streams.Generator == TGenerator::Xoshiro256)
        return TRandomStream::Xoshiro(ReplicateStreamHash(streams.RunSeed, streams.Execute, r));
    return TRandomStream(seed);
}

// One worker: takes replicates until none is left, evolves each from its own
// stream and writes its file.
void RunWorker(TSimulation& simulation, const TOutputPlan& plan, const TRunControl& control,
               TReplicateQueue& queue, std::mutex& handOver, TRunProgress* progress) {
    const TTallyOnExit tally(simulation, control);
    simulation.BranchEvolved = [progress, &control](size_t done, size_t branches) {
        if (Cancelled(control))
            RaiseCancelled();
        if (progress)
            progress->BranchesDone(done, branches);
    };
    for (;;) {
        // Named variables, not a structured binding: the lambda below captures r.
        const std::pair<int32_t, int32_t> taken = queue.Take(control);
        const int32_t r = taken.first;
        const int32_t seed = taken.second;
        if (r == 0)
            return;
        try {
            TRandomStream stream = ReplicateStream(*control.Streams, r, seed);
            if (!EvolveAndWriteReplicate(plan, r, simulation, stream, control, &handOver,
                                         [&] { return Cancelled(control) || !queue.MayWrite(r); }))
                return;
        } catch (...) {
            queue.Failed(r, std::current_exception());
            return;
        }
        // On one thread the caller's progress hears of the file at once.
        if (progress)
            progress->Step();
        else
            queue.Finished();
    }
}

// A range of replicates asked for (vantor-cli batch --replicates) is a promise
// of their files: one that reaches past the run's count is refused, not cut.
void CheckRangeWithin(const TReplicateStreams& streams, int32_t replicates) {
    if (streams.Last == std::numeric_limits<int32_t>::max() || streams.Last <= replicates)
        return;
    const std::string range = streams.First == streams.Last
                                  ? "Replicate " + std::to_string(streams.First) + " was"
                                  : "Replicates " + std::to_string(streams.First) + "-" +
                                        std::to_string(streams.Last) + " were";
    const std::string count = std::to_string(replicates);
    throw TFormatError(range + " asked for, but this EXECUTE has " + count +
                       " (OUTPUT NREPS=" + count + "): ask for replicates up to " + count +
                       ", or raise NREPS in the batch file.");
}

// The run with replicate streams, on up to control.Streams->Threads threads.
void RunReplicateStreams(const TRunSettings& settings, std::vector<TInitGene>& genes,
                         TBranchOverrides* overrides, TRunProgress& progress,
                         const TRunControl& control, const TNode* givenTree = nullptr) {
    const TReplicateStreams& streams = *control.Streams;
    // Every worker's models come from the same configuration stream and from the
    // genes as they were before the first simulation rescaled them in place, so
    // that they are alike.
    const std::vector<TInitGene> pristineGenes = genes;
    const std::optional<TBranchOverrides> pristineOverrides =
        overrides ? std::optional<TBranchOverrides>(*overrides) : std::nullopt;
    TReplicateSeedSequence seeds(streams.RunSeed, streams.Execute);
    const int32_t configurationSeed = seeds.Next();

    // The steps in the order of the run in one stream, so that failures agree.
    // One tree for every worker: each keeps its replicates' records apart.
    const std::shared_ptr<const TNode> tree = TreeOfRun(settings, givenTree, control);
    std::unique_ptr<TSimulation> firstSimulation;
    {
        TRandomStream configuration = ReplicateStream(streams, 0, configurationSeed);
        firstSimulation =
            std::make_unique<TSimulation>(tree, genes, overrides, configuration, control.Algorithm,
                                          KeepsInnerSequences(settings));
        firstSimulation->RatesPerReplicate = true;
        firstSimulation->Engine = settings.Engine;
    }
    TOutputPlan plan = ReadOutputSettings(settings);
    plan.SiteClasses = plan.SiteRates && HasCodonGene(genes);
    CheckRangeWithin(streams, plan.Replicates);
    const int32_t first = std::max(streams.First, 1);
    const int32_t last = std::min(streams.Last, plan.Replicates);
    const int32_t count = last >= first ? last - first + 1 : 0;
    progress.Total(count);
    if (control.WriteFiles)
        PrepareOutputDirectory(plan.Directory);
    if (count == 0)
        return;

    const int32_t workers = std::clamp(streams.Threads, 1, count);
    // Threads no replicate takes compress the blocks of large files; a few keep
    // up with any writer.
    plan.CompressThreads = std::clamp(streams.Threads - workers, 0, 4);
    // They share the branches' sites of a replicate too.
    const int32_t branchThreads = std::max(streams.Threads / workers, 1);
    firstSimulation->BranchThreads = branchThreads;
    TReplicateQueue queue(seeds, first, last);
    std::mutex handOver; // one ReplicateDone call at a time
    if (workers == 1) {
        RunWorker(*firstSimulation, plan, control, queue, handOver, &progress);
    } else {
        // Every further worker configures its own simulation on its own thread, so
        // that the workers start together; configuring cannot fail where the first
        // succeeded, and a failure would be reported like a replicate's.
        std::vector<std::jthread> threads;
        for (int32_t w = 0; w < workers; ++w)
            threads.emplace_back([&, w] {
                if (w == 0) {
                    RunWorker(*firstSimulation, plan, control, queue, handOver, nullptr);
                } else {
                    std::unique_ptr<TSimulation> simulation;
                    try {
                        std::vector<TInitGene> genesCopy = pristineGenes;
                        std::optional<TBranchOverrides> overridesCopy = pristineOverrides;
                        TRandomStream configuration =
                            ReplicateStream(streams, 0, configurationSeed);
                        simulation = std::make_unique<TSimulation>(
                            tree, genesCopy, overridesCopy ? &*overridesCopy : nullptr,
                            configuration, control.Algorithm, KeepsInnerSequences(settings));
                        simulation->RatesPerReplicate = true;
                        simulation->Engine = settings.Engine;
                        simulation->BranchThreads = branchThreads;
                    } catch (...) {
                        queue.Failed(first, std::current_exception());
                    }
                    if (simulation)
                        RunWorker(*simulation, plan, control, queue, handOver, nullptr);
                }
                queue.WorkerDone();
            });
        // Progress events come from this thread alone, one per finished file.
        int32_t reported = 0;
        for (bool done = false; !done;) {
            const auto [finished, allDone] = queue.Wait(reported, workers);
            for (; reported < finished; ++reported)
                progress.Step();
            done = allDone;
        }
    }
    if (queue.Error)
        std::rethrow_exception(queue.Error);
    if (Cancelled(control))
        RaiseCancelled();
    RecordWrittenFiles(plan, first, last, control);
}

// The trees of a run over several: the ones given, or every tree of the file.
TTreeList ReadEveryTree(const std::string& treeFile) {
    if (treeFile.empty())
        throw TFileError("No tree file has been chosen: load a tree file (or give the TREES "
                         "command) before running.");
    TTreeList trees = ReadNewickTreesFile(treeFile);
    try {
        RefuseBranchModels(trees, "the batch TREES command");
    } catch (TVantorError& error) {
        error.AddPlace("tree file " + treeFile);
        throw;
    }
    return trees;
}

// One set of replicates per tree, each from the genes and overrides as they
// were before the run.
void RunOverTrees(const TRunSettings& settings, const TTreeList& trees,
                  std::vector<TInitGene>& genes, TBranchOverrides* overrides, TRandomStream& stream,
                  TRunProgress& progress, const TRunControl& control) {
    const std::vector<TInitGene> pristineGenes = genes;
    const std::optional<TBranchOverrides> pristineOverrides =
        overrides ? std::optional<TBranchOverrides>(*overrides) : std::nullopt;
    for (size_t t = 0; t < trees.size(); ++t) {
        const int32_t treeNumber = static_cast<int32_t>(t) + 1;
        TRunSettings treeSettings = settings;
        treeSettings.Prefix = TreePrefix(TrimText(settings.Prefix), treeNumber, trees.size());
        genes = pristineGenes;
        std::optional<TBranchOverrides> treeOverrides = pristineOverrides;
        if (control.TreeOverrides)
            treeOverrides = control.TreeOverrides->at(t);
        TBranchOverrides* used = treeOverrides ? &*treeOverrides : nullptr;
        TRunControl treeControl = control;
        if (control.ReplicateDone)
            treeControl.ReplicateDone = [&control, treeNumber](const TFinishedReplicate& done) {
                TFinishedReplicate numbered = done;
                numbered.Tree = treeNumber;
                control.ReplicateDone(numbered);
            };
        try {
            if (control.Streams) {
                treeControl.Streams->RunSeed = TreeRunSeed(control.Streams->RunSeed, treeNumber);
                RunReplicateStreams(treeSettings, genes, used, progress, treeControl,
                                    trees[t].get());
            } else {
                RunOneStream(treeSettings, genes, used, stream, progress, treeControl,
                             trees[t].get());
            }
        } catch (TVantorError& error) {
            if (trees.size() > 1)
                error.AddPlace("tree " + std::to_string(treeNumber));
            throw;
        }
    }
}

} // namespace

bool TOutputPlan::SeparateAncestral() const {
    return AncestralFile || (Ancestral && !FormatInfo(Format).AncestralBlock);
}

bool TOutputPlan::AncestralBlock() const { return Ancestral && !SeparateAncestral(); }

namespace {

std::string PathOf(const TOutputPlan& plan, const std::string& name) {
    std::string path = (std::filesystem::path(plan.Directory) / name).string();
    if (plan.Gzip)
        path += ".gz";
    return path;
}

} // namespace

int32_t TreeRunSeed(int32_t runSeed, int32_t tree) {
    if (tree <= 1)
        return runSeed;
    const uint64_t mixed =
        SplitMix64(SplitMix64(static_cast<uint64_t>(static_cast<int64_t>(runSeed))) +
                   static_cast<uint64_t>(tree));
    return 1 + static_cast<int32_t>(mixed % 2147483646u);
}

std::string TreePrefix(const std::string& prefix, int32_t tree, size_t trees) {
    return trees > 1 ? prefix + std::to_string(tree) + "_" : prefix;
}

std::vector<std::string> ReplicateFilePaths(const TOutputPlan& plan, int32_t replicate) {
    std::vector<std::string> paths{plan.FilePath(replicate)};
    if (plan.SeparateAncestral()) {
        paths.push_back(plan.AncestralPath(replicate));
        paths.push_back(plan.AncestralTreePath(replicate));
    }
    if (plan.SiteRates)
        paths.push_back(plan.RatesPath(replicate));
    if (plan.SiteClasses)
        paths.push_back(plan.OmegaPath(replicate));
    return paths;
}

std::string TOutputPlan::FileName(int32_t replicate) const {
    return ReplicateFileName(Prefix, replicate, Format);
}

std::string TOutputPlan::FilePath(int32_t replicate) const {
    return PathOf(*this, FileName(replicate));
}

std::string TOutputPlan::RatesPath(int32_t replicate) const {
    return PathOf(*this, Prefix + std::to_string(replicate) + ".rates.tsv");
}

std::string TOutputPlan::OmegaPath(int32_t replicate) const {
    return PathOf(*this, Prefix + std::to_string(replicate) + ".omega.tsv");
}

std::string TOutputPlan::AncestralPath(int32_t replicate) const {
    return PathOf(*this, AncestralFileName(Prefix, replicate));
}

std::string TOutputPlan::AncestralTreePath(int32_t replicate) const {
    return PathOf(*this, AncestralTreeFileName(Prefix, replicate));
}

std::string SiteRatesText(TSimulation& simulation, size_t geneCount) {
    std::string text = "gene\tsite\trate\tcategory\n";
    for (size_t g = 0; g < geneCount; ++g) {
        const std::vector<TSiteRate> table = simulation.SiteRateTable(static_cast<int32_t>(g));
        for (size_t k = 0; k < table.size(); ++k) {
            text += std::to_string(g + 1) + '\t' + std::to_string(k + 1) + '\t' +
                    FormatFixed(table[k].Rate, 6) + '\t' + std::to_string(table[k].Category) + '\n';
        }
    }
    return text;
}

std::string SiteOmegasText(TSimulation& simulation, size_t geneCount) {
    std::string text = "gene\tsite\tclass\tomega\tforeground_omega\n";
    for (size_t g = 0; g < geneCount; ++g) {
        const std::vector<TSiteRate> table = simulation.SiteRateTable(static_cast<int32_t>(g));
        for (size_t k = 0; k < table.size(); ++k) {
            if (table[k].Label.empty())
                break;
            text += std::to_string(g + 1) + '\t' + std::to_string(k + 1) + '\t' +
                    std::string(table[k].Label) + '\t' + FormatFixed(table[k].Omega, 6) + '\t' +
                    FormatFixed(table[k].ForegroundOmega, 6) + '\n';
        }
    }
    return text;
}

bool HasCodonGene(const std::vector<TInitGene>& genes) {
    return std::any_of(genes.begin(), genes.end(), [](const TInitGene& gene) {
        return GeneticCodeOfDataType(gene.DataType) != 0;
    });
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
    plan.LineEnd = AlignmentLineEnd(settings.Format, settings.BatchLineEnds);
    plan.Ancestral = settings.Ancestral;
    plan.SiteRates = settings.SiteRates;
    plan.AncestralFile = settings.AncestralFile;
    plan.Gzip = settings.Gzip;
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
            gene.RootSeq =
                RootSequenceFromFasta(ReadTextLines(gene.RootSeqFile), GeneAlphabet(gene));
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

void CheckGeneAlphabets(const std::vector<TInitGene>& genes, TOutputFormat format) {
    // Codons are written as their nucleotides.
    auto written = [](const TInitGene& gene) -> const TAlphabet& {
        const TAlphabet& alphabet = GeneAlphabet(gene);
        return alphabet.Kind == TAlphabetKind::Codon ? DnaAlphabet() : alphabet;
    };
    const TAlphabet* first = genes.empty() ? nullptr : &written(genes.front());
    for (size_t g = 0; g < genes.size(); ++g) {
        const TAlphabet& alphabet = written(genes[g]);
        if (&alphabet != first)
            throw TFormatError("Gene " + std::to_string(g + 1) + " holds " +
                               std::string(alphabet.Name) + " data and gene 1 " +
                               std::string(first->Name) +
                               " data; an alignment file holds one kind of data: give every "
                               "gene the same data type, or simulate them apart.");
        if (!FormatHolds(format, alphabet))
            throw TFormatError(FormatRefusal(format, alphabet));
    }
}

void RunSimulation(const TRunSettings& settings, std::vector<TInitGene>& genes,
                   TBranchOverrides* overrides, TRandomStream& stream, TRunProgress& progress,
                   const TRunControl& control) {
    progress.Begin();
    try {
        ReadRootSequences(genes);
        // The genes were checked as the panel was read into them; the branches'
        // own parameters are checked here, before anything is drawn.
        for (size_t i = 0; overrides && i < overrides->Count(); ++i)
            CheckGeneValues(overrides->OverrideGenes[i], overrides->OverrideSites[i].GeneNumber,
                            overrides->OverrideSites[i].BranchNumber);
        CheckGeneAlphabets(genes, settings.Format);
        if (control.Trees)
            RunOverTrees(settings, *control.Trees, genes, overrides, stream, progress, control);
        else if (settings.EveryTree)
            RunOverTrees(settings, ReadEveryTree(settings.TreeFile), genes, overrides, stream,
                         progress, control);
        else if (control.Streams)
            RunReplicateStreams(settings, genes, overrides, progress, control);
        else
            RunOneStream(settings, genes, overrides, stream, progress, control);
    } catch (const std::bad_alloc&) {
        progress.End();
        RaiseOutOfMemory(genes);
    } catch (...) {
        progress.End();
        throw;
    }
    progress.End();
}

void RunGeneSet(const TRunSettings& settings, TGeneSet& genes, TBranchOverrides& overrides,
                bool applyOverrides, TRandomStream& stream, TRunProgress& progress,
                const TRunControl& control) {
    ReadGenePanel(genes.GenePanel, genes.GeneList[static_cast<size_t>(genes.CurrentGene)],
                  genes.CurrentGene + 1);
    RunSimulation(settings, genes.GeneList, applyOverrides ? &overrides : nullptr, stream, progress,
                  control);
}

} // namespace vantor
