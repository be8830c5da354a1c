// The DNA alphabet against lists written out here, independently of how its
// tables are built: states and slots, stored bytes and lower case, the IUPAC
// codes, what a root sequence file's every byte reads as, and the data types
// the writers declare.

#include "base/Alphabet.h"
#include "base/GeneticCodes.h"

#include <gtest/gtest.h>
#include <map>
#include <string>

using namespace vantor;

namespace {

const TAlphabet& Dna = DnaAlphabet();

TEST(AlphabetTest, DnaStatesSlotsAndDeclarations) {
    EXPECT_EQ(Dna.Kind, TAlphabetKind::Dna);
    EXPECT_EQ(&AlphabetOf(TAlphabetKind::Dna), &Dna);
    EXPECT_EQ(Dna.StateCount, 4);
    EXPECT_EQ(Dna.LettersPerState, 1);
    EXPECT_EQ(Dna.Letters, "ACGT");
    EXPECT_EQ(Dna.Stored, "ACGT");
    EXPECT_EQ(Dna.Gap, '-');
    EXPECT_EQ(Dna.NexusDataType, "DNA");
    EXPECT_EQ(Dna.MegaDataType, "DNA");

    // Every byte: only the four upper-case letters are states; the gap, lower
    // case, U and the codes fall to slot 0 with the rest.
    const std::map<char, int> states = {{'A', 0}, {'C', 1}, {'G', 2}, {'T', 3}};
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        const auto found = states.find(c);
        const int state = found == states.end() ? -1 : found->second;
        EXPECT_EQ(Dna.State(c), state) << "byte " << b;
        EXPECT_EQ(Dna.Slot(c), state + 1) << "byte " << b;
    }
    EXPECT_EQ(std::string(Dna.SlotBytes.data(), 5), "-ACGT");
}

TEST(AlphabetTest, DnaRootSequenceBytesAndTheirStates) {
    // What a root sequence file's bytes read as (either case, U as T), and the
    // states, in ACGT order, that the text's byte stands for.
    const std::map<char, std::string> reads = {
        {'A', "A"},   {'C', "C"},   {'G', "G"},   {'T', "T"},    {'U', "T"},  {'R', "AG"},
        {'Y', "CT"},  {'S', "CG"},  {'W', "AT"},  {'K', "GT"},   {'M', "AC"}, {'B', "CGT"},
        {'D', "AGT"}, {'H', "ACT"}, {'V', "ACG"}, {'N', "ACGT"},
    };
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        const auto found = reads.find(upper);
        if (found == reads.end()) {
            EXPECT_EQ(Dna.RootByte(c), 0) << "byte " << b;
            continue;
        }
        const char kept = upper == 'U' ? 'T' : upper;
        EXPECT_EQ(Dna.RootByte(c), kept) << c;
        // The set of the byte kept, read back in state order.
        const uint64_t set = Dna.StatesOf(kept);
        std::string bases;
        for (int32_t n = 0; n < StateCountOf(set); ++n)
            bases += Dna.SlotByte(NthState(set, n) + 1);
        EXPECT_EQ(bases, found->second) << c;
    }
    // Only the text's own bytes have states: a lower-case code or U is no
    // longer in a text that RootByte made.
    for (char c : std::string("-?uUrnx"))
        EXPECT_EQ(Dna.StatesOf(c), 0u) << c;
}

TEST(AlphabetTest, ProteinStatesCodesAndDeclarations) {
    const TAlphabet& aa = ProteinAlphabet();
    EXPECT_EQ(&AlphabetOf(TAlphabetKind::Protein), &aa);
    EXPECT_EQ(aa.StateCount, 20);
    EXPECT_EQ(aa.Stored, "ARNDCQEGHILKMFPSTWYV");
    EXPECT_EQ(aa.NexusDataType, "Protein");
    EXPECT_EQ(aa.MegaDataType, "Protein");
    EXPECT_EQ(aa.State('V'), 19);
    EXPECT_EQ(aa.SlotByte(20), 'V');
    // Lower case reads as upper case; B, Z, J stand for two states, X and ? for all.
    const std::map<char, std::string> reads = {
        {'a', "A"},
        {'w', "W"},
        {'B', "ND"},
        {'z', "QE"},
        {'J', "IL"},
        {'X', "ARNDCQEGHILKMFPSTWYV"},
        {'?', "ARNDCQEGHILKMFPSTWYV"},
    };
    for (const auto& [c, expected] : reads) {
        const uint64_t set = aa.StatesOf(aa.RootByte(c));
        std::string states;
        for (int32_t n = 0; n < StateCountOf(set); ++n)
            states += aa.SlotByte(NthState(set, n) + 1);
        EXPECT_EQ(states, expected) << c;
    }
    // No stop, no gap, no selenocysteine, no digit.
    for (char c : std::string("*-U1O"))
        EXPECT_EQ(aa.RootByte(c), 0) << c;
}

TEST(AlphabetTest, MorphologicalAlphabetsOfTwoToThirtyTwoStates) {
    const struct {
        int32_t States;
        std::string_view Letters;
    } cases[] = {{2, "01"},
                 {4, "0123"},
                 {10, "0123456789"},
                 {11, "0123456789A"},
                 {32, "0123456789ABCDEFGHIJKLMNOPQRSTUV"}};
    for (const auto& c : cases) {
        const TAlphabet& morph = MorphAlphabet(c.States);
        EXPECT_EQ(&AlphabetOf(TAlphabetKind::Morphological, c.States), &morph);
        EXPECT_EQ(morph.StateCount, c.States);
        EXPECT_EQ(morph.Stored, c.Letters);
        EXPECT_EQ(morph.NexusDataType, "Standard");
        EXPECT_EQ(morph.NexusSymbols, c.Letters);
        EXPECT_TRUE(morph.MegaDataType.empty());
        EXPECT_EQ(StateCountOf(morph.StatesOf('?')), c.States);
        // The letter after the last state is no state.
        if (c.States < 32) {
            EXPECT_EQ(morph.RootByte("0123456789ABCDEFGHIJKLMNOPQRSTUVW"[c.States]), 0);
        }
    }
    EXPECT_EQ(MorphAlphabet(2).Name, "binary");
    EXPECT_EQ(MorphAlphabet(12).RootByte('b'), 'B');
    EXPECT_THROW(MorphAlphabet(1), std::logic_error);
    EXPECT_THROW(MorphAlphabet(33), std::logic_error);
}

} // namespace
