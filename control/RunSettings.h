#pragma once

// The settings of a simulation run.

#include "engine/EngineKind.h"
#include "output/OutputFormat.h"

#include <cstdint>
#include <string>

namespace vantor {

// The output settings as the window's controls and the batch commands OUTPUT and
// TREE hold them; the run trims and converts them when it reads them.
struct TRunSettings {
    std::string TreeFile;             // not trimmed
    std::string OutputDir = "Output"; // relative to the directory current at the run's start
    std::string Prefix = "SimOutput";
    std::string NReps = "100"; // the replicate count as entered
    TOutputFormat Format = fmtNexus;
    bool Ancestral = false;
    bool SiteRates = false; // a table of every column's rate beside each alignment
    // The ancestral sequences as a FASTA file of their own beside the alignment
    // (with the tree, its internal nodes named), instead of a block inside it.
    bool AncestralFile = false;
    bool Gzip = false; // every file written compressed, its name ending in ".gz"
    // Every replicate draws its own site rates (OUTPUT REPRATES=YES); runs with
    // replicate streams always do.
    bool RatesPerReplicate = false;
    // Every tree of TreeFile (the batch TREES command), read by the tree file
    // reader, each with a set of replicates; otherwise the first tree, read as
    // the TREE command has always read it.
    bool EveryTree = false;
    // Lines end as batch files have always ended them: CR LF in NEXUS, MEGA
    // and FASTA files (AlignmentLineEnd). vantor-cli simulate and the Python
    // module write LF in every file.
    bool BatchLineEnds = true;
    // The engine that evolves the branches (OUTPUT ENGINE=MATRIX): the walk
    // unless asked for.
    TEngineKind Engine = TEngineKind::Walk;
};

} // namespace vantor
