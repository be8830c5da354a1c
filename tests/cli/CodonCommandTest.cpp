// Codon runs end to end through vantor-cli: root sequences of codons, the
// truth file of each site's omega class, branch-site model A's foreground
// (a '#1' mark in the tree, FOREGROUND=YES in a batch file) and the genetic
// code of the run.

#include "../RunTestSupport.h"
#include "../TestSupport.h"
#include "CliSupport.h"
#include "base/GeneticCodes.h"
#include "engine/ModelString.h"

#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/wait.h>
#include <vector>

using namespace vantor;
using namespace vantor::testing;

namespace {

// FASTA records by name.
std::map<std::string, std::string> Sequences(const std::string& path) {
    std::map<std::string, std::string> byName;
    for (const TFastaEntry& entry : ParseFasta(ReadFile(path)))
        byName[entry.Header] = entry.Seq;
    return byName;
}

// The amino acid of a codon (three letters) under NCBI table `code`.
char Translate(int32_t code, std::string_view codon) {
    constexpr std::string_view tcag = "TCAG";
    return GeneticCodeOf(code)
        ->AminoAcids[16 * tcag.find(codon[0]) + 4 * tcag.find(codon[1]) + tcag.find(codon[2])];
}

// The rows of an omega truth file, header checked: class, omega and
// foreground omega of each site in order.
struct TOmegaRow {
    std::string Class;
    double Omega;
    double ForegroundOmega;
};

std::vector<TOmegaRow> OmegaRows(const std::string& path) {
    const std::vector<std::string> lines = SplitLines(ReadFile(path));
    EXPECT_FALSE(lines.empty()) << path;
    if (lines.empty())
        return {};
    EXPECT_EQ(lines[0], "gene\tsite\tclass\tomega\tforeground_omega");
    std::vector<TOmegaRow> rows;
    for (size_t k = 1; k < lines.size(); ++k) {
        if (lines[k].empty())
            continue;
        std::istringstream fields(lines[k]);
        int gene = 0;
        size_t site = 0;
        TOmegaRow row;
        fields >> gene >> site >> row.Class >> row.Omega >> row.ForegroundOmega;
        EXPECT_EQ(gene, 1) << lines[k];
        EXPECT_EQ(site, rows.size() + 1) << lines[k];
        rows.push_back(row);
    }
    return rows;
}

// The codons that differ between two sequences of nucleotides, and how many
// of those change the amino acid; every codon of both a sense codon.
struct TDifferences {
    int32_t Differ = 0;
    int32_t NonSynonymous = 0;
};

TDifferences Differences(const std::string& parent, const std::string& child, int32_t code) {
    EXPECT_EQ(parent.size(), child.size());
    TDifferences counts;
    for (size_t k = 0; k + 3 <= std::min(parent.size(), child.size()); k += 3) {
        const std::string_view a = std::string_view(parent).substr(k, 3);
        const std::string_view b = std::string_view(child).substr(k, 3);
        EXPECT_NE(Translate(code, a), '*') << a;
        EXPECT_NE(Translate(code, b), '*') << b;
        if (a == b)
            continue;
        ++counts.Differ;
        counts.NonSynonymous += Translate(code, a) != Translate(code, b);
    }
    return counts;
}

// The share of a codon model's substitutions at equilibrium that change the
// amino acid, with its classes' omegas or their foreground ones.
double NonSynonymousShare(const std::string& text, int32_t code, bool foreground) {
    const TCharModel model = ReadCharModel(text, code);
    const size_t n = model.Freqs.size();
    double nonSynonymous = 0, all = 0;
    for (const TOmegaClass& each : model.Classes) {
        const double omega = foreground ? each.ForegroundOmega : each.Omega;
        for (size_t i = 0; i < n; ++i)
            for (size_t j = 0; j < n; ++j) {
                const bool ns = model.NonSynonymous[i * n + j] != 0;
                const double r = each.Weight * model.Freqs[i] * model.Exchange[i * n + j] *
                                 (ns ? omega : 1.0) * model.Freqs[j];
                all += r;
                nonSynonymous += ns ? r : 0.0;
            }
    }
    return nonSynonymous / all;
}

// The observed share is within four standard errors of the expected one.
void ExpectShare(const TDifferences& counts, double expected, const char* what) {
    ASSERT_GT(counts.Differ, 0) << what;
    const double se = std::sqrt(expected * (1 - expected) / counts.Differ);
    EXPECT_NEAR(static_cast<double>(counts.NonSynonymous) / counts.Differ, expected, 4 * se)
        << what << ": " << counts.NonSynonymous << " of " << counts.Differ;
}

TEST(CodonCommand, ARootSequenceOfCodonsIsKeptAndStopsAreRefused) {
    TTempDir dir;
    WriteFile(dir.File("t.tre"), "((A:0.1,B:0.2):0.1,C:0.3);\n");
    // TGA is a stop in the standard code, tryptophan in the vertebrate
    // mitochondrial one; AGA the other way round.
    const std::string standard = "ATGAAACCCGGGTTTAGACATTGG";
    const std::string mitochondrial = "ATGAAACCCGGGTTTTGACATTGG";
    WriteFile(dir.File("root.fas"),
              ">root\n" + standard.substr(0, 10) + "\n" + standard.substr(10) + "\n");
    WriteFile(dir.File("mito.fas"), ">root\n" + mitochondrial + "\n");
    for (const auto& [file, code, root] :
         {std::tuple<const char*, int32_t, std::string>{"root.fas", 1, standard},
          {"mito.fas", 2, mitochondrial}}) {
        SCOPED_TRACE(file);
        const TResult run =
            RunIn(dir, std::string("$CLI simulate t.tre -m 'GY{0.5,2}+F1X4{0.1,0.2,0.3,0.4}' ") +
                           "--genetic-code " + std::to_string(code) + " --root-seq " + file +
                           " --ancestral -n 2 --seed 5 -o s");
        ASSERT_EQ(run.Status, 0) << run.Stderr;
        for (const char* replicate : {"1", "2"}) {
            const std::vector<TFastaEntry> nodes =
                ParseFasta(ReadFile(dir.File(std::string("s_") + replicate + ".anc.fas")));
            ASSERT_FALSE(nodes.empty());
            EXPECT_EQ(nodes[0].Seq, root);
            for (const TFastaEntry& node : nodes)
                Differences(root, node.Seq, code); // sense codons only, as long
        }
    }
    // -l counts codons: a root of 8 codons agrees with -l 8.
    EXPECT_EQ(
        RunIn(dir, "$CLI simulate t.tre -m 'GY{0.5,2}' --root-seq root.fas -l 8 -o agree").Status,
        0);

    WriteFile(dir.File("stop.fas"), ">r\nATGTAAGGG\n");
    WriteFile(dir.File("ambiguous.fas"), ">r\nATGNNNGGG\n");
    WriteFile(dir.File("short.fas"), ">r\nATGAAAGG\n");
    const std::pair<const char*, const char*> faults[] = {
        {"--root-seq stop.fas", "TAA"},
        {"--root-seq root.fas --genetic-code 2", "AGA"},
        {"--root-seq ambiguous.fas", "the ambiguity code \"N\" in codon 2"},
        {"--root-seq short.fas", "8 nucleotides, not a whole number of codons"},
        {"--root-seq root.fas -l 9", "8"},
    };
    for (const auto& [arguments, says] : faults) {
        SCOPED_TRACE(arguments);
        const TResult run = RunIn(
            dir, std::string("$CLI simulate t.tre -m 'GY{0.5,2}' --seed 1 -o bad ") + arguments);
        EXPECT_EQ(run.Status, 1);
        EXPECT_NE(run.Stderr.find(says), std::string::npos) << run.Stderr;
        EXPECT_FALSE(std::filesystem::exists(dir.File("bad_1.fas")));
    }
}

TEST(CodonCommand, TheTruthFileGivesEverySiteItsClassInTheModelsProportions) {
    TTempDir dir;
    WriteFile(dir.File("t.tre"), "((A:0.1,B:0.2):0.1,C:0.3);\n");
    const int32_t sites = 4000;
    const TResult run = RunIn(dir, "$CLI simulate t.tre -m 'GY{1,2}+M8{0.8,0.5,1.5,3}' -l " +
                                       std::to_string(sites) + " --site-rates --seed 3 -o m8");
    ASSERT_EQ(run.Status, 0) << run.Stderr;
    const TCharModel model = ReadCharModel("GY{1,2}+M8{0.8,0.5,1.5,3}");
    std::map<std::string, const TOmegaClass*> byLabel;
    for (const TOmegaClass& each : model.Classes)
        byLabel[each.Label] = &each;
    ASSERT_EQ(byLabel.size(), 11u);
    const std::vector<TOmegaRow> rows = OmegaRows(dir.File("m8_1.omega.tsv"));
    ASSERT_EQ(rows.size(), static_cast<size_t>(sites));
    std::map<std::string, int32_t> counts;
    for (const TOmegaRow& row : rows) {
        ASSERT_TRUE(byLabel.contains(row.Class)) << row.Class;
        EXPECT_NEAR(row.Omega, byLabel[row.Class]->Omega, 1e-6);
        EXPECT_EQ(row.ForegroundOmega, row.Omega);
        ++counts[row.Class];
    }
    for (const auto& [label, each] : byLabel) {
        const double expected = each->Weight * sites;
        EXPECT_NEAR(counts[label], expected, 4 * std::sqrt(expected)) << "class " << label;
    }
    EXPECT_NEAR(byLabel["10"]->Weight, 0.2, 1e-12);
    // The rates file has a line per codon site too, after its header.
    size_t rateLines = 0;
    for (const std::string& line : SplitLines(ReadFile(dir.File("m8_1.rates.tsv"))))
        rateLines += !line.empty();
    EXPECT_EQ(rateLines, static_cast<size_t>(sites) + 1);

    // One omega: every site class 0.
    const TResult m0 = RunIn(dir, "$CLI simulate t.tre -m 'MG{0.4}' -l 50 --site-rates -o m0");
    ASSERT_EQ(m0.Status, 0) << m0.Stderr;
    for (const TOmegaRow& row : OmegaRows(dir.File("m0_1.omega.tsv"))) {
        EXPECT_EQ(row.Class, "0");
        EXPECT_EQ(row.Omega, 0.4);
    }
}

// Branch-site model A along a tree whose branch to X is marked: X's branch
// changes amino acids at the foreground omegas, Y's branch of the same length
// at the background ones, as the shares of nonsynonymous changes show.
TEST(CodonCommand, AMarkedBranchIsTheForegroundOfModelA) {
    TTempDir dir;
    WriteFile(dir.File("t.tre"), "((A:0.001,B:0.001)#1:0.03,(C:0.001,D:0.001):0.03);\n");
    const std::string model = "GY{1,2}+BSA{0.6,0.3,0.1,20}";
    const int32_t sites = 30000;
    const TResult run =
        RunIn(dir, "$CLI simulate t.tre -m '" + model + "' -l " + std::to_string(sites) +
                       " --genetic-code 2 --ancestral --site-rates --seed 8 -o bs");
    ASSERT_EQ(run.Status, 0) << run.Stderr;
    auto nodes = Sequences(dir.File("bs_1.anc.fas"));
    ASSERT_TRUE(nodes.contains("Node0") && nodes.contains("Node1") && nodes.contains("Node4"));
    const double foreground = NonSynonymousShare(model, 2, true);
    const double background = NonSynonymousShare(model, 2, false);
    ASSERT_GT(foreground, background + 0.15);
    ExpectShare(Differences(nodes["Node0"], nodes["Node1"], 2), foreground, "marked branch");
    ExpectShare(Differences(nodes["Node0"], nodes["Node4"], 2), background, "unmarked branch");
    // The truth file gives the foreground omega of classes 2a and 2b.
    std::map<std::string, int32_t> counts;
    for (const TOmegaRow& row : OmegaRows(dir.File("bs_1.omega.tsv"))) {
        ++counts[row.Class];
        const bool positive = row.Class == "2a" || row.Class == "2b";
        EXPECT_EQ(row.ForegroundOmega, positive ? 20 : row.Omega) << row.Class;
        EXPECT_EQ(row.Omega, row.Class == "0" || row.Class == "2a" ? 0.1 : 1) << row.Class;
    }
    EXPECT_EQ(counts.size(), 4u);
    EXPECT_NEAR(counts["2a"], 0.1 * 2.0 / 3.0 * sites, 4 * std::sqrt(0.0667 * sites));

    // A mark under a model without foreground branches is refused.
    const TResult unmarked = RunIn(dir, "$CLI simulate t.tre -m 'GY{1,2}+M8{0.8,0.5,1.5,3}' -o x");
    EXPECT_EQ(unmarked.Status, 1);
    EXPECT_NE(unmarked.Stderr.find("is marked #1"), std::string::npos) << unmarked.Stderr;
}

// A batch file's branch section with FOREGROUND=YES marks that branch (and
// the subtree below it) under the mitochondrial code of DATATYPE=CODON2.
TEST(CodonCommand, ABatchForegroundBranchUnderAnotherGeneticCode) {
    TTempDir dir;
    WriteFile(dir.File("t.tre"), "((A:0.03,B:0.03):0.03,(C:0.03,D:0.03):0.03);\n");
    const std::string model = "GY{1/2}+BSA{0.6/0.3/0.1/20}";
    // Preorder numbering: 0 root, 1 (A,B), 2 A, 3 B, 4 (C,D), 5 C, 6 D.
    WriteFile(dir.File("bs.batch"),
              "TREE t.tre;\n"
              "OUTPUT NREPS=1 DIR=out PREFIX=bs FORMAT=FAS ANCFILE=YES RATES=YES;\n"
              "CLEARGENES;\n"
              "GENE 1 NSITES=20000 / 0: DATATYPE=CODON2 CHARMODEL=" +
                  model +
                  " RATE=1 GAMMAALPHA=0 DOINS=NO DODEL=NO\n"
                  "  / 1: DATATYPE=CODON2 CHARMODEL=" +
                  model +
                  " RATE=1 GAMMAALPHA=0 FOREGROUND=YES;\n"
                  "EXECUTE;\nQUIT;\n");
    const TResult run = RunIn(dir, "$CLI batch bs.batch --seed 12");
    ASSERT_EQ(run.Status, 0) << run.Stderr;
    const std::map<std::string, std::string> nodes = Sequences(dir.File("out/bs1.anc.fas"));
    ASSERT_EQ(nodes.size(), 7u);
    for (const auto& [name, seq] : nodes)
        ASSERT_EQ(seq.size(), 60000u) << name;
    const double foreground = NonSynonymousShare("GY{1,2}+BSA{0.6,0.3,0.1,20}", 2, true);
    const double background = NonSynonymousShare("GY{1,2}+BSA{0.6,0.3,0.1,20}", 2, false);
    // The marked branch and the subtree below it, against the other side.
    ExpectShare(Differences(nodes.at("Node0"), nodes.at("Node1"), 2), foreground, "branch 1");
    ExpectShare(Differences(nodes.at("Node1"), nodes.at("A"), 2), foreground, "branch 2");
    ExpectShare(Differences(nodes.at("Node0"), nodes.at("Node4"), 2), background, "branch 4");
    ExpectShare(Differences(nodes.at("Node4"), nodes.at("C"), 2), background, "branch 5");
    const std::vector<TOmegaRow> rows = OmegaRows(dir.File("out/bs1.omega.tsv"));
    EXPECT_EQ(rows.size(), 20000u);
}

// --genetic-code and DATATYPE=CODONn read the whole model under their code:
// +F{...} with that code's count of sense codons, and a branch's own codon
// model.
TEST(CodonCommand, TheGeneticCodeOfTheRunReadsEveryModel) {
    TTempDir dir;
    WriteFile(dir.File("t.tre"), "((A:0.1,B:0.2):0.1,C:0.3);\n");
    WriteFile(dir.File("branch.tre"), "((A:0.1,B:0.2):0.1[&model=GY{2,2}],C:0.3);\n");
    std::string sixty, sixtyInBatch;
    for (int k = 1; k <= 60; ++k) {
        sixty += std::to_string(k) + (k < 60 ? "," : "");
        sixtyInBatch += std::to_string(k) + (k < 60 ? "/" : "");
    }
    WriteFile(dir.File("g.batch"), "TREE t.tre;\nOUTPUT NREPS=1 DIR=. PREFIX=b FORMAT=FAS;\n"
                                   "CLEARGENES;\nGENE 1 NSITES=300 / 0: DATATYPE=CODON2 "
                                   "CHARMODEL=GY{0.5/2}+F{" +
                                       sixtyInBatch + "} RATE=1 GAMMAALPHA=0;\nEXECUTE;\nQUIT;\n");
    const std::pair<std::string, const char*> runs[] = {
        {"$CLI simulate t.tre -m 'GY{0.5,2}+F{" + sixty + "}' --genetic-code 2 -l 300 -o f",
         "f_1.fas"},
        {"$CLI simulate branch.tre -m 'GY{0.5,2}' --genetic-code 2 -l 300 -o m", "m_1.fas"},
        {"$CLI batch g.batch --seed 4", "b1.fas"},
    };
    for (const auto& [line, file] : runs) {
        SCOPED_TRACE(line);
        const TResult run = RunIn(dir, line);
        ASSERT_EQ(run.Status, 0) << run.Stderr;
        const auto sequences = Sequences(dir.File(file));
        EXPECT_EQ(sequences.size(), 3u);
        for (const auto& [name, seq] : sequences) {
            ASSERT_EQ(seq.size(), 900u) << name;
            Differences(seq, seq, 2); // no stop of table 2 (AGA, AGG, TAA, TAG)
        }
    }
    const std::pair<std::string, const char*> faults[] = {
        {"-m 'GY{0.5,2}+F{" + sixty + "}'", "(61 under this genetic code"},
        {"-m 'HKY{2}' --genetic-code 2", "--genetic-code is the genetic code of a codon model"},
        {"-m 'GY{0.5,2}' --genetic-code 7", "--genetic-code 7 is not a genetic code"},
    };
    for (const auto& [arguments, says] : faults) {
        SCOPED_TRACE(arguments);
        const TResult refused = RunIn(dir, "$CLI simulate t.tre -o bad " + arguments);
        EXPECT_EQ(refused.Status, 1);
        EXPECT_NE(refused.Stderr.find(says), std::string::npos) << refused.Stderr;
    }
}

} // namespace

