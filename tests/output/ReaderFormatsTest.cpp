// The files for other programs' readers: exact bytes of a small tree, the name
// rules of each format, the named tree, and compressed files.

#include "../TestSupport.h"

#include "base/CompressedFile.h"
#include "base/Errors.h"
#include "base/TextFile.h"
#include "output/AlignmentFiles.h"
#include "output/AncestralFiles.h"
#include "output/WriterPieces.h"
#include "trees/TreeQueries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <pthread.h>
#include <stdexcept>

using namespace vantor;
using namespace vantor::testing;

namespace {

namespace fs = std::filesystem;

// ((12,Homo),C) with two genes: a numeric label, gaps, an unnamed inner node.
TTreeWithGenes TwoGeneTree() {
    // Rows go to nodes in preorder: the root, the unnamed inner node, 12, Homo, C. Each row holds
    // one string per gene, so 6 and 3 sites make the 9 columns the tests expect.
    return TreeWithSeqs("((12:0.1,Homo:0.2):0.05,C:0.3);", {{"ACG-TA", "GGG"},
                                                            {"ACG-TT", "GGC"},
                                                            {"ACGGTT", "GAC"},
                                                            {"AC--TT", "GGC"},
                                                            {"TCG-TA", "CGG"}});
}

// Leaves labelled as given, each with the sequence "AC".
TTreeWithGenes LabelledLeaves(const std::vector<std::string>& labels) {
    // All leaves hang directly from the root, so the tree has labels.size() + 1 nodes and needs
    // that many rows, the first being the root's. Labels go into the Newick text unquoted, so
    // blanks in them reach the parser as they are.
    std::string newick = "(";
    for (size_t i = 0; i < labels.size(); ++i)
        newick += (i ? "," : "") + labels[i] + ":0.1";
    newick += ");";
    return TreeWithSeqs(newick, std::vector<std::vector<std::string>>(labels.size() + 1, {"AC"}));
}

// The last line gets its LF too, so an expected text built here also checks that the writer ends
// its final line.
std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    return text;
}

TEST(ReaderFormatsTest, TextsOfATwoGeneTree) {
    const auto root = TwoGeneTree();
    // The header counts leaves and sites over both genes. Strict names fill 10 columns plus one
    // blank; inner nodes have no row.
    EXPECT_EQ(
        PhylipText(root.View(), false, TLineEnd::Lf),
        Lines({"3 9", "12         ACGGTTGAC", "Homo       AC--TTGGC", "C          TCG-TACGG"}));
    // In relaxed form the name column is as wide as the longest name, here the 4 of "Homo", plus
    // one blank.
    EXPECT_EQ(PhylipText(root.View(), true, TLineEnd::Lf),
              Lines({"3 9", "12   ACGGTTGAC", "Homo AC--TTGGC", "C    TCG-TACGG"}));
    // The charset ranges count from 1 and include both ends: gene lengths 6 and 3 give 1-6 and
    // 7-9. Matrix names are padded as in relaxed PHYLIP.
    EXPECT_EQ(LabelledNexusText(root.View(), TLineEnd::Lf), Lines({"#NEXUS",
                                                                   "Begin Taxa;",
                                                                   "  Dimensions NTax=3;",
                                                                   "  TaxLabels 12 Homo C;",
                                                                   "End;",
                                                                   "",
                                                                   "Begin Characters;",
                                                                   "  Dimensions NChar=9;",
                                                                   "  Format",
                                                                   "    DataType=DNA",
                                                                   "    Missing=? Gap=-;",
                                                                   "Matrix",
                                                                   "12   ACGGTTGAC",
                                                                   "Homo AC--TTGGC",
                                                                   "C    TCG-TACGG",
                                                                   ";",
                                                                   "End;",
                                                                   "",
                                                                   "Begin Sets;",
                                                                   "   charset Gene1=1-6;",
                                                                   "   charset Gene2=7-9;",
                                                                   "End;"}));
    // Here the inner nodes are written too, in preorder, with the genes of each node joined into
    // one sequence. The names must match those in the named tree below, since they link a sequence
    // to its node.
    EXPECT_EQ(AncestralFastaText(root.View()),
              Lines({">Node0", "ACG-TAGGG", ">Node1", "ACG-TTGGC", ">12", "ACGGTTGAC", ">Homo",
                     "AC--TTGGC", ">C", "TCG-TACGG"}));
    EXPECT_EQ(NamedTreeText(root.Tree.get()), Lines({"((12:0.1,Homo:0.2)Node1:0.05,C:0.3)Node0;"}));
}

