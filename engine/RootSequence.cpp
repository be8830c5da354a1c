#include "engine/RootSequence.h"

#include "base/Errors.h"

#include <cctype>

namespace vantor {

namespace {

// The bases an upper-case IUPAC code stands for, in ACGT order; empty for other
// characters.
std::string_view BasesOf(char code) {
    switch (code) {
    case 'A':
        return "A";
    case 'C':
        return "C";
    case 'G':
        return "G";
    case 'T':
        return "T";
    case 'R':
        return "AG";
    case 'Y':
        return "CT";
    case 'S':
        return "CG";
    case 'W':
        return "AT";
    case 'K':
        return "GT";
    case 'M':
        return "AC";
    case 'B':
        return "CGT";
    case 'D':
        return "AGT";
    case 'H':
        return "ACT";
    case 'V':
        return "ACG";
    case 'N':
        return "ACGT";
    default:
        return {};
    }
}

} // namespace

std::string RootSequenceFromFasta(const std::vector<std::string>& lines) {
    bool seenHeader = false;
    std::string text;
    for (const std::string& line : lines) {
        if (!line.empty() && line[0] == '>') {
            if (seenHeader || !text.empty())
                break;
            seenHeader = true;
            continue;
        }
        for (char c : line) {
            if (c == ' ' || c == '\t' || c == '\r')
                continue;
            char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (upper == 'U')
                upper = 'T';
            if (BasesOf(upper).empty()) {
                const std::string shown =
                    std::isprint(static_cast<unsigned char>(c)) ? std::string(1, c) : "?";
                throw TFormatError("The root sequence holds \"" + shown + "\" at position " +
                                   std::to_string(text.size() + 1) +
                                   ", which is neither a base nor an IUPAC ambiguity code; "
                                   "gaps and unknown characters are not accepted.");
            }
            text += upper;
        }
    }
    if (text.empty())
        throw TFormatError("The root sequence file holds no sequence.");
    return text;
}

std::string ResolveAmbiguityCodes(std::string_view text, TRandomStream& stream) {
    std::string resolved(text);
    for (char& c : resolved) {
        const std::string_view bases = BasesOf(c);
        if (bases.size() > 1)
            c = bases[static_cast<size_t>(
                UniformInt(stream, 0, static_cast<int32_t>(bases.size()) - 1))];
    }
    return resolved;
}

} // namespace vantor
