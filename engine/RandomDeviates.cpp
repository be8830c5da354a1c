#include "engine/RandomDeviates.h"

#include "base/Errors.h"
#include "engine/ReplicateStreams.h"

#include <cmath>
#include <stdexcept>
#include <vector>

namespace vantor {

namespace {

constexpr double Modulus = 4000000.0;
constexpr int64_t ModulusInt = 4000000;
constexpr int64_t SeedConstant = 1618033;

} // namespace

TRandomStream TRandomStream::Xoshiro(uint64_t seed) {
    TRandomStream stream(1);
    stream.Kind = TGenerator::Xoshiro256;
    stream.Initialised = true;
    // splitmix64's state advances by its increment; each output mixes one state.
    for (uint64_t& word : stream.State) {
        word = SplitMix64(seed);
        seed += 0x9E3779B97F4A7C15ULL;
    }
    return stream;
}

void TRandomStream::Initialise(int32_t seed) {
    double* table = Table;
    int64_t mj = SeedConstant + seed;
    if (mj >= 0) {
        mj = mj - ModulusInt * (mj / ModulusInt);
    } else {
        // As defined: a negative multiple of the modulus reduces to the modulus, not 0.
        int64_t a = -mj;
        mj = ModulusInt * (a / ModulusInt) + (ModulusInt - a);
    }
    double mjr = static_cast<double>(mj);
    table[55] = mjr;
    double mk = 1.0;
    for (int i = 1; i <= 54; ++i) {
        int ii = (21 * i) % 55;
        table[ii] = mk;
        mk = mjr - mk;
        if (mk < 0)
            mk = mk + Modulus;
        mjr = table[ii];
    }
    for (int k = 1; k <= 4; ++k) {
        for (int i = 1; i <= 55; ++i) {
            table[i] = table[i] - table[1 + ((i + 30) % 55)];
            if (table[i] < 0)
                table[i] = table[i] + Modulus;
        }
    }
    Next = 0;
    NextP = 31;
    Initialised = true;
}

namespace {

// Marsaglia and Tsang's method for a > 1.
double GammaCore(TRandomStream& stream, double a) {
    const double d = a - 1.0 / 3.0;
    const double c = 1.0 / std::sqrt(9.0 * d);
    for (;;) {
        double x = 0.0;
        double v = 0.0;
        do {
            x = NormalDeviate(stream);
            v = 1.0 + c * x;
        } while (v <= 0.0);
        v = v * v * v;
        const double u = UniformDeviate(stream);
        const double x2 = x * x;
        if (u < 1.0 - 0.0331 * (x2 * x2))
            return d * v;
        if (std::log(u) < 0.5 * x2 + d * (1.0 - v + std::log(v)))
            return d * v;
    }
}

} // namespace

void StartStream(TRandomStream& stream) {
    if (stream.Seed < 0) {
        stream.Initialise(stream.Seed);
        stream.Seed = 1;
    } else if (!stream.Initialised) {
        throw std::logic_error("The random generator was used before it was given a seed.");
    }
}

double NormalDeviate(TRandomStream& stream) {
    if (stream.HaveNormal) {
        stream.HaveNormal = false;
        return stream.NormalValue;
    }
    double x1 = 0.0;
    double x2 = 0.0;
    double r = 0.0;
    do {
        x1 = 2.0 * UniformDeviate(stream) - 1.0;
        x2 = 2.0 * UniformDeviate(stream) - 1.0;
        r = x1 * x1 + x2 * x2;
    } while (r >= 1.0 || r <= 0.0);
    const double fac = std::sqrt(-2.0 * std::log(r) / r);
    stream.NormalValue = x1 * fac;
    stream.HaveNormal = true;
    return x2 * fac;
}

namespace {

// LnGamma(n + 1) for a whole n from 0: the rejection test of PoissonDeviate
// asks for the same few values again and again. Each value is the function's
// own, computed once per thread and kept.
double LnFactorial(double n) {
    constexpr size_t Kept = size_t{1} << 16;
    if (!(n < static_cast<double>(Kept)))
        return LnGamma(n + 1.0);
    thread_local std::vector<double> table;
    const size_t k = static_cast<size_t>(n);
    while (table.size() <= k)
        table.push_back(LnGamma(static_cast<double>(table.size()) + 1.0));
    return table[k];
}

} // namespace

double PoissonDeviate(TRandomStream& stream, double mean) {
    if (mean < 12.0) {
        if (mean != stream.PoissonOldMean) {
            stream.PoissonOldMean = mean;
            stream.PoissonG = std::exp(-mean);
        }
        double em = -1.0;
        double t = 1.0;
        do {
            em = em + 1.0;
            t = t * UniformDeviate(stream);
        } while (t > stream.PoissonG);
        return em;
    }
    if (mean != stream.PoissonOldMean) {
        stream.PoissonOldMean = mean;
        stream.PoissonSq = std::sqrt(2.0 * mean);
        stream.PoissonLnM = std::log(mean);
        stream.PoissonG = mean * stream.PoissonLnM - LnGamma(mean + 1.0);
    }
    double em = 0.0;
    double t = 0.0;
    double y = 0.0;
    do {
        do {
            const double angle = 3.141592654 * UniformDeviate(stream);
            y = std::sin(angle) / std::cos(angle);
            em = stream.PoissonSq * y + mean;
        } while (em < 0.0);
        em = std::trunc(em);
        t = 0.9 * (1.0 + y * y) *
            std::exp(em * stream.PoissonLnM - LnFactorial(em) - stream.PoissonG);
    } while (UniformDeviate(stream) > t);
    return em;
}

double GammaDeviate(TRandomStream& stream, double shape) {
    if (!(shape > 0.0))
        throw TArithmeticError("Invalid floating point operation: the gamma shape must be greater "
                               "than 0.");
    if (shape > 1.0)
        return GammaCore(stream, shape);
    if (shape == 1.0) {
        // The generator returns exactly 0 once in 4000000 draws, and -ln(0) would
        // be an infinite site rate that takes every substitution of its branch.
        // 0 stands for the interval [0, 2.5e-7) below the next value, so it gets
        // the mean of -ln(u) there; the draw still counts once.
        const double u = UniformDeviate(stream);
        if (u == 0.0)
            return 1.0 - std::log(2.5e-7);
        return -std::log(u);
    }
    const double g = GammaCore(stream, shape + 1.0);
    const double u = UniformDeviate(stream);
    if (u == 0.0)
        return 0.0;
    return g * std::pow(u, 1.0 / shape);
}

int32_t UniformInt(TRandomStream& stream, int32_t lo, int32_t hi) {
    const int64_t choices = static_cast<int64_t>(hi) - lo + 1;
    const double u = ChoiceUniform(stream, choices);
    const double span = static_cast<double>(choices);
    // A 53-bit draw just below 1 times a span near 2^31 can round up to the span.
    return static_cast<int32_t>(
        std::min<int64_t>(lo + static_cast<int64_t>(std::trunc(u * span)), hi));
}

double LnGamma(double x) {
    const double y = x - 1.0;
    double tmp = y + 5.5;
    tmp = (y + 0.5) * std::log(tmp) - tmp;
    const double ser = 1.0 + 76.18009173 / (y + 1.0) - 86.50532033 / (y + 2.0) +
                       24.01409822 / (y + 3.0) - 1.231739516 / (y + 4.0) +
                       0.00120858003 / (y + 5.0) - 0.00000536382 / (y + 6.0);
    return tmp + std::log(2.50662827465 * ser);
}

void IndexSort(int32_t n, std::span<const double> values, std::span<int32_t> index) {
    for (int32_t j = 1; j <= n; ++j)
        index[j] = j;
    if (n <= 1)
        return;
    int32_t l = n / 2 + 1;
    int32_t ir = n;
    for (;;) {
        int32_t indxt = 0;
        double q = 0.0;
        if (l > 1) {
            l = l - 1;
            indxt = index[l];
            q = values[indxt];
        } else {
            indxt = index[ir];
            q = values[indxt];
            index[ir] = index[1];
            ir = ir - 1;
            if (ir == 1) {
                index[1] = indxt;
                return;
            }
        }
        int32_t i = l;
        int32_t j = l + l;
        while (j <= ir) {
            if (j < ir && values[index[j]] < values[index[j + 1]])
                j = j + 1;
            if (q < values[index[j]]) {
                index[i] = index[j];
                i = j;
                j = j + j;
            } else {
                j = ir + 1;
            }
        }
        index[i] = indxt;
    }
}

} // namespace vantor
