#pragma once

// The alphabet (data type) of a gene: its states, the byte a sequence holds for
// each, the letters written for them, the ambiguity codes a root sequence file
// may use, and what the alignment files declare. The engine and the writers
// read letters and states through it instead of knowing "ACGT".
//
// Sequences are strings of one byte a column: a state's stored byte or the gap.
// The engine's per-state arrays are indexed by slot, the state plus 1, so that
// slot 0 belongs to the gap and to every byte that is no state: a lookup of any
// byte then needs no test, and a gap's entries (a leave rate of 0, say) make it
// drop out of sums.

#include <array>
#include <bit>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace vantor {

// Binary characters are the morphological alphabet of two states; codons are
// the sense codons of a genetic code (base/GeneticCodes.h).
enum class TAlphabetKind : uint8_t {
    Dna = 0,
    Protein = 1,
    Morphological = 2,
    Codon = 3,
};

// The number of states in a set of CodeStates.
constexpr int32_t StateCountOf(uint64_t states) { return std::popcount(states); }

// The n-th (from 0) state of a set, in state order; the set holds more than n.
constexpr int32_t NthState(uint64_t states, int32_t n) {
    for (; n > 0; --n)
        states &= states - 1;
    return std::countr_zero(states);
}

// The gap in every alphabet: gap columns are opened and counted by code that
// serves every gene alike (the gap columns of insertions, deletions, the
// writers' "Gap=-").
inline constexpr char GapLetter = '-';

// A letter of root sequence files that stands for two or more states.
struct TAmbiguityCode {
    char Letter;     // as stored in a root sequence's text (upper case for DNA)
    uint64_t States; // bit s: state s (from 0)
};

// A letter that root sequence files may hold in place of a state's (U for T).
struct TReadAs {
    char From;
    char To;
};

class TAlphabet {
public:
    // The most slots (states and the gap) an alphabet may have.
    static constexpr int32_t MaxSlots = 64;

    struct TDefinition {
        TAlphabetKind Kind;
        std::string_view Name; // in messages
        // Every state's written letters, LettersPerState a state, in state order.
        std::string_view Letters;
        int32_t LettersPerState;
        // The byte a sequence holds for each state, in state order: Letters itself
        // when a state is written as one letter.
        std::string_view Stored;
        std::span<const TAmbiguityCode> Codes;
        std::span<const TReadAs> ReadAs;
        // Root sequence files may use either case (read as upper case).
        bool FoldCase;
        // "DataType=" of NEXUS and of MEGA files.
        std::string_view NexusDataType;
        // Empty: MEGA files cannot hold the alphabet.
        std::string_view MegaDataType;
        // NEXUS "Symbols=" of the standard data type; empty for the others.
        std::string_view NexusSymbols = {};
        // Which alphabet of its kind: a morphological one's state count, a
        // codon alphabet's genetic code (NCBI table); 0 for the others.
        int32_t Variant = 0;
    };

    constexpr explicit TAlphabet(const TDefinition& definition);

    TAlphabetKind Kind;
    std::string_view Name;
    int32_t StateCount;
    int32_t LettersPerState;
    std::string_view Letters;
    std::string_view Stored;
    char Gap = GapLetter;
    std::span<const TAmbiguityCode> Codes;
    std::span<const TReadAs> ReadAs;
    bool FoldCase;
    std::string_view NexusDataType;
    std::string_view MegaDataType;
    std::string_view NexusSymbols;
    int32_t Variant;

    // StateOf[b]: the state (from 0) of stored byte b; -1 for the gap and every
    // byte that is no state (lower case letters included).
    std::array<int8_t, 256> StateOf{};
    // Slots[b] = StateOf[b] + 1: index into the engine's per-state arrays.
    std::array<uint8_t, 256> Slots{};
    // SlotBytes[slot]: the gap at 0, then each state's stored byte.
    std::array<char, MaxSlots> SlotBytes{};
    // RootBytes[b]: the byte that a root sequence's text keeps for byte b of a
    // root sequence file (a state's stored byte or an ambiguity code, after
    // FoldCase and ReadAs); 0 when b is neither.
    std::array<char, 256> RootBytes{};
    // CodeStates[b]: the states that a root sequence's byte b stands for (a
    // state's own bit, or a code's); 0 for any other byte.
    std::array<uint64_t, 256> CodeStates{};