TEST(ReaderFormatsTest, WritersWriteTheTexts) {
    TTempDir dir;
    const auto root = TwoGeneTree();
    struct TCase {
        TOutputFormat Format;
        std::string Expected;
    };
    // The expected bytes come from the text functions, whose content the test above pins down;
    // this test only shows that the file writers add and change nothing.
    const TCase cases[] = {{fmtPhylip, PhylipText(root.View(), false, TLineEnd::Lf)},
                           {fmtRelaxedPhylip, PhylipText(root.View(), true, TLineEnd::Lf)},
                           {fmtNexusLabelled, LabelledNexusText(root.View(), TLineEnd::Lf)}};
    for (const TCase& c : cases) {
        const std::string path = dir.File(ReplicateFileName("r", 1, c.Format));
        // The block of node sequences has no place in these formats, and a
        // batch file writes them with LF as everything else does.
        WriteAlignmentFile(c.Format, path, "r1", root.View(), true,
                           AlignmentLineEnd(c.Format, true));
        EXPECT_EQ(ReadFile(path), c.Expected) << path;
    }
    WriteAncestralFasta(dir.File("r1.anc.fas"), root.View());
    EXPECT_EQ(ReadFile(dir.File("r1.anc.fas")), AncestralFastaText(root.View()));
    WriteNamedTree(dir.File("r1.anc.tre"), root.Tree.get());
    EXPECT_EQ(ReadFile(dir.File("r1.anc.tre")), NamedTreeText(root.Tree.get()));
    // The number follows the prefix without padding or a separator.
    EXPECT_EQ(AncestralFileName("r", 12), "r12.anc.fas");
    EXPECT_EQ(AncestralTreeFileName("r", 12), "r12.anc.tre");
}

