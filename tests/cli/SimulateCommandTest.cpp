// vantor-cli simulate and the batch TREES command, end to end through the
// program itself.

#include "../RunTestSupport.h"
#include "../TestSupport.h"
#include "CliSupport.h"
#include "control/GapCopy.h"
#include "control/SimulateOptions.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>
#include <sys/wait.h>

using namespace vantor::testing;

namespace fs = std::filesystem;

namespace {

// Every regular file under the directory, by its path relative to it.
std::map<std::string, std::string> FilesOf(const fs::path& directory) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(directory))
        if (entry.is_regular_file())
            files[entry.path().lexically_relative(directory).string()] =
                ReadFile(entry.path().string());
    return files;
}

// Three gene trees as a coalescent simulator writes them, with a comment, a
// quoted label and a one-child node.
const char* const GeneTrees = "[&R] ((A:0.1,B:0.2):0.05,(C:0.3,D:0.1):0.05);\n"
                              "((A:0.2,C:0.1):0.1,('D d':0.2,B:0.3):0.02);\n"
                              "(((A:0.1):0.1,B:0.1):0.1,(C:0.2,D:0.2):0.1);\n";

// The names of a FASTA file's sequences, in order.
std::vector<std::string> FastaNames(const std::string& text) {
    std::vector<std::string> names;
    for (const std::string& line : SplitLines(text))
        if (line.starts_with(">"))
            names.push_back(line.substr(1));
    return names;
}

TEST(SimulateCommandTest, EveryTreeGetsItsReplicatesAndASeedRepeatsTheFiles) {
    TTempDir one;
    TTempDir two;
    for (const TTempDir* dir : {&one, &two}) {
        WriteFile(dir->File("genes.tre"), GeneTrees);
        fs::create_directory(dir->Path / "out");
    }
    const std::string args = " genes.tre -m 'HKY{2}+F{0.3,0.2,0.2,0.3}+G{0.5}' -l 200 -n 2 "
                             "--seed 42 -o out/sim";
    const TResult first = RunIn(one, "$CLI simulate" + args);
    ASSERT_EQ(first.Status, 0) << first.Stderr;
    EXPECT_EQ(first.Stderr, "") << "a seed given is not reported";
    const TResult second = RunIn(two, "$CLI simulate" + args + " --threads 2");
    ASSERT_EQ(second.Status, 0) << second.Stderr;

    const auto files = FilesOf(one.Path / "out");
    std::set<std::string> names;
    for (const auto& [name, text] : files)
        names.insert(name);
    EXPECT_EQ(names,
              (std::set<std::string>{"sim.run.json", "sim_1_1.fas", "sim_1_2.fas", "sim_2_1.fas",
                                     "sim_2_2.fas", "sim_3_1.fas", "sim_3_2.fas"}));
    EXPECT_EQ(FastaNames(files.at("sim_2_1.fas")),
              (std::vector<std::string>{"A", "C", "D d", "B"}));
    EXPECT_EQ(FastaNames(files.at("sim_3_2.fas")), (std::vector<std::string>{"A", "B", "C", "D"}));
    // Every file differs from every other: trees and replicates draw apart.
    std::set<std::string> contents;
    for (const auto& [name, text] : files)
        contents.insert(text);
    EXPECT_EQ(contents.size(), files.size());

    // The same files on two threads; the record differs only in its command.
    auto again = FilesOf(two.Path / "out");
    for (const auto& [name, text] : files)
        if (name != "sim.run.json") {
            EXPECT_EQ(again.at(name), text) << name;
        }
}

// A named model is a GTR with tied rates: TIM2 with its values separated by ','
// or '/' and the GTR it stands for write the same alignments.
TEST(SimulateCommandTest, SlashAndCommaAndTheExpandedGtrGiveTheSameFiles) {
    TTempDir dir;
    WriteFile(dir.File("genes.tre"), GeneTrees);
    const char* const models[] = {
        "TIM2{0.5,3,4}+F{0.3,0.2,0.2,0.3}+I{0.1}+G4{0.6}",
        "TIM2{0.5/3/4}+F{0.3/0.2/0.2/0.3}+I{0.1}+G4{0.6}",
        "GTR{0.5,3,0.5,1,4,1}+F{0.3,0.2,0.2,0.3}+I{0.1}+G4{0.6}",
    };
    std::vector<std::string> outputs;
    for (const char* model : models) {
        const TResult run = RunIn(dir, std::string("$CLI simulate genes.tre -m '") + model +
                                           "' -l 300 -n 2 --seed 5 -f phylip -o -");
        ASSERT_EQ(run.Status, 0) << model << ": " << run.Stderr;
        outputs.push_back(run.Stdout);
    }
    EXPECT_FALSE(outputs[0].empty());
    EXPECT_EQ(outputs[1], outputs[0]);
    EXPECT_EQ(outputs[2], outputs[0]);
}

TEST(SimulateCommandTest, StandardInputAndStandardOutput) {
    TTempDir dir;
    WriteFile(dir.File("genes.tre"), GeneTrees);
    const TResult files =
        RunIn(dir, "$CLI simulate genes.tre -m 'K2P{3}' -l 50 -n 2 --seed 9 -o sim");
    ASSERT_EQ(files.Status, 0) << files.Stderr;
    const TResult piped =
        RunIn(dir, "cat genes.tre | $CLI simulate - -m 'K2P{3}' -l 50 -n 2 --seed 9 --out -");
    ASSERT_EQ(piped.Status, 0) << piped.Stderr;
    std::string expected;
    for (const char* name :
         {"sim_1_1.fas", "sim_1_2.fas", "sim_2_1.fas", "sim_2_2.fas", "sim_3_1.fas", "sim_3_2.fas"})
        expected += ReadFile(dir.File(name));
    EXPECT_EQ(piped.Stdout, expected);
    // Nothing but the tree and the files of the first run is left behind.
    EXPECT_FALSE(fs::exists(dir.Path / "-.run.json"));

    // --scale multiplies every length: the files of the tree with lengths doubled.
    WriteFile(dir.File("double.tre"), "((A:0.2,B:0.4):0.1,(C:0.6,D:0.2):0.1);\n");
    const TResult scaled = RunIn(dir, "head -1 genes.tre | $CLI simulate - --scale 2 -l 300 "
                                      "--seed 5 --out -");
    const TResult doubled = RunIn(dir, "$CLI simulate double.tre -l 300 --seed 5 --out -");
    ASSERT_EQ(scaled.Status, 0) << scaled.Stderr;
    EXPECT_EQ(scaled.Stdout, doubled.Stdout);
    const TResult unscaled = RunIn(dir, "head -1 genes.tre | $CLI simulate - -l 300 --seed 5 "
                                        "--out -");
    EXPECT_NE(unscaled.Stdout, doubled.Stdout);

    // One tree: files numbered by replicate alone.
    const TResult single =
        RunIn(dir, "echo '(A:0.1,B:0.1);' | $CLI simulate - -n 2 --seed 3 -o one -f mega");
    ASSERT_EQ(single.Status, 0) << single.Stderr;
    EXPECT_TRUE(fs::exists(dir.Path / "one_1.meg"));
    EXPECT_TRUE(fs::exists(dir.Path / "one_2.meg"));
}