    constexpr int32_t State(char b) const { return StateOf[static_cast<unsigned char>(b)]; }
    constexpr int32_t Slot(char b) const { return Slots[static_cast<unsigned char>(b)]; }
    constexpr char SlotByte(int32_t slot) const { return SlotBytes[static_cast<size_t>(slot)]; }
    constexpr char RootByte(char b) const { return RootBytes[static_cast<unsigned char>(b)]; }
    constexpr uint64_t StatesOf(char b) const { return CodeStates[static_cast<unsigned char>(b)]; }
};

constexpr TAlphabet::TAlphabet(const TDefinition& definition)
    : Kind(definition.Kind), Name(definition.Name),
      StateCount(static_cast<int32_t>(definition.Stored.size())),
      LettersPerState(definition.LettersPerState), Letters(definition.Letters),
      Stored(definition.Stored), Codes(definition.Codes), ReadAs(definition.ReadAs),
      FoldCase(definition.FoldCase), NexusDataType(definition.NexusDataType),
      MegaDataType(definition.MegaDataType), NexusSymbols(definition.NexusSymbols),
      Variant(definition.Variant) {
    // A table that breaks one of these does not compile: its alphabet is a
    // constant expression.
    if (StateCount + 1 > MaxSlots ||
        Letters.size() != Stored.size() * static_cast<size_t>(LettersPerState))
        throw std::logic_error("An alphabet of too many states or of letters that do not fit.");
    for (const TAmbiguityCode& code : Codes)
        if (StateCountOf(code.States) < 2 || (code.States >> StateCount) != 0)
            throw std::logic_error("An ambiguity code of fewer than two states or of no state.");
    StateOf.fill(-1);
    SlotBytes[0] = Gap;
    for (int32_t s = 0; s < StateCount; ++s) {
        const auto b = static_cast<unsigned char>(Stored[static_cast<size_t>(s)]);
        StateOf[b] = static_cast<int8_t>(s);
        Slots[b] = static_cast<uint8_t>(s + 1);
        SlotBytes[static_cast<size_t>(s) + 1] = Stored[static_cast<size_t>(s)];
        RootBytes[b] = Stored[static_cast<size_t>(s)];
        CodeStates[b] = uint64_t{1} << s;
    }
    for (const TAmbiguityCode& code : Codes) {
        const auto b = static_cast<unsigned char>(code.Letter);
        RootBytes[b] = code.Letter;
        CodeStates[b] = code.States;
    }
    for (const TReadAs& each : ReadAs)
        RootBytes[static_cast<unsigned char>(each.From)] = each.To;
    if (FoldCase)
        for (int32_t b = 'a'; b <= 'z'; ++b)
            if (RootBytes[static_cast<size_t>(b)] == 0)
                RootBytes[static_cast<size_t>(b)] = RootBytes[static_cast<size_t>(b - 'a' + 'A')];
}