TEST(ReaderFormatsTest, PhylipNames) {
    struct TCase {
        std::vector<std::string> Labels;
        bool Relaxed;
        std::vector<std::string> Names; // empty: refused
        std::vector<std::string> ErrorParts;
    };
    const TCase cases[] = {
        // Cut to 10, padded to 10, then one blank.
        {{"Homo_sapiens", "Mus"}, false, {"Homo_sapie", "Mus"}, {}},
        {{"Homo_sapiens", "Mus"}, true, {"Homo_sapiens", "Mus"}, {}},
        // White space inside a name becomes '_'; around it, it goes.
        {{" Homo sapiens ", "Mus"}, true, {"Homo_sapiens", "Mus"}, {}},
        {{"Homo_sapiens_1", "Homo_sapiens_2"}, true, {"Homo_sapiens_1", "Homo_sapiens_2"}, {}},
        {{"Homo_sapiens_1", "Homo_sapiens_2"},
         false,
         {},
         {"\"Homo_sapiens_1\"", "\"Homo_sapiens_2\"", "\"Homo_sapie\"", "strict PHYLIP",
          "relaxed PHYLIP"}},
        {{"a b", "a_b"}, true, {}, {"\"a b\"", "\"a_b\"", "relaxed PHYLIP"}},
        {{"Mus", "Mus"}, true, {}, {"both named \"Mus\""}},
    };
    for (const TCase& c : cases) {
        const auto root = LabelledLeaves(c.Labels);
        // An empty name list marks a case that must throw, so such a case has to fill ErrorParts
        // instead.
        if (c.Names.empty()) {
            try {
                PhylipText(root.View(), c.Relaxed, TLineEnd::Lf);
                // Reached only if PhylipText returned. Without it a name clash that goes unnoticed
                // would pass the test in silence.
                ADD_FAILURE() << "refused nothing: " << c.Labels[0];
            } catch (const TFormatError& error) {
                // The parts are looked for one by one, so the message may be reworded as long as
                // it still names both labels, the clashing result and the format.
                for (const std::string& part : c.ErrorParts)
                    EXPECT_NE(std::string(error.what()).find(part), std::string::npos)
                        << error.what() << " lacks " << part;
            }
            continue;
        }
        // Only text up to a '\n' counts as a line. A last row without its LF would be dropped here
        // and then fail the size check.
        const std::vector<std::string> lines = [&] {
            std::vector<std::string> all;
            const std::string text = PhylipText(root.View(), c.Relaxed, TLineEnd::Lf);
            for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
                 start = end + 1)
                all.push_back(text.substr(start, end - start));
            return all;
        }();
        // One header line plus one row per leaf. This has to be an ASSERT, because the loop below
        // indexes lines[i + 1].
        ASSERT_EQ(lines.size(), c.Names.size() + 1);
        // Strict names are never longer than 10 after the cut, so the width stays 10; relaxed
        // starts at 0 and grows to the longest name.
        size_t width = c.Relaxed ? 0 : 10;
        for (const auto& name : c.Names)
            width = std::max(width, name.size());
        for (size_t i = 0; i < c.Names.size(); ++i) {
            std::string expected = c.Names[i];
            // Pads with blanks up to the sequence. Relaxed "Mus" beside the 12 characters of
            // "Homo_sapiens" becomes 13 wide, so 10 blanks follow it; in strict form it is 11
            // wide, with 8 blanks.
            expected.resize(width + 1, ' ');
            EXPECT_EQ(lines[i + 1], expected + "AC");
        }
    }
}

TEST(ReaderFormatsTest, NamesAreQuotedWhereTheFormatNeedsIt) {
    struct TCase {
        const char* Name;
        const char* Nexus;
        const char* Newick;
    };
    // The two formats differ on '-' and '=', which need quotes in NEXUS but not in Newick. Both
    // double a quote inside a name and write an empty name as a pair of quotes, so that the word
    // does not vanish from the text.
    const TCase cases[] = {
        {"Homo_sapiens", "Homo_sapiens", "Homo_sapiens"},
        {"12", "12", "12"},
        {"Mus.musculus", "Mus.musculus", "Mus.musculus"},
        {"Rattus-norvegicus", "'Rattus-norvegicus'", "Rattus-norvegicus"},
        {"Mus musculus", "'Mus musculus'", "'Mus musculus'"},
        {"O'Brien", "'O''Brien'", "'O''Brien'"},
        {"a[1]", "'a[1]'", "'a[1]'"},
        {"x=y", "'x=y'", "x=y"},
        {"", "''", "''"},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(NexusWord(c.Name), c.Nexus) << c.Name;
        EXPECT_EQ(NewickWord(c.Name), c.Newick) << c.Name;
    }
}

TEST(ReaderFormatsTest, LabelledNexusQuotesAndRefusesDuplicates) {
    const auto root = LabelledLeaves({"Mus musculus", "12", "Rattus-norvegicus"});
    const std::string text = LabelledNexusText(root.View(), TLineEnd::Lf);
    EXPECT_NE(text.find("  TaxLabels 'Mus musculus' 12 'Rattus-norvegicus';\n"), std::string::npos);
    // The column width counts the quotes: 'Rattus-norvegicus' takes 19 characters, so every
    // sequence starts after 20. The bare 12 is followed by 18 blanks.
    EXPECT_NE(text.find("\n'Mus musculus'      AC\n12                  AC\n"
                        "'Rattus-norvegicus' AC\n"),
              std::string::npos)
        << text;
    // The equal names are not neighbours, so comparing each leaf with the one before it would miss
    // them.
    const auto twice = LabelledLeaves({"Mus", "Rat", "Mus"});
    EXPECT_THROW(LabelledNexusText(twice.View(), TLineEnd::Lf), TFormatError);
}

