#pragma once

// Helpers shared by the substitution model and branch evolution tests.

#include "engine/GeneParameters.h"
#include "engine/RandomDeviates.h"

#include <cstdint>
#include <functional>
#include <gtest/gtest.h>

namespace vantor::testing {

// Tests of the models; each makes its own random streams.
class TRandomFixture : public ::testing::Test {};

// The number of uniform draws `action` takes from a stream started with
// startSeed: the draw that follows it is looked up in a fresh copy of the stream.
inline int DrawsConsumed(int32_t startSeed, const std::function<void(TRandomStream&)>& action) {
    TRandomStream seed(startSeed);
    action(seed);
    const double following = UniformDeviate(seed);
    const double afterThat = UniformDeviate(seed);
    seed = TRandomStream(startSeed);
    double previous = UniformDeviate(seed);
    for (int k = 0; k < 1000000; ++k) {
        const double next = UniformDeviate(seed);
        if (previous == following && next == afterThat)
            return k;
        previous = next;
    }
    return -1;
}

// A gene with the defaults of a new gene in the window.
inline TInitGene DefaultGene() {
    TInitGene gene;
    gene.RateAC = gene.RateAG = gene.RateAT = gene.RateCG = gene.RateCT = gene.RateGT = 1.0;
    gene.HalfKappa = 1.0;
    gene.Rate = 0.001;
    gene.Alpha = 0.5;
    gene.EqA = gene.EqC = gene.EqG = gene.EqT = 0.25;
    gene.StartA = gene.StartC = gene.StartG = gene.StartT = 0.25;
    gene.ModelKind = mkJC;
    gene.NSites = 1000;
    gene.InsRate = 100.0;
    gene.InsSize = 4.0;
    gene.DelRate = 40.0;
    gene.DelSize = 4.0;
    return gene;
}

} // namespace vantor::testing