// simulate ends every line of every file with LF, in the batch files' own
// formats too (where batch files keep CR LF).
TEST(SimulateCommandTest, EveryFileEndsItsLinesWithLf) {
    TTempDir dir;
    WriteFile(dir.File("genes.tre"), GeneTrees);
    for (const char* format :
         {"fasta", "nexus-classic", "mega", "phylip", "relaxed-phylip", "nexus"}) {
        const fs::path out = dir.Path / format;
        fs::create_directory(out);
        const TResult run = RunIn(dir, std::string("$CLI simulate genes.tre -m 'HKY{2}' -l 100 "
                                                   "-n 1 --seed 4 --ancestral -f ") +
                                           format + " -o " + format + "/sim");
        ASSERT_EQ(run.Status, 0) << run.Stderr;
        const auto files = FilesOf(out);
        EXPECT_EQ(files.size(), 10u) << format; // 3 trees x 3 files, the record
        for (const auto& [name, text] : files) {
            EXPECT_EQ(text.find('\r'), std::string::npos) << format << ": " << name;
            EXPECT_TRUE(text.ends_with('\n')) << format << ": " << name;
        }
    }
}

TEST(SimulateCommandTest, TheRunRecordReplaysTheRun) {
    TTempDir first;
    WriteFile(first.File("genes.tre"), GeneTrees);
    const TResult run = RunIn(first, "$CLI simulate genes.tre -m 'GTR{1,2,1,1,2}+I{0.2}' "
                                     "--indel 0.1,0.05 --indel-size 2,POW{1.7/50} -n 2 -o sim "
                                     "-f nexus-classic");
    ASSERT_EQ(run.Status, 0) << run.Stderr;
    ASSERT_TRUE(run.Stderr.starts_with("Seed: ")) << run.Stderr;
    const auto record = nlohmann::json::parse(ReadFile(first.File("sim.run.json")));
    EXPECT_EQ(record["seed"].get<int>(), std::stoi(run.Stderr.substr(6)));
    EXPECT_EQ(record["genes"][0]["MODEL"], "GTR");
    EXPECT_EQ(record["genes"][0]["INSRATE"], 10.0);
    EXPECT_EQ(record["genes"][0]["DELRATE"], 20.0);
    EXPECT_EQ(record["genes"][0]["DELDIST"], "POW{1.7/50}");
    EXPECT_EQ(record["trees"]["count"], 3);
    EXPECT_EQ(record["files"].size(), 6u);

    const TResult sums = RunIn(first, "sha256sum genes.tre sim_2_1.nex");
    EXPECT_EQ(sums.Stdout.substr(0, 64), record["trees"]["sha256"].get<std::string>());
    for (const auto& file : record["files"])
        if (file["name"] == "sim_2_1.nex") {
            EXPECT_EQ(sums.Stdout.substr(sums.Stdout.find('\n') + 1, 64),
                      file["sha256"].get<std::string>());
        }

    // The replay in a fresh directory gives every file again, byte for byte.
    TTempDir second;
    WriteFile(second.File("genes.tre"), GeneTrees);
    std::string replay;
    for (const auto& word : record["replay"])
        replay += "'" + word.get<std::string>() + "' ";
    replay.replace(0, replay.find(' '), "$CLI");
    const TResult again = RunIn(second, replay);
    ASSERT_EQ(again.Status, 0) << again.Stderr;
    for (const auto& file : record["files"]) {
        const std::string name = file["name"];
        EXPECT_EQ(ReadFile(second.File(name)), ReadFile(first.File(name))) << name;
    }
}

// The record hashes a file of several MiB, read in pieces, as sha256sum does.
TEST(SimulateCommandTest, RecordHashesLargeFilesWhole) {
    TTempDir dir;
    WriteFile(dir.File("t.tre"), "((A:0.1,B:0.2):0.05,(C:0.3,D:0.1):0.05);\n");
    const TResult run = RunIn(dir, "$CLI simulate t.tre -l 700001 --seed 5 -o big");
    ASSERT_EQ(run.Status, 0) << run.Stderr;
    ASSERT_GT(fs::file_size(dir.File("big_1.fas")), size_t{2} << 20);
    const auto record = nlohmann::json::parse(ReadFile(dir.File("big.run.json")));
    const TResult sum = RunIn(dir, "sha256sum big_1.fas");
    ASSERT_EQ(record["files"].size(), 1u);
    EXPECT_EQ(record["files"][0]["sha256"].get<std::string>(), sum.Stdout.substr(0, 64));
}

