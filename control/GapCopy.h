#pragma once

// Copying a real alignment's gaps onto simulated ones (AliSim's "mimic"): each
// '-' of a taxon's row becomes a gap in the same column of the simulated leaf
// of that name. As in AliSim, only '-' is copied: '?', 'N' and other
// ambiguity codes keep the simulated base.

#include "engine/Simulation.h"
#include "trees/TreeFileReader.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vantor {

// The rows of an alignment by taxon name, in the file's order.
struct TAlignmentRows {
    std::vector<std::string> Names;
    std::vector<std::string> Rows;
};

// An alignment in FASTA (first character '>'), NEXUS ("#NEXUS", a DATA or
// CHARACTERS block's MATRIX, interleaved or not) or PHYLIP (strict or relaxed
// names, sequential or interleaved). Blanks inside rows are skipped. Throws
// TFormatError naming the fault: rows of unequal length, a name given twice,
// counts that disagree with the header.
TAlignmentRows ReadAlignmentText(const std::string& text);

class TGapCopy {
public:
    // The gaps of rows for simulated alignments whose columns are, gene by
    // gene, the columns `columns[g]` (from 1) of the real alignment; empty
    // columns: gene g takes the next columns in order. Throws TFormatError
    // when a leaf of a tree has no row (naming every such leaf) or when the
    // simulated length differs from the alignment's.
    TGapCopy(const TAlignmentRows& rows, const std::vector<int32_t>& geneSites,
             const std::vector<std::vector<int32_t>>& columns, const TTreeList& trees);

    // Sets the gaps in the leaves' sequences of the simulation's last replicate.
    void Apply(TSimulation& simulation) const;

    // The gap columns of a taxon's row, gene by gene (positions from 0 in the gene).
    const std::vector<std::vector<int32_t>>* GapsOf(const std::string& name) const;

private:
    std::map<std::string, std::vector<std::vector<int32_t>>> Gaps;
};

// The file at path read by ReadAlignmentText (TFileError when it cannot be
// read; faults carry the file as their place).
TAlignmentRows ReadAlignmentFile(const std::string& path);

} // namespace vantor
