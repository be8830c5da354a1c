#pragma once

// The uniform generator (subtractive method, modulus 4000000) and the deviates
// built on it. The order in which each deviate consumes uniform draws is
// part of the behaviour: a seed must give the same stream as any faithful
// implementation, so every formula is evaluated in the order of its definition.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <span>

namespace vantor {

// Which generator a stream draws from. Batch files and the window keep the
// subtractive generator, whose draws are multiples of 1 / 4,000,000 and define
// their files; simulate and the Python module draw from xoshiro256**, whose
// uniforms carry 53 random bits.
enum class TGenerator : uint8_t { Subtractive, Xoshiro256 };

// As run records name them.
inline const char* GeneratorName(TGenerator generator) {
    return generator == TGenerator::Xoshiro256 ? "xoshiro256**" : "subtractive, modulus 4000000";
}

// One stream of draws: the generator's state and the caches of the normal and
// Poisson deviates. Whoever runs simulations owns a stream and passes it down;
// nothing else holds random state, so streams can run side by side.
class TRandomStream {
public:
    // A subtractive stream; a negative seed starts it from that seed at the first draw.
    explicit TRandomStream(int32_t seed = 0) : Seed(seed) {}

    // A xoshiro256** stream whose state is the next four outputs of splitmix64
    // from seed (the seeding its authors recommend): never all zero.
    static TRandomStream Xoshiro(uint64_t seed);

    TGenerator Generator() const { return Kind; }

    // Subtractive streams only. Negative: the next draw (re)starts the stream
    // from this value and sets it to 1. Any other value continues the stream.
    int32_t Seed;

private:
    friend double UniformDeviate(TRandomStream& stream);
    friend double PeekUniform(const TRandomStream& stream, int32_t k);
    friend class TUniformDraws;
    friend void StartStream(TRandomStream& stream);
    friend double NormalDeviate(TRandomStream& stream);
    friend double PoissonDeviate(TRandomStream& stream, double mean);

    void Initialise(int32_t seed);

    TGenerator Kind = TGenerator::Subtractive;
    uint64_t State[4] = {}; // xoshiro256**'s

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

// One step of xoshiro256** (Blackman and Vigna), and its output as a uniform
// in [0, 1) with 53 random bits.
inline uint64_t XoshiroNext(uint64_t* s) {
    const uint64_t result = std::rotl(s[1] * 5, 7) * 9;
    const uint64_t t = s[1] << 17;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = std::rotl(s[3], 45);
    return result;
}
inline double XoshiroUniform(uint64_t* s) {
    return static_cast<double>(XoshiroNext(s) >> 11) * 0x1.0p-53;
}

// The next uniform draw in [0, 1). Throws std::logic_error when the stream has
// never been started and its Seed is not negative. Inline: a substitution draws
// two, and the call would cost as much as the draw.
inline double UniformDeviate(TRandomStream& stream) {
    if (stream.Kind == TGenerator::Xoshiro256)
        return XoshiroUniform(stream.State);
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
    if (stream.Kind == TGenerator::Xoshiro256) {
        uint64_t s[4] = {stream.State[0], stream.State[1], stream.State[2], stream.State[3]};
        for (int32_t i = 1; i < k; ++i)
            XoshiroNext(s);
        return XoshiroUniform(s);
    }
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
    explicit TUniformDraws(TRandomStream& stream)
        : Stream(stream), Xoshiro(stream.Kind == TGenerator::Xoshiro256) {
        if (!Xoshiro && (stream.Seed < 0 || !stream.Initialised)) [[unlikely]]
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
        if (Xoshiro)
            return XoshiroUniform(Stream.State);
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
        if (Xoshiro) {
            uint64_t s[4] = {Stream.State[0], Stream.State[1], Stream.State[2], Stream.State[3]};
            for (int32_t k = 0; k < n; ++k)
                out[k] = XoshiroUniform(s);
            std::copy(s, s + 4, Stream.State);
            return;
        }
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
    bool Xoshiro;
    double* Table;
    int32_t Next;
    int32_t NextP;
};

// Choosing among more than this many columns or values, one subtractive draw
// is too coarse: its 4,000,000 steps give each choice a whole number of them,
// so beyond 4,000,000 some choices are never made, and below it choices of
// equal (or small) weight get unequal shares. Up to this many, every choice of
// equal weight gets its share within 1/61 of it and the files stay as they
// always were; beyond it a second draw refines the first.
constexpr int64_t CoarseChoiceLimit = 65536;

// A uniform in [0, 1) fine enough to choose among `choices` columns or values:
// the next draw, and with the subtractive generator beyond CoarseChoiceLimit
// the draw after it in the first one's step (u1 + u2 / 4,000,000: 1.6e13 steps).
inline double ChoiceUniform(TRandomStream& stream, int64_t choices) {
    const double u = UniformDeviate(stream);
    if (stream.Generator() == TGenerator::Xoshiro256 || choices <= CoarseChoiceLimit)
        return u;
    return u + DrawOfEntry(UniformDeviate(stream));
}

// How many draws ChoiceUniform takes for `choices`.
inline int32_t ChoiceDraws(const TRandomStream& stream, int64_t choices) {
    return stream.Generator() == TGenerator::Subtractive && choices > CoarseChoiceLimit ? 2 : 1;
}

// Standard normal deviate (polar method); every second value comes from the
// stream's cache.
double NormalDeviate(TRandomStream& stream);

// A whole number, 0 or more, Poisson distributed with the given mean.
double PoissonDeviate(TRandomStream& stream, double mean);

// Gamma distributed with the given shape and scale 1. Throws TArithmeticError
// when shape <= 0.
double GammaDeviate(TRandomStream& stream, double shape);

// A whole number in [lo, hi] from ChoiceUniform (one draw up to
// CoarseChoiceLimit values).
int32_t UniformInt(TRandomStream& stream, int32_t lo, int32_t hi);

// Logarithm of the gamma function (Lanczos series, six coefficients), x >= 1.
double LnGamma(double x);

// Fills index[1..n] so that values[index[1]] <= ... <= values[index[n]] (heap
// sort; both spans are 1-based and hold at least n + 1 elements).
void IndexSort(int32_t n, std::span<const double> values, std::span<int32_t> index);

} // namespace vantor
