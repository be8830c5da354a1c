#pragma once

// A gene's root sequence given as data (FASTA) instead of drawn: the checks of
// its text and the resolution of its ambiguity codes.

#include "base/Alphabet.h"
#include "engine/RandomDeviates.h"

#include <string>
#include <string_view>
#include <vector>

namespace vantor {

// The first record of FASTA text: the lines after the first ">" line up to the
// next one (or the whole text when it has no ">" line), blanks (space, tab, CR)
// removed, each character kept as the alphabet's RootByte: for DNA letters in
// upper case, U read as T. Throws TFormatError naming the position (from 1) of
// the first character that is neither a state nor an ambiguity code (for DNA the
// IUPAC codes R Y S W K M B D H V N), gaps and "?" included, or saying that it
// is empty.
std::string RootSequenceFromFasta(const std::vector<std::string>& lines, const TAlphabet& alphabet);

// The text with each ambiguity code replaced by one of the states it stands
// for, all equally likely, with one uniform draw (among them, in state order)
// per code, in column order (a state's own byte takes no draw).
std::string ResolveAmbiguityCodes(std::string_view text, TRandomStream& stream,
                                  const TAlphabet& alphabet);

} // namespace vantor
