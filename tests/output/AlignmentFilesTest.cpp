#include "../TestSupport.h"

#include "base/Errors.h"
#include "output/AlignmentFiles.h"
#include "trees/TreeQueries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vantor;
using namespace vantor::testing;

namespace {

namespace fs = std::filesystem;

// ((12,Homo),C) with two genes; gene 1 has a gap column everywhere but in leaf 12.
TTreeWithGenes TwoGeneTree() {
    return TreeWithSeqs("((12:0.1,Homo:0.2):0.05,C:0.3);", {{"ACG-TA", "GGG"},
                                                            {"ACG-TT", "GGC"},
                                                            {"ACGGTT", "GAC"},
                                                            {"AC--TT", "GGC"},
                                                            {"TCG-TA", "CGG"}});
}

std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines)
        text += line + "\r\n";
    return text;
}

// The text with every CR LF turned into LF.
std::string WithLf(const std::string& text) {
    std::string lf;
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            lf += text[i];
    return lf;
}

std::vector<std::string> DirectoryEntries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string Golden(const std::string& name) {
    std::string path = std::string(VANTOR_SOURCE_DIR) + "/tests/output/golden/" + name;
    EXPECT_TRUE(fs::exists(path)) << path;
    return ReadFile(path);
}

TEST(AlignmentFilesTest, WritersMatchGoldenFiles) {
    struct TCase {
        TOutputFormat Format;
        bool Ancestral;
        const char* Golden;
    };
    const TCase cases[] = {
        {fmtNexus, false, "two_genes.nex"}, {fmtNexus, true, "two_genes_ancestral.nex"},
        {fmtMega, false, "two_genes.meg"},  {fmtMega, true, "two_genes_ancestral.meg"},
        {fmtFasta, false, "two_genes.fas"}, {fmtFasta, true, "two_genes_ancestral.fas"},
    };
    auto root = TwoGeneTree();
    std::string before = DescribeTree(root.Tree.get());
    TTempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Golden);
        std::string name = ReplicateFileName("SimOutput", 7, c.Format);
        // Batch files keep CR LF in these formats; simulate and Python write
        // the same lines with LF.
        WriteAlignmentFile(c.Format, dir.File(name), name, root.View(), c.Ancestral,
                           AlignmentLineEnd(c.Format, true));
        EXPECT_EQ(ReadFile(dir.File(name)), Golden(c.Golden));
        WriteAlignmentFile(c.Format, dir.File(name), name, root.View(), c.Ancestral,
                           AlignmentLineEnd(c.Format, false));
        EXPECT_EQ(ReadFile(dir.File(name)), WithLf(Golden(c.Golden)));
    }
    // Each direct writer gives the same bytes as the dispatch.
    WriteNexus(dir.File("direct.nex"), root.View(), true, TLineEnd::CrLf);
    EXPECT_EQ(ReadFile(dir.File("direct.nex")), Golden("two_genes_ancestral.nex"));
    WriteMega(dir.File("SimOutput7.meg"), "SimOutput7.meg", root.View(), false, TLineEnd::CrLf);
    EXPECT_EQ(ReadFile(dir.File("SimOutput7.meg")), Golden("two_genes.meg"));
    WriteFasta(dir.File("direct.fas"), root.View(), true, TLineEnd::CrLf);
    EXPECT_EQ(ReadFile(dir.File("direct.fas")), Golden("two_genes_ancestral.fas"));

    // The writers read the tree and change nothing in it.
    EXPECT_EQ(DescribeTree(root.Tree.get()), before);
    EXPECT_EQ(LeafRows(root.View()),
              (std::vector<std::string>{"ACGGTTGAC", "AC--TTGGC", "TCG-TACGG"}));
}

