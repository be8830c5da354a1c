#pragma once

// Genetic codes by their NCBI table number, and the codon alphabet of each: the
// sense codons in the order AAA, AAC, AAG, AAT, ACA, ... TTT (IQ-TREE's state
// order), stop codons left out. A sequence stores one byte a codon, '0' plus
// the codon's place among all 64 in that order, and is spelled out as three
// nucleotides for the files (SpellCodons).

#include "base/Alphabet.h"

#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vantor {

struct TGeneticCode {
    int32_t Number;        // NCBI translation table
    std::string_view Name; // as NCBI names it
    // The amino acid of each of the 64 codons in NCBI's order (TTT, TTC, TTA,
    // TTG, TCT, ...: T, C, A, G at each position), '*' for a stop.
    std::string_view AminoAcids;
};

namespace codon_tables {

// Tables whose stop codons are never read as amino acids (NCBI's 27, 28 and 31
// read them either way, and are left out).
inline constexpr TGeneticCode Codes[] = {
    {1, "Standard", "FFLLSSSSYY**CC*WLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG"},
    {2, "Vertebrate Mitochondrial",
     "FFLLSSSSYY**CCWWLLLLPPPPHHQQRRRRIIMMTTTTNNKKSS**VVVVAAAADDEEGGGG"},
    {3, "Yeast Mitochondrial", "FFLLSSSSYY**CCWWTTTTPPPPHHQQRRRRIIMMTTTTNNKKSSRRVVVVAAAADDEEGGGG"},
    {4, "Mold, Protozoan and Coelenterate Mitochondrial; Mycoplasma",
     "FFLLSSSSYY**CCWWLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG"},
    {5, "Invertebrate Mitochondrial",
     "FFLLSSSSYY**CCWWLLLLPPPPHHQQRRRRIIMMTTTTNNKKSSSSVVVVAAAADDEEGGGG"},
    {6, "Ciliate, Dasycladacean and Hexamita Nuclear",
     "FFLLSSSSYYQQCC*WLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG"},
    {9, "Echinoderm and Flatworm Mitochondrial",
     "FFLLSSSSYY**CCWWLLLLPPPPHHQQRRRRIIIMTTTTNNNKSSSSVVVVAAAADDEEGGGG"},
    {10, "Euplotid Nuclear", "FFLLSSSSYY**CCCWLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG"},
    {11, "Bacterial, Archaeal and Plant Plastid",
     "FFLLSSSSYY**CC*WLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG"},
    {12, "Alternative Yeast Nuclear",
     "FFLLSSSSYY**CC*WLLLSPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG"},
    {13, "Ascidian Mitochondrial",
     "FFLLSSSSYY**CCWWLLLLPPPPHHQQRRRRIIMMTTTTNNKKSSGGVVVVAAAADDEEGGGG"},
    {14, "Alternative Flatworm Mitochondrial",
     "FFLLSSSSYYY*CCWWLLLLPPPPHHQQRRRRIIIMTTTTNNNKSSSSVVVVAAAADDEEGGGG"},
    {15, "Blepharisma Macronuclear",
     "FFLLSSSSYY*QCC*WLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG"},
    {16, "Chlorophycean Mitochondrial",
     "FFLLSSSSYY*LCC*WLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG"},
    {21, "Trematode Mitochondrial",
     "FFLLSSSSYY**CCWWLLLLPPPPHHQQRRRRIIMMTTTTNNNKSSSSVVVVAAAADDEEGGGG"},
    {22, "Scenedesmus obliquus Mitochondrial",
     "FFLLSS*SYY*LCC*WLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG"},
    {23, "Thraustochytrium Mitochondrial",
     "FF*LSSSSYY**CC*WLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG"},
    {24, "Rhabdopleuridae Mitochondrial",
     "FFLLSSSSYY**CCWWLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSSKVVVVAAAADDEEGGGG"},
    {25, "Candidate Division SR1 and Gracilibacteria",
     "FFLLSSSSYY**CCGWLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG"},
    {26, "Pachysolen tannophilus Nuclear",
     "FFLLSSSSYY**CC*WLLLAPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG"},
    {29, "Mesodinium Nuclear", "FFLLSSSSYYYYCC*WLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG"},
    {30, "Peritrich Nuclear", "FFLLSSSSYYEECC*WLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG"},
    {32, "Balanophoraceae Plastid",
     "FFLLSSSSYY*WCC*WLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG"},
    {33, "Cephalodiscidae Mitochondrial",
     "FFLLSSSSYYY*CCWWLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSSKVVVVAAAADDEEGGGG"},
};

inline constexpr std::string_view Bases = "ACGT";

// Codon i of all 64 in ACGT order (16 a + 4 b + c) at its place in NCBI's
// TCAG order.
constexpr size_t NcbiPlace(size_t i) {
    constexpr size_t tcag[4] = {2, 1, 3, 0}; // A, C, G, T
    return tcag[i / 16] * 16 + tcag[(i / 4) % 4] * 4 + tcag[i % 4];
}

struct TCodonData {
    std::array<char, 64 * 3> Letters{};
    std::array<char, 64> Stored{};
    size_t Count = 0;
};

constexpr TCodonData BuildCodonData(std::string_view aminoAcids) {
    TCodonData data;
    for (size_t i = 0; i < 64; ++i) {
        if (aminoAcids[NcbiPlace(i)] == '*')
            continue;
        data.Letters[data.Count * 3] = Bases[i / 16];
        data.Letters[data.Count * 3 + 1] = Bases[(i / 4) % 4];
        data.Letters[data.Count * 3 + 2] = Bases[i % 4];
        data.Stored[data.Count] = static_cast<char>('0' + i);
        ++data.Count;
    }
    return data;
}

template <size_t I>
struct TCodonTable {
    static constexpr TCodonData Data = BuildCodonData(Codes[I].AminoAcids);
    static constexpr TAlphabet Alphabet{TAlphabet::TDefinition{
        .Kind = TAlphabetKind::Codon,
        .Name = "codon",
        .Letters = std::string_view(Data.Letters.data(), Data.Count * 3),
        .LettersPerState = 3,
        .Stored = std::string_view(Data.Stored.data(), Data.Count),
        .Codes = {},
        .ReadAs = {},
        .FoldCase = false,
        // The files hold the codons' nucleotides.
        .NexusDataType = "DNA",
        .MegaDataType = "DNA",
        .NexusSymbols = {},
        .Variant = Codes[I].Number,
    }};
};

template <size_t... I>
constexpr std::array<const TAlphabet*, sizeof...(I)> CodonAlphabets(std::index_sequence<I...>) {
    return {&TCodonTable<I>::Alphabet...};
}

inline constexpr auto Alphabets = CodonAlphabets(std::make_index_sequence<std::size(Codes)>{});

} // namespace codon_tables