// Every option of the table, on the command line, in the help and where the
// record holds it; the list is written independently of the table, with
// values no default has.
TEST(SimulateCommandTest, EveryOptionIsInTheHelpAndReachesTheRecord) {
    struct TCase {
        const char* Names; // as the help lists them
        const char* Given;
        const char* Pointer; // where the record holds the value as used
        nlohmann::json Expected;
        // Options that give the model, length or tree run alone ("$CLI simulate GIVEN").
        bool Alone = false;
    };
    const TCase cases[] = {
        {"-m, --model STRING", "-m 'K2P{3}'", "/model", "K2P{3}"},
        {"-l, --length N", "-l 37", "/genes/0/NSITES", 37},
        {"-n, --replicates N", "-n 2", "/output/replicates", 2},
        {"-s, --seed N", "-s 23", "/seed", 23},
        {"--root-freqs A,C,G,T", "--root-freqs 0.1,0.2,0.3,0.4", "/genes/0/START/1", 0.2},
        {"--root-seq FILE", "--root-seq root.fas", "/genes/0/ROOTSEQ", "root.fas"},
        {"--indel INS,DEL", "--indel 0.1,0.05", "/genes/0/DELRATE", 20.0},
        {"--indel-size I[,D]", "--indel-size 2,POW{1.7/50}", "/genes/0/DELDIST", "POW{1.7/50}"},
        {"--scale X", "--scale 2.5", "/trees/scale", 2.5},
        {"--default-length X", "--default-length 0.5", "/trees/default_length", 0.5},
        {"--fit PREFIX", "--fit fit -o fitted", "/genes/0/NSITES", 1998, true},
        {"--copy-gaps ALN", "t.tre -l 4 --copy-gaps aln.fas -o gapped", "/genes/0/NSITES", 4, true},
        {"--partition FILE", "t.tre --partition genes.nex -o parted", "/genes/1/NSITES", 3, true},
        {"--genetic-code N", "t.tre -m 'GY{2,2}' -l 5 --genetic-code 2 -o codons",
         "/genes/0/DATATYPE", "CODON2", true},
        {"-f, --format F", "-f mega", "/output/format", "mega"},
        {"-o, --out PREFIX", "-o out", "/output/prefix", "out"},
        {"--ancestral", "--ancestral", "/output/ancestral", true},
        {"--gzip", "--gzip", "/output/gzip", true},
        {"--site-rates", "--site-rates", "/output/site_rates", true},
        {"-t, --threads T", "-t 2", "/streams/threads", 2},
        {"--engine E", "--engine walk", "/engine/name", "walk"},
        {"--record FILE", "--record run.json", "/command/2", "t.tre"},
    };
    size_t commandLineRows = 0;
    for (const vantor::TSimulateOption& row : vantor::SimulateOptionTable())
        commandLineRows += !row.Long.empty();
    EXPECT_EQ(std::size(cases), commandLineRows);

    TTempDir dir;
    WriteFile(dir.File("t.tre"), "((A:0.1,B:0.2):0.1,C:0.3);\n");
    WriteFile(dir.File("root.fas"), ">root\n" + std::string(37, 'A') + "\n");
    WriteFile(dir.File("fit.iqtree"),
              ReadFile(std::string(VANTOR_SOURCE_DIR) +
                       "/tests/control/fixtures/iqtree-2.0.7-gtr-i-g4.iqtree"));
    WriteFile(dir.File("fit.treefile"), "((A:0.1,B:0.2):0.1,C:0.3);\n");
    WriteFile(dir.File("aln.fas"), ">A\nAC-T\n>B\nACGT\n>C\n--GT\n");
    WriteFile(dir.File("genes.nex"), "#nexus\nbegin sets; charset a = 1-2; charset b = 3-5;\n"
                                     "charpartition p = JC:a, HKY{2}:b; end;\n");
    const TResult help = RunIn(dir, "$CLI simulate --help");
    ASSERT_EQ(help.Status, 0);
    std::string line = "$CLI simulate t.tre";
    for (const TCase& c : cases) {
        EXPECT_NE(help.Stdout.find(std::string(" ") + c.Names + " "), std::string::npos) << c.Names;
        if (c.Alone) {
            const TResult alone = RunIn(dir, std::string("$CLI simulate --seed 1 ") + c.Given);
            ASSERT_EQ(alone.Status, 0) << c.Given << "\n" << alone.Stderr;
            const std::string prefix =
                std::string(c.Given).substr(std::string(c.Given).rfind(' ') + 1);
            const auto record = nlohmann::json::parse(ReadFile(dir.File(prefix + ".run.json")));
            EXPECT_EQ(record.at(nlohmann::json::json_pointer(c.Pointer)), c.Expected) << c.Given;
            continue;
        }
        line += std::string(" ") + c.Given;
    }
    // The layout of the hand-written text it replaced: the help from column 26,
    // two blanks after longer names, continued lines indented to it.
    for (const char* text :
         {"\n  -m, --model STRING     IQ-TREE model string (JC unless given): JC, F81, K2P{k},\n",
          "\n      --root-freqs A,C,G,T  base frequencies of the root",
          "\n                         and printed to standard error\n",
          "\n                           relaxed-phylip",
          "\n      --gzip             compress every file (names end in .gz)\n",
          "\n  -h, --help             show this text\n"})
        EXPECT_NE(help.Stdout.find(text), std::string::npos) << text;

    const TResult run = RunIn(dir, line);
    ASSERT_EQ(run.Status, 0) << run.Stderr;
    EXPECT_TRUE(fs::exists(dir.File("out_2.meg.gz")));
    const auto record = nlohmann::json::parse(ReadFile(dir.File("run.json")));
    for (const TCase& c : cases) {
        if (!c.Alone) {
            EXPECT_EQ(record.at(nlohmann::json::json_pointer(c.Pointer)), c.Expected) << c.Given;
        }
    }
    for (const vantor::TSimulateOption& row : vantor::SimulateOptionTable())
        if (!row.RecordKey.empty()) {
            EXPECT_TRUE(record.contains(nlohmann::json::json_pointer(std::string(row.RecordKey))))
                << row.RecordKey;
        }
}

TEST(SimulateCommandTest, FaultsAreReportedAndWriteNothing) {
    struct TCase {
        const char* Arguments;
        int Status;
        const char* Message;
    };
    const TCase cases[] = {
        {"", 2, "TREEFILE is required"},
        {"t.tre --colour", 2, "unknown option '--colour'"},
        {"t.tre --seed 0", 2, "--seed"},
        {"t.tre --length x", 2, "--length"},
        {"t.tre -f phylipp", 2, "--format"},
        {"t.tre --root-freqs 0.5,0.5", 2, "--root-freqs"},
        {"t.tre --threads -2", 2, "--threads"},
        {"t.tre -m HKY", 1, "Model string 'HKY': HKY needs kappa"},
        {"t.tre -m 'JC+G'", 1, "+G needs the gamma shape"},
        {"t.tre --indel 0.1,0.1", 1, "--indel needs --indel-size"},
        {"t.tre --indel 0.1,0.1 --indel-size 0.5", 1,
         "--indel-size: the indel length distribution \"0.5\" is neither"},
        {"t.tre --root-freqs 0.5,0.5,0.5,0.5", 1, "start frequencies"},
        {"bad.tre", 1,
         "Tree 2: the tree does not end with ';'. (line 2, column 10; tree file "
         "bad.tre)"},
        {"absent.tre", 1, "File not found (tree file absent.tre)"},
        {"--fit fit t.tre", 2, "--fit gives the tree (PREFIX.treefile); leave out TREEFILE"},
        {"--fit fit -m JC", 2, "--fit gives the model"},
        {"--fit fit -l 100", 2, "--fit gives the length"},
        {"--fit absent", 1, "File not found (IQ-TREE report absent.iqtree)"},
        {"t.tre --partition genes.nex -l 10", 2, "--partition gives each gene's length"},
        {"t.tre --partition genes.nex -m JC", 2, "--partition gives each gene's model"},
        {"t.tre --partition bad.nex", 1, "charpartition names 'c', which no charset defines"},
        {"t.tre -l 4 --copy-gaps aln.fas", 1, "no row for the leaves 'B'"},
        {"t.tre -l 5 --copy-gaps aln.fas", 1, "the alignment has 4 columns but 5 sites"},
        {"t.tre -l 4 --copy-gaps aln.fas --indel 0.1,0.1 --indel-size 2", 1,
         "--copy-gaps and --indel"},
    };
    for (const TCase& c : cases) {
        TTempDir dir;
        WriteFile(dir.File("t.tre"), "(A:0.1,B:0.2);\n");
        WriteFile(dir.File("bad.tre"), "(A:1,B:1);\n(C:1,D:1)\n");
        WriteFile(dir.File("fit.iqtree"), "Input data: 2 sequences with 8 nucleotide sites\n"
                                          "Model of substitution: JC\n");
        WriteFile(dir.File("genes.nex"), "#nexus\nbegin sets; charset a = 1-4;\n"
                                         "charpartition p = JC:a; end;\n");
        WriteFile(dir.File("bad.nex"), "#nexus\nbegin sets; charset a = 1-4;\n"
                                       "charpartition p = JC:c; end;\n");
        WriteFile(dir.File("aln.fas"), ">A\nAC-T\n>C\nACGT\n");
        const size_t before = FilesOf(dir.Path).size();
        const TResult result = RunIn(dir, std::string("$CLI simulate --seed 1 ") + c.Arguments);
        EXPECT_EQ(result.Status, c.Status) << c.Arguments << "\n" << result.Stderr;
        EXPECT_NE(result.Stderr.find(c.Message), std::string::npos) << c.Arguments << "\n"
                                                                    << result.Stderr;
        EXPECT_EQ(FilesOf(dir.Path).size(), before) << c.Arguments;
    }
}

