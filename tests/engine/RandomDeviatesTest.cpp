#include "engine/RandomDeviates.h"
#include "base/Errors.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

using namespace vantor;

namespace {

class RandomDeviatesTest : public ::testing::Test {
protected:
    // The number of uniform draws `deviate` takes from a stream started with
    // startSeed: the draw that follows it is found in a fresh copy of the stream.
    static int DrawsConsumed(int32_t startSeed,
                             const std::function<void(TRandomStream&)>& deviate) {
        TRandomStream seed(startSeed);
        deviate(seed);
        const double following = UniformDeviate(seed);
        seed = TRandomStream(startSeed);
        for (int k = 0; k < 10000; ++k)
            if (UniformDeviate(seed) == following)
                return k;
        return -1;
    }
};

// The first values of the streams, worked out from the definition of the
// generator with integer arithmetic, apart from this code.
TEST_F(RandomDeviatesTest, FirstValuesOfTheStream) {
    struct TStream {
        int32_t Seed;
        std::vector<int> Values; // U * 4000000
    };
    const TStream streams[] = {
        {-1, {134118, 927393, 3638192, 1542545, 3565914, 397567, 823850, 3372683, 2272290, 436812}},
        {-12345, {2513430, 3272953, 678568, 786537, 3618058}},
        // 1618033 + seed is -4000000: it reduces to the modulus itself, not to 0.
        {-5618033, {1610054, 3029073, 3708320}},
        {INT32_MIN, {31324, 1628548, 2327655}},
    };
    for (const auto& stream : streams) {
        TRandomStream seed(stream.Seed);
        for (int value : stream.Values) {
            EXPECT_EQ(UniformDeviate(seed), value * 2.5e-7) << "seed " << stream.Seed;
            EXPECT_EQ(seed.Seed, 1);
        }
    }
}

TEST_F(RandomDeviatesTest, NegativeSeedRestartsOtherSeedsContinue) {
    TRandomStream seed(-1);
    std::vector<double> first;
    for (int i = 0; i < 60; ++i)
        first.push_back(UniformDeviate(seed));
    seed = TRandomStream(-1);
    for (int i = 0; i < 60; ++i)
        EXPECT_EQ(UniformDeviate(seed), first[i]);
    // Any seed that is not negative continues the stream where it stands.
    seed = TRandomStream(-1);
    UniformDeviate(seed);
    seed.Seed = 7;
    EXPECT_EQ(UniformDeviate(seed), first[1]);
    EXPECT_EQ(seed.Seed, 7);
    for (double u : first) {
        EXPECT_GE(u, 0.0);
        EXPECT_LT(u, 1.0);
    }
}

// The register-held draws, one by one and in runs of every length across the
// table's wrap, continue the stream exactly as UniformDeviate would, and hand
// its place back: a stream started by them or already going.
TEST_F(RandomDeviatesTest, BatchedDrawsAreTheStreamsOwn) {
    for (int32_t start : {-1, -777, -5618033}) {
        TRandomStream reference(start);
        TRandomStream batched(start);
        if (start == -777) {
            UniformDeviate(reference);
            UniformDeviate(batched);
        }
        for (int32_t n = 0; n <= 130; n += 1 + n / 8) {
            std::vector<double> expected(static_cast<size_t>(n) + 1);
            for (double& u : expected)
                u = UniformDeviate(reference);
            std::vector<double> got(static_cast<size_t>(n) + 1);
            {
                TUniformDraws draws(batched);
                draws.Fill(got.data(), n);
                got[static_cast<size_t>(n)] = draws();
            }
            EXPECT_EQ(got, expected) << "seed " << start << ", " << n << " draws";
        }
        EXPECT_EQ(UniformDeviate(batched), UniformDeviate(reference)) << "seed " << start;
        EXPECT_EQ(batched.Seed, reference.Seed);
    }
    TRandomStream unseeded(0);
    EXPECT_THROW(TUniformDraws{unseeded}, std::logic_error);
}

// A peek at the k-th draw ahead, from every place in the table, is that draw
// and leaves the stream as it was; a stream not started yet gives -1.
TEST_F(RandomDeviatesTest, PeekedDrawsAreTheDrawsToCome) {
    TRandomStream stream(-4242);
    EXPECT_EQ(PeekUniform(stream, 1), -1.0);
    UniformDeviate(stream);
    for (int place = 0; place < 60; ++place) {
        double peeked[25];
        for (int32_t k = 1; k <= 24; ++k)
            peeked[k] = PeekUniform(stream, k);
        TRandomStream copy = stream;
        for (int32_t k = 1; k <= 24; ++k)
            EXPECT_EQ(peeked[k], UniformDeviate(copy)) << "place " << place << ", draw " << k;
        UniformDeviate(stream);
    }
}

TEST_F(RandomDeviatesTest, UnseededGeneratorRefusesToDraw) {
    TRandomStream seed(0);
    EXPECT_THROW(UniformDeviate(seed), std::logic_error);
    EXPECT_THROW(NormalDeviate(seed), std::logic_error);
}

TEST_F(RandomDeviatesTest, DrawsConsumedByEachDeviate) {
    EXPECT_EQ(DrawsConsumed(-3, [](TRandomStream& s) { EXPECT_EQ(UniformInt(s, 1, 1), 1); }), 1);
    EXPECT_EQ(DrawsConsumed(-3, [](TRandomStream& s) { EXPECT_EQ(PoissonDeviate(s, 0.0), 0.0); }),
              1);
    EXPECT_EQ(DrawsConsumed(-3, [](TRandomStream& s) { EXPECT_EQ(PoissonDeviate(s, -2.0), 0.0); }),
              1);
    EXPECT_EQ(DrawsConsumed(-3, [](TRandomStream& s) { GammaDeviate(s, 1.0); }), 1);

    // Below 12 the product of uniforms takes one draw more than the result.
    for (int32_t start : {-3, -4, -5, -6}) {
        double result = -1;
        int draws =
            DrawsConsumed(start, [&](TRandomStream& s) { result = PoissonDeviate(s, 5.0); });
        EXPECT_EQ(draws, result + 1);
    }

    // A normal pair takes two draws or more; the second value of the pair none.
    for (int32_t start : {-3, -4, -5, -6, -7}) {
        int draws = DrawsConsumed(start, [](TRandomStream& s) { NormalDeviate(s); });
        EXPECT_GE(draws, 2);
        EXPECT_EQ(draws % 2, 0);
        EXPECT_EQ(DrawsConsumed(start,
                                [](TRandomStream& s) {
                                    NormalDeviate(s);
                                    NormalDeviate(s);
                                }),
                  draws);
    }
}

TEST_F(RandomDeviatesTest, NormalPairFromThePolarMethod) {
    // Find a start whose first pair is accepted, then check both values.
    TRandomStream seed(-11);
    double u1 = UniformDeviate(seed);
    double u2 = UniformDeviate(seed);
    const double x1 = 2.0 * u1 - 1.0;
    const double x2 = 2.0 * u2 - 1.0;
    const double r = x1 * x1 + x2 * x2;
    ASSERT_LT(r, 1.0) << "pick another start seed";
    const double fac = std::sqrt(-2.0 * std::log(r) / r);
    seed = TRandomStream(-11);
    EXPECT_EQ(NormalDeviate(seed), x2 * fac);
    EXPECT_EQ(NormalDeviate(seed), x1 * fac);
}

TEST_F(RandomDeviatesTest, GammaDeviates) {
    TRandomStream seed(-9);
    const double u = UniformDeviate(seed);
    seed = TRandomStream(-9);
    EXPECT_EQ(GammaDeviate(seed, 1.0), -std::log(u));

    // A shape below 1 draws a shape + 1 core first and one uniform last.
    for (int32_t start : {-2, -9, -40}) {
        seed = TRandomStream(start);
        const double small = GammaDeviate(seed, 0.5);
        seed = TRandomStream(start);
        const double core = GammaDeviate(seed, 1.5);
        const double last = UniformDeviate(seed);
        EXPECT_EQ(small, core * std::pow(last, 2.0));
    }

    for (double shape : {0.0, -1.0, std::nan("")}) {
        seed = TRandomStream(-9);
        EXPECT_THROW(GammaDeviate(seed, shape), TArithmeticError) << shape;
    }
}

TEST_F(RandomDeviatesTest, PoissonFromTwelveUpRejects) {
    // At a mean of 12 the first accepted candidate is trunc(sq * tan(pi U) + 12).
    for (int32_t start : {-2, -21, -33, -48}) {
        TRandomStream seed(start);
        const double result = PoissonDeviate(seed, 12.0);
        seed = TRandomStream(start);
        std::vector<double> candidates;
        for (int i = 0; i < 40; ++i) {
            const double angle = 3.141592654 * UniformDeviate(seed);
            const double em = std::sqrt(24.0) * (std::sin(angle) / std::cos(angle)) + 12.0;
            if (em >= 0)
                candidates.push_back(std::trunc(em));
        }
        EXPECT_NE(std::find(candidates.begin(), candidates.end(), result), candidates.end());
    }
}

TEST_F(RandomDeviatesTest, DeviatesFollowTheirDistributions) {
    TRandomStream seed(-271);
    const int n = 200000;
    double sumNormal = 0, sumNormal2 = 0, sumGamma = 0, sumPoisson = 0, sumPoissonBig = 0;
    int ints[7] = {};
    for (int i = 0; i < n; ++i) {
        const double z = NormalDeviate(seed);
        sumNormal += z;
        sumNormal2 += z * z;
        sumGamma += GammaDeviate(seed, 0.5);
        sumPoisson += PoissonDeviate(seed, 3.0);
        sumPoissonBig += PoissonDeviate(seed, 40.0);
        int k = UniformInt(seed, -3, 3);
        ASSERT_GE(k, -3);
        ASSERT_LE(k, 3);
        ++ints[k + 3];
    }
    EXPECT_NEAR(sumNormal / n, 0.0, 4 / std::sqrt(n));
    EXPECT_NEAR(sumNormal2 / n, 1.0, 4 * std::sqrt(2.0 / n));
    EXPECT_NEAR(sumGamma / n, 0.5, 4 * std::sqrt(0.5 / n));
    EXPECT_NEAR(sumPoisson / n, 3.0, 4 * std::sqrt(3.0 / n));
    EXPECT_NEAR(sumPoissonBig / n, 40.0, 4 * std::sqrt(40.0 / n));
    for (int count : ints)
        EXPECT_NEAR(count, n / 7.0, 4 * std::sqrt(n / 7.0));
}

TEST(LnGammaTest, MatchesTheGammaFunction) {
    for (double x : {1.0, 2.0, 5.0, 10.5, 13.0, 100.0, 1000.0})
        EXPECT_NEAR(LnGamma(x), std::lgamma(x), 1e-9 * std::max(1.0, std::fabs(std::lgamma(x))))
            << x;
}

TEST(IndexSortTest, Cases) {
    // Worked through the heap sort by hand: ties come out as 2, 5 and 3, 1.
    std::vector<double> values{0, 3, 1, 3, 2, 1};
    std::vector<int32_t> index(6, -1);
    IndexSort(5, values, index);
    EXPECT_EQ(index, (std::vector<int32_t>{-1, 2, 5, 4, 3, 1}));

    std::vector<double> one{99, 4};
    std::vector<int32_t> oneIndex{-1, 7};
    IndexSort(1, one, oneIndex);
    EXPECT_EQ(oneIndex, (std::vector<int32_t>{-1, 1}));

    std::vector<double> many{0};
    TRandomStream seed(-5);
    for (int i = 0; i < 1000; ++i)
        many.push_back(std::floor(UniformDeviate(seed) * 50));
    std::vector<int32_t> manyIndex(many.size());
    IndexSort(1000, many, manyIndex);
    std::vector<int32_t> seen(many.size(), 0);
    for (int i = 1; i <= 1000; ++i) {
        ++seen[manyIndex[i]];
        if (i > 1) {
            EXPECT_LE(many[manyIndex[i - 1]], many[manyIndex[i]]);
        }
    }
    for (int i = 1; i <= 1000; ++i)
        EXPECT_EQ(seen[i], 1);
}

} // namespace

