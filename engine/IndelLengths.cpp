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

const char* const BatchForms = "write a mean length (a number of at least 1), GEO{p}, NB{r/q}, "
                               "POW{a/max}, LAV{a/max}, LAV{a/b/max} or USER{p1/p2/...} "
                               "(AliSim's: GEO{mean=m}, NB{mean=m/var=v})";
const char* const AliSimForms = "write a mean length (a number of at least 1), GEO{mean}, "
                                "NB{mean/variance}, NB{mean}, POW{a/max}, LAV{a/max}, "
                                "LAV{a/b/max} or USER{p1/p2/...} (the batch files' GEO{p} "
                                "and NB{r/q}: GEO{p=p}, NB{r=r/p=q})";

std::string Quoted(const std::string& text) {
    return "the indel length distribution \"" + text + "\" ";
}

[[noreturn]] void Refuse(const std::string& text, const std::string& why,
                         TLengthNotation notation) {
    throw TArithmeticError(Quoted(text) + why + "; " +
                           (notation == TLengthNotation::Batch ? BatchForms : AliSimForms) + ".");
}

// A refusal that says itself what to write.
[[noreturn]] void RefuseSaying(const std::string& text, const std::string& message) {
    throw TArithmeticError(Quoted(text) + message);
}

// A parameter between the braces: its name before "=" (lower case; empty when
// unnamed), its number and its text as given.
struct TParameter {
    std::string Name;
    double Value = 0.0;
    std::string Text;
};

// The parameters between the braces, split at "/".
std::vector<TParameter> Parameters(const std::string& text, const std::string& inner,
                                   TLengthNotation notation) {
    std::vector<TParameter> parameters;
    size_t start = 0;
    for (;;) {
        const size_t slash = inner.find('/', start);
        std::string part = TrimText(inner.substr(start, slash - start));
        TParameter parameter;
        if (const size_t equals = part.find('='); equals != std::string::npos) {
            parameter.Name = TrimText(part.substr(0, equals));
            for (char& c : parameter.Name)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            part = TrimText(part.substr(equals + 1));
        }
        const auto number = TryStrToFloat(part);
        if (!number || !std::isfinite(*number))
            Refuse(text, "holds \"" + part + "\", which is not a number", notation);
        parameter.Value = *number;
        parameter.Text = part;
        parameters.push_back(parameter);
        if (slash == std::string::npos)
            return parameters;
        start = slash + 1;
    }
}

int32_t TableMax(const std::string& text, double max, TLengthNotation notation) {
    if (!(max >= 1.0 && max <= MaxTableLength && max == std::floor(max)))
        Refuse(text, "has a maximum length that is not a whole number from 1 to 1000000", notation);
    return static_cast<int32_t>(max);
}

