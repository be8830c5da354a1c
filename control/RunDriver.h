#pragma once

// The run driver: one simulation run, from the settings as the window and batch
// files hold them to one alignment file per replicate. It converts the settings
// once, reads the tree, has the engine configure the models and evolve each
// replicate, and writes the files into the output directory by joining paths;
// the process's current directory is never changed.

#include "control/GenePanel.h"
#include "control/RunSettings.h"
#include "engine/BranchOverrides.h"
#include "engine/GeneParameters.h"
#include "engine/RandomDeviates.h"
#include "engine/Simulation.h"
#include "output/OutputFormat.h"
#include "trees/TreeFileReader.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace vantor {

// What a run reports while it works; the window maps the events onto its cursor,
// progress bar and label. Every event does nothing unless overridden.
class TRunProgress {
public:
    virtual ~TRunProgress() = default;
    virtual void Begin() {}
    virtual void Total(int32_t /*count*/) {}
    // After each replicate's file is written.
    virtual void Step() {}
    // Within a replicate of a run in one stream, after each branch: the branches
    // evolved so far out of the tree's count. Comes often, on the thread that
    // runs the run; a throw ends the run as any failure does.
    virtual void BranchesDone(size_t /*done*/, size_t /*branches*/) {}
    // At the end of the run, also after a failure.
    virtual void End() {}
};

// The output settings converted: trimmed, the replicate count a whole number.
struct TOutputPlan {
    std::string Directory; // relative paths resolve against the current directory
    std::string Prefix;
    int32_t Replicates = 0;
    TOutputFormat Format = fmtNexus;
    bool Ancestral = false;
    bool SiteRates = false;
    // With SiteRates and a codon gene: each codon site's class of omega too.
    bool SiteClasses = false;
    bool AncestralFile = false;
    bool Gzip = false;
    // Threads of the run that replicates leave idle, which compress blocks of a
    // file while its writer fills the next (the bytes are the same without).
    int32_t CompressThreads = 0;
    TLineEnd LineEnd = TLineEnd::CrLf; // of the alignment files (AlignmentLineEnd)

    // Whether the ancestral sequences go to a FASTA file (and tree) of their
    // own: when asked for, and for the readers' formats (PHYLIP, labelled
    // NEXUS), which have no place for the block, whenever they are asked for.
    bool SeparateAncestral() const;
    // Whether the alignment file ends with the block of every node's sequences.
    bool AncestralBlock() const;

    // Replicate r's file name (from 1), as its MEGA title holds it (without
    // ".gz" when compressed).
    std::string FileName(int32_t replicate) const;
    // Where replicate r's file is written: the name joined to the directory,
    // with ".gz" after it when compressed, as for every path below.
    std::string FilePath(int32_t replicate) const;
    // Where replicate r's table of site rates is written: PREFIXr.rates.tsv.
    std::string RatesPath(int32_t replicate) const;
    // Where replicate r's table of codon sites' omega classes is written:
    // PREFIXr.omega.tsv.
    std::string OmegaPath(int32_t replicate) const;
    // Where replicate r's ancestral sequences and their tree are written:
    // PREFIXr.anc.fas and PREFIXr.anc.tre.
    std::string AncestralPath(int32_t replicate) const;
    std::string AncestralTreePath(int32_t replicate) const;
};

// Replicate streams (engine/ReplicateStreams.h): every replicate draws from a
// stream of its own, so the replicates may run on several threads, or a part of
// them alone, and each gives the same file as in the whole run on one thread.
struct TReplicateStreams {
    int32_t RunSeed = 1; // N of the seeds' function: vantor-cli's --seed
    int32_t Execute = 1; // the EXECUTE's ordinal in the batch file, from 1
    int32_t Threads = 1; // 1 or more; no more threads than replicates run
    // The replicates run and written; a Last beyond the replicate count (other
    // than the default, every replicate) fails the run before it writes a file.
    int32_t First = 1;
    int32_t Last = std::numeric_limits<int32_t>::max();
    // Batch files keep the subtractive generator, each stream started from
    // -K(N,e,r,j); simulate and the Python module draw from xoshiro256**,
    // replicate r's stream seeded with H(N,e,r,0) (engine/ReplicateStreams.h).
    TGenerator Generator = TGenerator::Subtractive;
};

// A replicate once evolved, as TRunControl::ReplicateDone hears of it.
struct TFinishedReplicate {
    int32_t Tree = 1;      // from 1, in the order of the trees (1 for a run along one)
    int32_t Replicate = 1; // from 1
    // The simulation that evolved it: its records (View) hold the replicate's
    // sequences (every leaf's; the inner nodes' when the settings ask for the
    // ancestral sequences) and its site rates, until it evolves its next
    // replicate.
    TSimulation* Simulation = nullptr;
};

// Branches evolved by each engine over a run, added up from every worker.
struct TEngineTally {
    std::atomic<int64_t> Matrix{0};
    std::atomic<int64_t> Walk{0};
};