// The published xoshiro256** stream from the state {1, 2, 3, 4}.
TEST(XoshiroTest, KnownOutputsAndSeeding) {
    uint64_t state[4] = {1, 2, 3, 4};
    const uint64_t expected[] = {11520u, 0u, 1509978240u, 1215971899390074240u};
    for (uint64_t value : expected)
        EXPECT_EQ(XoshiroNext(state), value);

    // Seeded through splitmix64; a seed's stream repeats, peeks and batches
    // agree with single draws, and each draw is a multiple of 2^-53 in [0, 1).
    TRandomStream a = TRandomStream::Xoshiro(42);
    TRandomStream b = TRandomStream::Xoshiro(42);
    EXPECT_EQ(a.Generator(), TGenerator::Xoshiro256);
    const double peeked = PeekUniform(a, 3);
    double batch[5];
    {
        TUniformDraws draws(b);
        draws.Fill(batch, 5);
    }
    bool fine = false;
    for (int k = 0; k < 5; ++k) {
        const double u = UniformDeviate(a);
        EXPECT_EQ(u, batch[k]);
        if (k == 2) {
            EXPECT_EQ(u, peeked);
        }
        EXPECT_GE(u, 0.0);
        EXPECT_LT(u, 1.0);
        EXPECT_EQ(std::ldexp(u, 53), std::trunc(std::ldexp(u, 53)));
        fine = fine || std::fmod(u * 4000000.0, 1.0) != 0.0;
    }
    EXPECT_TRUE(fine) << "draws on the subtractive generator's grid";
    EXPECT_EQ(UniformDeviate(a), UniformDeviate(b));
    TRandomStream first = TRandomStream::Xoshiro(42);
    TRandomStream other = TRandomStream::Xoshiro(43);
    EXPECT_NE(UniformDeviate(first), UniformDeviate(other));
}

