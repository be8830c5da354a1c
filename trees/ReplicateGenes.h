#pragma once

// The gene records of one replicate on a tree, held apart from the tree: one
// TGene per node and gene in one contiguous block, a node's genes side by side
// and the nodes in their index order (NumberNodes). The tree keeps topology,
// lengths and labels only, so that one tree serves any number of replicates.

#include "trees/GeneRecord.h"
#include "trees/TreeNodes.h"

#include <cstddef>
#include <span>
#include <vector>

namespace vantor {

class TReplicateGenes {
public:
    TReplicateGenes() = default;
    // Fresh records for nodeCount nodes by geneCount genes.
    TReplicateGenes(size_t nodeCount, size_t geneCount) { Reset(nodeCount, geneCount); }

    // Replaces every record with a fresh one, for nodeCount nodes by geneCount genes.
    void Reset(size_t nodeCount, size_t geneCount);

    size_t NodeCount() const { return Nodes; }
    size_t GeneCount() const { return Genes; }

    // The record of gene `gene` (from 0) at the node of index `node`.
    TGene& At(size_t node, size_t gene) { return Records[node * Genes + gene]; }
    const TGene& At(size_t node, size_t gene) const { return Records[node * Genes + gene]; }
    // As above for a numbered node of the tree the records belong to.
    TGene& At(const TNode* node, size_t gene) { return At(node->Index, gene); }
    const TGene& At(const TNode* node, size_t gene) const { return At(node->Index, gene); }

    // Every gene's record of the node, in gene order.
    std::span<TGene> Of(const TNode* node) { return {Records.data() + node->Index * Genes, Genes}; }
    std::span<const TGene> Of(const TNode* node) const {
        return {Records.data() + node->Index * Genes, Genes};
    }

    // Empties every sequence and substitution count; ExpSubs, Model and Alphabet stay.
    void ClearSequences();

private:
    std::vector<TGene> Records; // [node index * Genes + gene]
    size_t Nodes = 0;
    size_t Genes = 0;
};

// A replicate as the writers read it: a numbered tree and its gene records.
class TAlignmentView {
public:
    TAlignmentView(const TNode* root, const TReplicateGenes& genes) : Root(root), Genes(&genes) {}

    const TNode* Root;

    size_t GeneCount() const { return Genes->GeneCount(); }
    // The node's records in gene order.
    std::span<const TGene> Of(const TNode* node) const { return Genes->Of(node); }

private:
    const TReplicateGenes* Genes;
};

} // namespace vantor
