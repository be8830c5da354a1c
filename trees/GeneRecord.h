#pragma once

// The record of one gene at one node in one replicate: its sequence, what was
// drawn on the branch above and the model that drew it.

#include "base/Alphabet.h"

#include <cstdint>
#include <string>

namespace vantor {

class TSubstitutionModel;

// The sequence of one gene at one node.
class TGene {
public:
    std::string Seq;      // the alphabet's stored bytes (A, C, G, T) and '-' for a gap
    double ExpSubs = 0.0; // expected substitutions on the branch above
    int32_t NSubs = 0;    // substitutions drawn on the branch above
    // The alphabet of Seq, for the writers (which know no models): its model's,
    // set with Model. A byte in what NSubs leaves free of the record's padding.
    TAlphabetKind Alphabet = TAlphabetKind::Dna;
    uint8_t AlphabetVariant = 0;         // TAlphabet::Variant: morphological states, genetic code
    TSubstitutionModel* Model = nullptr; // owned by the run
};

} // namespace vantor
