#pragma once

// The transition-probability engine: a branch's substitutions sampled from the
// branch's transition probabilities P(t) = exp(Qt), one set per class of sites
// that share a rate (and, for codons, an omega), instead of walked one event at
// a time. Exact in distribution for the continuous-time process; its files
// differ from the event walk's in bytes, not in law.
//
// Q is reversible, so S = D^1/2 Q D^-1/2 (D the frequencies) is symmetric with
// S = V diag(lambda) V': P_ij(t) = sqrt(pi_j / pi_i) sum_k V_ik V_jk e^(lambda_k t)
// and P_ii(t) = sum_k V_ik^2 e^(lambda_k t), which falls as t grows. Sites are
// visited by thinning: within a class, every site changes state with at most
// q = 1 - min_i P_ii, so the candidates are found by geometric skips (one draw a
// candidate, not a site) and each candidate takes state j != i with P_ij / q and
// keeps its own otherwise. The work per branch follows the expected changes, not
// the length.
//
// Random draws come from xoshiro256** streams of their own, one per chunk of a
// class's sites on a branch, seeded from the replicate's key and the chunk's
// place (node, gene, class, chunk): the files depend on the seed alone, not on
// the order or the thread in which chunks are done.

#include "engine/EngineKind.h"
#include "engine/SubstitutionModel.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace vantor {

class TTransitionEngine {
public:
    TTransitionEngine();
    ~TTransitionEngine();
    TTransitionEngine(const TTransitionEngine&) = delete;
    TTransitionEngine& operator=(const TTransitionEngine&) = delete;

    // A new replicate: its key seeds every stream below, and the models' site
    // classes are taken again from their site rates when next used.
    void BeginReplicate(uint64_t key);

    // Evolves parent into child (child becomes the parent's text with the
    // changes) along a branch of length t under model, for the record of gene
    // `gene` at node `node`; `changed` gets the number of sites that changed
    // state. Returns false, touching nothing, where the event walk should do the
    // branch instead: a model that inserts or deletes, one whose rate matrix is
    // not reversible with positive frequencies, or a branch so short that the
    // walk costs less. `walkSubstitutions` is the walk's expected count there.
    bool EvolveBranch(TSubstitutionModel& model, size_t node, size_t gene,
                      const std::string& parent, std::string& child, double t,
                      double walkSubstitutions, int32_t& changed);

    // Threads that a branch's chunks may share (the calling one among them):
    // the sequences are the same for every count.
    int32_t Threads = 1;

    // Branches done by each engine since construction, for tests and records.
    int64_t MatrixBranches = 0;
    int64_t WalkBranches = 0;

private:
    struct TModelData;
    class TTaskPool;
    TModelData& DataOf(TSubstitutionModel& model);

    std::unordered_map<const TSubstitutionModel*, std::unique_ptr<TModelData>> Data;
    uint64_t Key = 0;
    uint64_t Generation = 0;
    std::unique_ptr<TTaskPool> Pool;
};

} // namespace vantor
