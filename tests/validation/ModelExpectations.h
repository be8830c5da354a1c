#pragma once

// What two leaves of a stationary reversible model should show, as sums of
// decaying exponentials in the distance between them, and the standard error of
// a proportion of sites measured on one simulated alignment.
//
// Time is the engine's: a branch of length t under a gene of rate R carries R * t
// expected substitutions per site at equilibrium, and two leaves below one root
// are t1 + t2 apart. Bases are numbered 0 to 3 for A, C, G, T.

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

namespace vantor::validation {

using TFour = std::array<double, 4>;
using TFourByFour = std::array<TFour, 4>;

inline bool IsTransition(int i, int j) {
    return (i == 0 && j == 2) || (i == 2 && j == 0) || (i == 1 && j == 3) || (i == 3 && j == 1);
}

// Coef * exp(-Decay * t).
struct TDecayTerm {
    double Coef = 0.0;
    double Decay = 0.0;
};
using TDecaySum = std::vector<TDecayTerm>;

inline TDecaySum operator+(TDecaySum a, const TDecaySum& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline double Evaluate(const TDecaySum& sum, double t) {
    double value = 0.0;
    for (const TDecayTerm& term : sum)
        value += term.Coef * std::exp(-term.Decay * t);
    return value;
}

// The same quantity when every site's distance is multiplied by its own rate,
// gamma distributed with shape alpha and mean 1: E[exp(-d r)] = (1 + d / alpha)^-alpha.
inline double EvaluateGammaMixed(const TDecaySum& sum, double t, double alpha) {
    double value = 0.0;
    for (const TDecayTerm& term : sum)
        value += term.Coef * std::pow(1.0 + term.Decay * t / alpha, -alpha);
    return value;
}

// Jukes-Cantor: the proportion of differing sites.
inline TDecaySum JCDiffering(double rate) { return {{0.75, 0.0}, {-0.75, 4.0 * rate / 3.0}}; }

// Kimura two-parameter with kappa = transition rate / transversion rate.
inline TDecaySum K2PTransitions(double rate, double kappa) {
    const double beta = rate / (kappa + 2.0);
    return {{0.25, 0.0}, {0.25, 4.0 * beta}, {-0.5, 2.0 * (kappa + 1.0) * beta}};
}
inline TDecaySum K2PTransversions(double rate, double kappa) {
    const double beta = rate / (kappa + 2.0);
    return {{0.5, 0.0}, {-0.5, 4.0 * beta}};
}

// Equal Input (rates proportional to the target's frequency).
inline TDecaySum EqualInputDiffering(double rate, const TFour& pi) {
    const double h = 1.0 - (pi[0] * pi[0] + pi[1] * pi[1] + pi[2] * pi[2] + pi[3] * pi[3]);
    return {{h, 0.0}, {-h, rate / h}};
}

// HKY: transitions at kappa * beta * pi_j, transversions at beta * pi_j.
inline double HKYBeta(double rate, double kappa, const TFour& pi) {
    const double piR = pi[0] + pi[2];
    const double piY = pi[1] + pi[3];
    return rate / (2.0 * (kappa * (pi[0] * pi[2] + pi[1] * pi[3]) + piR * piY));
}
inline TDecaySum HKYTransitions(double rate, double kappa, const TFour& pi) {
    const double piR = pi[0] + pi[2];
    const double piY = pi[1] + pi[3];
    const double beta = HKYBeta(rate, kappa, pi);
    const double ag = 2.0 * pi[0] * pi[2];
    const double ct = 2.0 * pi[1] * pi[3];
    return {{ag + ct, 0.0},
            {ag * piY / piR + ct * piR / piY, beta},
            {-ag / piR, (piR * kappa + piY) * beta},
            {-ct / piY, (piY * kappa + piR) * beta}};
}
inline TDecaySum HKYTransversions(double rate, double kappa, const TFour& pi) {
    const double piR = pi[0] + pi[2];
    const double piY = pi[1] + pi[3];
    const double beta = HKYBeta(rate, kappa, pi);
    return {{2.0 * piR * piY, 0.0}, {-2.0 * piR * piY, beta}};
}

// A reversible rate matrix from exchangeabilities (ac, ag, at, cg, ct, gt) and
// equilibrium frequencies, scaled so that the mean rate of leaving a base at
// equilibrium is `rate`.
struct TReversibleModel {
    TFour Pi{};
    TFourByFour Q{};

    double LeaveRate(int i) const { return -Q[i][i]; }
};

inline TReversibleModel MakeReversibleModel(const std::array<double, 6>& exchange, const TFour& pi,
                                            double rate) {
    const int pairs[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
    TFourByFour s{};
    for (int k = 0; k < 6; ++k)
        s[pairs[k][0]][pairs[k][1]] = s[pairs[k][1]][pairs[k][0]] = exchange[k];
    double mean = 0.0;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            mean += pi[i] * s[i][j] * pi[j];
    TReversibleModel model;
    model.Pi = pi;
    for (int i = 0; i < 4; ++i) {
        double leave = 0.0;
        for (int j = 0; j < 4; ++j) {
            if (j == i)
                continue;
            model.Q[i][j] = rate / mean * s[i][j] * pi[j];
            leave += model.Q[i][j];
        }
        model.Q[i][i] = -leave;
    }
    return model;
}

// Eigenvalues and eigenvectors (columns of vectors) of a symmetric 4 x 4 matrix,
// by cyclic Jacobi rotations.
inline void SymmetricEigen(TFourByFour a, TFour& values, TFourByFour& vectors) {
    vectors = {};
    for (int i = 0; i < 4; ++i)
        vectors[i][i] = 1.0;
    for (int sweep = 0; sweep < 100; ++sweep) {
        double off = 0.0;
        for (int p = 0; p < 4; ++p)
            for (int q = p + 1; q < 4; ++q)
                off += a[p][q] * a[p][q];
        if (off < 1e-30)
            break;
        for (int p = 0; p < 4; ++p)
            for (int q = p + 1; q < 4; ++q) {
                if (a[p][q] == 0.0)
                    continue;
                const double theta = (a[q][q] - a[p][p]) / (2.0 * a[p][q]);
                const double t =
                    (theta >= 0 ? 1.0 : -1.0) / (std::abs(theta) + std::sqrt(theta * theta + 1.0));
                const double c = 1.0 / std::sqrt(t * t + 1.0);
                const double s = t * c;
                for (int k = 0; k < 4; ++k) {
                    const double akp = a[k][p];
                    const double akq = a[k][q];
                    a[k][p] = c * akp - s * akq;
                    a[k][q] = s * akp + c * akq;
                }
                for (int k = 0; k < 4; ++k) {
                    const double apk = a[p][k];
                    const double aqk = a[q][k];
                    a[p][k] = c * apk - s * aqk;
                    a[q][k] = s * apk + c * aqk;
                }
                for (int k = 0; k < 4; ++k) {
                    const double vkp = vectors[k][p];
                    const double vkq = vectors[k][q];
                    vectors[k][p] = c * vkp - s * vkq;
                    vectors[k][q] = s * vkp + c * vkq;
                }
            }
    }
    for (int i = 0; i < 4; ++i)
        values[i] = a[i][i];
}

// The probability that two leaves t apart show an ordered pair of bases (i, j)
// for which `counts` holds, from the spectral form of exp(Q t): pi_i P_ij(t) =
// sum over k of sqrt(pi_i pi_j) U_ik U_jk exp(lambda_k t), U the eigenvectors of
// the symmetrised matrix D^1/2 Q D^-1/2.
inline TDecaySum SpectralPairProbability(const TReversibleModel& model,
                                         const std::function<bool(int, int)>& counts) {
    TFourByFour symmetric{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            symmetric[i][j] = std::sqrt(model.Pi[i]) * model.Q[i][j] / std::sqrt(model.Pi[j]);
    TFour values;
    TFourByFour vectors;
    SymmetricEigen(symmetric, values, vectors);
    TDecaySum sum;
    for (int k = 0; k < 4; ++k) {
        double coef = 0.0;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                if (counts(i, j))
                    coef += std::sqrt(model.Pi[i] * model.Pi[j]) * vectors[i][k] * vectors[j][k];
        // The zero eigenvalue comes out as a rounding residue of either sign.
        sum.push_back({coef, std::abs(values[k]) < 1e-12 ? 0.0 : -values[k]});
    }
    return sum;
}

// The slowest rate at which a composition relaxes to equilibrium.
inline double SlowestRelaxation(const TReversibleModel& model) {
    TFourByFour symmetric{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            symmetric[i][j] = std::sqrt(model.Pi[i]) * model.Q[i][j] / std::sqrt(model.Pi[j]);
    TFour values;
    TFourByFour vectors;
    SymmetricEigen(symmetric, values, vectors);
    double slowest = 1e300;
    for (double value : values)
        if (std::abs(value) > 1e-12)
            slowest = std::min(slowest, -value);
    return slowest;
}

// The expected proportion of sites showing a property p(t) between two leaves t
// apart, and the standard deviation that one site contributes to it, so that the
// proportion over L sites has standard error SiteSd / sqrt(L).
//
// Sites are independent given the quantities that normalise the branch, so each
// contributes Bernoulli variance; two normalisations couple them, and enter to
// first order through their influence on every site's distance:
// - gamma rates: the number of substitutions is fixed by the branch, and sites
//   share them in proportion to rate / (mean rate of this alignment), so a site's
//   distance is t r / rbar, not t r / alpha. Linearised, site s contributes
//   X_s - (K / alpha) (r_s - alpha) with K = E[y p'(y)], y = t r / alpha; the
//   variance of that is computed exactly below.
// - composition: the expected count follows the root's composition and the
//   sites' weights its leave rates, so a root whose composition strays from pi
//   by delta stretches the branch by sum delta_i (LR_i - R) / R (times 2 - r/alpha
//   under gamma). That term is added to the standard deviation, not to the
//   variance: an upper bound whatever its correlation with X_s.
struct TSiteMoments {
    double Mean = 0.0;
    double SiteSd = 0.0;
};

// alpha <= 0: no gamma. leaveRateCv: the standard deviation of the leave rates
// over the equilibrium frequencies divided by their mean (0 for JC and K2P).
inline TSiteMoments ProportionMoments(const TDecaySum& p, double t, double alpha,
                                      double leaveRateCv) {
    TSiteMoments moments;
    if (alpha <= 0.0) {
        double k = 0.0;
        for (const TDecayTerm& term : p)
            k -= term.Coef * term.Decay * t * std::exp(-term.Decay * t);
        moments.Mean = Evaluate(p, t);
        moments.SiteSd = std::sqrt(moments.Mean * (1.0 - moments.Mean)) + std::abs(k) * leaveRateCv;
        return moments;
    }
    double mean = 0.0;   // E[g(r)]
    double meanRg = 0.0; // E[r g(r)]
    double k = 0.0;      // E[y p'(y)]
    for (const TDecayTerm& term : p) {
        const double s = term.Decay * t / alpha;
        mean += term.Coef * std::pow(1.0 + s, -alpha);
        meanRg += term.Coef * alpha * std::pow(1.0 + s, -alpha - 1.0);
        k -= term.Coef * s * alpha * std::pow(1.0 + s, -alpha - 1.0);
    }
    const double cov = meanRg - alpha * mean;
    const double c = k / alpha;
    const double variance = mean * (1.0 - mean) - 2.0 * c * cov + c * c * alpha;
    moments.Mean = mean;
    moments.SiteSd = std::sqrt(std::max(variance, 0.0)) +
                     std::abs(k) * leaveRateCv * std::sqrt(1.0 + 1.0 / alpha);
    return moments;
}

inline double LeaveRateCv(const TReversibleModel& model) {
    double mean = 0.0;
    for (int i = 0; i < 4; ++i)
        mean += model.Pi[i] * model.LeaveRate(i);
    double variance = 0.0;
    for (int i = 0; i < 4; ++i)
        variance += model.Pi[i] * (model.LeaveRate(i) - mean) * (model.LeaveRate(i) - mean);
    return std::sqrt(variance) / mean;
}

} // namespace vantor::validation
