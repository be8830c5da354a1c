#pragma once

// The gene parameter set: one TInitGene per gene (partition) of the alignment.

#include <cstdint>
#include <string>

namespace vantor {

// In the order of the main window's model choice.
enum TModelKind : uint8_t {
    mkJC = 0,
    mkK2P = 1,
    mkEqualInput = 2,
    mkHKY = 3,
    mkGTR = 4,
};

// Created zero-filled; every creation path fills it from the gene panel at once
// (branch overrides fill only some fields).
class TInitGene {
public:
    bool Gamma = false;
    double RateAC = 0.0;
    double RateAG = 0.0;
    double RateAT = 0.0;
    double RateCG = 0.0;
    double RateCT = 0.0;
    double RateGT = 0.0;
    double HalfKappa = 0.0; // kappa / 2; the user types kappa
    double Rate = 0.0;
    double Alpha = 0.0;
    double EqA = 0.0;
    double EqC = 0.0;
    double EqG = 0.0;
    double EqT = 0.0;
    double StartA = 0.0;
    double StartC = 0.0;
    double StartG = 0.0;
    double StartT = 0.0;
    TModelKind ModelKind = mkJC;
    int32_t NSites = 0;
    bool DoIns = false;
    bool DoDel = false;
    double InsRate = 0.0;
    double InsSize = 0.0;
    double DelRate = 0.0;
    double DelSize = 0.0;
    // Opt-in rate and indel schemes; their defaults leave the model as above.
    double PInv = 0.0;       // proportion of invariable sites, 0 <= p < 1
    int32_t GammaCats = 0;   // discrete gamma categories (2 to 32); 0: continuous gamma
    std::string FreeRates;   // "(w1,r1,...,wk,rk)"; empty: no FreeRate
    std::string InsLengths;  // insertion length distribution; empty: Poisson, InsSize
    std::string DelLengths;  // deletion length distribution; empty: Poisson, DelSize
    std::string RootSeqFile; // FASTA file of the root sequence; empty: drawn
    std::string RootSeq;     // its sequence (IUPAC codes kept), read by the run
    // Characters other than DNA: the data type ("PROTEIN", "BINARY" or "MORPH";
    // empty or "DNA" for nucleotides) and the substitution model as a model
    // string without rate parts ("LG", "WAG+F{...}", "MK{4}+ASC"; see
    // ReadCharModel). With a CharModel the DNA model fields are not read.
    std::string DataType;
    std::string CharModel;
    bool Asc = false; // only columns that vary are kept (ascertainment)
    // A branch's own parameters on a marked (foreground) branch: the classes of
    // a branch-site codon model take their foreground omega.
    bool Foreground = false;
};

} // namespace vantor