TEST(SimulateCommandTest, BatchTreesRunsEveryTreeAndTreeKeepsReadingTheFirst) {
    TTempDir dir;
    WriteFile(dir.File("genes.tre"), GeneTrees);
    WriteFile(dir.File("all.batch"),
              "TREES genes.tre;\nOUTPUT NREPS=2 DIR=all PREFIX=g FORMAT=FAS;\nEXECUTE;\n");
    WriteFile(dir.File("first.batch"),
              "TREE genes.tre;\nOUTPUT NREPS=2 DIR=first PREFIX=g FORMAT=FAS;\nEXECUTE;\n");
    ASSERT_EQ(RunIn(dir, "$CLI batch all.batch --seed 4").Status, 0);
    ASSERT_EQ(RunIn(dir, "$CLI batch first.batch --seed 4").Status, 0);
    std::set<std::string> names;
    for (const auto& [name, text] : FilesOf(dir.Path / "all"))
        names.insert(name);
    EXPECT_EQ(names, (std::set<std::string>{"g1_1.fas", "g1_2.fas", "g2_1.fas", "g2_2.fas",
                                            "g3_1.fas", "g3_2.fas"}));
    EXPECT_EQ(FastaNames(ReadFile(dir.File("all/g2_1.fas"))),
              (std::vector<std::string>{"A", "C", "D d", "B"}));
    // Tree 1 of TREES is the TREE command's tree, drawn from the same stream.
    EXPECT_EQ(ReadFile(dir.File("all/g1_1.fas")), ReadFile(dir.File("first/g1.fas")));
    EXPECT_EQ(ReadFile(dir.File("all/g1_2.fas")), ReadFile(dir.File("first/g2.fas")));

    // A fault in the third tree stops the run before anything is written.
    WriteFile(dir.File("genes.tre"), std::string(GeneTrees) + "(A,B");
    WriteFile(dir.File("all.batch"),
              "TREES genes.tre;\nOUTPUT NREPS=2 DIR=broken FORMAT=FAS;\nEXECUTE;\n");
    const TResult broken = RunIn(dir, "$CLI batch all.batch --seed 4");
    EXPECT_NE(broken.Status, 0);
    EXPECT_NE(broken.Stderr.find("Tree 4: a '(' is not closed with ')' before the tree ends."),
              std::string::npos)
        << broken.Stderr;
    EXPECT_FALSE(fs::exists(dir.Path / "broken"));
}

} // namespace

