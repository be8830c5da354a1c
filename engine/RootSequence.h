#pragma once

// A gene's root sequence given as data (FASTA) instead of drawn: the checks of
// its text and the resolution of its ambiguity codes.

#include "engine/RandomDeviates.h"

#include <string>
#include <string_view>
#include <vector>

namespace vantor {

// The first record of FASTA text: the lines after the first ">" line up to the
// next one (or the whole text when it has no ">" line), blanks removed, letters
// in upper case, U read as T. Throws TFormatError naming the position (from 1)
// of the first character that is neither a base nor an IUPAC ambiguity code
// (R Y S W K M B D H V N), gaps and "?" included, or saying that it is empty.
std::string RootSequenceFromFasta(const std::vector<std::string>& lines);

// The text with each ambiguity code replaced by one of the bases it stands for,
// all equally likely, with one uniform draw per code, in column order (A, C, G
// and T take no draw).
std::string ResolveAmbiguityCodes(std::string_view text, TRandomStream& stream);

} // namespace vantor