TEST(ReaderFormatsTest, NodesAreNamedByLabelOrBranchNumber) {
    // Inner labels (as support values often are) name their nodes; the others
    // take their number in the branch listing.
    auto root = ParseTree("((a:1,b:2)95:0.5,(c:1e-05,(d:3,e:4):0.25):1.5,f:0.125)root;");
    // Numbers are preorder positions counted from 0 over leaves and labelled nodes alike. The
    // parent of c is fifth in that order and so becomes Node4, although it is the first node
    // without a label.
    EXPECT_EQ(NodeNames(root.get()), (std::vector<std::string>{"root", "95", "a", "b", "Node4", "c",
                                                               "Node6", "d", "e", "f"}));
    std::vector<std::string> listing;
    // Ties the generated names to the listing: entry 4 holds the leaves below Node4 and entry 6
    // those below Node6. If either order changed alone, the numbers in the names would point to
    // the wrong branches.
    BranchList(root.get(), listing);
    EXPECT_EQ(listing[4], "4: c d e ");
    EXPECT_EQ(listing[6], "6: d e ");

    // The named tree reads back as the same tree, every length to the bit.
    const std::string text = NamedTreeText(root.get());
    EXPECT_EQ(text, "((a:1,b:2)95:0.5,(c:1e-05,(d:3,e:4)Node6:0.25)Node4:1.5,f:0.125)root;\n");
    // The closing line feed is cut off before parsing.
    auto again = ParseTree(text.substr(0, text.size() - 1));
    std::vector<const TNode*> before;
    std::vector<const TNode*> after;
    PreorderNodes(root.get(), before);
    PreorderNodes(again.get(), after);
    ASSERT_EQ(before.size(), after.size());
    // Starts at 1 because the root, at index 0, has no length in the text. EXPECT_EQ compares the
    // doubles exactly, without a tolerance.
    for (size_t k = 1; k < before.size(); ++k)
        EXPECT_EQ(before[k]->BranchLength, after[k]->BranchLength) << k;
    EXPECT_EQ(NodeNames(again.get())[4], "Node4");

    // The second value needs all 17 significant digits to read back as the same double, while 0.1
    // must not grow extra digits. A fixed number of digits would fail one of the two.
    auto lengths = ParseTree("(a:0.1,b:0.30000000000000004);");
    EXPECT_EQ(NamedTreeText(lengths.get()), "(a:0.1,b:0.30000000000000004)Node0;\n");

    // Inner labels that repeat (a bootstrap tree's supports) keep the label
    // behind the node's number; a leaf's label is never changed.
    auto supports = ParseTree("((a:1,b:1)95:1,(c:1,d:1)95:1,(e:1,95:1)70:1);");
    // Both inner nodes labelled 95 are changed, not just the second, while 70 occurs once and
    // stays bare. The leaf 95 keeps its label even though two inner nodes carry the same one.
    EXPECT_EQ(NodeNames(supports.get()),
              (std::vector<std::string>{"Node0", "Node1_95", "a", "b", "Node4_95", "c", "d", "70",
                                        "e", "95"}));

    // A leaf labelled like a generated name makes the names ambiguous.
    const auto clash = TreeWithSeqs("((a,Node1),b);", {{"A"}, {"A"}, {"A"}, {"A"}, {"A"}});
    // The unnamed parent of a is at preorder position 1 and would be called Node1, just like its
    // own leaf. Both writers must refuse, since either file would then have two nodes of one name.
    EXPECT_THROW(NamedTreeText(clash.Tree.get()), TFormatError);
    EXPECT_THROW(AncestralFastaText(clash.View()), TFormatError);
}