namespace {

TEST(SimulateCommandTest, ABatchRunRecordReplaysTheRun) {
    TTempDir first;
    WriteFile(first.File("genes.tre"), GeneTrees);
    const std::string batch = "TREES genes.tre;\nOUTPUT NREPS=2 DIR=out PREFIX=a FORMAT=FAS;\n"
                              "GENE 1 NSITES=40 / 0: MODEL=HKY KAPPA=3 RATE=1 EQA=0.25 EQC=0.25 "
                              "EQG=0.25 EQT=0.25;\nEXECUTE;\n"
                              "TREE genes.tre;\nOUTPUT PREFIX=b FORMAT=NEX;\nEXECUTE;\n";
    WriteFile(first.File("run.batch"), batch);
    const TResult run = RunIn(first, "$CLI batch run.batch --record out/run.json");
    ASSERT_EQ(run.Status, 0) << run.Stderr;
    const auto record = nlohmann::json::parse(ReadFile(first.File("out/run.json")));
    ASSERT_EQ(record["executes"].size(), 2u);
    EXPECT_EQ(record["executes"][0]["every_tree"], true);
    EXPECT_EQ(record["executes"][0]["genes"][0]["KAPPA"], 3.0);
    EXPECT_EQ(record["executes"][0]["files"].size(), 6u);
    EXPECT_EQ(record["executes"][1]["files"][1]["name"], "b2.nex");
    EXPECT_EQ(record["streams"]["mode"], "one stream");

    TTempDir second;
    WriteFile(second.File("genes.tre"), GeneTrees);
    WriteFile(second.File("run.batch"), batch);
    std::string replay;
    for (const auto& word : record["replay"])
        replay += "'" + word.get<std::string>() + "' ";
    replay.replace(0, replay.find(' '), "$CLI");
    ASSERT_EQ(RunIn(second, replay).Status, 0);
    for (const auto& execute : record["executes"])
        for (const auto& file : execute["files"]) {
            const std::string name = "out/" + file["name"].get<std::string>();
            EXPECT_EQ(ReadFile(second.File(name)), ReadFile(first.File(name))) << name;
        }
    // The record of the replay is the same but for the command.
    auto again = nlohmann::json::parse(ReadFile(second.File("out/run.json")));
    again["command"] = record["command"];
    EXPECT_EQ(again, record);
}

// Each FASTA sequence by its name.
std::map<std::string, std::string> FastaSequences(const std::string& text) {
    std::map<std::string, std::string> sequences;
    std::string name;
    for (const std::string& line : SplitLines(text))
        if (line.starts_with(">"))
            name = line.substr(1);
        else
            sequences[name] += line;
    return sequences;
}

double ShareOfA(const std::string& sequence) {
    return static_cast<double>(std::count(sequence.begin(), sequence.end(), 'A')) /
           static_cast<double>(sequence.size());
}

// A tree without lengths is refused unless --default-length gives one; with
// it, the branches without a length take it and the others keep theirs. A
// bootstrap tree (supports that repeat as inner labels) gives ancestral files
// with the supports kept in unique names.
TEST(SimulateCommandTest, TreesAsInferenceProgramsWriteThem) {
    TTempDir dir;
    WriteFile(dir.File("topology.tre"), "((A,B),(C,D));\n");
    WriteFile(dir.File("some.tre"), "((A:0.1,B),(C:0.5,D));\n");
    WriteFile(dir.File("filled.tre"), "((A:0.1,B:0.2):0.2,(C:0.5,D:0.2):0.2);\n");
    const TResult refused = RunIn(dir, "$CLI simulate topology.tre -l 50 --seed 3 -o t");
    EXPECT_EQ(refused.Status, 1);
    EXPECT_NE(refused.Stderr.find("Tree 1: the branch above leaf 'A' has no length (6 of 6 "
                                  "branches have none)"),
              std::string::npos)
        << refused.Stderr;
    EXPECT_FALSE(fs::exists(dir.File("t_1.fas")));
    const TResult some = RunIn(dir, "$CLI simulate some.tre -l 200 --seed 3 --default-length "
                                    "0.2 -o - --record some.json");
    const TResult filled =
        RunIn(dir, "$CLI simulate filled.tre -l 200 --seed 3 -o - --record filled.json");
    ASSERT_EQ(some.Status, 0) << some.Stderr;
    EXPECT_EQ(some.Stdout, filled.Stdout);

    WriteFile(dir.File("boot.treefile"),
              "((A:0.1,B:0.2)95:0.05,(C:0.3,D:0.1)95:0.05,(E:0.2,F:0.1)100:0.1);\n");
    const TResult boot =
        RunIn(dir, "$CLI simulate boot.treefile -l 30 --seed 3 --ancestral -o boot");
    ASSERT_EQ(boot.Status, 0) << boot.Stderr;
    EXPECT_EQ(FastaNames(ReadFile(dir.File("boot_1.anc.fas"))),
              (std::vector<std::string>{"Node0", "Node1_95", "A", "B", "Node4_95", "C", "D", "100",
                                        "E", "F"}));
    EXPECT_EQ(SplitLines(ReadFile(dir.File("boot_1.anc.tre")))[0],
              "((A:0.1,B:0.2)Node1_95:0.05,(C:0.3,D:0.1)Node4_95:0.05,(E:0.2,F:0.1)100:0.1)Node0;");

    // Repeated leaf names make rows no reader can tell apart: refused by the
    // batch TREE command too.
    WriteFile(dir.File("twice.tre"), "((A:0.1,B:0.2):0.1,(A:0.3,C:0.1):0.1);\n");
    WriteFile(dir.File("twice.batch"),
              "TREE twice.tre;\nOUTPUT NREPS=1 DIR=twice FORMAT=FAS;\nEXECUTE;\n");
    const TResult twice = RunIn(dir, "$CLI batch twice.batch --seed 4");
    EXPECT_NE(twice.Stderr.find("The leaf name 'A' is given 2 times"), std::string::npos)
        << twice.Stderr;
    EXPECT_FALSE(fs::exists(dir.File("twice/g1.fas")));

    // A replicate whose ancestral files cannot be written leaves none of its
    // files: a leaf takes the name the repeated label would get.
    TTempDir clash;
    WriteFile(clash.File("t.tre"), "((A:0.1,B:0.2)95:0.05,(C:0.3,Node1_95:0.1)95:0.05);\n");
    const TResult failed = RunIn(clash, "$CLI simulate t.tre -l 30 --seed 3 --ancestral -o c");
    EXPECT_EQ(failed.Status, 1);
    EXPECT_NE(failed.Stderr.find("Node1_95"), std::string::npos) << failed.Stderr;
    EXPECT_EQ(FilesOf(clash.Path).size(), 1u);
}

// AliSim's [&model=...] gives the annotated branch its model and that branch
// alone: the composition at its end follows the model's frequencies, and a
// long branch below it under the run's model (JC) goes back to equal shares.
// Under F81 with frequencies pi, a branch of length t from equal shares ends
// with P(A) = pi_A + (1/4 - pi_A) exp(-t / (1 - sum pi^2)); the branches are
// long enough for the shares to be the models' own.
TEST(SimulateCommandTest, ABranchAnnotationGivesThatBranchItsModel) {
    TTempDir dir;
    WriteFile(dir.File("t.tre"), "((B1:0.01,B2:4.0)X:4.0[&model=F81+F{0.7,0.1,0.1,0.1}],A:0.01,"
                                 "C:3.0[&model=F81+F{0.7,0.1,0.1,0.1}]);\n");
    const int sites = 40000;
    const TResult run = RunIn(dir, "$CLI simulate t.tre -l " + std::to_string(sites) +
                                       " --seed 11 --ancestral -o a");
    ASSERT_EQ(run.Status, 0) << run.Stderr;
    const auto sequences = FastaSequences(ReadFile(dir.File("a_1.anc.fas")));
    const double beta = 1.0 / (1.0 - (0.49 + 3 * 0.01));
    const auto expected = [&](double start, double t) {
        return 0.7 + (start - 0.7) * std::exp(-beta * t);
    };
    const double atX = expected(0.25, 4.0);
    // JC below X: a short branch keeps X's share, a long one forgets it.
    const double atB1 = 0.25 + (atX - 0.25) * std::exp(-4.0 / 3.0 * 0.01);
    const double atB2 = 0.25 + (atX - 0.25) * std::exp(-4.0 / 3.0 * 4.0);
    struct TShare {
        const char* Node;
        double Expected;
    };
    for (const TShare& share : {TShare{"X", atX}, TShare{"B1", atB1}, TShare{"B2", atB2},
                                TShare{"A", 0.25}, TShare{"C", expected(0.25, 3.0)}}) {
        const double p = share.Expected;
        const double standardError = std::sqrt(p * (1 - p) / sites);
        EXPECT_NEAR(ShareOfA(sequences.at(share.Node)), p, 4 * standardError) << share.Node;
    }

    // A model string that does not read names the branch; one on the root is refused.
    WriteFile(dir.File("bad.tre"), "(A:1[&model=HKY],B:1);\n");
    WriteFile(dir.File("root.tre"), "(A:1,B:1):0.1[&model=HKY{2}];\n");
    const TResult bad = RunIn(dir, "$CLI simulate bad.tre --seed 1 -o b");
    EXPECT_EQ(bad.Status, 1);
    EXPECT_NE(bad.Stderr.find("HKY needs kappa"), std::string::npos) << bad.Stderr;
    EXPECT_NE(bad.Stderr.find("[&model=HKY] of tree 1, branch 1"), std::string::npos) << bad.Stderr;
    const TResult root = RunIn(dir, "$CLI simulate root.tre --seed 1 -o r");
    EXPECT_EQ(root.Status, 1);
    EXPECT_NE(root.Stderr.find("The root of tree 1 has [&model=HKY{2}]"), std::string::npos)
        << root.Stderr;

    // The batch TREES command cannot honour it and says so.
    WriteFile(dir.File("b.batch"), "TREES t.tre;\nOUTPUT NREPS=1 DIR=b FORMAT=FAS;\nEXECUTE;\n");
    const TResult batch = RunIn(dir, "$CLI batch b.batch --seed 2");
    EXPECT_NE(batch.Stderr.find("the batch TREES command does not read branch models"),
              std::string::npos)
        << batch.Stderr;
}

} // namespace

