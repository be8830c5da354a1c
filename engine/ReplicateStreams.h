#pragma once

// Replicate streams: each replicate of a run draws from a stream of its own,
// seeded from (the run's seed, the EXECUTE's ordinal in the batch file, the
// replicate number), so that a replicate's files do not depend on which
// replicates ran before it, on which thread, or on which machine.
//
// The seeds, a fixed function that must never change (files depend on it):
//
//   Mix(x)     = the splitmix64 output for state x: z = x + 0x9E3779B97F4A7C15;
//                z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
//                z = (z ^ (z >> 27)) * 0x94D049BB133111EB; z ^ (z >> 31)
//                (unsigned 64-bit arithmetic, wrapping)
//   H(N,e,r,j) = Mix(Mix(Mix(Mix(N) + e) + r) + j)
//   K(N,e,r,j) = 1 + H(N,e,r,j) mod 3999999
//
// N is the run's seed (vantor-cli --seed), e the EXECUTE's ordinal in the batch
// file counted from 1, r the replicate number: 0 for the stream that configures
// the models (the gamma site rates), 1, 2, ... for the replicates. Replicate r
// takes K(N,e,r,j) for the smallest j >= 0 whose value no replicate 0 to r - 1 of
// the same EXECUTE has taken, and its stream starts from the seed -K.
// Streams of xoshiro256** (simulate, the Python module) start from
// TRandomStream::Xoshiro(H(N,e,r,0)) instead. The seeds
// -1 to -3999999 start the generator from 3999999 different states (every
// residue of the modulus 4000000 but one), so the streams of one EXECUTE are
// distinct for up to 3999999 replicates; beyond that a replicate takes
// K(N,e,r,0).

#include <cstdint>
#include <vector>

namespace vantor {

// The number of distinct stream seeds: -1 to -ReplicateSeedCount.
constexpr int32_t ReplicateSeedCount = 3999999;

// splitmix64's output for the state x.
uint64_t SplitMix64(uint64_t x);

// H(N,e,r,0) above: the seed of replicate r's xoshiro256** stream, whose
// 2^256 - 1 states need no search for distinct seeds.
uint64_t ReplicateStreamHash(int32_t runSeed, int32_t execute, int32_t replicate);

// K(N,e,r,j) above, 1 to ReplicateSeedCount.
int32_t ReplicateSeedCandidate(int32_t runSeed, int32_t execute, int32_t replicate,
                               uint32_t attempt);

// The seeds (negative) of one EXECUTE's streams in replicate order, from
// replicate 0 (the models' stream) on; it remembers only which seeds are taken.
class TReplicateSeedSequence {
public:
    TReplicateSeedSequence(int32_t runSeed, int32_t execute);

    // The seed of the next replicate: 0 first, then 1, 2, ...
    int32_t Next();
    // The replicate whose seed Next gives next.
    int32_t Replicate() const { return NextReplicate; }

private:
    int32_t RunSeed;
    int32_t Execute;
    int32_t NextReplicate = 0;
    std::vector<bool> Taken; // Taken[k]: a replicate's stream starts from -k
};

// The seeds of replicates 0 to last of one EXECUTE: element r starts replicate
// r's stream; element 0 configures the models.
std::vector<int32_t> ReplicateSeeds(int32_t runSeed, int32_t execute, int32_t last);

// A run's seed when none is given, 1 to 30000, drawn afresh at each call
// (from the system's entropy mixed with the clock). vantor-cli, the window and
// the Python module draw their start seeds here; the window starts its stream
// from the negative of it.
int32_t DrawStartSeed();

} // namespace vantor
