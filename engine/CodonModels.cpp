#include "engine/CodonModels.h"

#include "base/GeneticCodes.h"
#include "base/TextConvert.h"

#include <cmath>
#include <numeric>
#include <stdexcept>

namespace vantor {

namespace {

bool IsTransition(char a, char b) {
    return (a == 'A' && b == 'G') || (a == 'G' && b == 'A') || (a == 'C' && b == 'T') ||
           (a == 'T' && b == 'C');
}

int32_t BaseIndex(char base) {
    switch (base) {
    case 'A':
        return 0;
    case 'C':
        return 1;
    case 'G':
        return 2;
    default:
        return 3;
    }
}

[[noreturn]] void Refuse(const std::string& message) { throw std::invalid_argument(message); }

std::string Number(double value) { return FormatFixed(value, 5); }

void CheckProportion(double p, std::string_view what) {
    if (!(p >= 0.0 && p <= 1.0))
        Refuse(std::string(what) + " is a proportion from 0 to 1, not " + Number(p) + ".");
}

void CheckOmega(double w, std::string_view what) {
    if (!(w >= 0.0 && std::isfinite(w)))
        Refuse(std::string(what) + " must be 0 or more, not " + Number(w) + ".");
}

// Continued fraction of the incomplete beta function (modified Lentz).
double BetaFraction(double a, double b, double x) {
    constexpr double Tiny = 1e-300;
    const double qab = a + b;
    const double qap = a + 1.0;
    const double qam = a - 1.0;
    double c = 1.0;
    double d = 1.0 - qab * x / qap;
    if (std::fabs(d) < Tiny)
        d = Tiny;
    d = 1.0 / d;
    double h = d;
    for (int32_t m = 1; m <= 10000; ++m) {
        const double m2 = 2.0 * m;
        double aa = m * (b - m) * x / ((qam + m2) * (a + m2));
        d = 1.0 + aa * d;
        if (std::fabs(d) < Tiny)
            d = Tiny;
        c = 1.0 + aa / c;
        if (std::fabs(c) < Tiny)
            c = Tiny;
        d = 1.0 / d;
        h *= d * c;
        aa = -(a + m) * (qab + m) * x / ((a + m2) * (qap + m2));
        d = 1.0 + aa * d;
        if (std::fabs(d) < Tiny)
            d = Tiny;
        c = 1.0 + aa / c;
        if (std::fabs(c) < Tiny)
            c = Tiny;
        d = 1.0 / d;
        const double step = d * c;
        h *= step;
        if (std::fabs(step - 1.0) < 1e-16)
            break;
    }
    return h;
}

} // namespace

double IncompleteBeta(double a, double b, double x) {
    if (x <= 0.0)
        return 0.0;
    if (x >= 1.0)
        return 1.0;
    const double front = std::exp(std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) +
                                  a * std::log(x) + b * std::log1p(-x));
    if (x < (a + 1.0) / (a + b + 2.0))
        return front * BetaFraction(a, b, x) / a;
    return 1.0 - front * BetaFraction(b, a, 1.0 - x) / b;
}

double IncompleteBetaInverse(double a, double b, double p) {
    double low = 0.0;
    double high = 1.0;
    // Halving from [0, 1] reaches the smallest doubles after some 1075 steps
    // and splits them to full precision within 53 more: quantiles of a shape
    // near 0 lie far below 2^-200 (qbeta(0.1, 0.005, 2) is 3.7e-201). The
    // loop ends once the midpoint falls on an end.
    for (int32_t i = 0; i < 1200; ++i) {
        const double mid = 0.5 * (low + high);
        if (mid <= low || mid >= high)
            break;
        if (IncompleteBeta(a, b, mid) < p)
            low = mid;
        else
            high = mid;
    }
    return 0.5 * (low + high);
}

std::vector<double> DiscreteBetaMedians(double p, double q, int32_t k) {
    // Each of the k slices of equal mass is represented by its median, the
    // (2i + 1) / 2k quantile, as codeml discretises M7 and M8.
    std::vector<double> medians;
    for (int32_t i = 0; i < k; ++i)
        medians.push_back(IncompleteBetaInverse(p, q, (2.0 * i + 1.0) / (2.0 * k)));
    return medians;
}