namespace {

// The sequences of a FASTA file, in order.
std::vector<std::string> FastaRows(const std::string& text) {
    std::vector<std::string> sequences;
    for (const std::string& line : SplitLines(text))
        if (line.starts_with(">"))
            sequences.emplace_back();
        else if (!sequences.empty())
            sequences.back() += line;
    return sequences;
}

} // namespace

// --root-seq: the file's sequence is the root of every replicate (FASTA or
// plain sequence, read as ROOTSEQ= reads it), its length the alignment's.
TEST(SimulateCommandTest, TheRootSequenceFileIsTheRoot) {
    TTempDir dir;
    WriteFile(dir.File("t.tre"), "((A:0.1,B:0.2):0.1,C:0.3);\n");
    const std::string root = "ACGTTGCAACGTTGCAGGGCCCAATT";
    WriteFile(dir.File("root.fas"),
              ">root sequence\n" + root.substr(0, 10) + "\n" + root.substr(10) + "\n");
    // Plain sequence, lower case, U for T.
    WriteFile(dir.File("plain.txt"), "acguugcaacguugcagggcccaauu\n");
    for (const char* file : {"root.fas", "plain.txt"}) {
        SCOPED_TRACE(file);
        const TResult run = RunIn(dir, std::string("$CLI simulate t.tre --root-seq ") + file +
                                           " --ancestral -n 2 --seed 5 -o s");
        ASSERT_EQ(run.Status, 0) << run.Stderr;
        for (const char* replicate : {"1", "2"}) {
            const std::vector<std::string> inner =
                FastaRows(ReadFile(dir.File(std::string("s_") + replicate + ".anc.fas")));
            ASSERT_FALSE(inner.empty());
            EXPECT_EQ(inner[0], root) << "the root comes first";
            for (const std::string& leaf :
                 FastaRows(ReadFile(dir.File(std::string("s_") + replicate + ".fas"))))
                EXPECT_EQ(leaf.size(), root.size());
        }
        const auto record = nlohmann::json::parse(ReadFile(dir.File("s.run.json")));
        EXPECT_EQ(record["genes"][0]["NSITES"], root.size());
        EXPECT_EQ(record["genes"][0]["ROOTSEQ"], file);
    }
    // A length that agrees is taken.
    EXPECT_EQ(RunIn(dir, "$CLI simulate t.tre --root-seq root.fas -l 26 -o agree").Status, 0);

    WriteFile(dir.File("gapped.fas"), ">r\nACG-T\n");
    const std::pair<const char*, const char*> faults[] = {
        {"--root-seq root.fas -l 30",
         "--length 30 disagrees with the root sequence of root.fas, which has 26 sites"},
        {"--root-seq gapped.fas", "(root sequence file gapped.fas)"},
        {"--root-seq absent.fas", "File not found (root sequence file absent.fas)"},
    };
    for (const auto& [arguments, message] : faults) {
        const TResult run =
            RunIn(dir, std::string("$CLI simulate t.tre --seed 1 -o bad ") + arguments);
        EXPECT_EQ(run.Status, 1) << arguments;
        EXPECT_NE(run.Stderr.find(message), std::string::npos) << arguments << "\n" << run.Stderr;
        EXPECT_FALSE(fs::exists(dir.File("bad_1.fas"))) << arguments;
    }
}

