#include "engine/RootSequence.h"

#include "base/Errors.h"

#include <cctype>

namespace vantor {

namespace {

// A codon root sequence: nucleotides (U read as T, either case), three a
// codon, each a sense codon of the alphabet's genetic code.
std::string CodonRootSequence(const std::vector<std::string>& lines, const TAlphabet& codons) {
    const std::string bases = RootSequenceFromFasta(lines, DnaAlphabet());
    if (bases.size() % 3 != 0)
        throw TFormatError("The root sequence holds " + std::to_string(bases.size()) +
                           " nucleotides, not a whole number of codons.");
    std::string text;
    for (size_t i = 0; i < bases.size(); i += 3) {
        int32_t place = 0;
        for (size_t p = 0; p < 3; ++p) {
            const int32_t b = DnaAlphabet().State(bases[i + p]);
            if (b < 0)
                throw TFormatError("The root sequence holds the ambiguity code \"" +
                                   std::string(1, bases[i + p]) + "\" in codon " +
                                   std::to_string(i / 3 + 1) +
                                   "; a codon root sequence takes A, C, G and T only.");
            place = place * 4 + b;
        }
        const char stored = static_cast<char>('0' + place);
        if (codons.State(stored) < 0)
            throw TFormatError("Codon " + std::to_string(i / 3 + 1) + " of the root sequence, " +
                               bases.substr(i, 3) + ", is a stop codon of the genetic code.");
        text += stored;
    }
    return text;
}

} // namespace

std::string RootSequenceFromFasta(const std::vector<std::string>& lines,
                                  const TAlphabet& alphabet) {
    if (alphabet.Kind == TAlphabetKind::Codon)
        return CodonRootSequence(lines, alphabet);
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
            const char stored = alphabet.RootByte(c);
            if (stored == 0) {
                const std::string shown =
                    std::isprint(static_cast<unsigned char>(c)) ? std::string(1, c) : "?";
                throw TFormatError("The root sequence holds \"" + shown + "\" at position " +
                                   std::to_string(text.size() + 1) +
                                   (alphabet.Kind == TAlphabetKind::Dna
                                        ? ", which is neither a base nor an IUPAC ambiguity code; "
                                        : ", which is neither a state of " +
                                              std::string(alphabet.Name) + " data (" +
                                              std::string(alphabet.Letters) +
                                              ") nor an ambiguity code; ") +
                                   "gaps and unknown characters are not accepted.");
            }
            text += stored;
        }
    }
    if (text.empty())
        throw TFormatError("The root sequence file holds no sequence.");
    return text;
}

std::string ResolveAmbiguityCodes(std::string_view text, TRandomStream& stream,
                                  const TAlphabet& alphabet) {
    std::string resolved(text);
    for (char& c : resolved) {
        const uint64_t states = alphabet.StatesOf(c);
        const int32_t count = StateCountOf(states);
        if (count > 1)
            c = alphabet.SlotByte(NthState(states, UniformInt(stream, 0, count - 1)) + 1);
    }
    return resolved;
}

} // namespace vantor
