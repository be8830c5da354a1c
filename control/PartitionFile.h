#pragma once

// Partition files as IQ-TREE and AliSim read them: a NEXUS sets block whose
// charsets name columns and whose charpartition gives each charset its model.
//
//   #nexus
//   begin sets;
//       charset gene1 = 1-100;
//       charset gene2 = DNA, 101-384\3  102-384\3;
//       charpartition mine = HKY{2}+G4{0.5}:gene1, GTR{1,2,1,1,2}+F{0.3,0.2,0.2,0.3}:gene2{0.8};
//   end;
//
// Ranges are "a", "a-b" and "a-b\s" (every s-th column from a to b), several
// to a charset, separated by blanks or commas; a leading "DNA," is allowed.
// Each charpartition entry is MODEL:NAME, or MODEL:NAME{L} with L the
// partition's tree length (IQ-TREE's best_model.nex and AliSim's edge-
// proportional partitions): the partition evolves at rate L over the tree's
// length. Keywords are read without regard to case; [comments] are skipped.

#include <cstdint>
#include <string>
#include <vector>

namespace vantor {

struct TPartition {
    std::string Name;
    std::string Model;            // the model string, as written
    double TreeLength = 0.0;      // L of NAME{L}; 0: none given (rate 1)
    std::vector<int32_t> Columns; // the charset's columns (from 1), in the order of its ranges
};

// The charpartition's partitions in its order. Throws TFormatError naming the
// fault: no sets block or charpartition, a charset named twice or never
// defined, a bad range, a column in two charsets, a partition of no model.
std::vector<TPartition> ReadPartitionText(const std::string& text);

// As above for the file at path (TFileError when it cannot be read; faults
// carry the file as their place).
std::vector<TPartition> ReadPartitionFile(const std::string& path);

} // namespace vantor