TLengthDistribution Table(const std::string& text, std::vector<double> weights,
                          TLengthNotation notation) {
    double sum = 0.0;
    for (double w : weights)
        sum += w;
    if (!(sum > 0.0) || !std::isfinite(sum))
        Refuse(text, "gives no length a probability above 0", notation);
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

TLengthDistribution Lavalette(const std::string& text, double a, double b, double max,
                              TLengthNotation notation) {
    const int32_t top = TableMax(text, max, notation);
    std::vector<double> weights;
    for (int32_t k = 1; k <= top; ++k)
        weights.push_back(std::pow(k, -a) * std::pow(top - k + 1, b));
    return Table(text, std::move(weights), notation);
}

double NegativeBinomialTerm(double previous, int32_t length, const TLengthDistribution& d) {
    // P(L + 1) / P(L) = (L + r - 1) / L * (1 - q)
    return previous * (length + d.R - 1.0) / length * (1.0 - d.P);
}

// A number without the trailing zeros of its six decimals.
std::string Shortest(double value) {
    std::string text = FormatFixed(value, 6);
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.')
        text.pop_back();
    return text;
}

// A distribution, or why the parameters do not make one (empty when they do).
struct TReading {
    TLengthDistribution Distribution;
    std::string Why;
};

TReading Failed(std::string why) { return {TLengthDistribution(), std::move(why)}; }

// The batch files' geometric: p.
TReading GeometricP(double p) {
    if (!(p > 0.0 && p <= 1.0))
        return Failed("has a p outside (0, 1]");
    TLengthDistribution d;
    d.Kind = TLengthDistribution::TKind::Geometric;
    d.P = p;
    return {d, {}};
}

// AliSim's geometric: its mean.
TReading GeometricMean(double mean) {
    if (!(mean >= 1.0))
        return Failed("has a mean below 1");
    return GeometricP(1.0 / mean);
}

// The batch files' negative binomial: r and q (INDELible's r and 1 - q).
TReading NegativeBinomialRQ(double r, double q) {
    if (!(r > 0.0))
        return Failed("has an r of 0 or less");
    if (!(q > 0.0 && q <= 1.0))
        return Failed("has a q outside (0, 1]");
    // The draw walks the lengths one by one: a mean beyond the longest table
    // (or a first probability that underflows) would take too long.
    if (!(r * (1.0 - q) / q <= MaxTableLength) || !(std::pow(q, r) > 0.0))
        return Failed("has a mean length above 1000000");
    TLengthDistribution d;
    d.Kind = TLengthDistribution::TKind::NegativeBinomial;
    d.R = r;
    d.P = q;
    return {d, {}};
}

// AliSim's negative binomial: its mean, and its variance if given.
TReading NegativeBinomialMean(double mean, const double* variance) {
    if (!(mean >= 1.0))
        return Failed("has a mean below 1");
    const double excess = mean - 1.0;
    double r = 1.0;
    if (variance) {
        if (excess == 0.0)
            return Failed("has a mean of 1, whose only length is 1 (variance 0): write NB{1}");
        if (!(*variance > excess))
            return Failed("has a variance of mean - 1 or less (it must be above mean - 1)");
        // AliSim takes r as the nearest whole number.
        r = std::round(excess * excess / (*variance - excess));
        if (!(r >= 1.0))
            return Failed("has a variance too large for its mean: AliSim's r, (mean - 1)^2 / "
                          "(variance - mean + 1) rounded to a whole number, is 0; the variance "
                          "can be at most " +
                          Shortest(excess + 2.0 * excess * excess));
    }
    if (excess > MaxTableLength)
        return Failed("has a mean length above 1000001");
    return NegativeBinomialRQ(r, r / (r + excess));
}

// GEO and NB: their parameters named ("p=", "mean=") or read as the notation
// reads unnamed ones.
TLengthDistribution GeometricOrNegativeBinomial(const std::string& text, const std::string& name,
                                                const std::vector<TParameter>& p,
                                                TLengthNotation notation) {
    const bool geometric = name == "GEO";
    std::string names;
    for (const TParameter& parameter : p)
        names += (names.empty() ? "" : "/") + parameter.Name;
    const bool unnamed = names.find_first_not_of('/') == std::string::npos;
    const auto done = [&](const TReading& reading) {
        if (!reading.Why.empty())
            Refuse(text, reading.Why, notation);
        return reading.Distribution;
    };
    if (!unnamed) {
        if (geometric && names == "p")
            return done(GeometricP(p[0].Value));
        if (geometric && names == "mean")
            return done(GeometricMean(p[0].Value));
        if (!geometric && names == "r/p")
            return done(NegativeBinomialRQ(p[0].Value, p[1].Value));
        if (!geometric && names == "mean")
            return done(NegativeBinomialMean(p[0].Value, nullptr));
        if (!geometric && names == "mean/var")
            return done(NegativeBinomialMean(p[0].Value, &p[1].Value));
        Refuse(text,
               geometric ? "names its parameter otherwise than GEO{p=p} or GEO{mean=m}"
                         : "names its parameters otherwise than NB{r=r/p=p}, NB{mean=m} or "
                           "NB{mean=m/var=v}",
               notation);
    }
    const std::string& a = p[0].Text;
    if (geometric) {
        if (p.size() != 1)
            Refuse(text, "needs 1 parameters", notation);
        const TReading indelible = GeometricP(p[0].Value);
        const TReading aliSim = GeometricMean(p[0].Value);
        if (notation == TLengthNotation::Batch) {
            if (indelible.Why.empty() || !aliSim.Why.empty())
                return done(indelible);
            RefuseSaying(text, "is read in batch files as GEO{p}, p from (0, 1]; "
                               "for AliSim's geometric of mean " +
                                   a + " write GEO{mean=" + a + "}.");
        }
        if (aliSim.Why.empty() || !indelible.Why.empty())
            return done(aliSim);
        RefuseSaying(text, "is AliSim's GEO{mean} here, and a mean is at least 1; for the "
                           "batch files' geometric of p = " +
                               a + " write GEO{p=" + a + "}.");
    }
    if (p.size() > 2)
        Refuse(text, "needs 2 parameters", notation);
    if (notation == TLengthNotation::Batch) {
        if (p.size() == 1) {
            if (!NegativeBinomialMean(p[0].Value, nullptr).Why.empty())
                Refuse(text, "needs 2 parameters", notation);
            RefuseSaying(text, "is read in batch files as NB{r/q}, which needs 2 "
                               "parameters; for AliSim's negative binomial of mean " +
                                   a + " write NB{mean=" + a + "}.");
        }
        const TReading indelible = NegativeBinomialRQ(p[0].Value, p[1].Value);
        if (indelible.Why.empty() || !NegativeBinomialMean(p[0].Value, &p[1].Value).Why.empty())
            return done(indelible);
        RefuseSaying(text, "is read in batch files as NB{r/q}, with q from (0, 1]; "
                           "for AliSim's negative binomial of mean " +
                               a + " and variance " + p[1].Text + " write NB{mean=" + a +
                               "/var=" + p[1].Text + "}.");
    }
    if (p.size() == 1)
        return done(NegativeBinomialMean(p[0].Value, nullptr));
    const std::string& b = p[1].Text;
    const TReading aliSim = NegativeBinomialMean(p[0].Value, &p[1].Value);
    const TReading indelible = NegativeBinomialRQ(p[0].Value, p[1].Value);
    if (!indelible.Why.empty())
        return done(aliSim);
    if (aliSim.Why.empty())
        RefuseSaying(text, "reads two ways: as AliSim's NB{mean/variance} (mean " + a +
                               ", variance " + b + ") and as the batch files' NB{r/q} (r = " + a +
                               ", q = " + b + "), which simulate read before; write NB{mean=" + a +
                               "/var=" + b + "} or NB{r=" + a + "/p=" + b + "}.");
    RefuseSaying(text, "is AliSim's NB{mean/variance} here, and it " + aliSim.Why +
                           "; for the batch files' NB{r/q} of r = " + a + " and q = " + b +
                           " write NB{r=" + a + "/p=" + b + "}.");
}

} // namespace

