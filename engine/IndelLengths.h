#pragma once

// Length distributions of insertions and deletions beyond the Poisson lengths
// of INSSIZE and DELSIZE (1 + a Poisson deviate of mean size - 1). Every length
// is 1 or more. Two notations read the texts: batch files (and the window) keep
// their GEO{p} and NB{r/q}; vantor-cli simulate and the Python module read
// AliSim's (IQ-TREE's --indel-size), in which GEO and NB take a mean.
//
// Read alike in both:
//   m            Poisson: 1 + Poisson(m - 1), as INSSIZE=m (m >= 1)
//   POW{a/max}   Zipf: P(L) proportional to L^-a, L = 1 to max (a > 0; AliSim
//                asks a > 1 and draws from the untruncated Zipf until L <= max,
//                which is this distribution)
//   LAV{a/max}   Lavalette, as AliSim and INDELible (LAV a max) define it: P(L)
//                proportional to (L max / (max - L + 1))^-a, that is to
//                L^-a (max - L + 1)^a, L = 1 to max (a > 0)
//   LAV{a/b/max} P(L) proportional to L^-a (max - L + 1)^b, L = 1 to max (a > 0,
//                b >= 0); b = a is LAV{a/max}
//   USER{p1/p2/...} lengths 1, 2, ... with probabilities p1, p2, ... (>= 0,
//                summing to 1 within 1e-3)
//   GEO{p=p}     geometric: P(L) = p (1 - p)^(L - 1), mean 1 / p (0 < p <= 1)
//   NB{r=r/p=p}  negative binomial: P(L) = C(L + r - 2, L - 1) p^r (1 - p)^(L - 1),
//                mean 1 + r (1 - p) / p (r > 0, 0 < p <= 1, mean up to 1000001);
//                NB{r=1/p=p} is GEO{p=p}. INDELible's NB q r is NB{r=r/p=1-q}:
//                its q is the chance to go on (its NB 0.3 3 gave a mean of
//                2.285 over 3868 insertions, 1 + r q / (1 - q) = 2.286)
//   GEO{mean=m}  AliSim's geometric of mean m >= 1: GEO{p=1/m}, variance m (m - 1)
//   NB{mean=m/var=v}  AliSim's negative binomial: r = round((m - 1)^2 / (v - m + 1))
//                (a whole number, as AliSim rounds it; it must come out 1 or
//                more), the distribution NB{r=r/p=r/(r+m-1)}: mean m, variance
//                (m - 1) (r + m - 1) / r, which is v when r comes out whole
//                (m >= 1, v > m - 1). NB{mean=m} takes r = 1: GEO{mean=m}.
// Unnamed parameters: in batch files GEO{p} is GEO{p=p} and NB{r/q} is
// NB{r=r/p=q}; in AliSim's notation GEO{m} is GEO{mean=m} and NB{m[/v]} is
// NB{mean=m[/var=v]}. A text that only the other notation reads (GEO{0.5} for
// simulate, GEO{5} in a batch file) is refused with its named spelling, and so
// is NB{m/v} where both readings hold (1 <= m < 2, v <= 1), since simulate read
// it as the batch files do before. Keywords and names are matched without
// regard to case; max is at most 1000000.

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

enum class TLengthNotation : uint8_t {
    Batch,  // batch files, the window and every gene's stored text
    AliSim, // vantor-cli simulate --indel-size and the Python module
};

// Throws TArithmeticError saying what is wrong with the text.
TLengthDistribution ParseLengthDistribution(const std::string& text,
                                            TLengthNotation notation = TLengthNotation::Batch);

// True when ParseLengthDistribution accepts the text as batch files read it.
// A text that only AliSim's notation reads (GEO{5}) is not false but throws
// TArithmeticError giving its batch spelling (GEO{mean=5}).
bool ValidLengthDistribution(const std::string& text);

// A text of AliSim's notation spelled so that batch files read the same
// distribution from it: GEO and NB with named parameters (GEO{5} is
// GEO{mean=5}), every other text as given (trimmed). Throws TArithmeticError
// as ParseLengthDistribution does.
std::string BatchLengthText(const std::string& aliSimText);

// One length, 1 or more, with one uniform draw (Poisson: PoissonDeviate's
// draws). Throws TArithmeticError for a length beyond 2^31 - 1.
int32_t DrawLength(const TLengthDistribution& distribution, TRandomStream& stream);

// P(L = 1) to P(L = n), for the tests of realised lengths.
std::vector<double> LengthProbabilities(const TLengthDistribution& distribution, int32_t n);

} // namespace vantor