TEST(ReaderFormatsTest, DeepTreesAreWrittenWithoutRecursion) {
    // A caterpillar on a stack far smaller than one frame per level would need.
    constexpr int Depth = 20000;
    auto root = std::make_unique<TNode>();
    TNode* node = root.get();
    // Each round gives the current node a named leaf and an unnamed child, then steps down into
    // that child. The raw pointer stays valid because the parent owns the child.
    for (int i = 0; i < Depth; ++i) {
        auto leaf = std::make_unique<TNode>();
        leaf->Name = "t" + std::to_string(i);
        AddChild(node, std::move(leaf));
        AddChild(node, std::make_unique<TNode>());
        node = node->Children.back().get();
    }
    std::string text;
    std::function<void()> work = [&] { text = NamedTreeText(root.get()); };
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // 256 KiB over 20000 levels leaves about 13 bytes per level, less than any real stack frame,
    // so a recursive writer would overflow.
    pthread_attr_setstacksize(&attributes, 256 * 1024);
    pthread_t thread;
    // The lambda captures nothing, so it converts to the plain function pointer that
    // pthread_create takes; the work itself travels through the void pointer.
    auto run = [](void* argument) -> void* {
        (*static_cast<std::function<void()>*>(argument))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, run, &work), 0);
    // The thread writes to text and uses work, both locals of this test, so it must have ended
    // before text is read or either goes out of scope.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    // No lengths are set above, yet each branch is written with length 1.
    EXPECT_EQ(text.substr(0, 10), "(t0:1,(t1:");
    // One pair of parentheses for each of the 20000 nodes with children; the node at the bottom
    // has none.
    EXPECT_EQ(std::count(text.begin(), text.end(), '('), Depth);
    EXPECT_EQ(std::count(text.begin(), text.end(), ')'), Depth);
}

TEST(CompressedFileTest, RoundTripAndFailures) {
    TTempDir dir;
    // Enough repetitive and random-looking text to take several output chunks.
    std::string content;
    uint32_t x = 12345;
    for (int i = 0; i < 2000000; ++i) {
        // The unsigned arithmetic wraps at 32 bits, so the text is the same on every run. The
        // letter comes from bits 16 and 17 because the lowest bits of such a generator repeat
        // after a few steps.
        x = x * 1103515245u + 12345u;
        content += "ACGT"[(x >> 16) & 3];
        // A CR LF after every 81 letters shows that line ends pass through unchanged. With 24691
        // of them the text is 2049382 bytes long.
        if (i % 81 == 80)
            content += "\r\n";
    }
    const std::string path = dir.File("a.fas.gz");
    WriteCompressed(path, [&](const std::string& plain) { WriteFileAtomically(plain, content); });
    const std::string gz = ReadFile(path);
    // These two bytes open every gzip file.
    EXPECT_EQ(gz.substr(0, 2), "\x1f\x8b");
    // Four letters carry 2 bits each, about a quarter of a byte, so a third leaves room for the
    // line ends and the format's overhead.
    EXPECT_LT(gz.size(), content.size() / 3);
    EXPECT_EQ(GunzipText(gz), content);
    // Only the compressed file is left.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path), fs::directory_iterator()), 1);

    // The same content gives the same bytes: no time or name in the header.
    WriteCompressed(dir.File("b.gz"),
                    [&](const std::string& plain) { WriteFileAtomically(plain, content); });
    EXPECT_EQ(ReadFile(dir.File("b.gz")), gz);

    WriteCompressed(dir.File("empty.gz"),
                    [](const std::string& plain) { WriteFileAtomically(plain, ""); });
    // An empty text still makes a complete gzip file, unlike the file of no bytes refused below.
    EXPECT_EQ(GunzipText(ReadFile(dir.File("empty.gz"))), "");

    // Two members one after another, as `cat a.gz b.gz` gives.
    EXPECT_EQ(GunzipText(gz + ReadFile(dir.File("empty.gz")) + gz), content + content);
    // A stream cut in the middle must throw and not return the part that could be read.
    EXPECT_THROW(GunzipText(gz.substr(0, gz.size() / 2)), TFormatError);
    EXPECT_THROW(GunzipText("plain text, not gzip"), TFormatError);
    EXPECT_THROW(GunzipText(""), TFormatError);

    // A writer that fails leaves neither file behind, and an older file stays.
    EXPECT_THROW(
        WriteCompressed(path, [](const std::string&) { throw TFormatError("no content"); }),
        TFormatError);
    EXPECT_EQ(ReadFile(path), gz);
    // The three files are a.fas.gz, b.gz and empty.gz, so the failed call left no partial file
    // beside them.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path), fs::directory_iterator()), 3);

    // A writer that opens no file at the path could not have been compressed.
    EXPECT_THROW(WriteCompressed(dir.File("c.gz"), [](const std::string&) {}), std::logic_error);
    EXPECT_FALSE(fs::exists(dir.File("c.gz")));
}

