#pragma once

// Codon models of the kind that tests of selection fit: Goldman and Yang's
// (GY94) and Muse and Gaut's (MG94) with the transition/transversion ratio
// kappa and the nonsynonymous/synonymous ratio omega, codon frequencies equal,
// F1x4, F3x4 or all given, and omega varying among sites as PAML's site models
// define it (M1a, M2a, M3, M7, M8) or among sites and marked branches
// (branch-site model A).
//
// Only codons one nucleotide apart exchange. GY94's rate from codon i to j is
// pi_j * kappa (if a transition) * omega (if the amino acid changes); MG94's
// takes the frequency of the new nucleotide at its codon position in place of
// pi_j, so that its codon frequencies are the products of its nucleotide
// frequencies.

#include "base/Alphabet.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantor {

// A class of sites sharing one omega: its proportion of the sites, its omega
// on every branch but the marked (foreground) ones and on those.
struct TOmegaClass {
    double Weight = 1.0;
    double Omega = 1.0;
    double ForegroundOmega = 1.0;
    std::string Label; // "0", "1", "2a", ... as the truth files name it
};

// The codon frequencies of a frequency part: equal, F1x4 (four nucleotide
// frequencies, every position), F3x4 (twelve: positions 1, 2, 3, each A C G T)
// or one per sense codon in the alphabet's order (GY only).
enum class TCodonFrequencies : uint8_t { Equal, F1x4, F3x4, Each };

// A codon model's exchange rates without omega (States x States, symmetric,
// zero diagonal), which substitutions change the amino acid, and the codon
// frequencies. name: GY, GY0K, MG or MGK (kappa is 1 for GY0K and MG).
// Throws std::invalid_argument saying what is wrong with the values.
struct TCodonRates {
    std::vector<double> Exchange;
    std::vector<uint8_t> NonSynonymous; // States x States: 1 where the amino acid changes
    std::vector<double> Freqs;
};
TCodonRates CodonRates(const TAlphabet& codons, std::string_view name, double kappa,
                       TCodonFrequencies frequencies, std::span<const double> values);

// The omega classes of a site model: M1a{p0,w0}, M2a{p0,p1,w0,w2},
// M3{p1..pk,w1..wk}, M7{p,q[,k]}, M8{p0,p,q,ws[,k]} (k beta categories, 10
// unless given) and branch-site model A, BSA{p0,p1,w0,w2}. name is upper case.
// Throws std::invalid_argument saying what is wrong.
std::vector<TOmegaClass> SiteModelClasses(std::string_view name, std::span<const double> values);

// Whether name (upper case) is one of SiteModelClasses' models.
bool IsSiteModel(std::string_view name);

// The regularised incomplete beta function I_x(a, b), a, b > 0, 0 <= x <= 1.
double IncompleteBeta(double a, double b, double x);

// The x at which I_x(a, b) = p, 0 < p < 1 (bisection to full precision).
double IncompleteBetaInverse(double a, double b, double p);

// The beta distribution of shape p, q cut into k slices of equal probability,
// each represented by its median, as codeml discretises M7 and M8.
std::vector<double> DiscreteBetaMedians(double p, double q, int32_t k);

} // namespace vantor
