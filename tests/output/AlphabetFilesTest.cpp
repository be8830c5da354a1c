// Protein and morphological replicates in every alignment file: the data type
// each format declares, the letters as stored, and MEGA's refusal of
// characters it has no data type for.

#include "../TestSupport.h"

#include "base/Errors.h"
#include "output/AlignmentFiles.h"
#include "output/AncestralFiles.h"
#include "output/OutputFormat.h"
#include "output/WriterPieces.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace vantor;
using namespace vantor::testing;

namespace {

namespace fs = std::filesystem;

// The records' alphabet, as the engine sets it with each gene's model.
TTreeWithGenes WithAlphabet(TTreeWithGenes tree, TAlphabetKind kind, int32_t states = 0) {
    for (size_t node = 0; node < tree.Genes.NodeCount(); ++node)
        for (size_t gene = 0; gene < tree.Genes.GeneCount(); ++gene) {
            tree.Genes.At(node, gene).Alphabet = kind;
            tree.Genes.At(node, gene).AlphabetVariant = static_cast<uint8_t>(states);
        }
    return tree;
}

// ((Homo,Mus),Gallus) with two genes, the first with a gap column.
TTreeWithGenes ProteinTree() {
    return WithAlphabet(TreeWithSeqs("((Homo:0.1,Mus:0.2):0.05,Gallus:0.3);", {{"MKV-LA", "WYC"},
                                                                               {"MKV-LS", "WYC"},
                                                                               {"MRVELS", "WHC"},
                                                                               {"MKV-IS", "WYC"},
                                                                               {"PKV-LA", "FYC"}}),
                        TAlphabetKind::Protein);
}

// The same tree with characters of `states` states drawn from `letters`.
TTreeWithGenes MorphTree(int32_t states, const std::string& a, const std::string& b) {
    return WithAlphabet(TreeWithSeqs("((Homo:0.1,Mus:0.2):0.05,Gallus:0.3);",
                                     {{a, b}, {a, b}, {b, a}, {a, a}, {b, b}}),
                        TAlphabetKind::Morphological, states);
}

// The lines from "  Format" to the line before "Matrix".
std::string FormatLines(const std::string& text) {
    const size_t from = text.find("  Format");
    const size_t to = text.find("Matrix");
    if (from == std::string::npos || to == std::string::npos || to < from)
        return "no format block in:\n" + text;
    return text.substr(from, to - from);
}

TEST(AlphabetFilesTest, NexusDeclaresTheDataTypeAndTheStandardSymbols) {
    struct TCase {
        const char* Name;
        TTreeWithGenes Tree;
        std::string Declared; // the data type lines, the same in both NEXUS forms
    };
    const TCase cases[] = {
        {"protein", ProteinTree(), "    DataType=Protein\n"},
        {"binary", MorphTree(2, "0110-", "10"), "    DataType=Standard\n    Symbols=\"01\"\n"},
        {"four states", MorphTree(4, "0312-", "21"),
         "    DataType=Standard\n    Symbols=\"0123\"\n"},
        // Beyond 9 the states are letters, A for 10.
        {"32 states", MorphTree(32, "09AV-", "UB"),
         "    DataType=Standard\n    Symbols=\"0123456789ABCDEFGHIJKLMNOPQRSTUV\"\n"},
        // No gene: the file declares DNA, as before.
        {"DNA", TreeWithSeqs("(A:0.1,B:0.1);", {{"AC"}, {"AC"}, {"GT"}}), "    DataType=DNA\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TAlignmentView view = c.Tree.View();
        EXPECT_EQ(FormatLines(NexusText(view, true, TLineEnd::Lf)),
                  "  Format\n" + c.Declared + "    matchchar=. Missing=? Gap=-\n    NoLabels;\n");
        EXPECT_EQ(FormatLines(LabelledNexusText(view, TLineEnd::Lf)),
                  "  Format\n" + c.Declared + "    Missing=? Gap=-;\n");
    }
}

// The whole files of a protein replicate: the letters as stored, MEGA's own
// data type, FASTA and PHYLIP as for DNA.
TEST(AlphabetFilesTest, ProteinFiles) {
    const auto tree = ProteinTree();
    const TAlignmentView view = tree.View();
    EXPECT_EQ(MegaText("p1.meg", view, false, TLineEnd::Lf), "#MEGA\n"
                                                             "!Title Simulation-p1.meg;\n"
                                                             "!Format\n"
                                                             "  DataType=Protein\n"
                                                             "  Identical=. Missing=? Indel=-;\n"
                                                             "\n"
                                                             "!Gene=Gene1;\n"
                                                             "#Homo   MRVELS\n"
                                                             "#Mus   MKV-IS\n"
                                                             "#Gallus   PKV-LA\n"
                                                             "\n"
                                                             "!Gene=Gene2;\n"
                                                             "#Homo   WHC\n"
                                                             "#Mus   WYC\n"
                                                             "#Gallus   FYC\n"
                                                             "\n");
    EXPECT_EQ(FastaText(view, false, TLineEnd::Lf),
              ">Homo\nMRVELSWHC\n>Mus\nMKV-ISWYC\n>Gallus\nPKV-LAFYC\n\n");
    EXPECT_EQ(PhylipText(view, true, TLineEnd::Lf),
              "3 9\nHomo   MRVELSWHC\nMus    MKV-ISWYC\nGallus PKV-LAFYC\n");
    EXPECT_EQ(AncestralFastaText(view), ">Node0\nMKV-LAWYC\n>Node1\nMKV-LSWYC\n>Homo\n"
                                        "MRVELSWHC\n>Mus\nMKV-ISWYC\n>Gallus\nPKV-LAFYC\n");
}

TEST(AlphabetFilesTest, OnlyMegaRefusesAnAlphabetAndSaysWhatToWriteInstead) {
    for (const TFormatInfo& info : OutputFormats())
        for (const TAlphabet* alphabet :
             {&DnaAlphabet(), &ProteinAlphabet(), &MorphAlphabet(2), &MorphAlphabet(32)}) {
            const bool morphological = alphabet->Kind == TAlphabetKind::Morphological;
            EXPECT_EQ(FormatHolds(info.Format, *alphabet), info.Format != fmtMega || !morphological)
                << info.Name << " " << alphabet->Name;
            EXPECT_EQ(FormatRefusal(info.Format, *alphabet).empty(),
                      FormatHolds(info.Format, *alphabet));
        }
    EXPECT_EQ(FormatRefusal(fmtMega, MorphAlphabet(2)),
              "MEGA files hold DNA or protein sequences; write binary characters as NEXUS, "
              "PHYLIP or FASTA.");
    EXPECT_EQ(FormatRefusal(fmtMega, MorphAlphabet(5)),
              "MEGA files hold DNA or protein sequences; write morphological characters as "
              "NEXUS, PHYLIP or FASTA.");
}

// Every way of writing MEGA refuses morphological characters with the message
// above and leaves no file, not even a temporary one; the other formats write.
TEST(AlphabetFilesTest, MegaWritersRefuseMorphologicalCharacters) {
    const auto twoGenes = MorphTree(4, "0312-", "21");
    const auto oneGene = WithAlphabet(TreeWithSeqs("(A:0.1,B:0.1);", {{"01"}, {"01"}, {"11"}}),
                                      TAlphabetKind::Morphological, 2);
    TTempDir dir;
    for (const TTreeWithGenes* tree : {&twoGenes, &oneGene}) {
        const TAlignmentView view = tree->View();
        const std::string refusal = FormatRefusal(fmtMega, writer::FileAlphabet(view));
        const auto expectRefusal = [&](const char* how, auto write) {
            SCOPED_TRACE(how);
            try {
                write();
                ADD_FAILURE() << "no refusal";
            } catch (const TFormatError& error) {
                EXPECT_EQ(error.what(), refusal);
            }
            EXPECT_TRUE(fs::is_empty(dir.Path));
        };
        for (const bool ancestral : {false, true}) {
            expectRefusal("dispatch", [&] {
                WriteAlignmentFile(fmtMega, dir.File("r1.meg"), "r1.meg", view, ancestral,
                                   TLineEnd::CrLf);
            });
            expectRefusal("direct",
                          [&] { WriteMega(dir.File("r1.meg"), view, ancestral, TLineEnd::CrLf); });
            expectRefusal("text", [&] { MegaText("r1.meg", view, ancestral, TLineEnd::Lf); });
        }
        if (TLeafStreamFile::Supports(fmtMega, view))
            expectRefusal("leaf by leaf", [&] {
                TLeafStreamFile file(fmtMega, dir.File("r1.meg"), "r1.meg", view, TLineEnd::Lf);
            });
        for (const TFormatInfo& info : OutputFormats())
            if (info.Format != fmtMega) {
                const std::string path = dir.File("r1" + std::string(info.Extension));
                WriteAlignmentFile(info.Format, path, "r1", view, true, TLineEnd::Lf);
                EXPECT_TRUE(fs::exists(path)) << info.Name;
                fs::remove(path);
            }
    }
}

} // namespace