inline constexpr int32_t StandardCode = 1;

// The genetic codes Vantor knows, in table order.
constexpr std::span<const TGeneticCode> GeneticCodes() { return codon_tables::Codes; }

// The code of NCBI table `number`; null when Vantor does not know it.
constexpr const TGeneticCode* GeneticCodeOf(int32_t number) {
    for (const TGeneticCode& code : codon_tables::Codes)
        if (code.Number == number)
            return &code;
    return nullptr;
}

// The codon alphabet of NCBI table `number` (a number GeneticCodeOf knows).
constexpr const TAlphabet& CodonAlphabet(int32_t number = StandardCode) {
    for (size_t i = 0; i < std::size(codon_tables::Codes); ++i)
        if (codon_tables::Codes[i].Number == number)
            return *codon_tables::Alphabets[i];
    throw std::logic_error("A genetic code that Vantor does not know.");
}

// The place (0 to 63, ACGT order) of a codon's stored byte.
constexpr int32_t CodonPlace(char stored) { return static_cast<unsigned char>(stored) - '0'; }

// The nucleotide (A, C, G or T) at position p (0 to 2) of a codon's stored byte.
constexpr char CodonBase(char stored, int32_t p) {
    const int32_t place = CodonPlace(stored);
    return codon_tables::Bases[static_cast<size_t>((place >> (2 * (2 - p))) & 3)];
}

// The amino acid (one letter) that a code reads for a codon's stored byte.
constexpr char AminoAcidOf(const TGeneticCode& code, char stored) {
    return code.AminoAcids[codon_tables::NcbiPlace(static_cast<size_t>(CodonPlace(stored)))];
}

// A codon sequence's stored bytes spelled as nucleotides, three a codon; a gap
// becomes three gaps.
inline std::string SpellCodons(std::string_view stored) {
    std::string text(stored.size() * 3, GapLetter);
    for (size_t i = 0; i < stored.size(); ++i)
        if (stored[i] != GapLetter)
            for (int32_t p = 0; p < 3; ++p)
                text[i * 3 + static_cast<size_t>(p)] = CodonBase(stored[i], p);
    return text;
}

// The alphabet of a kind and variant (TAlphabet::Variant): a morphological
// alphabet's states, a codon alphabet's genetic code.
constexpr const TAlphabet& AlphabetOf(TAlphabetKind kind, int32_t variant = 0) {
    return kind == TAlphabetKind::Codon ? CodonAlphabet(variant)
                                        : AlphabetOfCharacters(kind, variant);
}

} // namespace vantor
