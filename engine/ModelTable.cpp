#include "engine/ModelTable.h"

#include "base/TextConvert.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <stdexcept>

namespace vantor {

namespace {

constexpr const TAlphabet* Dna = &DnaAlphabet();

// In the order of TModelKind. Model strings read F81 as Equal Input: equal
// rates with the frequencies of +F.
constexpr TModelInfo Models[] = {
    {mkJC, "JC", "Jukes-Cantor", "JC", {"JC", "JC69"}, false, false, false, Dna},
    {mkK2P, "K2", "Kimura's Two-Parameter", "K2P", {"K2P", "K80"}, true, false, false, Dna},
    {mkEqualInput, "EQINP", "Equal Input", "EqualInput", {"F81", ""}, false, true, false, Dna},
    {mkHKY, "HKY", "HKY", "HKY", {"HKY", "HKY85"}, true, true, false, Dna},
    {mkGTR, "GENRES", "General Reversible", "GTR", {"GTR", ""}, false, true, true, Dna},
};

} // namespace

std::span<const TModelInfo> SubstitutionModels() { return Models; }

const TModelInfo& ModelInfo(TModelKind kind) {
    if (kind >= std::size(Models))
        throw std::logic_error("A substitution model outside the table.");
    return Models[kind];
}

const TModelInfo* ModelOfBatchKey(std::string_view key) {
    for (const TModelInfo& info : Models)
        if (MatchesKey(key, info.BatchKey))
            return &info;
    return nullptr;
}

const TModelInfo* ModelOfStringName(std::string_view name) {
    if (name.empty())
        return nullptr;
    for (const TModelInfo& info : Models)
        for (std::string_view each : info.StringNames)
            if (each == name)
                return &info;
    return nullptr;
}

const TAlphabet& GeneAlphabet(const TInitGene& gene) {
    return gene.ModelKind < std::size(Models) ? *Models[gene.ModelKind].Alphabet : DnaAlphabet();
}

} // namespace vantor
