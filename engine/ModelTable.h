#pragma once

// The substitution models: one row each, from which the batch language, the
// model strings, the window, the gene checks and the run records take their
// names and which parameters a model reads. A new model is a row here and its
// rate matrix.

#include "base/Alphabet.h"
#include "engine/GeneParameters.h"

#include <array>
#include <span>
#include <string_view>

namespace vantor {

struct TModelInfo {
    TModelKind Kind;
    // MODEL= in batch files (matched without case).
    std::string_view BatchKey;
    // The window's model choice.
    std::string_view Caption;
    // MODEL in run records.
    std::string_view RecordName;
    // The names model strings give it, as IQ-TREE writes them (empty: none).
    std::array<std::string_view, 2> StringNames;
    // The gene's parameters it reads: kappa, the equilibrium frequencies, the
    // six exchange rates.
    bool UsesKappa;
    bool UsesEquilibrium;
    bool UsesExchangeRates;
    // The states it acts on: the alphabet of the genes that choose it.
    const TAlphabet* Alphabet;
};

// Every model, in the order of TModelKind (the window's order).
std::span<const TModelInfo> SubstitutionModels();

// The row of a kind; throws std::logic_error for a kind outside the table.
const TModelInfo& ModelInfo(TModelKind kind);

// The row whose batch key is `key` (any case), or whose model-string name is
// `name` (exactly); null when none is.
const TModelInfo* ModelOfBatchKey(std::string_view key);
const TModelInfo* ModelOfStringName(std::string_view name);

// The alphabet of a gene: its model's (DNA for a kind outside the table).
const TAlphabet& GeneAlphabet(const TInitGene& gene);

} // namespace vantor
