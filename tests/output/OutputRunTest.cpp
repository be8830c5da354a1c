// The output keywords of batch files through whole runs: which files a replicate
// gets, the separate ancestral file against the block it replaces, and
// compressed files against the plain ones of the same seed.

#include "../RunTestSupport.h"
#include "../TestSupport.h"

#include "base/CompressedFile.h"
#include "control/BatchInterpreter.h"
#include "output/AncestralFiles.h"
#include "output/OutputFormat.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace vantor;
using namespace vantor::testing;

namespace {

namespace fs = std::filesystem;

class TQuietView : public TSessionView {
public:
    std::vector<std::string> Errors;
    bool AskYesNo(const std::string& /*question*/) override { return true; }
    void ShowError(const std::string& message) override { Errors.push_back(message); }
};

const char* const Tree = "((A:0.1,B:0.2)AB:0.1,(C:0.3,D:0.05):0.2,E:0.4);\n";

// Two genes, the first with insertions and deletions, under the OUTPUT given.
std::string BatchText(const std::string& output) {
    return "TREE t.tre;\n"
           "NGENES 2;\n"
           "GENE 1 NSITES=90 / 0: MODEL=HKY KAPPA=3 GAMMAALPHA=0.8 DOINS=YES INSRATE=3 "
           "DODEL=YES DELRATE=3;\n"
           "GENE 2 NSITES=40 / 0: MODEL=JC;\n"
           "OUTPUT NREPS=2 DIR=out PREFIX=r " +
           output + ";\nEXECUTE;\n";
}

// The files of a run of the batch file with that OUTPUT, from seed 17.
std::map<std::string, std::string> RunFiles(const std::string& output) {
    TTempDir dir;
    TCwdGuard cwd;
    WriteFile(dir.File("t.tre"), Tree);
    WriteFile(dir.File("run.batch"), BatchText(output));
    fs::current_path(dir.Path);
    TSession session;
    session.Stream.Seed = -17;
    TQuietView view;
    RunBatchFile(session, "run.batch", view);
    EXPECT_TRUE(view.Errors.empty()) << output << ": " << view.Errors.front();
    return DirectoryContents(dir.Path / "out");
}

std::set<std::string> Names(const std::map<std::string, std::string>& files) {
    std::set<std::string> names;
    for (const auto& [name, content] : files)
        names.insert(name);
    return names;
}

TEST(OutputRunTest, EachReplicateGetsTheFilesAskedFor) {
    struct TCase {
        const char* Output;
        std::set<std::string> Names;
    };
    const TCase cases[] = {
        {"FORMAT=FAS ANC=YES", {"r1.fas", "r2.fas"}},
        {"FORMAT=FAS ANCFILE=YES",
         {"r1.fas", "r1.anc.fas", "r1.anc.tre", "r2.fas", "r2.anc.fas", "r2.anc.tre"}},
        {"FORMAT=PHYLIP", {"r1.phy", "r2.phy"}},
        // The readers' formats have no block: ANC=YES gives the files.
        {"FORMAT=RELAXED-PHYLIP ANC=YES",
         {"r1.phy", "r1.anc.fas", "r1.anc.tre", "r2.phy", "r2.anc.fas", "r2.anc.tre"}},
        {"FORMAT=NEXUS ANC=YES",
         {"r1.nex", "r1.anc.fas", "r1.anc.tre", "r2.nex", "r2.anc.fas", "r2.anc.tre"}},
        {"FORMAT=MEG GZIP=YES RATES=YES",
         {"r1.meg.gz", "r1.rates.tsv.gz", "r2.meg.gz", "r2.rates.tsv.gz"}},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(Names(RunFiles(c.Output)), c.Names) << c.Output;
}

// A batch file writes its own formats (NEXUS, MEGA, FASTA) with CR LF, as it
// always has, and every other file with LF: the readers' formats, the ancestral
// files and the site rate tables.
TEST(OutputRunTest, BatchFilesKeepCrLfOnlyInTheirOwnFormats) {
    struct TCase {
        const char* Output;
        const char* CrLfExtension; // of the alignments, when they keep CR LF
    };
    const TCase cases[] = {
        {"FORMAT=FAS ANCFILE=YES RATES=YES", ".fas"},
        {"FORMAT=NEX ANC=YES", ".nex"},
        {"FORMAT=MEG RATES=YES", ".meg"},
        {"FORMAT=PHYLIP ANC=YES RATES=YES", nullptr},
        {"FORMAT=RELAXED-PHYLIP", nullptr},
        {"FORMAT=NEXUS ANC=YES", nullptr},
    };
    for (const TCase& c : cases) {
        for (const auto& [name, content] : RunFiles(c.Output)) {
            const bool crLf = c.CrLfExtension && (name == "r1" + std::string(c.CrLfExtension) ||
                                                  name == "r2" + std::string(c.CrLfExtension));
            const auto lines = std::count(content.begin(), content.end(), '\n');
            ASSERT_GT(lines, 0) << c.Output << ": " << name;
            EXPECT_EQ(std::count(content.begin(), content.end(), '\r'), crLf ? lines : 0)
                << c.Output << ": " << name;
        }
    }
}

// The format table against a list of its own: every format is found by its
// one name and by its batch key in any case, and a batch run with that key
// writes the extension listed, with the ancestral sequences in a file of their
// own exactly for the formats without a place for the block.
TEST(OutputRunTest, TheFormatTableDrivesTheBatchKeysNamesAndFiles) {
    struct TCase {
        const char* Key;
        const char* Name;
        const char* Extension;
        bool Block;
    };
    const TCase cases[] = {
        {"NEX", "nexus-classic", ".nex", true},
        {"MEG", "mega", ".meg", true},
        {"FAS", "fasta", ".fas", true},
        {"PHYLIP", "phylip", ".phy", false},
        {"RELAXED-PHYLIP", "relaxed-phylip", ".phy", false},
        {"NEXUS", "nexus", ".nex", false},
    };
    ASSERT_EQ(OutputFormats().size(), std::size(cases));
    for (const TCase& c : cases) {
        const TFormatInfo* byName = FormatNamed(c.Name);
        ASSERT_NE(byName, nullptr) << c.Name;
        std::string lower = c.Key;
        for (char& ch : lower)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_EQ(FormatOfBatchKey(c.Key), byName) << c.Key;
        EXPECT_EQ(FormatOfBatchKey(lower), byName) << lower;
        EXPECT_EQ(&FormatInfo(byName->Format), byName);
        EXPECT_EQ(byName->Extension, c.Extension);
        EXPECT_EQ(byName->AncestralBlock, c.Block) << c.Name;

        std::set<std::string> expected = {std::string("r1") + c.Extension,
                                          std::string("r2") + c.Extension};
        if (!c.Block)
            expected.insert({"r1.anc.fas", "r1.anc.tre", "r2.anc.fas", "r2.anc.tre"});
        EXPECT_EQ(Names(RunFiles(std::string("FORMAT=") + lower + " ANC=YES")), expected) << c.Key;
    }
    EXPECT_EQ(FormatNamed("nexus-labelled"), nullptr);
    EXPECT_EQ(FormatOfBatchKey("PHY"), nullptr);
}

TEST(OutputRunTest, AncestralFileHoldsTheBlocksSequencesUnderTheTreesNames) {
    const auto block = RunFiles("FORMAT=FAS ANC=YES");
    const auto plain = RunFiles("FORMAT=FAS");
    const auto separate = RunFiles("FORMAT=FAS ANCFILE=YES ANC=YES");
    for (const char* replicate : {"1", "2"}) {
        const std::string r = replicate;
        // The alignment is the one written without ancestral sequences.
        EXPECT_EQ(separate.at("r" + r + ".fas"), plain.at("r" + r + ".fas"));

        // The tree names every node; the FASTA file lists them in node order
        // with the sequences of the block.
        const std::string tree = separate.at("r" + r + ".anc.tre");
        ASSERT_TRUE(tree.ends_with(";\n")) << tree;
        const auto root = ParseTree(tree.substr(0, tree.size() - 1));
        const std::vector<std::string> names = NodeNames(root.get());
        EXPECT_EQ(names,
                  (std::vector<std::string>{"Node0", "AB", "A", "B", "Node4", "C", "D", "E"}));
        const std::map<int, std::string> nodes = NodeSequences(block.at("r" + r + ".fas"));
        const std::vector<TFastaEntry> entries = ParseFasta(separate.at("r" + r + ".anc.fas"));
        ASSERT_EQ(entries.size(), names.size());
        ASSERT_EQ(nodes.size(), names.size());
        for (size_t k = 0; k < names.size(); ++k) {
            EXPECT_EQ(entries[k].Header, names[k]);
            EXPECT_EQ(entries[k].Seq, nodes.at(static_cast<int>(k))) << names[k];
        }
        // Lengths as the tree file gives them, the root's own aside.
        EXPECT_EQ(tree, "((A:0.1,B:0.2)AB:0.1,(C:0.3,D:0.05)Node4:0.2,E:0.4)Node0;\n");
    }
}

// The site rates a run draws once serve every replicate unless REPRATES=YES:
// then each replicate's table is its own (a column's rate differs in most
// columns), and REPRATES=NO is the default.
TEST(OutputRunTest, RatesPerReplicateOnlyWhenAsked) {
    const auto once = RunFiles("FORMAT=FAS RATES=YES");
    EXPECT_EQ(RunFiles("FORMAT=FAS RATES=YES REPRATES=NO"), once);
    const auto fresh = RunFiles("FORMAT=FAS RATES=YES REPRATES=YES");
    // Gene 1's rows: "1\tsite\trate\tcategory"; insertions may add columns.
    auto geneOneRates = [](const std::string& table) {
        std::vector<std::string> rates;
        std::istringstream in(table);
        std::string line;
        while (std::getline(in, line))
            if (line.starts_with("1\t"))
                rates.push_back(line.substr(line.find('\t', 2) + 1));
        return rates;
    };
    auto sharedPrefix = [](const std::vector<std::string>& a, const std::vector<std::string>& b) {
        size_t same = 0;
        for (size_t k = 0; k < std::min(a.size(), b.size()); ++k)
            same += a[k] == b[k];
        return same;
    };
    const auto once1 = geneOneRates(once.at("r1.rates.tsv"));
    const auto once2 = geneOneRates(once.at("r2.rates.tsv"));
    const auto fresh1 = geneOneRates(fresh.at("r1.rates.tsv"));
    const auto fresh2 = geneOneRates(fresh.at("r2.rates.tsv"));
    ASSERT_GE(fresh1.size(), 90u);
    ASSERT_GE(fresh2.size(), 90u);
    // Without it the replicates' first column (before any insertion) agrees.
    EXPECT_EQ(once1.front(), once2.front());
    EXPECT_LT(sharedPrefix(fresh1, fresh2), 10u);
}

TEST(OutputRunTest, CompressedFilesHoldThePlainFilesOfTheSameSeed) {
    for (const char* format : {"NEX", "MEG", "FAS", "PHYLIP", "NEXUS"}) {
        const std::string options = std::string("FORMAT=") + format + " ANCFILE=YES RATES=YES";
        const auto plain = RunFiles(options);
        const auto packed = RunFiles(options + " GZIP=YES");
        ASSERT_EQ(packed.size(), plain.size()) << format;
        for (const auto& [name, content] : plain) {
            ASSERT_TRUE(packed.count(name + ".gz")) << name;
            EXPECT_EQ(GunzipText(packed.at(name + ".gz")), content) << name;
        }
    }
}

} // namespace