TLengthDistribution ParseLengthDistribution(const std::string& given, TLengthNotation notation) {
    const std::string text = TrimText(given);
    const size_t brace = text.find('{');
    if (brace == std::string::npos) {
        const auto mean = TryStrToFloat(text);
        if (!mean || !(*mean >= 1.0) || !std::isfinite(*mean))
            Refuse(text, "is neither a mean length of at least 1 nor a distribution", notation);
        TLengthDistribution d;
        d.Mean = *mean;
        return d;
    }
    if (text.back() != '}')
        Refuse(text, "does not end with \"}\"", notation);
    std::string name = TrimText(text.substr(0, brace));
    for (char& c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::vector<TParameter> p =
        Parameters(text, text.substr(brace + 1, text.size() - brace - 2), notation);
    if (name == "GEO" || name == "NB")
        return GeometricOrNegativeBinomial(text, name, p, notation);
    for (const TParameter& parameter : p)
        if (!parameter.Name.empty())
            Refuse(text, "names a parameter; only GEO and NB take names", notation);
    auto expect = [&](size_t count) {
        if (p.size() != count)
            Refuse(text, "needs " + std::to_string(count) + " parameters", notation);
    };
    if (name == "POW") {
        if (p.size() == 1)
            Refuse(text, "has no maximum length (AliSim's POW{a} without one is not offered)",
                   notation);
        expect(2);
        if (!(p[0].Value > 0.0))
            Refuse(text, "has an exponent a of 0 or less", notation);
        const int32_t max = TableMax(text, p[1].Value, notation);
        std::vector<double> weights;
        for (int32_t k = 1; k <= max; ++k)
            weights.push_back(std::pow(k, -p[0].Value));
        return Table(text, std::move(weights), notation);
    }
    if (name == "LAV") {
        if (p.size() == 2) {
            if (!(p[0].Value > 0.0))
                Refuse(text, "needs a above 0", notation);
            return Lavalette(text, p[0].Value, p[0].Value, p[1].Value, notation);
        }
        expect(3);
        if (!(p[0].Value > 0.0) || !(p[1].Value >= 0.0))
            Refuse(text, "needs a above 0 and b of 0 or more", notation);
        return Lavalette(text, p[0].Value, p[1].Value, p[2].Value, notation);
    }
    if (name == "USER") {
        if (p.size() > static_cast<size_t>(MaxTableLength))
            Refuse(text, "lists more than 1000000 lengths", notation);
        double sum = 0.0;
        std::vector<double> weights;
        for (const TParameter& parameter : p) {
            if (!(parameter.Value >= 0.0))
                Refuse(text, "has a negative probability", notation);
            sum += parameter.Value;
            weights.push_back(parameter.Value);
        }
        if (std::fabs(sum - 1.0) > 1e-3)
            Refuse(text, "has probabilities that sum to " + FormatFixed(sum, 6) + ", not 1",
                   notation);
        return Table(text, std::move(weights), notation);
    }
    Refuse(text, "names no known distribution", notation);
}

bool ValidLengthDistribution(const std::string& text) {
    try {
        ParseLengthDistribution(text);
        return true;
    } catch (const TArithmeticError&) {
        try {
            ParseLengthDistribution(text, TLengthNotation::AliSim);
        } catch (const TArithmeticError&) {
            return false;
        }
        // AliSim's notation reads it: the batch reading's message says how to
        // write it here.
        throw;
    }
}

std::string BatchLengthText(const std::string& aliSimText) {
    const std::string text = TrimText(aliSimText);
    ParseLengthDistribution(text, TLengthNotation::AliSim);
    const size_t brace = text.find('{');
    if (brace == std::string::npos)
        return text;
    std::string name = TrimText(text.substr(0, brace));
    for (char& c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string inner = text.substr(brace + 1, text.size() - brace - 2);
    if ((name != "GEO" && name != "NB") || inner.find('=') != std::string::npos)
        return text;
    const size_t slash = inner.find('/');
    std::string batch = name + "{mean=" + TrimText(inner.substr(0, slash));
    if (slash != std::string::npos)
        batch += "/var=" + TrimText(inner.substr(slash + 1));
    return batch + "}";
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
