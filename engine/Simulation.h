#pragma once

// A simulation on one tree: the models of every gene (and of the branch
// overrides) configured and attached, and one replicate evolved down the tree at
// a time. It knows no file, directory or format: the run driver reads the tree,
// writes the files and reports progress.

#include "engine/BranchOverrides.h"
#include "engine/GeneParameters.h"
#include "engine/RandomDeviates.h"
#include "engine/TransitionEngine.h"
#include "trees/ReplicateGenes.h"
#include "trees/TreeNodes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vantor {

class TSubstitutionModel;

// One alignment column's site rate (mean 1 over sites) and rate category (0:
// invariable; 1 to k: the discrete gamma or FreeRate category; 1 for continuous
// gamma and for genes without site rates).
struct TSiteRate {
    double Rate = 1.0;
    int32_t Category = 1;
    // A codon site's class of omega: its label ("0", "2a", ...), its omega and
    // its omega on marked (foreground) branches; empty label for other genes.
    std::string_view Label;
    double Omega = 1.0;
    double ForegroundOmega = 1.0;
};

// How branches are evolved: with the straightforward algorithms that define the
// results (a scan from column 1 for every substitution, gap columns opened in
// every sequence at every insertion), or with an index of the column weights and
// gap columns opened only when a sequence is read. Both give the same sequences.
enum class TRunAlgorithm { Fast, Reference };

// Hears every leaf as soon as its sequences are final, in leaf order (the
// preorder of the tree), so that a writer can take the leaves' rows (from the
// simulation's View) while the rest of the tree is still being evolved.
class TLeafSink {
public:
    virtual ~TLeafSink() = default;
    virtual void Leaf(const TNode* leaf) = 0;
};

class TSimulation {
public:
    // Shares the tree (numbered: ShareTree), keeps one record per node and gene, and
    // configures one model per gene, then one per override in definition order
    // (each attached to its branch's subtree), drawing gamma site rates from
    // stream. A GTR gene's exchange rates are rescaled in place. Throws
    // TFormatError for an override whose branch or gene does not exist, and
    // TArithmeticError for parameters that divide by zero.
    // keepInner: every node's sequences stay until the next replicate (the
    // ancestral block reads them); otherwise inner sequences may be released once
    // their children are evolved.
    TSimulation(std::shared_ptr<const TNode> root, std::vector<TInitGene>& genes,
                TBranchOverrides* overrides, TRandomStream& stream, TRunAlgorithm algorithm,
                bool keepInner);
    ~TSimulation();
    TSimulation(const TSimulation&) = delete;
    TSimulation& operator=(const TSimulation&) = delete;

    // Draws fresh root sequences and evolves every branch, depth first. A gene
    // with ascertainment (TInitGene::Asc) keeps only the columns in which its
    // leaves vary: see EvolveReplicate's definition for the draws. Every
    // replicate starts from the site rates as configured or, with
    // RatesPerReplicate, first draws its own from stream (every model's in
    // the order of configuring, each as configuring drew it). With a sink (allowed
    // only when CanStreamLeaves()), each leaf goes to the sink as soon as it is
    // evolved and, unless keepInner, its sequences are released at once: the
    // records then hold no leaf's sequences afterwards.
    void EvolveReplicate(TRandomStream& stream, TLeafSink* sink = nullptr);

    // Whether a leaf's sequences are final as soon as its branch is evolved: the
    // fast algorithm, a root with children, and no model that inserts (an
    // insertion opens gap columns in every sequence already evolved).
    bool CanStreamLeaves() const;

    // The tree, numbered (TNode::Index), and the records of the last replicate.
    const TNode* Root() const { return RootNode.get(); }
    const std::shared_ptr<const TNode>& Tree() const { return RootNode; }
    const TReplicateGenes& Genes() const { return Records; }
    // The records to change before they are written (gaps copied from a real
    // alignment, say); the next replicate replaces them.
    TReplicateGenes& EditGenes() { return Records; }
    // The last replicate as the writers read it.
    TAlignmentView View() const { return TAlignmentView(RootNode.get(), Records); }
    size_t NodeCount() const { return NodeIndex.size(); }
    size_t GeneCount() const { return InitGenes.size(); }

    // Every column of gene geneIndex's alignment after the last replicate: the
    // rate of the gene's own model; a column that an insertion under a branch
    // override opened takes the rate that the override's model drew for it.
    std::vector<TSiteRate> SiteRateTable(int32_t geneIndex);

    // When set, called after each branch of a replicate is evolved for every
    // gene, with the branches done so far and the tree's branch count, so that a
    // long replicate can show its progress (the straightforward algorithms call
    // it not). Called on the thread that evolves the replicate; a throw abandons
    // the replicate.
    std::function<void(size_t done, size_t branches)> BranchEvolved;

