#include "trees/ReplicateGenes.h"

namespace vantor {

void TReplicateGenes::Reset(size_t nodeCount, size_t geneCount) {
    Records.clear();
    Records.resize(nodeCount * geneCount);
    Nodes = nodeCount;
    Genes = geneCount;
}

void TReplicateGenes::ClearSequences() {
    for (TGene& gene : Records) {
        gene.Seq.clear();
        gene.NSubs = 0;
    }
}

} // namespace vantor
