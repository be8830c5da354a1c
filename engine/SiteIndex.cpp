#include "engine/SiteIndex.h"

#include "engine/SubstitutionModel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace vantor {

double TSiteWeightIndex::Weight(const TSubstitutionModel& model, std::string_view text,
                                int32_t c) const {
    const char base = text[static_cast<size_t>(c) - 1];
    if (base == '-')
        return 0.0;
    const double rate = model.GammaOn ? model.SiteRates[static_cast<size_t>(c) - 1] : 1.0;
    return model.LeaveRate[BaseNumber(base)] * rate;
}

template <bool Sum>
bool TSiteWeightIndex::BuildWeights(const TSubstitutionModel& model, std::string_view text,
                                    double& total) {
    Size = static_cast<int32_t>(text.size());
    TopBit = 1;
    while (TopBit * 2 <= Size)
        TopBit *= 2;
    Weights.resize(static_cast<size_t>(Size) + 1);
    // Entries beyond Size hold +infinity: Locate's descent then never steps past
    // the end, and every entry it reads or prefetches is in the array.
    Tree.resize(static_cast<size_t>(TopBit) * 2);
    std::fill(Tree.begin() + Size + 1, Tree.end(), std::numeric_limits<double>::infinity());
    // The weights of Weight() without its per-column tests of the gamma switch;
    // a gap's 0 leaves the running total as skipping the gap would.
    const double* rates = model.GammaOn ? model.SiteRates.data() : nullptr;
    bool sound = true;
    double running = total; // a local: the stores to the arrays cannot alias it
    for (int32_t c = 1; c <= Size; ++c) {
        const char base = text[static_cast<size_t>(c) - 1];
        double w = 0.0;
        if (base != '-') {
            w = model.LeaveRate[BaseNumber(base)];
            if (rates)
                w = w * rates[static_cast<size_t>(c) - 1];
        }
        // False for a negative weight, infinity and NaN alike.
        sound &= (w >= 0.0) & (w <= std::numeric_limits<double>::max());
        // The running total is a chain of dependent additions; the other work of
        // the loop hides behind it.
        if constexpr (Sum)
            running = running + w;
        Weights[static_cast<size_t>(c)] = w;
        Tree[static_cast<size_t>(c)] = w;
    }
    total = running;
    if (!sound)
        return false;
    for (int32_t c = 1; c <= Size; ++c) {
        const int32_t parent = c + (c & -c);
        if (parent <= Size)
            Tree[static_cast<size_t>(parent)] += Tree[static_cast<size_t>(c)];
    }
    return true;
}

bool TSiteWeightIndex::Build(const TSubstitutionModel& model, std::string_view text) {
    double unused = 0.0;
    return BuildWeights<false>(model, text, unused);
}

bool TSiteWeightIndex::Build(const TSubstitutionModel& model, std::string_view text,
                             double& total) {
    total = 0.0;
    return BuildWeights<true>(model, text, total);
}

int32_t TSiteWeightIndex::Locate(double target) const {
    // Descend to the largest position whose prefix sum stays below target.
    // Without branches: the direction at each level is a coin toss.
    int32_t position = 0;
    double sum = 0.0;
    for (int32_t step = TopBit; step > 0; step /= 2) {
        const int32_t next = position + step;
        // Either way the descent goes, its next entry is on its way to the cache.
        __builtin_prefetch(&Tree[static_cast<size_t>(position + step / 2)]);
        __builtin_prefetch(&Tree[static_cast<size_t>(next + step / 2)]);
        const double candidate = sum + Tree[static_cast<size_t>(next)];
        const bool below = candidate < target;
        position = below ? next : position;
        sum = below ? candidate : sum;
    }
    return std::min(position + 1, Size);
}

void TSiteWeightIndex::Update(const TSubstitutionModel& model, std::string_view text, int32_t c) {
    const double w = Weight(model, text, c);
    const double delta = w - Weights[static_cast<size_t>(c)];
    Weights[static_cast<size_t>(c)] = w;
    for (int32_t i = c; i <= Size; i += i & -i)
        Tree[static_cast<size_t>(i)] += delta;
}

} // namespace vantor
