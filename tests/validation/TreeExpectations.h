#pragma once

// What the columns of a whole tree should show: the probability that a column is
// constant (every leaf the same base) under K2P with the root at equilibrium, by
// Felsenstein's pruning, for one site rate and over the site rate distributions
// of continuous and discrete gamma; and the standard deviation one column
// contributes to the share of constant columns of an alignment.
//
// Branch lengths are expected substitutions per site at rate 1 (gene rate 1).

#include "engine/RateSchemes.h"
#include "tests/validation/ModelExpectations.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace vantor::validation {

// A rooted tree for the calculations: a node's branch length above it and its
// children (none: a leaf). The root's own length is not used.
struct TRootedTree {
    double Length = 0.0;
    std::vector<TRootedTree> Children;
};

// exp(Q d) of K2P (kappa = transition rate / transversion rate, the mean rate of
// leaving a base 1), d expected substitutions per site.
inline TFourByFour K2PTransitionMatrix(double d, double kappa) {
    const double beta = 1.0 / (kappa + 2.0);
    const double slow = std::exp(-4.0 * beta * d);
    const double fast = std::exp(-2.0 * (kappa + 1.0) * beta * d);
    TFourByFour p{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            if (i == j)
                p[i][j] = 0.25 + 0.25 * slow + 0.5 * fast;
            else if (IsTransition(i, j))
                p[i][j] = 0.25 + 0.25 * slow - 0.5 * fast;
            else
                p[i][j] = 0.25 - 0.25 * slow;
        }
    return p;
}

// The likelihood below `node` of every leaf showing `base`, given each state of
// the node (pruning, branches multiplied by `siteRate`).
inline TFour AllLeavesShow(const TRootedTree& node, int base, double kappa, double siteRate) {
    TFour partial{};
    if (node.Children.empty()) {
        partial[base] = 1.0;
        return partial;
    }
    partial = {1.0, 1.0, 1.0, 1.0};
    for (const TRootedTree& child : node.Children) {
        const TFour below = AllLeavesShow(child, base, kappa, siteRate);
        const TFourByFour p = K2PTransitionMatrix(siteRate * child.Length, kappa);
        for (int x = 0; x < 4; ++x) {
            double sum = 0.0;
            for (int z = 0; z < 4; ++z)
                sum += p[x][z] * below[z];
            partial[x] *= sum;
        }
    }
    return partial;
}

// P(a column is constant | its rate), the root's base drawn from (1/4, 1/4, 1/4, 1/4).
inline double K2PConstantProbability(const TRootedTree& root, double kappa, double siteRate) {
    double probability = 0.0;
    for (int base = 0; base < 4; ++base) {
        const TFour partial = AllLeavesShow(root, base, kappa, siteRate);
        for (int x = 0; x < 4; ++x)
            probability += 0.25 * partial[x];
    }
    return probability;
}

// E[f(r)] for r gamma distributed with the given shape and rate parameter (mean
// shape / rate). With x = ln r the density's r^(shape - 1) dr becomes
// r^shape exp(-rate r) dx, smooth and falling away fast at both ends, where the
// trapezoid rule converges geometrically in the step (f analytic in r). The ends
// are cut where the weight is below exp(-70) of the peak's order.
inline double GammaExpectation(const std::function<double(double)>& f, double shape, double rate) {
    const double low = -70.0 / shape;
    const double high = std::log((shape + 80.0) / rate);
    constexpr double Step = 0.01;
    const double logNorm = shape * std::log(rate) - std::lgamma(shape);
    double sum = 0.0;
    for (double x = low; x <= high; x += Step) {
        const double r = std::exp(x);
        sum += f(r) * std::exp(logNorm + shape * x - rate * r);
    }
    return sum * Step;
}

// A site rate distribution of mean 1 and what a column shows under it.
struct TRateExpectation {
    double Mean = 0.0;     // E[g(r)], g(r) = P(the property | rate r)
    double MeanRate = 0.0; // E[r g(r)]
    double RateVariance = 0.0;
};

// The standard deviation that one column contributes to the share of columns
// with the property, the columns' rates normalised to the alignment's mean as
// the engine does (a branch's substitutions are fixed by its length and shared
// in proportion to rate). Linearised as in ProportionMoments: column s adds
// X_s - K (r_s - 1) with K = E[r g'(r)] = d/dl E[g(l r)] at l = 1, taken from
// `scaled(l)` by a central difference.
inline double NormalisedSiteSd(const TRateExpectation& e,
                               const std::function<double(double)>& scaled) {
    constexpr double h = 1e-4;
    const double k = (scaled(1.0 + h) - scaled(1.0 - h)) / (2.0 * h);
    const double cov = e.MeanRate - e.Mean;
    const double variance = e.Mean * (1.0 - e.Mean) - 2.0 * k * cov + k * k * e.RateVariance;
    return std::sqrt(std::max(variance, 0.0));
}

// Continuous gamma of mean 1 and shape alpha.
inline TRateExpectation ContinuousGammaExpectation(const std::function<double(double)>& g,
                                                   double alpha) {
    TRateExpectation e;
    e.Mean = GammaExpectation(g, alpha, alpha);
    // r times the density of shape alpha is the density of shape alpha + 1, same rate.
    e.MeanRate = GammaExpectation(g, alpha + 1.0, alpha);
    e.RateVariance = 1.0 / alpha;
    return e;
}

// Discrete gamma: k categories of probability 1 / k, rates the means of their slices.
inline TRateExpectation DiscreteGammaExpectation(const std::function<double(double)>& g,
                                                 double alpha, int32_t k) {
    TRateExpectation e;
    for (double rate : DiscreteGammaRates(alpha, k)) {
        const double value = g(rate);
        e.Mean += value / k;
        e.MeanRate += rate * value / k;
        e.RateVariance += (rate - 1.0) * (rate - 1.0) / k;
    }
    return e;
}

// The share of constant columns and the standard deviation one column adds to
// it, for continuous (categories 0) or discrete gamma of shape alpha.
inline TSiteMoments K2PConstantMoments(const TRootedTree& root, double kappa, double alpha,
                                       int32_t categories) {
    auto expectation = [&](double scale) {
        const auto g = [&](double r) { return K2PConstantProbability(root, kappa, scale * r); };
        return categories > 0 ? DiscreteGammaExpectation(g, alpha, categories)
                              : ContinuousGammaExpectation(g, alpha);
    };
    const TRateExpectation e = expectation(1.0);
    TSiteMoments moments;
    moments.Mean = e.Mean;
    moments.SiteSd = NormalisedSiteSd(e, [&](double scale) { return expectation(scale).Mean; });
    return moments;
}

// Jukes-Cantor p-distance of two leaves d expected substitutions per site apart.
inline double JCPDistance(double d) { return 0.75 * (1.0 - std::exp(-4.0 * d / 3.0)); }

} // namespace vantor::validation
