#pragma once

#include <cstdint>

namespace vantor {

// The alignment format of a run's files: the first three in the order of the main
// window's choice; the others are chosen in batch files and on the command line.
enum TOutputFormat : uint8_t {
    fmtNexus = 0,
    fmtMega = 1,
    fmtFasta = 2,
    fmtPhylip = 3,        // strict PHYLIP: names cut or padded to 10 characters
    fmtRelaxedPhylip = 4, // PHYLIP with whole names
    fmtNexusLabelled = 5, // NEXUS whose every row starts with its taxon's name
};

} // namespace vantor