TCodonRates CodonRates(const TAlphabet& codons, std::string_view name, double kappa,
                       TCodonFrequencies frequencies, std::span<const double> values) {
    const size_t n = static_cast<size_t>(codons.StateCount);
    const TGeneticCode& code = *GeneticCodeOf(codons.Variant);
    const bool mg = name.starts_with("MG");
    // Nucleotide frequencies by codon position (F1x4 repeats its four).
    double position[3][4];
    for (auto& row : position)
        for (double& f : row)
            f = 0.25;
    if (frequencies == TCodonFrequencies::F1x4 || frequencies == TCodonFrequencies::F3x4) {
        const size_t expected = frequencies == TCodonFrequencies::F1x4 ? 4 : 12;
        if (values.size() != expected)
            Refuse(std::string(frequencies == TCodonFrequencies::F1x4 ? "+F1X4" : "+F3X4") +
                   " takes " + std::to_string(expected) + " nucleotide frequencies (" +
                   (expected == 4 ? "A, C, G, T" : "A, C, G, T of position 1, then 2, then 3") +
                   "), not " + std::to_string(values.size()) + " values.");
        for (size_t p = 0; p < 3; ++p) {
            double sum = 0.0;
            for (size_t b = 0; b < 4; ++b) {
                const double f = values[expected == 4 ? b : p * 4 + b];
                if (!(f >= 0.0))
                    Refuse("the nucleotide frequencies must be 0 or more; " + Number(f) +
                           " is not.");
                sum += f;
            }
            if (!(sum > 0.0))
                Refuse("the nucleotide frequencies of a codon position sum to 0.");
            for (size_t b = 0; b < 4; ++b)
                position[p][b] = values[expected == 4 ? b : p * 4 + b] / sum;
        }
    }
    TCodonRates rates;
    rates.Freqs.assign(n, 1.0 / static_cast<double>(n));
    if (frequencies == TCodonFrequencies::Each) {
        if (mg)
            Refuse(std::string(name) +
                   " takes its codon frequencies from nucleotide frequencies: give +F1X4{...} "
                   "or +F3X4{...}, not one per codon.");
        if (values.size() != n)
            Refuse("+F takes one frequency per sense codon (" + std::to_string(n) +
                   " under this genetic code, in the order AAA, AAC, AAG, AAT, ACA, ...), not " +
                   std::to_string(values.size()) + " values.");
        for (double f : values)
            if (!(f >= 0.0))
                Refuse("the codon frequencies must be 0 or more; " + Number(f) + " is not.");
        const double sum = std::accumulate(values.begin(), values.end(), 0.0);
        if (!(sum > 0.0))
            Refuse("the codon frequencies sum to 0; give at least one above 0.");
        for (size_t i = 0; i < n; ++i)
            rates.Freqs[i] = values[i] / sum;
    } else if (frequencies != TCodonFrequencies::Equal) {
        double sum = 0.0;
        for (size_t i = 0; i < n; ++i) {
            const char c = codons.Stored[i];
            double f = 1.0;
            for (int32_t p = 0; p < 3; ++p)
                f *= position[p][BaseIndex(CodonBase(c, p))];
            rates.Freqs[i] = f;
            sum += f;
        }
        if (!(sum > 0.0))
            Refuse("the nucleotide frequencies give every sense codon a frequency of 0.");
        for (double& f : rates.Freqs)
            f /= sum;
    }
    rates.Exchange.assign(n * n, 0.0);
    rates.NonSynonymous.assign(n * n, 0);
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j) {
            const char a = codons.Stored[i];
            const char b = codons.Stored[j];
            int32_t differ = 0;
            int32_t at = 0;
            for (int32_t p = 0; p < 3; ++p)
                if (CodonBase(a, p) != CodonBase(b, p)) {
                    ++differ;
                    at = p;
                }
            if (differ != 1)
                continue;
            double r = IsTransition(CodonBase(a, at), CodonBase(b, at)) ? kappa : 1.0;
            if (mg) {
                // The rate toward j is r times the new nucleotide's frequency at
                // its position; as an exchange rate, divided by pi_j.
                if (!(rates.Freqs[j] > 0.0))
                    continue;
                r *= position[at][BaseIndex(CodonBase(b, at))] / rates.Freqs[j];
            }
            rates.Exchange[i * n + j] = r;
            rates.NonSynonymous[i * n + j] = AminoAcidOf(code, a) != AminoAcidOf(code, b);
        }
    if (mg)
        // Rounding aside the rates are symmetric; make them exactly so.
        for (size_t i = 0; i < n; ++i)
            for (size_t j = 0; j < i; ++j)
                rates.Exchange[i * n + j] = rates.Exchange[j * n + i] =
                    0.5 * (rates.Exchange[i * n + j] + rates.Exchange[j * n + i]);
    return rates;
}

bool IsSiteModel(std::string_view name) {
    return name == "M1A" || name == "M2A" || name == "M3" || name == "M7" || name == "M8" ||
           name == "BSA";
}

