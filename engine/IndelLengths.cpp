#include "engine/IndelLengths.h"

#include "base/Errors.h"
#include "base/LogGamma.h"
#include "base/TextConvert.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

namespace vantor {

namespace {

constexpr int32_t MaxTableLength = 1000000;
constexpr double MaxLength = static_cast<double>(std::numeric_limits<int32_t>::max());

[[noreturn]] void Refuse(const std::string& text, const std::string& why) {
    throw TArithmeticError("the indel length distribution \"" + text + "\" " + why +
                           "; write a mean length (a number of at least 1), GEO{p}, NB{r/q}, "
                           "POW{a/max}, LAV{a/b/max} or USER{p1/p2/...}.");
}

// The numbers between the braces, split at "/".
std::vector<double> Parameters(const std::string& text, const std::string& inner) {
    std::vector<double> numbers;
    size_t start = 0;
    for (;;) {
        const size_t slash = inner.find('/', start);
        const std::string part = TrimText(inner.substr(start, slash - start));
        const auto number = TryStrToFloat(part);
        if (!number || !std::isfinite(*number))
            Refuse(text, "holds \"" + part + "\", which is not a number");
        numbers.push_back(*number);
        if (slash == std::string::npos)
            return numbers;
        start = slash + 1;
    }
}

int32_t TableMax(const std::string& text, double max) {
    if (!(max >= 1.0 && max <= MaxTableLength && max == std::floor(max)))
        Refuse(text, "has a maximum length that is not a whole number from 1 to 1000000");
    return static_cast<int32_t>(max);
}

TLengthDistribution Table(const std::string& text, std::vector<double> weights) {
    double sum = 0.0;
    for (double w : weights)
        sum += w;
    if (!(sum > 0.0) || !std::isfinite(sum))
        Refuse(text, "gives no length a probability above 0");
    TLengthDistribution d;
    d.Kind = TLengthDistribution::TKind::Table;
    double cum = 0.0;
    // Rounding may carry the running sum past 1 before the end: capped, the
    // sums stay in order and every length's probability stays 0 or more.
    for (double w : weights) {
        cum += w / sum;
        d.Cumulative.push_back(std::min(cum, 1.0));
    }
    d.Cumulative.back() = 1.0;
    return d;
}

double NegativeBinomialTerm(double previous, int32_t length, const TLengthDistribution& d) {
    // P(L + 1) / P(L) = (L + r - 1) / L * (1 - q)
    return previous * (length + d.R - 1.0) / length * (1.0 - d.P);
}

} // namespace

TLengthDistribution ParseLengthDistribution(const std::string& given) {
    const std::string text = TrimText(given);
    const size_t brace = text.find('{');
    if (brace == std::string::npos) {
        const auto mean = TryStrToFloat(text);
        if (!mean || !(*mean >= 1.0) || !std::isfinite(*mean))
            Refuse(text, "is neither a mean length of at least 1 nor a distribution");
        TLengthDistribution d;
        d.Mean = *mean;
        return d;
    }
    if (text.back() != '}')
        Refuse(text, "does not end with \"}\"");
    std::string name = text.substr(0, brace);
    for (char& c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::vector<double> p = Parameters(text, text.substr(brace + 1, text.size() - brace - 2));
    auto expect = [&](size_t count) {
        if (p.size() != count)
            Refuse(text, "needs " + std::to_string(count) + " parameters");
    };
    TLengthDistribution d;
    if (name == "GEO") {
        expect(1);
        if (!(p[0] > 0.0 && p[0] <= 1.0))
            Refuse(text, "has a p outside (0, 1]");
        d.Kind = TLengthDistribution::TKind::Geometric;
        d.P = p[0];
        return d;
    }
    if (name == "NB") {
        expect(2);
        if (!(p[0] > 0.0))
            Refuse(text, "has an r of 0 or less");
        if (!(p[1] > 0.0 && p[1] <= 1.0))
            Refuse(text, "has a q outside (0, 1]");
        // The draw walks the lengths one by one: a mean beyond the longest table
        // (or a first probability that underflows) would take too long.
        if (!(p[0] * (1.0 - p[1]) / p[1] <= MaxTableLength) || !(std::pow(p[1], p[0]) > 0.0))
            Refuse(text, "has a mean length above 1000000");
        d.Kind = TLengthDistribution::TKind::NegativeBinomial;
        d.R = p[0];
        d.P = p[1];
        return d;
    }
    if (name == "POW") {
        expect(2);
        if (!(p[0] > 0.0))
            Refuse(text, "has an exponent a of 0 or less");
        const int32_t max = TableMax(text, p[1]);
        std::vector<double> weights;
        for (int32_t k = 1; k <= max; ++k)
            weights.push_back(std::pow(k, -p[0]));
        return Table(text, std::move(weights));
    }
    if (name == "LAV") {
        expect(3);
        if (!(p[0] > 0.0) || !(p[1] >= 0.0))
            Refuse(text, "needs a above 0 and b of 0 or more");
        const int32_t max = TableMax(text, p[2]);
        std::vector<double> weights;
        for (int32_t k = 1; k <= max; ++k)
            weights.push_back(std::pow(k, -p[0]) * std::pow(max - k + 1, p[1]));
        return Table(text, std::move(weights));
    }
    if (name == "USER") {
        if (p.size() > static_cast<size_t>(MaxTableLength))
            Refuse(text, "lists more than 1000000 lengths");
        double sum = 0.0;
        for (double w : p) {
            if (!(w >= 0.0))
                Refuse(text, "has a negative probability");
            sum += w;
        }
        if (std::fabs(sum - 1.0) > 1e-3)
            Refuse(text, "has probabilities that sum to " + FormatFixed(sum, 6) + ", not 1");
        return Table(text, p);
    }
    Refuse(text, "names no known distribution");
}

bool ValidLengthDistribution(const std::string& text) {
    try {
        ParseLengthDistribution(text);
        return true;
    } catch (const TArithmeticError&) {
        return false;
    }
}

int32_t DrawLength(const TLengthDistribution& d, TRandomStream& stream) {
    double length = 1.0;
    switch (d.Kind) {
    case TLengthDistribution::TKind::Poisson:
        length = PoissonDeviate(stream, d.Mean - 1.0) + 1.0;
        break;
    case TLengthDistribution::TKind::Geometric: {
        const double u = UniformDeviate(stream);
        if (d.P < 1.0)
            length = 1.0 + std::floor(std::log1p(-u) / std::log1p(-d.P));
        break;
    }
    case TLengthDistribution::TKind::NegativeBinomial: {
        // Inversion: the first length whose cumulative probability passes u.
        const double u = UniformDeviate(stream);
        double term = std::pow(d.P, d.R);
        double cum = term;
        int32_t k = 1;
        while (cum <= u && term > 0.0 && k < std::numeric_limits<int32_t>::max()) {
            term = NegativeBinomialTerm(term, k, d);
            cum += term;
            ++k;
        }
        // Rounding can leave the sum short of u: the tail's mass there is below 1e-15.
        length = k;
        break;
    }
    case TLengthDistribution::TKind::Table: {
        const double u = UniformDeviate(stream);
        const auto at = std::upper_bound(d.Cumulative.begin(), d.Cumulative.end(), u);
        length = static_cast<double>(
                     std::min<ptrdiff_t>(at - d.Cumulative.begin(), std::ssize(d.Cumulative) - 1)) +
                 1.0;
        break;
    }
    }
    if (!(length <= MaxLength))
        throw TArithmeticError("an indel length drawn is too large; choose a distribution with "
                               "shorter lengths.");
    return static_cast<int32_t>(length);
}

std::vector<double> LengthProbabilities(const TLengthDistribution& d, int32_t n) {
    std::vector<double> p(static_cast<size_t>(n), 0.0);
    for (int32_t k = 1; k <= n; ++k) {
        double value = 0.0;
        switch (d.Kind) {
        case TLengthDistribution::TKind::Poisson: {
            const double m = d.Mean - 1.0;
            value = std::exp((k - 1) * std::log(m) - m - LogGamma(k));
            if (m == 0.0)
                value = k == 1 ? 1.0 : 0.0;
            break;
        }
        case TLengthDistribution::TKind::Geometric:
            value = d.P * std::pow(1.0 - d.P, k - 1);
            break;
        case TLengthDistribution::TKind::NegativeBinomial:
            value = k == 1 ? std::pow(d.P, d.R) : NegativeBinomialTerm(p[k - 2], k - 1, d);
            break;
        case TLengthDistribution::TKind::Table:
            if (static_cast<size_t>(k) <= d.Cumulative.size())
                value = d.Cumulative[k - 1] - (k > 1 ? d.Cumulative[k - 2] : 0.0);
            break;
        }
        p[static_cast<size_t>(k) - 1] = value;
    }
    return p;
}

} // namespace vantor
