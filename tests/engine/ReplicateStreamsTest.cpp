// The seeds of replicate streams: the documented function, pinned with values
// computed apart from this code (a Python transcription of the formula in
// engine/ReplicateStreams.h), and the streams it starts.

#include "engine/ReplicateStreams.h"
#include "engine/RandomDeviates.h"

#include <gtest/gtest.h>
#include <set>

using namespace vantor;

namespace {

TEST(ReplicateStreamsTest, SeedsFollowTheDocumentedFunction) {
    EXPECT_EQ(SplitMix64(0), 0xE220A8397B1DCDAFULL); // splitmix64's first output from state 0
    struct TCase {
        int32_t RunSeed, Execute;
        std::vector<int32_t> Seeds; // replicates 0, 1, ...
    };
    for (const TCase& each : {
             TCase{7, 1, {-3119700, -2136175, -1984340, -695198, -2598664}},
             TCase{7, 2, {-465935, -545250, -2461060}},
             TCase{2147483647, 3, {-3737651, -1771165}},
         })
        EXPECT_EQ(
            ReplicateSeeds(each.RunSeed, each.Execute, static_cast<int32_t>(each.Seeds.size()) - 1),
            each.Seeds)
            << each.RunSeed << ", " << each.Execute;
}

TEST(ReplicateStreamsTest, AReplicateWhoseFirstSeedIsTakenTakesTheNextCandidate) {
    // For (7, 1) replicate 6317's first candidate is replicate 2279's seed.
    const std::vector<int32_t> seeds = ReplicateSeeds(7, 1, 6317);
    EXPECT_EQ(ReplicateSeedCandidate(7, 1, 6317, 0), -seeds[2279]);
    EXPECT_EQ(seeds[6317], -2173675);
    EXPECT_EQ(std::set<int32_t>(seeds.begin(), seeds.end()).size(), seeds.size());
    for (int32_t seed : seeds) {
        EXPECT_LE(seed, -1);
        EXPECT_GE(seed, -ReplicateSeedCount);
    }
    // A range's seeds are those of the whole run.
    const std::vector<int32_t> fewer = ReplicateSeeds(7, 1, 100);
    EXPECT_TRUE(std::equal(fewer.begin(), fewer.end(), seeds.begin()));
}

TEST(ReplicateStreamsTest, TheSeedRangeStartsDistinctStreams) {
    // -1 to -3999999 reach every start of the generator's table but one; the
    // ends of the range and the seeds either side of the reduction's turning
    // point (-1618033, -1618034) give different streams.
    std::set<std::vector<double>> starts;
    const std::vector<int32_t> seeds = {-1, -2, -1618032, -1618033, -1618034, -3999998, -3999999};
    for (int32_t seed : seeds) {
        TRandomStream stream(seed);
        std::vector<double> draws;
        for (int i = 0; i < 4; ++i)
            draws.push_back(UniformDeviate(stream));
        starts.insert(draws);
    }
    EXPECT_EQ(starts.size(), seeds.size());
}

} // namespace