// A partition file counts a codon charset in nucleotide columns, three a codon,
// as IQ-TREE reads codon partitions; codon and DNA genes share one file; a real
// alignment's gaps go on the codons' columns.
TEST(CodonCommand, PartitionsAndCopiedGapsCountNucleotideColumns) {
    TTempDir dir;
    WriteFile(dir.File("t.tre"), "((A:0.1,B:0.2):0.1,C:0.3);\n");
    WriteFile(dir.File("mixed.nex"), "#nexus\nbegin sets; charset a = 1-9; charset b = 10-14;\n"
                                     "charpartition p = GY{0.5,2}:a, HKY{2}:b; end;\n");
    WriteFile(dir.File("odd.nex"), "#nexus\nbegin sets; charset a = 1-8;\n"
                                   "charpartition p = GY{0.5,2}:a; end;\n");
    WriteFile(dir.File("real.fas"), ">A\nAAAC--GTT\n>B\nACGTTTGGG\n>C\n---AAAGGC\n");

    const TResult mixed = RunIn(dir, "$CLI simulate t.tre --partition mixed.nex -s 1 -o m");
    ASSERT_EQ(mixed.Status, 0) << mixed.Stderr;
    for (const auto& [name, seq] : Sequences(dir.File("m_1.fas")))
        EXPECT_EQ(seq.size(), 14u) << name; // 3 codons and 5 bases

    const TResult gapped =
        RunIn(dir, "$CLI simulate t.tre -m 'GY{0.5,2}' -l 3 --copy-gaps real.fas -s 1 -o g");
    ASSERT_EQ(gapped.Status, 0) << gapped.Stderr;
    const auto sequences = Sequences(dir.File("g_1.fas"));
    EXPECT_EQ(sequences.at("A").substr(4, 2), "--");
    EXPECT_EQ(sequences.at("C").substr(0, 3), "---");
    EXPECT_EQ(sequences.at("B").find('-'), std::string::npos);

    const std::pair<const char*, const char*> faults[] = {
        {"--partition odd.nex", "the charset has 8 columns, which a codon model cannot fill"},
        {"-m 'GY{0.5,2}' -l 9 --copy-gaps real.fas",
         "9 codons are simulated (27 columns); give -l 3, three columns a codon."},
    };
    for (const auto& [arguments, says] : faults) {
        SCOPED_TRACE(arguments);
        const TResult refused = RunIn(dir, std::string("$CLI simulate t.tre -o bad ") + arguments);
        EXPECT_EQ(refused.Status, 1);
        EXPECT_NE(refused.Stderr.find(says), std::string::npos) << refused.Stderr;
    }
}
