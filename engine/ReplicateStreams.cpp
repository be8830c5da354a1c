#include "engine/ReplicateStreams.h"

#include <chrono>
#include <cstddef>
#include <random>

namespace vantor {

uint64_t SplitMix64(uint64_t x) {
    uint64_t z = x + 0x9E3779B97F4A7C15ULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

namespace {

uint64_t ReplicateHash(int32_t runSeed, int32_t execute, int32_t replicate, uint32_t attempt) {
    // Signed values enter as their 64-bit two's complement.
    uint64_t h = SplitMix64(static_cast<uint64_t>(static_cast<int64_t>(runSeed)));
    h = SplitMix64(h + static_cast<uint64_t>(static_cast<int64_t>(execute)));
    h = SplitMix64(h + static_cast<uint64_t>(static_cast<int64_t>(replicate)));
    return SplitMix64(h + attempt);
}

} // namespace

uint64_t ReplicateStreamHash(int32_t runSeed, int32_t execute, int32_t replicate) {
    return ReplicateHash(runSeed, execute, replicate, 0);
}

int32_t ReplicateSeedCandidate(int32_t runSeed, int32_t execute, int32_t replicate,
                               uint32_t attempt) {
    const uint64_t h = ReplicateHash(runSeed, execute, replicate, attempt);
    return static_cast<int32_t>(1 + h % static_cast<uint64_t>(ReplicateSeedCount));
}

TReplicateSeedSequence::TReplicateSeedSequence(int32_t runSeed, int32_t execute)
    : RunSeed(runSeed), Execute(execute), Taken(static_cast<size_t>(ReplicateSeedCount) + 1) {}

int32_t TReplicateSeedSequence::Next() {
    const int32_t r = NextReplicate++;
    int32_t k = ReplicateSeedCandidate(RunSeed, Execute, r, 0);
    if (r < ReplicateSeedCount)
        for (uint32_t j = 1; Taken[static_cast<size_t>(k)]; ++j)
            k = ReplicateSeedCandidate(RunSeed, Execute, r, j);
    Taken[static_cast<size_t>(k)] = true;
    return -k;
}

std::vector<int32_t> ReplicateSeeds(int32_t runSeed, int32_t execute, int32_t last) {
    TReplicateSeedSequence sequence(runSeed, execute);
    std::vector<int32_t> seeds;
    while (sequence.Replicate() <= last)
        seeds.push_back(sequence.Next());
    return seeds;
}

int32_t DrawStartSeed() {
    std::random_device entropy;
    std::seed_seq seeds{
        entropy(), entropy(),
        static_cast<unsigned>(std::chrono::system_clock::now().time_since_epoch().count())};
    std::mt19937 generator(seeds);
    return std::uniform_int_distribution<int32_t>(1, 30000)(generator);
}

} // namespace vantor