// How a run goes beside its settings and genes.
struct TRunControl {
    TRunAlgorithm Algorithm = TRunAlgorithm::Fast;
    // Without it, one stream (the caller's) serves the models and every
    // replicate in turn.
    std::optional<TReplicateStreams> Streams;
    // When set and true, the run stops at the next safe point (before a
    // replicate starts, before its file is written) with TCancelledError; files
    // already written are complete and no temporary file is left. Set from a
    // signal handler or another thread.
    const std::atomic<bool>* Cancel = nullptr;
    // When set, the run simulates along these trees instead of reading the
    // settings' tree file (vantor-cli simulate reads them itself, from a file
    // or standard input). Trees numbered (NumberNodes) are used in place when
    // ReplicateDone is not set, and must then keep their shape and outlive the
    // run; the run copies the others.
    const TTreeList* Trees = nullptr;
    // With Trees: the branch overrides of each tree (one entry a tree), in
    // place of the run's (vantor-cli simulate's [&model=...] annotations).
    const std::vector<TBranchOverrides>* TreeOverrides = nullptr;
    // When set, the run appends the path of every file it writes, in the order
    // of trees and replicates, once each tree's replicates are done.
    std::vector<std::string>* WrittenFiles = nullptr;
    // When false, the run writes no file and prepares no output directory: its
    // replicates go to ReplicateDone alone.
    bool WriteFiles = true;
    // When set, hears of every replicate once it is evolved (and its files
    // written), on the thread that evolved it, one call at a time: in replicate
    // order on one thread, in the order they finish on several. A throw ends
    // the run as a replicate's failure does.
    std::function<void(const TFinishedReplicate&)> ReplicateDone;
    // When set, changes every replicate's records once it is evolved and before
    // its files are written (and before ReplicateDone), on the thread that
    // evolved it; the leaves' rows are then not streamed.
    std::function<void(TSimulation&)> EditReplicate;
    // When set, hears how many branches each engine evolved (the matrix
    // engine's choices; a walk run's branches are not counted).
    TEngineTally* Engines = nullptr;
};

// Runs over several trees (TREES, vantor-cli simulate): every tree gets the
// genes as they were before the run and a set of replicates of its own, in the
// order of the file. With more than one tree, tree t's files take the prefix
// PREFIX + t + "_" (SimOutput2_1.nex: tree 2, replicate 1); with one tree the
// names are those of a run along it alone. In one stream the trees follow one
// another in the stream. With replicate streams, tree 1 uses the run's seed N
// and tree t >= 2 the seed TreeRunSeed(N, t), in place of N in the function of
// engine/ReplicateStreams.h.
//
// TreeRunSeed(N, t) = 1 + (Mix(Mix(N) + t) mod 2147483646) for t >= 2, N for
// t = 1 (Mix: splitmix64's output, as in engine/ReplicateStreams.h).
int32_t TreeRunSeed(int32_t runSeed, int32_t tree);

// The prefix of tree t's files (from 1) in a run over `trees` trees.
std::string TreePrefix(const std::string& prefix, int32_t tree, size_t trees);

// The files that replicate r of a run with this plan writes, in the order
// written: the alignment, the ancestral sequences and their tree when they have
// files of their own, then the site rate table when asked for.
std::vector<std::string> ReplicateFilePaths(const TOutputPlan& plan, int32_t replicate);

// The site rate table of one replicate: a header line "gene site rate category",
// then one line per column of each gene, tab-separated, rates with six decimals;
// lines end with LF.
std::string SiteRatesText(TSimulation& simulation, size_t geneCount);

// The truth of a codon run: a header "gene site class omega foreground_omega",
// then one line per codon site of each codon gene, tab-separated, omegas with
// six decimals (foreground_omega: on marked branches of branch-site model A,
// otherwise the same as omega).
std::string SiteOmegasText(TSimulation& simulation, size_t geneCount);

// Whether a gene's data type is codons.
bool HasCodonGene(const std::vector<TInitGene>& genes);

// Throws TConversionError for a count that is not a whole number and
// TFormatError for a negative one.
TOutputPlan ReadOutputSettings(const TRunSettings& settings);

// Each gene with a root sequence file gets its sequence (RootSeq) and its length
// as NSites; the others lose any sequence of an earlier run. Throws TFileError
// or TFormatError with the file and gene as place.
void ReadRootSequences(std::vector<TInitGene>& genes);

// Throws TFormatError when the genes' data differ (one file holds one kind) or
// the format cannot hold their data (MEGA and morphological characters).
void CheckGeneAlphabets(const std::vector<TInitGene>& genes, TOutputFormat format);

// The whole run with these genes and, when given, these branch overrides, as
// control says (the fast algorithms and one stream unless it says otherwise).
// Throws on failure after ending the progress display; files of earlier
// replicates stay. File and tree failures carry their place
// (TVantorError::Places). With replicate streams the caller's stream is not
// used; with several threads every worker has a simulation of its own (the
// models configured alike from replicate 0's stream), each file is written by
// the worker that evolved it as soon as it is done, and progress hears of every
// finished file on the calling thread only.
void RunSimulation(const TRunSettings& settings, std::vector<TInitGene>& genes,
                   TBranchOverrides* overrides, TRandomStream& stream, TRunProgress& progress,
                   const TRunControl& control = {});

// The run as the window and EXECUTE start it: commits the panel into the current
// gene first, and applies the overrides only when applyOverrides is set.
void RunGeneSet(const TRunSettings& settings, TGeneSet& genes, TBranchOverrides& overrides,
                bool applyOverrides, TRandomStream& stream, TRunProgress& progress,
                const TRunControl& control = {});

} // namespace vantor
