#pragma once

// Parameter sets that batch files give single branches (and the subtrees below
// them) for one gene. An override covers the branch above its node and every
// branch below; a later one in the list, lower in the tree, takes its subtree
// back (vantor-cli simulate gives a [&model=...] branch its model so, and the
// branches below it the gene's own model).

#include "engine/GeneParameters.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vantor {

struct TOverrideSite {
    int32_t GeneNumber = 0;   // counted from 1
    int32_t BranchNumber = 0; // the node's preorder number; 1 or more
    // The gene's own model (its very model, with its site rates) rather than
    // the override's gene: the branches below a branch of a model of its own.
    bool OwnModel = false;
};

// Two lists kept in step: entry i of OverrideSites belongs to entry i of OverrideGenes.
class TBranchOverrides {
public:
    std::vector<TOverrideSite> OverrideSites;
    std::vector<TInitGene> OverrideGenes;

    void Add(const TOverrideSite& site, const TInitGene& gene) {
        OverrideSites.push_back(site);
        OverrideGenes.push_back(gene);
    }
    void Clear() {
        OverrideSites.clear();
        OverrideGenes.clear();
    }
    bool Empty() const { return OverrideSites.empty(); }
    size_t Count() const { return OverrideSites.size(); }
};

} // namespace vantor
