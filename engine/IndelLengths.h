#pragma once

// Length distributions of insertions and deletions beyond the Poisson lengths
// of INSSIZE and DELSIZE (1 + a Poisson deviate of mean size - 1), in AliSim's
// notation, with INDELible's parameter conventions:
//   m            Poisson: 1 + Poisson(m - 1), as INSSIZE=m (m >= 1)
//   GEO{p}       geometric: P(L) = p (1 - p)^(L - 1), L >= 1, mean 1 / p (0 < p <= 1)
//   NB{r/q}      negative binomial: P(L) = C(L + r - 2, L - 1) q^r (1 - q)^(L - 1),
//                L >= 1, mean 1 + r (1 - q) / q (r > 0, 0 < q <= 1, mean up to
//                1000001); NB{1/p} is GEO{p}
//   POW{a/max}   power law (Zipf): P(L) proportional to L^-a, L = 1 to max (a > 0)
//   LAV{a/b/max} Lavalette: P(L) proportional to L^-a (max - L + 1)^b, L = 1 to
//                max; b = a is INDELible's LAV a max
//   USER{p1/p2/...} lengths 1, 2, ... with probabilities p1, p2, ... (>= 0,
//                summing to 1 within 1e-3)
// Keywords are matched without regard to case; max is at most 1000000.

#include "engine/RandomDeviates.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vantor {

struct TLengthDistribution {
    enum class TKind : uint8_t { Poisson, Geometric, NegativeBinomial, Table };
    TKind Kind = TKind::Poisson;
    double Mean = 1.0;              // Poisson: the mean length
    double P = 1.0;                 // Geometric: p; negative binomial: q
    double R = 1.0;                 // negative binomial: r
    std::vector<double> Cumulative; // Table: P(L <= k + 1) at index k
};

// Throws TArithmeticError saying what is wrong with the text.
TLengthDistribution ParseLengthDistribution(const std::string& text);

// True when ParseLengthDistribution accepts the text.
bool ValidLengthDistribution(const std::string& text);

// One length, 1 or more, with one uniform draw (Poisson: PoissonDeviate's
// draws). Throws TArithmeticError for a length beyond 2^31 - 1.
int32_t DrawLength(const TLengthDistribution& distribution, TRandomStream& stream);

// P(L = 1) to P(L = n), for the tests of realised lengths.
std::vector<double> LengthProbabilities(const TLengthDistribution& distribution, int32_t n);

} // namespace vantor