// Written leaf by leaf, in leaf order, a file holds the bytes of the writer that
// reads the finished tree; a numeric label is prefixed in the NEXUS taxa list
// only, and a file never committed leaves nothing behind.
TEST(AlignmentFilesTest, LeafByLeafGivesTheSameBytes) {
    auto twoGenes = TwoGeneTree();
    // Rows of 170 columns: FASTA cuts them into lines.
    std::vector<std::vector<std::string>> rows;
    for (const char* pattern :
         {"ACG-T", "ACGTT", "AC-GT", "T-CGA", "GGCAT", "TTAC-", "CAGT-", "A--CG"})
        rows.push_back({std::string(pattern).append(165, pattern[0])});
    auto oneGene = TreeWithSeqs("((12:0.1,Homo:0.2):0.05,C:0.3,(D:0.1,E:0.1):0.1);", rows);
    struct TCase {
        TOutputFormat Format;
        const TTreeWithGenes* Fixture;
        bool Supported;
    };
    const TCase cases[] = {
        {fmtFasta, &twoGenes, true},  {fmtNexus, &twoGenes, true}, {fmtMega, &twoGenes, false},
        {fmtFasta, &oneGene, true},   {fmtNexus, &oneGene, true},  {fmtMega, &oneGene, true},
        {fmtPhylip, &oneGene, false},
    };
    TTempDir dir;
    for (const TCase& c : cases)
        for (const TLineEnd lineEnd : {TLineEnd::CrLf, TLineEnd::Lf}) {
            const std::string name = ReplicateFileName("Sim", 3, c.Format);
            SCOPED_TRACE(name + (c.Fixture == &oneGene ? " one gene" : " two genes") +
                         (lineEnd == TLineEnd::Lf ? " LF" : " CR LF"));
            const TAlignmentView view = c.Fixture->View();
            ASSERT_EQ(TLeafStreamFile::Supports(c.Format, view), c.Supported);
            if (!c.Supported)
                continue;
            WriteAlignmentFile(c.Format, dir.File("whole"), name, view, false, lineEnd);
            std::vector<const TNode*> nodes;
            PreorderNodes(view.Root, nodes);
            {
                TLeafStreamFile file(c.Format, dir.File("unfinished"), name, view, lineEnd);
                file.Leaf(nodes[2]);
            }
            TLeafStreamFile file(c.Format, dir.File(name), name, view, lineEnd);
            for (const TNode* node : nodes)
                if (node->Children.empty())
                    file.Leaf(node);
            file.Commit();
            EXPECT_EQ(ReadFile(dir.File(name)), ReadFile(dir.File("whole")));
            EXPECT_EQ(DirectoryEntries(dir.Path), (std::vector<std::string>{name, "whole"}));
            std::filesystem::remove(dir.File(name));
        }
}

TEST(AlignmentFilesTest, MegaTitleHoldsTheFileNameAsGiven) {
    auto root = TwoGeneTree();
    TTempDir dir;
    std::string path = dir.File("run 3.meg");
    WriteMega(path, root.View(), false, TLineEnd::CrLf);
    std::string text = ReadFile(path);
    EXPECT_EQ(text.substr(0, text.find("!Format")), "#MEGA\r\n!Title Simulation-" + path + ";\r\n");
}

TEST(AlignmentFilesTest, Lists) {
    auto root = TreeWithSeqs("((A,B),(C,D,E));", {{"AAAA", "CC"},
                                                  {"AAAT", "CC"},
                                                  {"AAAG", "CG"},
                                                  {"A-AT", "CT"},
                                                  {"AGAA", "GC"},
                                                  {"AGAC", "GA"},
                                                  {"AG-A", "--"},
                                                  {"TGAA", "TC"}});
    EXPECT_EQ(LeafRows(root.View()),
              (std::vector<std::string>{"AAAGCG", "A-ATCT", "AGACGA", "AG-A--", "TGAATC"}));
    EXPECT_EQ(LeafGeneRows(root.View(), 0),
              (std::vector<std::string>{"AAAG", "A-AT", "AGAC", "AG-A", "TGAA"}));
    EXPECT_EQ(LeafGeneRows(root.View(), 1),
              (std::vector<std::string>{"CG", "CT", "GA", "--", "TC"}));

    std::vector<std::string> labels{"stale"}, seqs{"stale", "stale"};
    NodeListing(root.View(), labels, seqs);
    EXPECT_EQ(labels, (std::vector<std::string>{"0: A B C D E ", "1: A B ", "2: A ", "3: B ",
                                                "4: C D E ", "5: C ", "6: D ", "7: E "}));
    EXPECT_EQ(seqs, (std::vector<std::string>{"AAAACC", "AAATCC", "AAAGCG", "A-ATCT", "AGAAGC",
                                              "AGACGA", "AG-A--", "TGAATC"}));
}

