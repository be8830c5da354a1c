#pragma once

// A simulation run: from the run settings, the genes and a tree file to one
// alignment file per replicate.

#include "control/GenePanel.h"
#include "engine/BranchOverrides.h"
#include "engine/RunSettings.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vantor {

class TNode;
class TSubstitutionModel;

// What a run reports while it works; the window maps the events onto its cursor,
// progress bar and label. Every event does nothing unless overridden.
class TRunProgress {
public:
    virtual ~TRunProgress() = default;
    virtual void Begin() {}
    virtual void Total(int32_t /*count*/) {}
    // After each replicate's file is written; the window handles its events here.
    virtual void Step() {}
    // At the end of the run, also after a failure.
    virtual void End() {}
};

// How a run evolves its branches: with the straightforward algorithms that define
// the results (a scan from column 1 for every substitution, gap columns opened in
// every sequence at every insertion), or with an index of the column weights and
// gap columns opened only when a sequence is read. Both give the same files.
enum class TRunAlgorithm { Fast, Reference };

// The whole run. Commits the panel into the current gene first; applies the
// branch overrides only when applyOverrides is set (runs started by a batch
// file). Throws on failure, after restoring the current directory, releasing what
// it built and ending the progress display; files of earlier replicates stay.
void RunSimulation(const TRunSettings& settings, TGeneSet& genes,
                   TBranchOverrides& overrides, bool applyOverrides, int32_t& seed,
                   TRunProgress& progress, TRunAlgorithm algorithm = TRunAlgorithm::Fast);

// Sets the model of gene geneIndex at node and at every node below it.
void AttachModel(TNode* node, int32_t geneIndex, TSubstitutionModel* model);

// Simulates every branch below node, depth first, genes in order on each branch.
void EvolveSubtree(TNode* node, int32_t& seed);

// The sequence with the runs of gaps that the insertion events describe.
std::string InsertGapRuns(const std::string& sequence, const std::vector<int32_t>& points,
                          const std::vector<int32_t>& lengths);

// Opens the gap columns of an insertion in every other simulated sequence of the gene.
void PropagateGaps(TNode* root, const TNode* simulated, int32_t geneIndex,
                   const std::vector<int32_t>& points, const std::vector<int32_t>& lengths);

// Zero site rates for the new columns in the gene's other gamma models.
void ExtendSiteRates(TNode* simulated, int32_t geneIndex, const std::vector<int32_t>& points,
                     const std::vector<int32_t>& lengths);

// The distinct models used for the gene in the tree, in preorder of first use.
std::vector<TSubstitutionModel*> CollectGeneModels(TNode* root, int32_t geneIndex);

// Inserts zero rates into one model's site rates where the gap runs go.
void InsertZeroRates(TSubstitutionModel& model, const std::vector<int32_t>& points,
                     const std::vector<int32_t>& lengths);

} // namespace vantor