// Up to CoarseChoiceLimit choices one subtractive draw decides, as it always
// has; beyond it a second draw refines the first, so that every choice can be
// made and equal choices are equally likely.
TEST(ChoiceUniformTest, OneDrawUpToTheLimitTwoBeyond) {
    TRandomStream coarse(-5);
    TRandomStream fine(-5);
    TRandomStream plain(-5);
    EXPECT_EQ(ChoiceUniform(coarse, CoarseChoiceLimit), UniformDeviate(plain));
    const double u1 = UniformDeviate(plain);
    const double u2 = UniformDeviate(plain);
    UniformDeviate(fine);
    EXPECT_EQ(ChoiceUniform(fine, CoarseChoiceLimit + 1), u1 + u2 * 2.5e-7);
    EXPECT_EQ(UniformDeviate(fine), UniformDeviate(plain));
    EXPECT_EQ(ChoiceDraws(fine, CoarseChoiceLimit), 1);
    EXPECT_EQ(ChoiceDraws(fine, CoarseChoiceLimit + 1), 2);
    TRandomStream xoshiro = TRandomStream::Xoshiro(1);
    EXPECT_EQ(ChoiceDraws(xoshiro, int64_t{1} << 31), 1);

    // One draw times 8,000,000 is always even: half the values were never drawn.
    TRandomStream stream(-11);
    int odd = 0;
    for (int k = 0; k < 2000; ++k) {
        const int32_t v = UniformInt(stream, 0, 7999999);
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 7999999);
        odd += v % 2;
    }
    EXPECT_GT(odd, 850);
    EXPECT_LT(odd, 1150);

    // The widest range stays within its bounds on both generators.
    for (TRandomStream each : {TRandomStream(-3), TRandomStream::Xoshiro(3)})
        for (int k = 0; k < 1000; ++k) {
            const int32_t v = UniformInt(each, 1, 2147483647);
            ASSERT_GE(v, 1);
        }
}