TEST(AlignmentFilesTest, NumericLabelsArePrefixedOnlyInTheNexusTaxaList) {
    auto root = TreeWithSeqs("(12, Homo ,-999,0x1F);", {{"AC"}, {"AC"}, {"GC"}, {"TC"}, {"-C"}});
    EXPECT_EQ(LeafRows(root.View()), (std::vector<std::string>{"AC", "GC", "TC", "-C"}));

    std::string nexus = NexusText(root.View(), true, TLineEnd::CrLf);
    EXPECT_NE(nexus.find("\r\n  TaxLabels T12 Homo -999 T0x1F ;\r\n"), std::string::npos);
    EXPECT_NE(nexus.find("\r\n>0: 12 Homo -999 0x1F \r\nAC\r\n>1: 12 \r\nAC\r\n>2: Homo \r\n"),
              std::string::npos);

    std::string mega = MegaText("m.meg", root.View(), true, TLineEnd::CrLf);
    EXPECT_NE(mega.find("\r\n#12   AC\r\n#Homo   GC\r\n#-999   TC\r\n#0x1F   -C\r\n"),
              std::string::npos);
    EXPECT_NE(mega.find("\r\n>1: 12 \r\nAC\r\n"), std::string::npos);

    std::string fasta = FastaText(root.View(), true, TLineEnd::CrLf);
    EXPECT_EQ(fasta.substr(0, 9), ">12\r\nAC\r\n");
    EXPECT_NE(fasta.find("\r\n>1: 12 \r\nAC\r\n"), std::string::npos);
    EXPECT_EQ(nexus.find("T12"), nexus.rfind("T12"));
    EXPECT_EQ(mega.find("T12"), std::string::npos);
    EXPECT_EQ(fasta.find("T12"), std::string::npos);
}

TEST(AlignmentFilesTest, TreeOfOneNode) {
    auto root = TreeWithSeqs("Solo;", {{"ACGT"}});
    EXPECT_EQ(NexusText(root.View(), true, TLineEnd::CrLf),
              Lines({"#NEXUS",
                     "Begin Taxa;",
                     "  Dimensions NTax=1;",
                     "  TaxLabels Solo ;",
                     "End;",
                     "",
                     "Begin Characters;",
                     "  Dimensions NChar=4;",
                     "  Format",
                     "    DataType=DNA",
                     "    matchchar=. Missing=? Gap=-",
                     "    NoLabels;",
                     "Matrix",
                     "ACGT",
                     ";",
                     "End;",
                     "",
                     "Begin Sets;",
                     "   charset Gene1=1-4;",
                     "End;",
                     "",
                     "[ ---Ancestral Node Sequences---",
                     "",
                     ">0: Solo ",
                     "ACGT",
                     "",
                     "]",
                     ""}));
    EXPECT_EQ(FastaText(root.View(), true, TLineEnd::CrLf),
              Lines({">Solo", "ACGT", "", "[ ---All Node Sequences---", "", ">0: Solo ", "ACGT", "",
                     "]", ""}));
    std::string mega = MegaText("x.meg", root.View(), false, TLineEnd::CrLf);
    EXPECT_EQ(mega.substr(mega.find("!Gene")), Lines({"!Gene=Gene1;", "#Solo   ACGT", ""}));
}

