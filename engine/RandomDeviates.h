#pragma once

// The uniform generator (subtractive method, modulus 4000000) and the deviates
// built on it. The order in which each deviate consumes uniform draws is
// part of the behaviour: a seed must give the same stream as any faithful
// implementation, so every formula is evaluated in the order of its definition.

#include <algorithm>
#include <cstdint>
#include <span>

namespace vantor {

// One stream of draws: the subtractive generator's table and the caches of the
// normal and Poisson deviates. Whoever runs simulations owns a stream and passes
// it down; nothing else holds random state, so streams can run side by side.
class TRandomStream {
public:
    // A negative seed starts the stream from it at the first draw.
    explicit TRandomStream(int32_t seed = 0) : Seed(seed) {}

    // Negative: the next draw (re)starts the stream from this value and sets it to
    // 1. Any other value continues the stream.
    int32_t Seed;

private:
    friend double UniformDeviate(TRandomStream& stream);
    friend double PeekUniform(const TRandomStream& stream, int32_t k);
    friend class TUniformDraws;
    friend void StartStream(TRandomStream& stream);
    friend double NormalDeviate(TRandomStream& stream);
    friend double PoissonDeviate(TRandomStream& stream, double mean);

    void Initialise(int32_t seed);

    double Table[56] = {}; // indexed 1 to 55
    int32_t Next = 0;
    int32_t NextP = 0;
    bool Initialised = false;
    bool HaveNormal = false;
    double NormalValue = 0.0;
    double PoissonOldMean = -1.0;
    double PoissonG = 0.0;
    double PoissonSq = 0.0;
    double PoissonLnM = 0.0;
};

// Starts the stream from its negative Seed, or throws std::logic_error when it
// has never been started and its Seed is not negative (a stream of zeros would
// make the normal deviate loop forever). Out of line: UniformDeviate calls it
// once per stream at most.
void StartStream(TRandomStream& stream);

// One step of the generator: the table entry it changes, from that entry and
// the one it is paired with, and the draw that entry gives. A select, not a
// branch: the sign is a coin toss. Adding 0 leaves every difference as it is
// (none is -0: x - x is +0).
inline double NextTableEntry(double changed, double from) {
    const double difference = changed - from;
    return difference + (difference < 0 ? 4000000.0 : 0.0);
}
inline double DrawOfEntry(double entry) { return entry * 2.5e-7; }

// The next uniform draw in [0, 1). Throws std::logic_error when the stream has
// never been started and its Seed is not negative. Inline: a substitution draws
// two, and the call would cost as much as the draw.
inline double UniformDeviate(TRandomStream& stream) {
    if (stream.Seed < 0 || !stream.Initialised) [[unlikely]]
        StartStream(stream);
    double* table = stream.Table;
    if (++stream.Next == 56)
        stream.Next = 1;
    if (++stream.NextP == 56)
        stream.NextP = 1;
    const double mj = NextTableEntry(table[stream.Next], table[stream.NextP]);
    table[stream.Next] = mj;
    return DrawOfEntry(mj);
}

// The k-th draw UniformDeviate will give from here (k from 1 to 24), left in
// the stream; -1 when the stream has not started. Each draw changes only the
// first of the two entries it reads; the k-th reads the entries k and k + 31
// places on, which none of the k - 1 draws before it changes while k <= 24.
inline double PeekUniform(const TRandomStream& stream, int32_t k) {
    if (stream.Seed < 0 || !stream.Initialised)
        return -1.0;
    const int32_t i = (stream.Next + k - 1) % 55 + 1;
    const int32_t j = (stream.NextP + k - 1) % 55 + 1;
    return DrawOfEntry(NextTableEntry(stream.Table[i], stream.Table[j]));
}

// The draws of UniformDeviate for a tight loop: the generator's positions stay
// in registers (a store to a sequence's text could otherwise alias them) and go
// back to the stream when the loop's draws end. Nothing else may draw from the
// stream while one is alive.
class TUniformDraws {
public:
    explicit TUniformDraws(TRandomStream& stream) : Stream(stream) {
        if (stream.Seed < 0 || !stream.Initialised) [[unlikely]]
            StartStream(stream);
        Table = stream.Table;
        Next = stream.Next;
        NextP = stream.NextP;
    }
    ~TUniformDraws() {
        Stream.Next = Next;
        Stream.NextP = NextP;
    }
    TUniformDraws(const TUniformDraws&) = delete;
    TUniformDraws& operator=(const TUniformDraws&) = delete;

    // The same draw as UniformDeviate(stream).
    double operator()() {
        Next = Next == 55 ? 1 : Next + 1;
        NextP = NextP == 55 ? 1 : NextP + 1;
        const double mj = NextTableEntry(Table[Next], Table[NextP]);
        Table[Next] = mj;
        return DrawOfEntry(mj);
    }

    // The next n draws into out, in order: the same as n calls. A draw changes
    // one entry of the table from an entry 31 places on, which the 24 draws
    // before it cannot have changed: in runs of up to 24 the draws do not wait
    // on each other, and the positions move once a run.
    void Fill(double* out, int32_t n) {
        while (n > 0) {
            const int32_t i = Next == 55 ? 1 : Next + 1;
            const int32_t j = NextP == 55 ? 1 : NextP + 1;
            const int32_t run = std::min({n, 56 - i, 56 - j, 24});
            double* __restrict__ changed = Table + i;
            const double* __restrict__ from = Table + j;
            for (int32_t k = 0; k < run; ++k) {
                const double mj = NextTableEntry(changed[k], from[k]);
                changed[k] = mj;
                out[k] = DrawOfEntry(mj);
            }
            Next = i + run - 1;
            NextP = j + run - 1;
            out += run;
            n -= run;
        }
    }

private:
    TRandomStream& Stream;
    double* Table;
    int32_t Next;
    int32_t NextP;
};

// Standard normal deviate (polar method); every second value comes from the
// stream's cache.
double NormalDeviate(TRandomStream& stream);

// A whole number, 0 or more, Poisson distributed with the given mean.
double PoissonDeviate(TRandomStream& stream, double mean);

// Gamma distributed with the given shape and scale 1. Throws TArithmeticError
// when shape <= 0.
double GammaDeviate(TRandomStream& stream, double shape);

// A whole number in [lo, hi] from one uniform draw.
int32_t UniformInt(TRandomStream& stream, int32_t lo, int32_t hi);

// Logarithm of the gamma function (Lanczos series, six coefficients), x >= 1.
double LnGamma(double x);

// Fills index[1..n] so that values[index[1]] <= ... <= values[index[n]] (heap
// sort; both spans are 1-based and hold at least n + 1 elements).
void IndexSort(int32_t n, std::span<const double> values, std::span<int32_t> index);

} // namespace vantor
