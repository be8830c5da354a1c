#pragma once

// The process-wide uniform generator (subtractive method, modulus 4000000) and the
// deviates built on it. The order in which each deviate consumes uniform draws is
// part of the behaviour: a seed must give the same stream as any faithful
// implementation, so every formula is evaluated in the order of its definition.

#include <cstdint>
#include <span>

namespace vantor {

// A negative Seed makes the generator initialise itself from it and sets Seed to
// 1; any other value continues the stream. Throws std::logic_error when the
// generator has never been initialised and Seed is not negative (a stream of
// zeros would make the normal deviate loop forever).
double UniformDeviate(int32_t& seed);

// Standard normal deviate (polar method); every second value comes from a cache
// shared by all callers.
double NormalDeviate(int32_t& seed);

// A whole number, 0 or more, Poisson distributed with the given mean.
double PoissonDeviate(int32_t& seed, double mean);

// Gamma distributed with the given shape and scale 1. Throws TArithmeticError
// when shape <= 0.
double GammaDeviate(int32_t& seed, double shape);

// A whole number in [lo, hi] from one uniform draw.
int32_t UniformInt(int32_t& seed, int32_t lo, int32_t hi);

// Logarithm of the gamma function (Lanczos series, six coefficients), x >= 1.
double LnGamma(double x);

// Fills index[1..n] so that values[index[1]] <= ... <= values[index[n]] (heap
// sort; both spans are 1-based and hold at least n + 1 elements).
void IndexSort(int32_t n, std::span<const double> values, std::span<int32_t> index);

// Puts the generator and both caches back to their state at program start.
// Only for tests: the program never resets the stream.
void ResetRandomStateForTesting();

} // namespace vantor
