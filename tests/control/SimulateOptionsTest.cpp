// The table of simulate options against a list written independently of it:
// every row's names, defaults and member, and the checks the front ends share.

#include "control/SimulateOptions.h"
#include "engine/ReplicateStreams.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace vantor;

namespace {

using TRead = std::function<TOptionValue(const TSimulateOptions&)>;

// One expected row of the option table. An empty string or a zero Short means that the row has no
// such name.
struct TOptionCase {
    const char* Long; // "" for the Python module's alone
    char Short;
    const char* Keyword; // "" for the command line's alone
    const char* RecordKey;
    TOptionValue Default;
    TOptionValue Other; // a value no default has: a row wired to the wrong member shows
    // Reads the member directly, without the table's GetOption, so that a row tied to the wrong
    // member cannot confirm itself.
    TRead Read;
};

// The rows stand in the order of the table, because the test pairs them by index. A new option
// needs its row here at the same place, or the size check or the name checks fail.
std::vector<TOptionCase> OptionCases() {
    using V = std::vector<double>;
    using S = std::string;
    return {
        {"model", 'm', "model", "/model", S("JC"), S("K2P{3}"),
         [](const TSimulateOptions& o) { return TOptionValue(o.Model); }},
        {"length", 'l', "length", "", 0, 37,
         [](const TSimulateOptions& o) { return TOptionValue(o.Length); }},
        {"replicates", 'n', "replicates", "/output/replicates", 1, 5,
         [](const TSimulateOptions& o) { return TOptionValue(o.Replicates); }},
        {"seed", 's', "seed", "/seed", 0, 23,
         [](const TSimulateOptions& o) { return TOptionValue(o.Seed); }},
        {"root-freqs", 0, "root_freqs", "", V{}, V{0.1, 0.2, 0.3, 0.4},
         [](const TSimulateOptions& o) { return TOptionValue(o.RootFreqs); }},
        {"root-seq", 0, "root_seq", "", S(), S("root.fas"),
         [](const TSimulateOptions& o) { return TOptionValue(o.RootSeq); }},
        {"indel", 0, "indel", "", V{}, V{0.1, 0.05},
         [](const TSimulateOptions& o) { return TOptionValue(o.Indel); }},
        {"indel-size", 0, "indel_size", "", S(), S("2,POW{1.7/50}"),
         [](const TSimulateOptions& o) { return TOptionValue(o.IndelSize); }},
        {"scale", 0, "scale", "/trees/scale", 1.0, 2.5,
         [](const TSimulateOptions& o) { return TOptionValue(o.Scale); }},
        {"default-length", 0, "default_length", "/trees/default_length", 0.0, 0.1,
         [](const TSimulateOptions& o) { return TOptionValue(o.DefaultLength); }},
        {"fit", 0, "fit", "", S(), S("example.phy"),
         [](const TSimulateOptions& o) { return TOptionValue(o.Fit); }},
        {"copy-gaps", 0, "copy_gaps", "", S(), S("example.phy"),
         [](const TSimulateOptions& o) { return TOptionValue(o.CopyGaps); }},
        {"partition", 0, "partition", "", S(), S("genes.nex"),
         [](const TSimulateOptions& o) { return TOptionValue(o.Partition); }},
        {"genetic-code", 0, "genetic_code", "", 0, 2,
         [](const TSimulateOptions& o) { return TOptionValue(o.GeneticCode); }},
        {"format", 'f', "", "/output/format", S("fasta"), S("mega"),
         [](const TSimulateOptions& o) { return TOptionValue(o.Format); }},
        {"out", 'o', "", "/output/prefix", S("sim"), S("out/gene"),
         [](const TSimulateOptions& o) { return TOptionValue(o.Out); }},
        {"ancestral", 0, "ancestral", "/output/ancestral", false, true,
         [](const TSimulateOptions& o) { return TOptionValue(o.Ancestral); }},
        {"gzip", 0, "", "/output/gzip", false, true,
         [](const TSimulateOptions& o) { return TOptionValue(o.Gzip); }},
        {"site-rates", 0, "site_rates", "/output/site_rates", false, true,
         [](const TSimulateOptions& o) { return TOptionValue(o.SiteRates); }},
        {"threads", 't', "threads", "/streams/threads", 1, 3,
         [](const TSimulateOptions& o) { return TOptionValue(o.Threads); }},
        {"engine", 0, "engine", "/engine/name", S("matrix"), S("walk"),
         [](const TSimulateOptions& o) { return TOptionValue(o.Engine); }},
        {"record", 0, "", "", S(), S("run.json"),
         [](const TSimulateOptions& o) { return TOptionValue(o.Record); }},
    };
}

TEST(SimulateOptionsTest, EveryRowHasItsNamesDefaultAndMember) {
    const std::vector<TOptionCase> cases = OptionCases();
    const auto table = SimulateOptionTable();
    // Stops the test on a mismatch, since the loop below uses the same index for both lists and
    // would run past the end of a shorter table.
    ASSERT_EQ(table.size(), cases.size());
    const TSimulateOptions defaults;
    // Collects the other value of every row, one after the next, and is read again after the loop.
    // If the length row wrote to Replicates, Length would still read 0 there and not 37.
    TSimulateOptions changed;
    for (size_t k = 0; k < cases.size(); ++k) {
        const TOptionCase& c = cases[k];
        const TSimulateOption& row = table[k];
        // Names the row in each failure message by its long name and keyword, such as
        // "root-freqs/root_freqs"; either side may be empty.
        SCOPED_TRACE(std::string(c.Long) + "/" + c.Keyword);
        EXPECT_EQ(row.Long, c.Long);
        EXPECT_EQ(row.Short, c.Short);
        EXPECT_EQ(row.Keyword, c.Keyword);
        EXPECT_EQ(row.RecordKey, c.RecordKey);
        // The lookup must return the address of the very element that the table exposes, not of an
        // equal copy. Rows without a long name are left out, as there is nothing to look up.
        if (*c.Long) {
            EXPECT_EQ(SimulateOptionNamed(c.Long), &row);
        }
        if (*c.Keyword) {
            EXPECT_EQ(SimulateOptionOfKeyword(c.Keyword), &row);
        }
        EXPECT_EQ(c.Read(defaults), c.Default);
        // The default is checked twice, by the member itself and through the table, so a failure
        // tells a wrong default from a wrong row.
        EXPECT_EQ(GetOption(row, defaults), c.Default);
        SetOption(row, changed, c.Other);
        EXPECT_EQ(GetOption(row, changed), c.Other);
        EXPECT_FALSE(row.Help.empty());
        // A flag takes no value and so has no value name; each other kind must have one.
        EXPECT_EQ(row.Kind == TOptionKind::Flag, row.ValueName.empty());
    }
    // Each value landed in its own member, none in another's.
    for (const TOptionCase& c : cases)
        EXPECT_EQ(c.Read(changed), c.Other) << c.Long << "/" << c.Keyword;
    // gzip exists as a long option, but its keyword is empty, so a search by keyword must not fall
    // back on the long name.
    EXPECT_EQ(SimulateOptionOfKeyword("gzip"), nullptr) << "the Python module writes no files";
}

TEST(SimulateOptionsTest, ChecksHoldEveryNumberOfAValue) {
    struct TCheckCase {
        const char* Long;
        TOptionValue Value;
        bool Accepted;
    };
    // A default need not be an accepted value: seed and default-length start at 0, yet a given 0
    // is refused. For a list, one number out of range is enough: 0.1 with -0.1 fails on its second
    // number, 2e9 with 0 on its first. Formats are checked against known names, while any model
    // text passes here and is left to its own reader.
    const TCheckCase cases[] = {
        {"seed", 0, false},
        {"seed", 1, true},
        {"seed", 2147483647, true},
        {"length", -5, false},
        {"indel", std::vector<double>{0, 1e9}, true},
        {"indel", std::vector<double>{0.1, -0.1}, false},
        {"indel", std::vector<double>{2e9, 0}, false},
        {"scale", 0.0, false},
        {"scale", 1e-9, true},
        {"default-length", 0.0, false},
        {"format", std::string("relaxed-phylip"), true},
        {"format", std::string("clustal"), false},
        {"model", std::string("anything: the model string reader judges it"), true},
    };
    for (const TCheckCase& c : cases) {
        const TSimulateOption* row = SimulateOptionNamed(c.Long);
        // Stops before a null row is dereferenced, should a name in the cases be unknown to the
        // table.
        ASSERT_NE(row, nullptr) << c.Long;
        EXPECT_EQ(CheckOptionValue(*row, c.Value), c.Accepted) << c.Long;
    }
    // The wording has to match the checks above: both ends of the seed range are accepted, whereas
    // scale excludes its bound, so 1e-9 passes and 0.0 does not.
    EXPECT_EQ(OptionRequirement(*SimulateOptionNamed("seed")), "from 1 to 2147483647");
    EXPECT_EQ(OptionRequirement(*SimulateOptionNamed("scale")), "above 0");
}

TEST(SimulateOptionsTest, ThreadsAndTheStartSeed) {
    EXPECT_EQ(ReadThreads("3"), 3);
    // Both "auto" and "0" mean one thread per core as CoreCount gives it, so the expected number
    // depends on the machine. A negative number or a word gives no value at all.
    EXPECT_EQ(ReadThreads("auto"), CoreCount());
    EXPECT_EQ(ReadThreads("0"), CoreCount());
    EXPECT_EQ(ReadThreads("-2"), std::nullopt);
    EXPECT_EQ(ReadThreads("two"), std::nullopt);
    // The set keeps distinct seeds only, so its size shows how many draws differed.
    std::set<int32_t> seeds;
    for (int i = 0; i < 1000; ++i) {
        const int32_t seed = DrawStartSeed();
        ASSERT_TRUE(seed >= 1 && seed <= 30000) << seed;
        seeds.insert(seed);
    }
    // Some repeats are normal: 1000 even draws from 30000 values give about 984 distinct ones. The
    // bound of 900 leaves room for chance but fails if quick successive calls return the same
    // seed.
    EXPECT_GT(seeds.size(), 900u) << "draws in quick succession differ";
}

} // namespace
