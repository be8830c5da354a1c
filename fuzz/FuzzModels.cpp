// The parsers of the rate and indel settings and of root sequences on arbitrary
// bytes: each either refuses the text with its own error or gives a result that
// keeps its promises (FreeRate weights summing to 1 and rates of mean 1, lengths
// of 1 or more with probabilities summing to at most 1, root sequences of IUPAC
// codes that resolve to bases only).

#include "base/Errors.h"
#include "engine/IndelLengths.h"
#include "engine/RandomDeviates.h"
#include "engine/RateSchemes.h"
#include "engine/RootSequence.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

void FreeRates(const std::string& text) {
    try {
        const vantor::TFreeRates free = vantor::ParseFreeRates(text);
        Check(!free.Weights.empty() && free.Weights.size() == free.Rates.size());
        double weights = 0.0;
        double mean = 0.0;
        for (size_t i = 0; i < free.Weights.size(); ++i) {
            Check(free.Weights[i] > 0.0 && free.Rates[i] > 0.0);
            weights += free.Weights[i];
            mean += free.Weights[i] * free.Rates[i];
        }
        Check(std::fabs(weights - 1.0) < 1e-9 && std::fabs(mean - 1.0) < 1e-9);
    } catch (const vantor::TArithmeticError&) {
    }
}

void Lengths(const std::string& text, vantor::TLengthNotation notation) {
    try {
        const vantor::TLengthDistribution d = vantor::ParseLengthDistribution(text, notation);
        // AliSim's texts as simulate keeps them: batch files read the same.
        if (notation == vantor::TLengthNotation::AliSim)
            Check(vantor::LengthProbabilities(
                      vantor::ParseLengthDistribution(vantor::BatchLengthText(text)), 50) ==
                  vantor::LengthProbabilities(d, 50));
        double sum = 0.0;
        for (double p : vantor::LengthProbabilities(d, 50)) {
            Check(p >= 0.0);
            sum += p;
        }
        Check(sum <= 1.0 + 1e-9);
        vantor::TRandomStream stream(-7);
        for (int i = 0; i < 20; ++i) {
            try {
                Check(vantor::DrawLength(d, stream) >= 1);
            } catch (const vantor::TArithmeticError&) {
                // A length beyond 32 bits, refused.
            }
        }
    } catch (const vantor::TArithmeticError&) {
    }
}

void RootSequence(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    lines.push_back(text.substr(start));
    try {
        const vantor::TAlphabet& dna = vantor::DnaAlphabet();
        const std::string root = vantor::RootSequenceFromFasta(lines, dna);
        Check(!root.empty());
        vantor::TRandomStream stream(-9);
        const std::string resolved = vantor::ResolveAmbiguityCodes(root, stream, dna);
        Check(resolved.size() == root.size());
        Check(resolved.find_first_not_of(dna.Stored) == std::string::npos);
    } catch (const vantor::TFormatError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    FreeRates(text);
    Lengths(text, vantor::TLengthNotation::Batch);
    Lengths(text, vantor::TLengthNotation::AliSim);
    RootSequence(text);
    return 0;
}