std::vector<TOmegaClass> SiteModelClasses(std::string_view name, std::span<const double> values) {
    auto count = [&](std::string_view form, size_t low, size_t high) {
        if (values.size() < low || values.size() > high)
            Refuse("+" +
                   std::string(name == "M1A"   ? "M1a"
                               : name == "M2A" ? "M2a"
                                               : name) +
                   " takes " + std::string(form) + ", not " + std::to_string(values.size()) +
                   " values.");
    };
    auto uniform = [](double weight, double omega, std::string label) {
        return TOmegaClass{weight, omega, omega, std::move(label)};
    };
    auto betaClasses = [&](double weight, double p, double q, size_t kAt) {
        if (!(p > 0.0 && q > 0.0 && std::isfinite(p) && std::isfinite(q)))
            Refuse("the beta shapes p and q must be above 0, not " + Number(p) + " and " +
                   Number(q) + ".");
        int32_t k = 10;
        if (values.size() > kAt) {
            const double given = values[kAt];
            if (!(given >= 2 && given <= 60 && given == std::floor(given)))
                Refuse("the number of beta categories is a whole number from 2 to 60, not " +
                       Number(given) + ".");
            k = static_cast<int32_t>(given);
        }
        std::vector<TOmegaClass> classes;
        const std::vector<double> medians = DiscreteBetaMedians(p, q, k);
        for (size_t i = 0; i < medians.size(); ++i)
            classes.push_back(uniform(weight / k, medians[i], std::to_string(i)));
        return classes;
    };
    std::vector<TOmegaClass> classes;
    if (name == "M1A") {
        count("p0 and omega0 (M1a{p0,w0}; the other sites have omega 1)", 2, 2);
        CheckProportion(values[0], "p0");
        if (!(values[1] >= 0.0 && values[1] < 1.0))
            Refuse("M1a's omega0 lies from 0 up to (not including) 1, not " + Number(values[1]) +
                   "; for other values use M3.");
        classes = {uniform(values[0], values[1], "0"), uniform(1.0 - values[0], 1.0, "1")};
    } else if (name == "M2A") {
        count("p0, p1, omega0 and omega2 (M2a{p0,p1,w0,w2})", 4, 4);
        CheckProportion(values[0], "p0");
        CheckProportion(values[1], "p1");
        if (values[0] + values[1] > 1.0 + 1e-9)
            Refuse("p0 and p1 sum to more than 1.");
        if (!(values[2] >= 0.0 && values[2] < 1.0))
            Refuse("M2a's omega0 lies from 0 up to (not including) 1, not " + Number(values[2]) +
                   "; for other values use M3.");
        if (!(values[3] >= 1.0 && std::isfinite(values[3])))
            Refuse("M2a's omega2 is 1 or more, not " + Number(values[3]) +
                   "; for other values use M3.");
        classes = {uniform(values[0], values[2], "0"), uniform(values[1], 1.0, "1"),
                   uniform(std::max(0.0, 1.0 - values[0] - values[1]), values[3], "2")};
    } else if (name == "M3") {
        if (values.size() < 2 || values.size() % 2 != 0 || values.size() > 2 * 32)
            Refuse("+M3 takes k proportions and then k omegas (M3{p1,...,pk,w1,...,wk}, k from "
                   "1 to 32), not " +
                   std::to_string(values.size()) + " values.");
        const size_t k = values.size() / 2;
        double sum = 0.0;
        for (size_t i = 0; i < k; ++i) {
            CheckProportion(values[i], "a proportion");
            CheckOmega(values[k + i], "omega");
            sum += values[i];
        }
        if (std::fabs(sum - 1.0) > 1e-4)
            Refuse("M3's proportions sum to " + Number(sum) + ", not 1.");
        for (size_t i = 0; i < k; ++i)
            classes.push_back(uniform(values[i] / sum, values[k + i], std::to_string(i)));
    } else if (name == "M7") {
        count("the beta shapes p and q, and optionally the number of categories (M7{p,q} or "
              "M7{p,q,k}; 10 unless given)",
              2, 3);
        classes = betaClasses(1.0, values[0], values[1], 2);
    } else if (name == "M8") {
        count("p0, the beta shapes p and q, and omegas (M8{p0,p,q,ws}, or M8{p0,p,q,ws,k} "
              "for k beta categories; 10 unless given)",
              4, 5);
        CheckProportion(values[0], "p0");
        if (!(values[3] >= 1.0 && std::isfinite(values[3])))
            Refuse("M8's omegas is 1 or more, not " + Number(values[3]) + ".");
        classes = betaClasses(values[0], values[1], values[2], 4);
        classes.push_back(uniform(1.0 - values[0], values[3], std::to_string(classes.size())));
    } else if (name == "BSA") {
        count("p0, p1, omega0 and omega2 (BSA{p0,p1,w0,w2}: branch-site model A)", 4, 4);
        const double p0 = values[0];
        const double p1 = values[1];
        CheckProportion(p0, "p0");
        CheckProportion(p1, "p1");
        if (p0 + p1 > 1.0 + 1e-9 || !(p0 + p1 > 0.0))
            Refuse("p0 and p1 must sum to more than 0 and at most 1.");
        if (!(values[2] >= 0.0 && values[2] < 1.0))
            Refuse("model A's omega0 lies from 0 up to (not including) 1, not " +
                   Number(values[2]) + ".");
        if (!(values[3] >= 1.0 && std::isfinite(values[3])))
            Refuse("model A's omega2 is 1 or more, not " + Number(values[3]) + ".");
        const double rest = std::max(0.0, 1.0 - p0 - p1);
        classes = {
            {p0, values[2], values[2], "0"},
            {p1, 1.0, 1.0, "1"},
            {rest * p0 / (p0 + p1), values[2], values[3], "2a"},
            {rest * p1 / (p0 + p1), 1.0, values[3], "2b"},
        };
    } else {
        Refuse("'" + std::string(name) + "' is not a site model.");
    }
    return classes;
}

} // namespace vantor
