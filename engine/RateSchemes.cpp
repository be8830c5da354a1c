#include "engine/RateSchemes.h"

#include "base/Errors.h"
#include "base/LogGamma.h"
#include "base/TextConvert.h"

#include <cmath>
#include <limits>

namespace vantor {

namespace {

// Series of P(a, x), for x < a + 1.
double GammaSeries(double a, double x) {
    double term = 1.0 / a;
    double sum = term;
    // A shape so small that 1 / a overflows (a subnormal) gives no finite sum;
    // its caller then treats every x as beyond the quantile it seeks.
    for (int32_t n = 1; n < 100000 && std::isfinite(sum); ++n) {
        term *= x / (a + n);
        sum += term;
        if (std::fabs(term) < std::fabs(sum) * 1e-17)
            break;
    }
    return sum * std::exp(-x + a * std::log(x) - LogGamma(a));
}

// Continued fraction of Q(a, x) = 1 - P(a, x), for x >= a + 1 (modified Lentz).
double GammaContinuedFraction(double a, double x) {
    constexpr double Tiny = 1e-300;
    double b = x + 1.0 - a;
    double c = 1.0 / Tiny;
    double d = 1.0 / b;
    double h = d;
    for (int32_t i = 1; i < 100000; ++i) {
        const double an = -i * (i - a);
        b += 2.0;
        d = an * d + b;
        if (std::fabs(d) < Tiny)
            d = Tiny;
        c = b + an / c;
        if (std::fabs(c) < Tiny)
            c = Tiny;
        d = 1.0 / d;
        const double delta = d * c;
        h *= delta;
        if (std::fabs(delta - 1.0) < 1e-17)
            break;
    }
    return std::exp(-x + a * std::log(x) - LogGamma(a)) * h;
}

[[noreturn]] void Refuse(const std::string& text, const std::string& why) {
    throw TArithmeticError("the FreeRate list \"" + text + "\" " + why +
                           "; give pairs of weight and rate, (w1,r1,...,wk,rk), with weights "
                           "above 0 summing to 1 and rates above 0.");
}

} // namespace

double IncompleteGammaP(double a, double x) {
    if (x <= 0.0)
        return 0.0;
    if (x < a + 1.0)
        return GammaSeries(a, x);
    return 1.0 - GammaContinuedFraction(a, x);
}

double IncompleteGammaInverse(double a, double p) {
    double lo = 0.0;
    double hi = std::max(1.0, a);
    while (IncompleteGammaP(a, hi) < p)
        hi *= 2.0;
    // Bisection halves the interval until its ends are neighbouring doubles.
    for (int32_t i = 0; i < 2000; ++i) {
        const double mid = 0.5 * (lo + hi);
        if (mid <= lo || mid >= hi)
            break;
        if (IncompleteGammaP(a, mid) < p)
            lo = mid;
        else
            hi = mid;
    }
    return 0.5 * (lo + hi);
}

std::vector<double> DiscreteGammaRates(double alpha, int32_t k) {
    if (!(alpha > 0.0))
        throw TArithmeticError("the gamma shape (alpha) is 0 or less; enter a shape greater than "
                               "0 or turn gamma rates off.");
    if (k < 2 || k > 32)
        throw TArithmeticError("the number of discrete gamma categories is " + std::to_string(k) +
                               "; enter 2 to 32, or 0 for continuous gamma rates.");
    // With X ~ Gamma(alpha, rate alpha) (mean 1) and cut points c_i at the i/k
    // quantiles, the mean of slice i is k * [P(alpha + 1, alpha c_i) - P(alpha + 1,
    // alpha c_(i-1))]; the cut points are taken as y_i = alpha c_i directly.
    std::vector<double> rates(static_cast<size_t>(k));
    double below = 0.0; // P(alpha + 1, y) at the previous cut point
    for (int32_t i = 1; i <= k; ++i) {
        const double above =
            i == k ? 1.0
                   : IncompleteGammaP(alpha + 1.0,
                                      IncompleteGammaInverse(alpha, static_cast<double>(i) / k));
        rates[static_cast<size_t>(i) - 1] = k * (above - below);
        below = above;
    }
    double sum = 0.0;
    for (double rate : rates)
        sum += rate;
    for (double& rate : rates)
        rate = rate * k / sum;
    return rates;
}

TFreeRates ParseFreeRates(const std::string& text) {
    std::string inner = TrimText(text);
    if (inner.size() >= 2 && inner.front() == '(' && inner.back() == ')')
        inner = inner.substr(1, inner.size() - 2);
    std::vector<double> numbers;
    size_t start = 0;
    for (;;) {
        const size_t comma = inner.find(',', start);
        const std::string part = TrimText(inner.substr(start, comma - start));
        const auto number = TryStrToFloat(part);
        if (!number || !std::isfinite(*number))
            Refuse(text, "holds \"" + part + "\", which is not a number");
        numbers.push_back(*number);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    if (numbers.size() % 2 != 0)
        Refuse(text, "holds an odd count of numbers");
    if (numbers.size() > 64)
        Refuse(text, "has more than 32 categories");
    TFreeRates result;
    double weightSum = 0.0;
    for (size_t i = 0; i < numbers.size(); i += 2) {
        if (!(numbers[i] > 0.0))
            Refuse(text, "has a weight of 0 or less");
        if (!(numbers[i + 1] > 0.0))
            Refuse(text, "has a rate of 0 or less");
        result.Weights.push_back(numbers[i]);
        result.Rates.push_back(numbers[i + 1]);
        weightSum += numbers[i];
    }
    if (std::fabs(weightSum - 1.0) > 1e-4)
        Refuse(text, "has weights that sum to " + FormatFixed(weightSum, 6) + ", not 1");
    double mean = 0.0;
    for (size_t i = 0; i < result.Weights.size(); ++i) {
        result.Weights[i] /= weightSum;
        mean += result.Weights[i] * result.Rates[i];
    }
    for (double& rate : result.Rates)
        rate /= mean;
    return result;
}

bool ValidFreeRates(const std::string& text) {
    try {
        ParseFreeRates(text);
        return true;
    } catch (const TArithmeticError&) {
        return false;
    }
}

} // namespace vantor