namespace alphabet_tables {

// IUPAC: A C G T are states 0 to 3.
inline constexpr TAmbiguityCode DnaCodes[] = {
    {'R', 0b0101}, {'Y', 0b1010}, {'S', 0b0110}, {'W', 0b1001}, {'K', 0b1100}, {'M', 0b0011},
    {'B', 0b1110}, {'D', 0b1101}, {'H', 0b1011}, {'V', 0b0111}, {'N', 0b1111},
};
inline constexpr TReadAs DnaReadAs[] = {{'U', 'T'}};

inline constexpr TAlphabet Dna(TAlphabet::TDefinition{
    .Kind = TAlphabetKind::Dna,
    .Name = "DNA",
    .Letters = "ACGT",
    .LettersPerState = 1,
    .Stored = "ACGT",
    .Codes = DnaCodes,
    .ReadAs = DnaReadAs,
    .FoldCase = true,
    .NexusDataType = "DNA",
    .MegaDataType = "DNA",
});

// The 20 amino acids in the order of the empirical models' tables (A R N D C Q
// E G H I L K M F P S T W Y V); B, Z and J stand for two, X and ? for any.
inline constexpr TAmbiguityCode ProteinCodes[] = {
    {'B', (uint64_t{1} << 2) | (uint64_t{1} << 3)},  // D or N
    {'Z', (uint64_t{1} << 5) | (uint64_t{1} << 6)},  // E or Q
    {'J', (uint64_t{1} << 9) | (uint64_t{1} << 10)}, // I or L
    {'X', (uint64_t{1} << 20) - 1},
    {'?', (uint64_t{1} << 20) - 1},
};

inline constexpr TAlphabet Protein(TAlphabet::TDefinition{
    .Kind = TAlphabetKind::Protein,
    .Name = "protein",
    .Letters = "ARNDCQEGHILKMFPSTWYV",
    .LettersPerState = 1,
    .Stored = "ARNDCQEGHILKMFPSTWYV",
    .Codes = ProteinCodes,
    .ReadAs = {},
    .FoldCase = true,
    .NexusDataType = "Protein",
    .MegaDataType = "Protein",
});

// Morphological characters of 2 to 32 states: 0-9, then A-V; ? stands for any.
inline constexpr int32_t MinMorphStates = 2;
inline constexpr int32_t MaxMorphStates = 32;
inline constexpr std::string_view MorphLetters = "0123456789ABCDEFGHIJKLMNOPQRSTUV";

template <int32_t K>
inline constexpr TAmbiguityCode MorphCodes[] = {{'?', (uint64_t{1} << K) - 1}};

template <int32_t K>
inline constexpr TAlphabet Morph(TAlphabet::TDefinition{
    .Kind = TAlphabetKind::Morphological,
    .Name = K == 2 ? "binary" : "morphological",
    .Letters = MorphLetters.substr(0, K),
    .LettersPerState = 1,
    .Stored = MorphLetters.substr(0, K),
    .Codes = MorphCodes<K>,
    .ReadAs = {},
    .FoldCase = K > 10,
    .NexusDataType = "Standard",
    .MegaDataType = {},
    .NexusSymbols = MorphLetters.substr(0, K),
    .Variant = K,
});

template <int32_t... K>
constexpr std::array<const TAlphabet*, sizeof...(K)>
MorphTable(std::integer_sequence<int32_t, K...>) {
    return {&Morph<K + MinMorphStates>...};
}

inline constexpr auto Morphs =
    MorphTable(std::make_integer_sequence<int32_t, MaxMorphStates - MinMorphStates + 1>{});

} // namespace alphabet_tables

// Nucleotides: A, C, G, T (states 0 to 3, slots 1 to 4), the IUPAC codes, U
// read as T, either case in root sequence files.
constexpr const TAlphabet& DnaAlphabet() { return alphabet_tables::Dna; }

// Amino acids in the tables' order ARNDCQEGHILKMFPSTWYV; B, Z, J, X and ? are
// read in root sequence files, in either case.
constexpr const TAlphabet& ProteinAlphabet() { return alphabet_tables::Protein; }

// Characters of `states` states (2 to 32): 0 to 9, then A to V.
constexpr const TAlphabet& MorphAlphabet(int32_t states) {
    if (states < alphabet_tables::MinMorphStates || states > alphabet_tables::MaxMorphStates)
        throw std::logic_error("A morphological alphabet of fewer than 2 or more than 32 states.");
    return *alphabet_tables::Morphs[static_cast<size_t>(states - alphabet_tables::MinMorphStates)];
}

// The alphabet of a kind other than codons; `states` counts the states of a
// morphological one (AlphabetOf in base/GeneticCodes.h takes codons too).
constexpr const TAlphabet& AlphabetOfCharacters(TAlphabetKind kind, int32_t states = 0) {
    switch (kind) {
    case TAlphabetKind::Dna:
    case TAlphabetKind::Codon:
        break;
    case TAlphabetKind::Protein:
        return ProteinAlphabet();
    case TAlphabetKind::Morphological:
        return MorphAlphabet(states);
    }
    return DnaAlphabet();
}

} // namespace vantor
