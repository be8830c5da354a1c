#pragma once

// Site rate schemes beyond continuous gamma, with the meanings that inference
// programs give them: a proportion of invariable sites (+I), discrete gamma with
// k equal-probability categories (+Gk) and FreeRate (+Rk). Every scheme's rates
// have mean 1 over all sites; invariable sites have rate 0 and the variable
// sites' rates are divided by 1 - p.

#include <cstdint>
#include <string>
#include <vector>

namespace vantor {

enum class TRateScheme : uint8_t {
    ContinuousGamma, // a fresh gamma deviate per site (shape alpha, scale 1: mean alpha)
    DiscreteGamma,   // one of k category rates, each with probability 1 / k
    FreeRate,        // one of k category rates with the given weights
    Invariable,      // only invariable sites: the others all have rate 1 / (1 - p)
    SiteClasses,     // one of k classes with the given weights (codon omega classes):
                     // the site's stored "rate" is its class number, 1 to k
};

// The regularised lower incomplete gamma function P(a, x) = gamma(a, x) / Gamma(a),
// a > 0, x >= 0 (series below a + 1, continued fraction above).
double IncompleteGammaP(double a, double x);

// The x at which P(a, x) = p, for 0 < p < 1 (bisection to full precision).
double IncompleteGammaInverse(double a, double p);

// The k rates of discrete gamma with shape alpha: the gamma of mean 1 cut into k
// slices of equal probability, each category's rate the mean of its slice,
// normalised so that their mean is exactly 1. Throws TArithmeticError when alpha
// is 0 or less or k is outside 2 to 32.
std::vector<double> DiscreteGammaRates(double alpha, int32_t k);

struct TFreeRates {
    std::vector<double> Weights;
    std::vector<double> Rates; // normalised: the weighted mean is 1
};

// "(w1,r1,w2,r2,...)" (the brackets optional): k pairs of weight and rate, k
// from 1 to 32, weights above 0 summing to 1 (within 1e-4; then rescaled to sum
// exactly 1), rates above 0, rescaled so that their weighted mean is 1. Throws
// TArithmeticError saying what is wrong.
TFreeRates ParseFreeRates(const std::string& text);

// True when the text is a FreeRate list that ParseFreeRates accepts.
bool ValidFreeRates(const std::string& text);

} // namespace vantor