// Text of `size` bytes of sequence-like lines.
std::string SequenceText(size_t size) {
    std::string text;
    uint32_t x = 777;
    // Each round adds exactly one byte, letter or line feed, so the text ends at exactly the size
    // asked for. The block-boundary cases rely on this.
    while (text.size() < size) {
        x = x * 1664525u + 1013904223u;
        text += (text.size() % 61 == 60) ? '\n' : "ACGT"[(x >> 20) & 3];
    }
    return text;
}

TEST(CompressedFileTest, TheBytesDependOnTheTextAloneNotOnItsPiecesOrTheThreads) {
    TTempDir dir;
    // Two full blocks and a part, and a text exactly one block long.
    for (const size_t size : {2 * GzipBlockSize + 12345, GzipBlockSize}) {
        const std::string text = SequenceText(size);
        const std::string whole = dir.File("whole.gz");
        WriteCompressed(whole, [&](const std::string& path) { WriteFileAtomically(path, text); });
        // The reference bytes come from a single write of the whole text with the default number
        // of helpers.
        const std::string gz = ReadFile(whole);
        EXPECT_EQ(GunzipText(gz), text);
        struct TCase {
            size_t Piece; // bytes per +=; 1 adds chars
            int Helpers;
        };
        // The pieces range from single characters to the whole text. GzipBlockSize + 1 makes one
        // piece run across a block boundary, and 65536 + 7 keeps piece ends from lining up with
        // round sizes.
        for (const TCase& c : {TCase{1, 0}, TCase{1000, 1}, TCase{65536 + 7, 2}, TCase{1, 3},
                               TCase{GzipBlockSize + 1, 1}, TCase{size, 4}}) {
            const std::string path = dir.File("pieces.gz");
            WriteCompressed(
                path,
                [&](const std::string& target) {
                    TAtomicFileWriter file(target);
                    for (size_t at = 0; at < text.size(); at += c.Piece) {
                        // A piece size of 1 takes the += for a char, the others the one for a
                        // string_view. substr clips the last piece at the end of the text.
                        if (c.Piece == 1)
                            file += text[at];
                        else
                            file += std::string_view(text).substr(at, c.Piece);
                    }
                    // Commit comes after the last piece; the next test leaves the writer without
                    // it and expects no file.
                    file.Commit();
                },
                c.Helpers);
            EXPECT_EQ(ReadFile(path), gz)
                << size << " in pieces of " << c.Piece << ", " << c.Helpers << " helper threads";
        }
    }
}

TEST(CompressedFileTest, AWriterThatFailsAfterSeveralBlocksLeavesNoFile) {
    TTempDir dir;
    // Three blocks are already full when the writer throws, so the failure comes after there was
    // work to compress and not before the first block.
    const std::string text = SequenceText(3 * GzipBlockSize + 100);
    for (const int helpers : {0, 1, 3}) {
        const std::string path = dir.File("a.fas.gz");
        EXPECT_THROW(WriteCompressed(
                         path,
                         [&](const std::string& target) {
                             TAtomicFileWriter file(target);
                             file += text;
                             throw TFormatError("the writer gives up");
                         },
                         helpers),
                     TFormatError)
            << helpers;
        // Checks the whole directory, not just the path, so a temporary file left behind would
        // fail too. It also shows that the next round starts with an empty directory.
        EXPECT_TRUE(fs::is_empty(dir.Path)) << helpers;
    }
}

} // namespace