// NChar and the charset ranges come from the root's lengths, gap columns included.
TEST(AlignmentFilesTest, CharacterCountsAndCharsetRanges) {
    struct TCase {
        std::vector<size_t> Lengths;
        size_t Gaps; // gap columns opened in the last gene
        std::string NChar;
        std::vector<std::string> Charsets;
    };
    const TCase cases[] = {
        {{500, 500}, 0, "1000", {"Gene1=1-500", "Gene2=501-1000"}},
        {{500, 0}, 0, "500", {"Gene1=1-500", "Gene2=501-500"}},
        {{0, 3}, 0, "3", {"Gene1=1-0", "Gene2=1-3"}},
        {{1000}, 12, "1012", {"Gene1=1-1012"}},
        {{7, 0, 5}, 2, "14", {"Gene1=1-7", "Gene2=8-7", "Gene3=8-14"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.NChar);
        std::vector<std::string> genes;
        for (size_t length : c.Lengths)
            genes.push_back(std::string(length, 'A'));
        genes.back().insert(genes.back().size() / 2, c.Gaps, '-');
        auto root = TreeWithSeqs("(A,B);", {genes, genes, genes});

        std::string nexus = NexusText(root.View(), false, TLineEnd::CrLf);
        EXPECT_NE(nexus.find("\r\n  Dimensions NChar=" + c.NChar + ";\r\n"), std::string::npos);
        std::string sets = "Begin Sets;\r\n";
        for (const auto& range : c.Charsets)
            sets += "   charset " + range + ";\r\n";
        sets += "End;\r\n\r\n";
        EXPECT_EQ(nexus.substr(nexus.find("Begin Sets;")), sets);
    }
}

TEST(AlignmentFilesTest, EmptyGeneGivesEmptyRows) {
    auto root = TreeWithSeqs("(A,B);", {{"ACG", ""}, {"AAG", ""}, {"TCG", ""}});
    std::string mega = MegaText("e.meg", root.View(), false, TLineEnd::CrLf);
    EXPECT_EQ(mega.substr(mega.find("!Gene")), Lines({"!Gene=Gene1;", "#A   AAG", "#B   TCG", "",
                                                      "!Gene=Gene2;", "#A   ", "#B   ", ""}));
    EXPECT_EQ(FastaText(root.View(), false, TLineEnd::CrLf), Lines({">A", "AAG", ">B", "TCG", ""}));

    auto empty = TreeWithSeqs("(A,B);", {{"", ""}, {"", ""}, {"", ""}});
    EXPECT_EQ(FastaText(empty.View(), true, TLineEnd::CrLf),
              Lines({">A", "", ">B", "", "", "[ ---All Node Sequences---", "", ">0: A B ", "",
                     ">1: A ", "", ">2: B ", "", "", "]", ""}));
    std::string nexus = NexusText(empty.View(), false, TLineEnd::CrLf);
    EXPECT_NE(nexus.find("NChar=0;\r\n"), std::string::npos);
    EXPECT_NE(nexus.find("Matrix\r\n\r\n\r\n;\r\n"), std::string::npos);
}

// FASTA rows are cut at 80 columns across the gene boundary; the last line holds
// the rest and an empty row gives one empty line. The node block cuts the same way.
TEST(AlignmentFilesTest, FastaRowsOfEightyColumns) {
    struct TCase {
        size_t Gene1;
        size_t Gene2;
        std::vector<size_t> LineLengths;
    };
    const TCase cases[] = {
        {0, 0, {0}},      {1, 0, {1}},         {40, 39, {79}},        {50, 30, {80}},
        {0, 81, {80, 1}}, {100, 60, {80, 80}}, {160, 1, {80, 80, 1}}, {200, 40, {80, 80, 80}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Gene1 + c.Gene2);
        // Every column differs from its neighbours so a wrong cut shows.
        std::string joined;
        for (size_t i = 0; i < c.Gene1 + c.Gene2; ++i)
            joined += "ACGT-"[i % 5];
        std::vector<std::string> genes{joined.substr(0, c.Gene1), joined.substr(c.Gene1)};
        auto root = TreeWithSeqs("(A);", {genes, genes});

        std::vector<std::string> cut;
        size_t at = 0;
        for (size_t length : c.LineLengths) {
            cut.push_back(joined.substr(at, length));
            at += length;
        }
        std::vector<std::string> expected{">A"};
        expected.insert(expected.end(), cut.begin(), cut.end());
        expected.push_back("");
        EXPECT_EQ(FastaText(root.View(), false, TLineEnd::CrLf), Lines(expected));

        expected.insert(expected.end(), {"[ ---All Node Sequences---", "", ">0: A "});
        expected.insert(expected.end(), cut.begin(), cut.end());
        expected.push_back(">1: A ");
        expected.insert(expected.end(), cut.begin(), cut.end());
        expected.insert(expected.end(), {"", "]", ""});
        EXPECT_EQ(FastaText(root.View(), true, TLineEnd::CrLf), Lines(expected));
    }
}

TEST(AlignmentFilesTest, ReplicateFileNames) {
    EXPECT_EQ(ReplicateFileName("SimOutput", 1, fmtNexus), "SimOutput1.nex");
    EXPECT_EQ(ReplicateFileName("SimOutput", 100, fmtNexus), "SimOutput100.nex");
    EXPECT_EQ(ReplicateFileName("SimOutput", 7, fmtMega), "SimOutput7.meg");
    EXPECT_EQ(ReplicateFileName("run_", 10, fmtFasta), "run_10.fas");
    EXPECT_EQ(ReplicateFileName("", 2147483647, fmtFasta), "2147483647.fas");
}

TEST(AlignmentFilesTest, ExistingFileIsReplacedWithNothingLeftBeside) {
    TTempDir dir;
    std::string path = dir.File("SimOutput1.fas");
    WriteFile(path, std::string(10000, 'x'));
    auto root = TwoGeneTree();
    WriteFasta(path, root.View(), false, TLineEnd::CrLf);
    EXPECT_EQ(ReadFile(path), Golden("two_genes.fas"));
    EXPECT_EQ(DirectoryEntries(dir.Path), (std::vector<std::string>{"SimOutput1.fas"}));
}

TEST(AlignmentFilesTest, MissingDirectoryFailsLeavingNoFile) {
    TTempDir dir;
    auto root = TwoGeneTree();
    for (TOutputFormat format : {fmtNexus, fmtMega, fmtFasta}) {
        std::string path = dir.File("missing/" + ReplicateFileName("SimOutput", 1, format));
        try {
            WriteAlignmentFile(format, path, path, root.View(), true, TLineEnd::CrLf);
            ADD_FAILURE() << "no error for " << path;
        } catch (const TFileError& error) {
            EXPECT_STREQ(error.what(), "File not found");
        }
    }
    EXPECT_TRUE(DirectoryEntries(dir.Path).empty());
}

// The message of writing a replicate file into dir/locked; empty when it succeeds.
std::string WriteIntoLocked(const TTempDir& dir) {
    auto root = TwoGeneTree();
    try {
        WriteNexus(dir.File("locked/SimOutput2.nex"), root.View(), false, TLineEnd::CrLf);
        return "";
    } catch (const TFileError& error) {
        return error.what();
    }
}

// Permissions do not stop root, a read-only mount does: a child process makes
// dir/locked a read-only bind mount of itself in a mount namespace of its own
// (nothing outside the child sees it) and writes there. The child's message
// comes back through a pipe; "no mount namespace" when the child could not make
// the mount (root without CAP_SYS_ADMIN).
std::string WriteIntoLockedAsRoot(const TTempDir& dir) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return "no pipe";
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeEnds[0]);
        const std::string locked = (dir.Path / "locked").string();
        std::string message = "no mount namespace";
        if (unshare(CLONE_NEWNS) == 0 &&
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
            mount(locked.c_str(), locked.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
            mount(nullptr, locked.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0)
            message = WriteIntoLocked(dir);
        const bool sent =
            write(pipeEnds[1], message.data(), message.size()) == ssize_t(message.size());
        _exit(sent ? 0 : 1);
    }
    close(pipeEnds[1]);
    std::string message;
    char buffer[256];
    for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        message.append(buffer, size_t(n));
    close(pipeEnds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return message;
}

TEST(AlignmentFilesTest, ReadOnlyDirectoryFailsLeavingNoFile) {
    TTempDir dir;
    fs::create_directory(dir.Path / "locked");
    WriteFile(dir.File("locked/SimOutput1.nex"), "earlier replicate\r\n");
    fs::permissions(dir.Path / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(geteuid() == 0 ? WriteIntoLockedAsRoot(dir) : WriteIntoLocked(dir),
              "File access denied");
    EXPECT_EQ(DirectoryEntries(dir.Path / "locked"), (std::vector<std::string>{"SimOutput1.nex"}));
    EXPECT_EQ(ReadFile(dir.File("locked/SimOutput1.nex")), "earlier replicate\r\n");
}

} // namespace