    // Whether each replicate draws its own site rates (rate categories and
    // invariable sites among them) instead of reusing those drawn once when
    // the models were configured.
    bool RatesPerReplicate = false;

    // Which engine evolves the branches: the event walk, or transition
    // probabilities (engine/TransitionEngine.h) for the genes without
    // insertions or deletions, each branch by whichever costs less there. The
    // straightforward algorithms always walk.
    TEngineKind Engine = TEngineKind::Walk;
    // Threads that the matrix engine may give one branch's sites (the
    // evolving thread among them); the sequences are the same for every count.
    int32_t BranchThreads = 1;
    // Branches evolved by transition probabilities and by the walk so far
    // under the matrix engine.
    int64_t MatrixBranches() const { return Matrix ? Matrix->MatrixBranches : 0; }
    int64_t WalkedBranches() const { return Matrix ? Matrix->WalkBranches : 0; }

private:
    class TLazyWalk;

    // One replicate of every gene at its site count (InitGenes' NSites).
    void EvolveOnce(TRandomStream& stream, TLeafSink* sink);

    // Codon genes' sequences, every node's (but the leaves' when the sink had
    // them, spelled already), from one byte a codon to its three nucleotides.
    void SpellCodons(bool leavesSpelled);
    bool HasCodons = false;

    // Genes whose alignments keep only columns that vary, and how many.
    struct TAscertained {
        int32_t Gene = 0;
        int32_t Sites = 0;
    };
    std::vector<TAscertained> AscertainedSites;
    static constexpr int64_t MaxAscertainedColumns = 1 << 30;

    std::shared_ptr<const TNode> RootNode;
    std::vector<const TNode*> NodeIndex; // preorder: position k holds branch number k
    TReplicateGenes Records;             // [node index, gene]: the last replicate's
    std::vector<TInitGene> InitGenes;    // root lengths and start frequencies
    std::vector<std::unique_ptr<TSubstitutionModel>> Models;
    // Each model's site rates as configured: the zero rates of one replicate's gap
    // columns never reach the next.
    std::vector<std::vector<double>> ConfiguredRates;
    // How each model drew its site rates, for drawing them again: the model
    // whose rates an override's follow (its parent's at configuring), the site
    // count and the shape; Drawn false for a model without site rates.
    struct TRateDraw {
        bool Drawn = false;
        const TSubstitutionModel* Parent = nullptr;
        int32_t Sites = 0;
        double Alpha = 0.0;
    };
    std::vector<TRateDraw> RateDraws;
    TRunAlgorithm Algorithm;
    std::unique_ptr<TLazyWalk> Walk;
    std::unique_ptr<TTransitionEngine> Matrix;
    std::vector<uint8_t> MatrixGenes; // [gene]: no model of the gene inserts or deletes
};

// The functions below take a numbered tree and the records of its nodes.

// Sets the model of gene geneIndex at node and at every node below it.
void AttachModel(TReplicateGenes& genes, const TNode* node, int32_t geneIndex,
                 TSubstitutionModel* model);
// Sets the model of gene geneIndex at each of nodes.
void AttachModel(TReplicateGenes& genes, const std::vector<const TNode*>& nodes, int32_t geneIndex,
                 TSubstitutionModel* model);

// Simulates every branch below node, depth first, genes in order on each branch.
void EvolveSubtree(TReplicateGenes& genes, const TNode* node, TRandomStream& stream);

// The sequence with the runs of gaps that the insertion events describe.
std::string InsertGapRuns(const std::string& sequence, const std::vector<int32_t>& points,
                          const std::vector<int32_t>& lengths);

// Opens the gap columns of an insertion in every other simulated sequence of the gene.
void PropagateGaps(TReplicateGenes& genes, const TNode* root, const TNode* simulated,
                   int32_t geneIndex, const std::vector<int32_t>& points,
                   const std::vector<int32_t>& lengths);

// Zero site rates for the new columns in the gene's other gamma models.
void ExtendSiteRates(TReplicateGenes& genes, const TNode* simulated, int32_t geneIndex,
                     const std::vector<int32_t>& points, const std::vector<int32_t>& lengths);

// The distinct models used for the gene in the tree, in preorder of first use.
std::vector<TSubstitutionModel*> CollectGeneModels(const TReplicateGenes& genes, const TNode* root,
                                                   int32_t geneIndex);

// Inserts zero rates into one model's site rates where the gap runs go.
void InsertZeroRates(TSubstitutionModel& model, const std::vector<int32_t>& points,
                     const std::vector<int32_t>& lengths);

} // namespace vantor
