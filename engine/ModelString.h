#pragma once

// Model strings in IQ-TREE's notation, read into the gene parameters that a
// batch file's GENE command would give, so that a user can paste what an
// inference program printed. Values in braces are separated by ',' or '/'
// (AliSim prints '/').
//
//   JC, JC69                    Jukes-Cantor
//   F81                         equal rates, the frequencies of +F
//   K2P{kappa}, K80{kappa}      Kimura two-parameter
//   HKY{kappa}, HKY85{kappa}    HKY
//   GTR{ac,ag,at,cg,ct,gt}      general reversible; five values mean gt = 1,
//                               as IQ-TREE prints them
//   TN{ag,ct}, TIM2{ac,ag,ct},  every other nucleotide model IQ-TREE names
//   010020{ag,ct}, ...          (NamedModels() in engine/ModelTable.h) and its
//                               six-digit rate codes: a GTR with tied rates,
//                               G-T's class being 1 and the values in braces
//                               going to the other classes in the order the
//                               code first names them, as IQ-TREE reads them;
//                               TNe, K3P, TIMe, TIM2e, TIM3e, TVMe and SYM keep
//                               equal frequencies (+F{...} other than equal is
//                               an error naming the model that takes them)
//   +F{a,c,g,t}                 equilibrium frequencies (rescaled to sum 1);
//                               +FQ: equal frequencies
//   +I{p}                       proportion of invariable sites
//   +G{alpha}, +Gk{alpha}       discrete gamma with k categories (4 unless given)
//   +GC{alpha}                  continuous gamma, as GAMMAALPHA= in batch files
//   +R{w1,r1,...}, +Rk{...}     FreeRate: k pairs of weight and rate (IQ-TREE's
//                               order), as FREERATE= in batch files; with +I{p}
//                               weights summing to 1 - p (IQ-TREE's weights of
//                               all sites) are taken as weights of the variable
//                               sites
//
// Model names and the letters of the additions are read without regard to
// case. Every free parameter needs its value, since a simulation has no data to
// estimate it from: "HKY" alone, "+G" without a shape or "+F" without
// frequencies (or +FO) is an error that says what to write. Without +F the
// frequencies are equal. JC and K2P with +F{...} are F81 and HKY. A model IQ-TREE
// names that is not DNA's (amino-acid, codon, binary, morphological) or not
// reversible (Lie-Markov, UNREST), a mixture, +ASC, +H, a second +G: each is an
// error saying what it is and what to write instead; nothing is dropped.

#include "base/Alphabet.h"
#include "base/GeneticCodes.h"
#include "engine/CodonModels.h"
#include "engine/GeneParameters.h"

#include <string>
#include <vector>

namespace vantor {

// The gene parameters of the model string: model, rates, kappa, frequencies
// (equilibrium and start alike), Rate 1 and the rate scheme. NSites, indels
// and root sequence are left as a fresh TInitGene has them. A codon model is
// read under NCBI table geneticCode (its +F{...} counts that code's sense
// codons) and the gene's DataType names the code. Throws TFormatError
// "Model string 'X': ..." naming the part it cannot read.
TInitGene ReadModelString(const std::string& text, int32_t geneticCode = StandardCode);

// The substitution model of characters other than DNA, as a model string's
// substitution part names it:
//   LG, WAG, JTT, Q.pfam, ... (AminoAcidModels()), Poisson   amino acids with the
//                               model's own exchange rates and frequencies
//   GTR20{190 values}           amino acids with these exchange rates, in the
//                               order of PAML's files (lower triangle, row by
//                               row: R-A, N-A, N-R, D-A, ...)
//   JC2, GTR2                   binary characters (0, 1)
//   MK{k}                       morphological characters of k states (2 to 32:
//                               0-9, then A-V), equal rates
//   +F{f1,...,fk}               the states' frequencies (rescaled to sum 1);
//                               +FQ equal ones; without +F an amino-acid
//                               model's own and otherwise equal ones
//   GY{w,k}, GY0K{w}, MG{w},    codons of the gene's genetic code (DATATYPE=
//   MGK{w,k}                    CODON or CODONn, n its NCBI table), omega
//                               (dN/dS) first and kappa second as IQ-TREE
//                               reads them (engine/CodonModels.h); GY0K and
//                               MG have no kappa
//   +F1X4{a,c,g,t},             codon frequencies from nucleotide frequencies
//   +F3X4{12 values}            (positions 1, 2, 3, each A C G T); +F{...}
//                               one per sense codon (GY); equal without them
//   +M1a{..}, +M2a{..}, +M3{..}, PAML's site models and branch-site model A
//   +M7{..}, +M8{..}, +BSA{..}  (SiteModelClasses): omega varies among sites,
//                               and the codon model's own omega is written 1
struct TCharModel {
    const TAlphabet* Alphabet = &DnaAlphabet();
    std::string Name;             // as IQ-TREE writes it
    std::string DataType;         // "PROTEIN", "BINARY", "MORPH", "CODON" or "CODONn"
    std::vector<double> Exchange; // States x States, symmetric, zero diagonal, unscaled
    std::vector<double> Freqs;    // States values summing to 1
    // Codons: Exchange leaves omega out, NonSynonymous (States x States) marks the
    // substitutions it multiplies, and Classes holds the omega of every class
    // of sites (one class without a site model).
    std::vector<uint8_t> NonSynonymous;
    std::vector<TOmegaClass> Classes;
    std::string SiteModel; // "M8", "BSA", ...; empty without one
};

// Reads a substitution part as above; codon models take the genetic code of
// NCBI table geneticCode. Throws TFormatError "Model string 'X': ..." for
// anything else, rate parts (+G, +I, +R) and +ASC (a gene's ASC=YES) included.
// In a whole model string (ReadModelString) +ASC sets the gene's Asc, whatever
// its data.
TCharModel ReadCharModel(const std::string& text, int32_t geneticCode = StandardCode);

// Whether text is a data type of DATATYPE= (DNA, PROTEIN, BINARY, MORPH, CODON
// and CODONn for a genetic code Vantor knows; any case), and one other than DNA.
bool ValidDataType(const std::string& text);
bool IsOtherDataType(const std::string& text);

// The genetic code (NCBI table) of a data type: 1 for CODON, n for CODONn, 0
// for a data type of no codons.
int32_t GeneticCodeOfDataType(const std::string& text);

// The data type of codons under genetic code n: "CODON" for the standard code,
// "CODONn" for the others.
std::string CodonDataType(int32_t geneticCode);

// Whether ReadCharModel reads text under some genetic code (a batch file's
// CHARMODEL= alone: DATATYPE= gives the code, and GeneCharModel checks the
// model under it).
bool ValidCharModel(const std::string& text);

// The model of a gene whose CharModel is set, checked against its DataType
// when that is given. Throws TFormatError naming both when they disagree.
TCharModel GeneCharModel(const TInitGene& gene);

} // namespace vantor
