#pragma once

// The substitution models: one row each, from which the batch language, the
// model strings, the window, the gene checks and the run records take their
// names and which parameters a model reads. A new model is a row here and its
// rate matrix.

#include "base/Alphabet.h"
#include "engine/GeneParameters.h"

#include <array>
#include <cstdint>
#include <optional>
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

// The row whose batch key is `key` (any case); null when none is.
const TModelInfo* ModelOfBatchKey(std::string_view key);

// The alphabet of a gene: its model's (DNA for a kind outside the table).
const TAlphabet& GeneAlphabet(const TInitGene& gene);

// The models IQ-TREE names in its model strings, and what each is here.
enum TModelFamily : uint8_t {
    mfNucleotide, // simulated here
    mfAminoAcid,
    mfCodon,
    mfBinary,
    mfMorphological,
    mfNonReversible, // DNA, without the reversibility every model here has
};

struct TNamedModel {
    // As IQ-TREE writes it; model strings match it without regard to case.
    std::string_view Name;
    TModelFamily Family;
    // Nucleotide models: the model that simulates it. With a rate code, a GTR
    // whose six rates (AC, AG, AT, CG, CT, GT) fall into the classes the digits
    // give: G-T's class is 1 and the braces give the other classes' rates in
    // the order in which the code first names them (IQ-TREE's order).
    TModelKind Kind;
    std::string_view RateCode;
    // IQ-TREE holds the frequencies equal, whatever +F{...} says.
    bool EqualFrequencies;
};

// Every name, nucleotide models first.
std::span<const TNamedModel> NamedModels();

// The row of `name` (any case): a name of the table, a six-digit rate code (a
// nucleotide row of that code, named as written), or a name of a family IQ-TREE
// names by pattern (Q.pfam and the other Q. amino-acid models, the Lie-Markov
// models such as 3.3a or RY6.7b); null when none is.
std::optional<TNamedModel> NamedModelOf(std::string_view name);

// A family as messages name it ("amino-acid model").
std::string_view FamilyName(TModelFamily family);

} // namespace vantor