// --site-rates: each replicate's table beside its alignment, as RATES=YES
// writes it, one line per column with the category's rate.
TEST(SimulateCommandTest, SiteRatesAreWrittenBesideEachAlignment) {
    TTempDir dir;
    WriteFile(dir.File("t.tre"), "((A:0.1,B:0.2):0.1,C:0.3);\n(A:0.1,B:0.1);\n");
    const TResult run =
        RunIn(dir, "$CLI simulate t.tre -m 'JC+G4{0.5}' -l 400 -n 2 --seed 6 --site-rates -o s");
    ASSERT_EQ(run.Status, 0) << run.Stderr;
    std::set<std::string> tables;
    for (const char* name : {"s_1_1", "s_1_2", "s_2_1", "s_2_2"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(fs::exists(dir.File(std::string(name) + ".fas")));
        const std::string text = ReadFile(dir.File(std::string(name) + ".rates.tsv"));
        tables.insert(text);
        const std::vector<std::string> lines = SplitLines(text);
        ASSERT_GE(lines.size(), 401u);
        EXPECT_EQ(lines[0], "gene\tsite\trate\tcategory");
        std::map<std::string, std::string> rateOf; // category -> rate
        for (size_t k = 1; k <= 400; ++k) {
            std::istringstream fields(lines[k]);
            std::string gene, site, rate, category;
            fields >> gene >> site >> rate >> category;
            EXPECT_EQ(gene, "1");
            EXPECT_EQ(site, std::to_string(k));
            EXPECT_TRUE(category >= "1" && category <= "4") << lines[k];
            const auto [at, added] = rateOf.emplace(category, rate);
            EXPECT_EQ(at->second, rate) << "one rate per category: " << lines[k];
        }
        EXPECT_EQ(rateOf.size(), 4u);
    }
    EXPECT_EQ(tables.size(), 4u) << "every replicate draws its own rates";
    const auto record = nlohmann::json::parse(ReadFile(dir.File("s.run.json")));
    EXPECT_EQ(record["files"].size(), 8u);
}

// A compressed file of several blocks: gzip -t and Python's gzip read every
// member, the text is the plain run's, and the bytes are the same whatever the
// thread count (one replicate leaves the spare threads to compress blocks),
// streamed leaf by leaf (FASTA) or written whole (PHYLIP).
TEST(SimulateCommandTest, ACompressedFileIsItsPlainTextOnEveryThreadCount) {
    TTempDir dir;
    WriteFile(dir.File("t.tre"), "((A:0.1,B:0.2):0.1,(C:0.3,D:0.05):0.2,E:0.4);\n");
    // Counts the members of a gzip file and checks that their text is the plain file's.
    WriteFile(dir.File("check.py"),
              "import gzip, sys, zlib\n"
              "packed, plain = open(sys.argv[1], 'rb').read(), open(sys.argv[2], 'rb').read()\n"
              "assert gzip.decompress(packed) == plain\n"
              "with gzip.open(sys.argv[1]) as f:\n"
              "    assert f.read() == plain\n"
              "members = 0\n"
              "while packed:\n"
              "    d = zlib.decompressobj(31)\n"
              "    d.decompress(packed)\n"
              "    packed, members = d.unused_data, members + 1\n"
              "print(members)\n");
    // Five rows of 700,000 sites: four blocks.
    const std::string run = "$CLI simulate t.tre -m 'HKY{4}+G{0.5}' -l 700000 -s 3 ";
    for (const auto& [format, extension] : {std::pair{"fasta", ".fas"}, {"phylip", ".phy"}}) {
        SCOPED_TRACE(format);
        const std::string plain = std::string("plain_1") + extension;
        ASSERT_EQ(RunIn(dir, run + "-f " + format + " -o plain").Status, 0);
        std::string first;
        for (const char* threads : {"1", "2", "3"}) {
            const std::string out = std::string("t") + threads;
            const TResult made =
                RunIn(dir, run + "-f " + format + " --gzip --threads " + threads + " -o " + out);
            ASSERT_EQ(made.Status, 0) << made.Stderr;
            const std::string gz = out + "_1" + extension + ".gz";
            const std::string bytes = ReadFile(dir.File(gz));
            if (first.empty())
                first = bytes;
            EXPECT_EQ(bytes, first) << "--threads " << threads;
            ASSERT_EQ(RunIn(dir, "gzip -t " + gz).Status, 0) << gz;
            const TResult read = RunIn(dir, "/usr/bin/python3 check.py " + gz + " " + plain);
            ASSERT_EQ(read.Status, 0) << read.Stderr;
            EXPECT_EQ(read.Stdout, "4\n");
        }
    }
}

// Under a fit: the report's model with every value, its tree and its length;
// the copied gaps land on their taxa and columns, and only they.
TEST(SimulateCommandTest, AFitWithTheRealAlignmentsGaps) {
    TTempDir dir;
    WriteFile(dir.File("fit.iqtree"),
              ReadFile(std::string(VANTOR_SOURCE_DIR) +
                       "/tests/control/fixtures/iqtree-2.0.7-gtr-i-g4.iqtree"));
    WriteFile(dir.File("fit.treefile"), "(A:0.1,(B:0.2,C:0.05):0.1,D:0.3);\n");
    // 1998 columns: A's gaps at 1-3 and 1998, C's at 500; '?' and 'N' stay bases.
    std::string a(1998, 'A'), b(1998, 'C'), c(1998, 'G'), d(1998, 'T');
    a.replace(0, 3, "---");
    a.back() = '-';
    c[499] = '-';
    b[10] = '?';
    d[20] = 'N';
    WriteFile(dir.File("real.phy"), "4 1998\nA " + a + "\nB " + b + "\nC " + c + "\nD " + d + "\n");
    const TResult run = RunIn(dir, "$CLI simulate --fit fit --copy-gaps real.phy -f fasta -o m "
                                   "--seed 4");
    ASSERT_EQ(run.Status, 0) << run.Stderr;
    const auto record = nlohmann::json::parse(ReadFile(dir.File("m.run.json")));
    EXPECT_EQ(record.at("/model"_json_pointer),
              "GTR{3.8819,5.3907,4.0051,0.4288,15.9806,1.0000}+F{0.3547,0.2282,0.1919,0.2252}"
              "+I{0.1548}+G4{0.7318}");
    EXPECT_EQ(record.at("/trees/file"_json_pointer), "fit.treefile");
    const vantor::TAlignmentRows simulated =
        vantor::ReadAlignmentText(ReadFile(dir.File("m_1.fas")));
    ASSERT_EQ(simulated.Names, (std::vector<std::string>{"A", "B", "C", "D"}));
    const std::map<std::string, std::vector<size_t>> gaps{
        {"A", {0, 1, 2, 1997}}, {"B", {}}, {"C", {499}}, {"D", {}}};
    for (size_t k = 0; k < simulated.Names.size(); ++k) {
        const std::string& row = simulated.Rows[k];
        ASSERT_EQ(row.size(), 1998u);
        std::vector<size_t> found;
        for (size_t i = 0; i < row.size(); ++i)
            if (row[i] == '-')
                found.push_back(i);
        EXPECT_EQ(found, gaps.at(simulated.Names[k])) << simulated.Names[k];
    }
    // The same seed without the gaps: the same bases everywhere else.
    const TResult plain = RunIn(dir, "$CLI simulate --fit fit -f fasta -o p --seed 4");
    ASSERT_EQ(plain.Status, 0) << plain.Stderr;
    const vantor::TAlignmentRows ungapped =
        vantor::ReadAlignmentText(ReadFile(dir.File("p_1.fas")));
    std::string row = ungapped.Rows[0];
    row.replace(0, 3, "---");
    row.back() = '-';
    EXPECT_EQ(row, simulated.Rows[0]);
    EXPECT_EQ(ungapped.Rows[1], simulated.Rows[1]);
}

// A partition file: one gene per charset in the charpartition's order, each
// as long as its charset, evolving at its tree length over the tree's; the
// gaps of a charset's columns follow its gene.
TEST(SimulateCommandTest, APartitionFileGivesOneGenePerCharset) {
    TTempDir dir;
    WriteFile(dir.File("t.tre"), "((A:0.5,B:0.5):0.5,(C:0.5,D:0.5):0.5);\n");
    // Tree length 3: "slow" evolves at rate 0.003 / 3, "fast" at 6 / 3.
    WriteFile(dir.File("genes.nex"), "#nexus\nbegin sets;\n"
                                     "  charset odd = 1-4000\\2;\n"
                                     "  charset even = 2-4000\\2;\n"
                                     "  charpartition p = JC:even{0.003}, HKY{3}+G4{0.5}:odd{6};\n"
                                     "end;\n");
    std::string a(4000, 'A');
    a[1] = '-'; // column 2: the first of "even", the first gene
    a[2] = '-'; // column 3: the second of "odd", the second gene
    WriteFile(dir.File("real.fas"), ">A\n" + a + "\n>B\n" + std::string(4000, 'C') + "\n>C\n" +
                                        std::string(4000, 'G') + "\n>D\n" + std::string(4000, 'T') +
                                        "\n");
    const TResult run =
        RunIn(dir, "$CLI simulate t.tre --partition genes.nex --copy-gaps real.fas -f nexus "
                   "-o n --seed 9");
    ASSERT_EQ(run.Status, 0) << run.Stderr;
    const auto record = nlohmann::json::parse(ReadFile(dir.File("n.run.json")));
    ASSERT_EQ(record.at("/genes"_json_pointer).size(), 2u);
    EXPECT_EQ(record.at("/genes/0/NSITES"_json_pointer), 2000);
    EXPECT_NEAR(record.at("/genes/0/RATE"_json_pointer).get<double>(), 0.001, 1e-12);
    EXPECT_NEAR(record.at("/genes/1/RATE"_json_pointer).get<double>(), 2.0, 1e-12);
    const std::string nexus = ReadFile(dir.File("n_1.nex"));
    EXPECT_NE(nexus.find("charset Gene1=1-2000;"), std::string::npos);
    EXPECT_NE(nexus.find("charset Gene2=2001-4000;"), std::string::npos);
    const TResult fasta = RunIn(dir, "$CLI simulate t.tre --partition genes.nex --copy-gaps "
                                     "real.fas -o f --seed 9");
    ASSERT_EQ(fasta.Status, 0) << fasta.Stderr;
    const vantor::TAlignmentRows rows = vantor::ReadAlignmentText(ReadFile(dir.File("f_1.fas")));
    ASSERT_EQ(rows.Names[0], "A");
    EXPECT_EQ(rows.Rows[0].find('-'), 0u);
    EXPECT_EQ(rows.Rows[0].find('-', 1), 2001u);
    EXPECT_EQ(rows.Rows[0].find('-', 2002), std::string::npos);
    // The slow gene barely differs between A and D; the fast one is saturated.
    const auto differences = [&](size_t from, size_t to) {
        int count = 0;
        for (size_t i = from; i < to; ++i)
            count += rows.Rows[1][i] != rows.Rows[3][i];
        return count;
    };
    EXPECT_LT(differences(0, 2000), 20);
    EXPECT_GT(differences(2000, 4000), 1000);
}

namespace {

// The letters of every sequence of a FASTA text, joined.
std::string FastaLetters(const std::string& text) {
    std::string letters;
    for (const auto& [name, sequence] : FastaSequences(text))
        letters += sequence;
    return letters;
}

// Amino acids, binary and morphological characters from the command line and
// from batch files: the files declare their data, hold only its letters, and
// the record replays them; what a format cannot hold writes nothing.
TEST(SimulateCommandTest, ProteinAndMorphologicalDataEndToEnd) {
    TTempDir dir;
    WriteFile(dir.File("genes.tre"), GeneTrees);
    const TResult protein =
        RunIn(dir, "$CLI simulate genes.tre -m 'WAG+G4{0.5}+I{0.1}' -l 80 -n 2 -s 5 -o p "
                   "&& $CLI simulate genes.tre -m 'WAG+G4{0.5}+I{0.1}' -l 80 -n 1 -s 5 -o q "
                   "-f nexus");
    ASSERT_EQ(protein.Status, 0) << protein.Stderr;
    const std::string letters = FastaLetters(ReadFile(dir.File("p_1_1.fas")));
    EXPECT_EQ(letters.size(), 4u * 80u);
    EXPECT_EQ(letters.find_first_not_of("ARNDCQEGHILKMFPSTWYV"), std::string::npos) << letters;
    // Many residues, not four: the alphabet is the protein one.
    EXPECT_GT(std::set<char>(letters.begin(), letters.end()).size(), 12u);
    EXPECT_NE(ReadFile(dir.File("q_1_1.nex")).find("DataType=Protein"), std::string::npos);
    const auto record = nlohmann::json::parse(ReadFile(dir.File("p.run.json")));
    EXPECT_EQ(record["genes"][0]["DATATYPE"], "PROTEIN");
    EXPECT_EQ(record["genes"][0]["CHARMODEL"], "WAG");
    EXPECT_EQ(record["genes"][0]["GAMMACATS"], 4);

    // Ascertained binary characters: every column varies among the leaves.
    const TResult binary =
        RunIn(dir, "$CLI simulate genes.tre -m 'JC2+ASC' -l 50 -s 9 -o b -f nexus");
    ASSERT_EQ(binary.Status, 0) << binary.Stderr;
    const std::string nexus = ReadFile(dir.File("b_1_1.nex"));
    EXPECT_NE(nexus.find("DataType=Standard"), std::string::npos) << nexus;
    EXPECT_NE(nexus.find("Symbols=\"01\""), std::string::npos) << nexus;
    const TResult fasta = RunIn(dir, "$CLI simulate genes.tre -m 'JC2+ASC' -l 50 -s 9 -o c");
    ASSERT_EQ(fasta.Status, 0) << fasta.Stderr;
    const auto rows = FastaSequences(ReadFile(dir.File("c_1_1.fas")));
    for (size_t k = 0; k < 50; ++k) {
        std::set<char> column;
        for (const auto& [name, sequence] : rows)
            column.insert(sequence.at(k));
        EXPECT_EQ(column.size(), 2u) << "column " << k + 1;
    }

    // MEGA holds no morphological characters: refused before any file.
    TTempDir mega;
    WriteFile(mega.File("genes.tre"), GeneTrees);
    const TResult refused = RunIn(mega, "$CLI simulate genes.tre -m 'MK{4}' -f mega -o m");
    EXPECT_NE(refused.Status, 0);
    EXPECT_NE(refused.Stderr.find("MEGA files hold DNA or protein"), std::string::npos)
        << refused.Stderr;
    EXPECT_EQ(FilesOf(mega.Path).size(), 1u);

    // A batch file: the data type and the model as gene keys; a protein root
    // sequence with an X, resolved to some amino acid.
    WriteFile(dir.File("root.fas"), ">root\nMKVLAXW\n");
    const std::string batch =
        "TREE genes.tre;\nOUTPUT NREPS=1 DIR=out PREFIX=a FORMAT=FAS;\n"
        "GENE 1 ROOTSEQ=root.fas / 0: DATATYPE=PROTEIN CHARMODEL=LG RATE=1e-9;\nEXECUTE;\n"
        "GENE 1 NSITES=30 ROOTSEQ= / 0: DATATYPE=MORPH CHARMODEL=MK{5} RATE=1 GAMMAALPHA=0.5;\n"
        "OUTPUT PREFIX=m;\nEXECUTE;\n";
    WriteFile(dir.File("run.batch"), batch);
    const TResult run = RunIn(dir, "$CLI batch run.batch");
    ASSERT_EQ(run.Status, 0) << run.Stderr << run.Stdout;
    for (const auto& [name, sequence] : FastaSequences(ReadFile(dir.File("out/a1.fas")))) {
        EXPECT_EQ(sequence.substr(0, 5), "MKVLA") << name;
        EXPECT_NE(sequence[5], 'X');
        EXPECT_EQ(sequence[6], 'W');
    }
    EXPECT_EQ(FastaLetters(ReadFile(dir.File("out/m1.fas"))).find_first_not_of("01234"),
              std::string::npos);
    // A data type without its model, and a model of other data, are named.
    WriteFile(dir.File("bad.batch"), "TREE genes.tre;\nGENE 1 / 0: DATATYPE=MORPH;\nEXECUTE;\n");
    const TResult bad = RunIn(dir, "$CLI batch bad.batch");
    EXPECT_NE(bad.Status, 0);
    EXPECT_NE((bad.Stderr + bad.Stdout).find("CHARMODEL="), std::string::npos) << bad.Stderr;
    WriteFile(dir.File("bad2.batch"),
              "TREE genes.tre;\nGENE 1 / 0: DATATYPE=PROTEIN CHARMODEL=JC2;\nEXECUTE;\n");
    const TResult bad2 = RunIn(dir, "$CLI batch bad2.batch");
    EXPECT_NE(bad2.Status, 0);
    EXPECT_NE((bad2.Stderr + bad2.Stdout).find("BINARY"), std::string::npos) << bad2.Stderr;
}

} // namespace
