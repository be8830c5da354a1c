// The fast algorithms against the straightforward ones that define the results:
// the indexed site choice, the lazily opened gap columns and zero rates, and
// whole runs, which must give the same bytes.

#include "../TestSupport.h"

#include "control/BatchInterpreter.h"
#include "engine/BranchEvolution.h"
#include "engine/GapColumns.h"
#include "engine/RandomDeviates.h"
#include "engine/SiteIndex.h"
#include "engine/SubstitutionModel.h"
#include "tests/engine/ModelTestSupport.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <set>

using namespace vantor;
using namespace vantor::testing;

namespace {

// Random insertion events over a text of the given length, points anywhere in
// the text as it stands at each event (sometimes beyond it, or 0).
std::vector<TInsertionEvent> RandomEvents(TRandomStream& seed, size_t length, int count) {
    std::vector<TInsertionEvent> events;
    size_t current = length;
    for (int i = 0; i < count; ++i) {
        const int32_t n = UniformInt(seed, 0, 5);
        int32_t point = UniformInt(seed, 0, static_cast<int32_t>(current) + 2);
        events.push_back({point, n});
        current += static_cast<size_t>(n);
    }
    return events;
}

std::string ApplyOneByOne(std::string text, const std::vector<TInsertionEvent>& events,
                          size_t first, size_t last) {
    for (size_t k = first; k < last; ++k)
        text = InsertGapRuns(text, {events[k].Point}, {events[k].Length});
    return text;
}

TEST(FastPathTest, MergedGapRunsMatchOneByOne) {
    TRandomStream seed(-17);
    for (int trial = 0; trial < 300; ++trial) {
        const size_t length = static_cast<size_t>(UniformInt(seed, 0, 30));
        std::string text =
            RandomSequence(static_cast<int32_t>(length), seed, 0.25, 0.25, 0.25, 0.25);
        const auto events = RandomEvents(seed, length, UniformInt(seed, 0, 12));
        const size_t first =
            static_cast<size_t>(UniformInt(seed, 0, static_cast<int32_t>(events.size())));
        // A sequence that has seen the events before `first`.
        const std::string seen = ApplyOneByOne(text, events, 0, first);
        const std::string expected = ApplyOneByOne(seen, events, first, events.size());
        EXPECT_EQ(ApplyGapEvents(seen, events, first, events.size()), expected);
        if (length > 0) {
            // The columns kept current event by event.
            TColumnOriginList list;
            list.Reset(length);
            for (size_t k = 0; k < events.size(); ++k)
                list.Insert(events[k].Point, events[k].Length, static_cast<int32_t>(k + 1));
            EXPECT_EQ(list.Spread(seen, first), expected);
        }
    }
}

TEST(FastPathTest, OriginBlocksSplitAndStayInOrder) {
    // Long enough for blocks to fill and split, with runs longer than a block.
    TRandomStream seed(-41);
    const size_t length = 5000;
    const std::string text =
        RandomSequence(static_cast<int32_t>(length), seed, 0.25, 0.25, 0.25, 0.25);
    std::vector<TInsertionEvent> events;
    size_t current = length;
    for (int i = 0; i < 600; ++i) {
        const int32_t n = i % 50 == 0 ? UniformInt(seed, 1000, 3000) : UniformInt(seed, 1, 8);
        events.push_back({UniformInt(seed, 0, static_cast<int32_t>(current)), n});
        current += static_cast<size_t>(n);
    }
    TColumnOriginList list;
    list.Reset(length);
    for (size_t k = 0; k < events.size(); ++k)
        list.Insert(events[k].Point, events[k].Length, static_cast<int32_t>(k + 1));
    EXPECT_EQ(list.Size(), current);
    for (size_t seen : {size_t{0}, size_t{1}, size_t{299}, size_t{599}}) {
        const std::string before = ApplyOneByOne(text, events, 0, seen);
        EXPECT_EQ(list.Spread(before, seen), ApplyOneByOne(before, events, seen, events.size()))
            << "seen " << seen;
    }
}

TEST(FastPathTest, MergedZeroRatesMatchOneByOne) {
    TRandomStream seed(-23);
    for (int trial = 0; trial < 300; ++trial) {
        const int32_t length = UniformInt(seed, 0, 20);
        std::vector<double> rates;
        for (int32_t i = 0; i < length; ++i)
            rates.push_back(1.0 + i);
        const auto events = RandomEvents(seed, rates.size(), UniformInt(seed, 0, 10));
        TSubstitutionModel reference;
        reference.SiteRates = rates;
        for (const auto& event : events)
            InsertZeroRates(reference, {event.Point}, {event.Length});
        ApplyZeroRateEvents(rates, events, 0, events.size());
        EXPECT_EQ(rates, reference.SiteRates);
    }
}

TEST(FastPathTest, IndexLocatesWhereTheScanStops) {
    for (bool gamma : {false, true}) {
        TSubstitutionModel model;
        model.ModelKind = mkHKY;
        model.LeaveRate = {0, 1, 1, 1, 1};
        model.GammaOn = gamma;
        std::string text = "AC-GT--TTA-CG";
        for (size_t i = 0; i < text.size(); ++i)
            model.SiteRates.push_back(gamma ? static_cast<double>(i % 3) : 1.0);
        TSiteWeightIndex index;
        ASSERT_TRUE(index.Build(model, text));
        // Where the scan from column 1 stops; with whole-number weights every sum
        // is exact, boundaries included.
        auto scan = [&](double target) {
            double cum = 0;
            int32_t k = 1;
            for (;; ++k) {
                if (text[k - 1] != '-')
                    cum += SiteWeight(model, text, k);
                if (cum >= target || k == static_cast<int32_t>(text.size()))
                    return k;
            }
        };
        auto compareAll = [&] {
            SumSiteWeights(model, text);
            for (double target = 0.0; target <= model.TotalWeight + 1.0; target += 0.5)
                EXPECT_EQ(index.Locate(target), scan(target)) << target << " gamma " << gamma;
        };
        compareAll();
        // A substitution that changes a weight moves the boundaries after it.
        model.LeaveRate = {0, 2, 1, 1, 1};
        text[1] = 'A';
        ASSERT_TRUE(index.Build(model, text));
        text[0] = 'C';
        index.Update(model, text, 1);
        compareAll();
        EXPECT_EQ(index.Locate(1.5), gamma ? 2 : 2);
    }

    TSubstitutionModel negative;
    negative.LeaveRate = {0, -1, 1, 1, 1};
    TSiteWeightIndex index;
    EXPECT_FALSE(index.Build(negative, "ACGT")) << "negative weights leave the choice to the scan";
}

// Errors are collected; nothing asks questions in a batch run.
class TQuietView : public TSessionView {
public:
    std::vector<std::string> Errors;
    bool AskYesNo(const std::string&) override { return true; }
    void ShowError(const std::string& message) override { Errors.push_back(message); }
};

// The running sums of the scan, column by column, as ChooseSite adds them.
std::vector<double> RunningSums(const TSubstitutionModel& model, const std::string& text) {
    std::vector<double> sums;
    double cum = 0.0;
    for (int32_t k = 1; k <= static_cast<int32_t>(text.size()); ++k) {
        if (text[static_cast<size_t>(k) - 1] != '-')
            cum = cum + SiteWeight(model, text, k);
        sums.push_back(cum);
    }
    return sums;
}

int32_t ScanStop(const std::vector<double>& sums, double target) {
    const auto it = std::lower_bound(sums.begin(), sums.end(), target);
    return it == sums.end() ? static_cast<int32_t>(sums.size())
                            : static_cast<int32_t>(it - sums.begin()) + 1;
}

TEST(FastPathTest, IndexStopsWhereTheRunningSumStopsAtAnySpreadOfWeights) {
    // Weights over up to 30 orders of magnitude, bases whose weights differ by
    // up to 10^18 (a substitution then shrinks a sum by as much), and targets
    // on the running sums themselves and one rounding either side of them.
    TRandomStream seed(-77);
    for (int trial = 0; trial < 60; ++trial) {
        const int32_t length = trial < 20 ? UniformInt(seed, 1, 12) : UniformInt(seed, 100, 3000);
        const double spread = UniformInt(seed, 0, 30);
        TSubstitutionModel model;
        model.ModelKind = mkEqualInput;
        model.GammaOn = trial % 3 != 0;
        model.LeaveRate = {0.0, 1.0, 1.0, 1.0, 1.0};
        for (int32_t b = 1; b <= 4; ++b)
            model.LeaveRate[b] = std::pow(10.0, -UniformDeviate(seed) * std::min(spread, 18.0));
        std::string text = RandomSequence(length, seed, 0.25, 0.25, 0.25, 0.25);
        for (char& c : text)
            if (UniformDeviate(seed) < 0.1)
                c = '-';
        for (int32_t k = 0; k < length; ++k)
            model.SiteRates.push_back(std::pow(10.0, (UniformDeviate(seed) - 0.5) * spread));
        TSiteWeightIndex index;
        ASSERT_TRUE(index.Build(model, text));
        const int updates = UniformInt(seed, 0, 3 * length);
        for (int u = 0; u <= updates; ++u) {
            if (u > 0) {
                const int32_t c = UniformInt(seed, 1, length);
                if (text[static_cast<size_t>(c) - 1] == '-')
                    continue;
                text[static_cast<size_t>(c) - 1] = "ACGT"[UniformInt(seed, 0, 3)];
                index.Update(model, text, c);
            }
            if (u % 7 != 0 && u != updates)
                continue;
            const std::vector<double> sums = RunningSums(model, text);
            const double total = sums.back();
            for (int probe = 0; probe < 20; ++probe) {
                const double onSum = sums[static_cast<size_t>(UniformInt(seed, 0, length - 1))];
                for (double target : {UniformDeviate(seed) * total, onSum,
                                      std::nextafter(onSum, 0.0), std::nextafter(onSum, 1e300)})
                    ASSERT_EQ(index.Locate(target), ScanStop(sums, target))
                        << "trial " << trial << ", update " << u << ", target " << target;
            }
        }
    }
}

TEST(FastPathTest, IndexStopsWhereTheRunningSumStopsThroughTiesAndBinades) {
    // Weights 1 + k * 2^-39: the running sums are exact below 2^14, and from
    // there every odd k falls exactly halfway between two doubles, a tie broken
    // by parity. The checkpoints' summings, moved by each update, meet spans
    // with ties, spans across a binade and plain spans, in long runs.
    TRandomStream seed(-313);
    for (int trial = 0; trial < 4; ++trial) {
        const int32_t length = 20000 + trial * 7001;
        TSubstitutionModel model;
        model.ModelKind = mkEqualInput;
        for (int32_t b = 1; b <= 4; ++b)
            model.LeaveRate[b] = 1.0 + (b - 1) * std::ldexp(1.0, -39);
        std::string text = RandomSequence(length, seed, 0.25, 0.25, 0.25, 0.25);
        if (trial % 2 == 1)
            for (char& c : text)
                if (UniformDeviate(seed) < 0.05)
                    c = '-';
        TSiteWeightIndex index;
        ASSERT_TRUE(index.Build(model, text));
        for (int u = 1; u <= 400; ++u) {
            const int32_t c = UniformInt(seed, 1, length);
            if (text[static_cast<size_t>(c) - 1] != '-') {
                text[static_cast<size_t>(c) - 1] = "ACGT"[UniformInt(seed, 0, 3)];
                index.Update(model, text, c);
            }
            if (u % 20 != 0)
                continue;
            const std::vector<double> sums = RunningSums(model, text);
            for (int probe = 0; probe < 30; ++probe) {
                const double onSum = sums[static_cast<size_t>(UniformInt(seed, 0, length - 1))];
                for (double target : {UniformDeviate(seed) * sums.back(), onSum,
                                      std::nextafter(onSum, 0.0), std::nextafter(onSum, 1e300)})
                    ASSERT_EQ(index.Locate(target), ScanStop(sums, target))
                        << "trial " << trial << ", update " << u << ", target " << target;
            }
        }
        EXPECT_GT(index.RunningSumChecks(), 0) << "the targets on the sums need the running sum";
    }
}

TEST(FastPathTest, WeightThatFallsByTwelveOrdersLeavesNoTraceInTheChoice) {
    // A single-leaf run where a substitution turns a base of weight near 1 into
    // one of weight near 1e-15: the tree's sums must not keep the old rounding.
    TTempDir dir;
    WriteFile(dir.File("tree.tre"), "(A:1);\n");
    std::string outputs[2];
    for (int a = 0; a < 2; ++a) {
        TSession session;
        session.Stream = TRandomStream(-241);
        session.Algorithm = a == 0 ? TRunAlgorithm::Reference : TRunAlgorithm::Fast;
        const std::string outDir = dir.File("out" + std::to_string(a));
        WriteFile(dir.File("run.batch"),
                  "TREE " + dir.File("tree.tre") + ";\nOUTPUT NREPS=1 DIR=" + outDir +
                      " PREFIX=r FORMAT=FAS ANC=NO;\nGENE 1 NSITES=2 / 0: MODEL=EQINP EQA=1e-15 "
                      "EQC=0.999999999999997 EQG=1e-15 EQT=1e-15 RATE=1e-13;\nEXECUTE;\n");
        TQuietView view;
        RunBatchFile(session, dir.File("run.batch"), view);
        ASSERT_TRUE(view.Errors.empty()) << view.Errors.front();
        for (const auto& entry : std::filesystem::directory_iterator(outDir))
            outputs[a] += ReadFile(entry.path().string());
    }
    EXPECT_NE(outputs[0].find("TC"), std::string::npos) << outputs[0];
    EXPECT_EQ(outputs[1], outputs[0]);
}

// One branch evolved both ways from the same stream: the same child, counts,
// events and site rates, and the same number of draws taken.
struct TBranchCase {
    const char* Name;
    TModelKind Kind;
    bool Gamma;
    bool Deletions;
    int32_t Length;     // columns of the parent
    double GapShare;    // of the parent's columns, gaps (other lineages' insertions)
    int32_t ExtraRates; // site rates beyond the parent's columns (an override's)
    double Expected;    // substitutions
    double InsRate;     // substitutions per insertion
};

TEST(FastPathTest, BranchWithManyInsertionsMatchesTheScan) {
    const TBranchCase cases[] = {
        // Thousands of insertions on one long branch, most landing in the text
        // that earlier ones left, some inside runs that earlier ones inserted.
        {"HKY gamma, indels", mkHKY, true, true, 20000, 0.0, 0, 4000, 2},
        {"JC, insertions", mkJC, false, false, 20000, 0.0, 0, 4000, 2},
        {"GTR gamma, gap columns", mkGTR, true, true, 20000, 0.4, 0, 3000, 2},
        // A short text that insertions multiply: nearly every point falls in
        // inserted bases, and runs nest in runs.
        {"short text, nested runs", mkHKY, true, false, 12, 0.25, 0, 3000, 1},
        // Rates beyond the text survive only an append as the first insertion.
        {"override rates beyond the text", mkEqualInput, true, false, 3, 0.0, 40, 40, 1},
        {"a single base among gaps", mkK2P, true, false, 50, 0.98, 0, 300, 1},
    };
    for (const TBranchCase& branch : cases) {
        for (int32_t seed = 1; seed <= 3; ++seed) {
            TInitGene gene = vantor::testing::DefaultGene();
            gene.ModelKind = branch.Kind;
            gene.Rate = 1.0;
            gene.HalfKappa = 2.0;
            gene.EqA = 0.1;
            gene.EqC = 0.2;
            gene.EqG = 0.3;
            gene.EqT = 0.4;
            gene.RateAG = 4.0;
            gene.Gamma = branch.Gamma;
            gene.Alpha = 0.5;
            gene.DoIns = true;
            gene.InsRate = branch.InsRate;
            gene.InsSize = 3.0;
            gene.DoDel = branch.Deletions;
            gene.DelRate = 3.0;
            gene.DelSize = 3.0;
            gene.NSites = branch.Length + branch.ExtraRates;
            TSubstitutionModel models[2];
            for (TSubstitutionModel& model : models) {
                TRandomStream configure(-1000 - seed);
                ConfigureModel(gene, model, nullptr, 0, configure);
            }
            TRandomStream textSeed(-seed);
            std::string parent = RandomSequence(branch.Length, textSeed, 0.25, 0.25, 0.25, 0.25);
            for (char& c : parent)
                if (UniformDeviate(textSeed) < branch.GapShare)
                    c = '-';
            if (parent.find_first_not_of('-') == std::string::npos)
                parent[parent.size() / 2] = 'A';

            std::string child[2];
            int32_t nSubs[2] = {};
            std::vector<int32_t> points[2];
            std::vector<int32_t> lengths[2];
            double next[2] = {};
            for (int a = 0; a < 2; ++a) {
                TRandomStream stream(-100 - seed);
                EvolveBranch(models[a], nSubs[a], stream, branch.Expected, parent, points[a],
                             lengths[a], child[a],
                             a == 0 ? TSiteSearch::Scan : TSiteSearch::Indexed);
                next[a] = UniformDeviate(stream);
            }
            const std::string where = std::string(branch.Name) + ", seed " + std::to_string(seed);
            ASSERT_GT(points[0].size(), 10u) << where;
            EXPECT_EQ(nSubs[0], nSubs[1]) << where;
            EXPECT_EQ(points[0], points[1]) << where;
            EXPECT_EQ(lengths[0], lengths[1]) << where;
            EXPECT_TRUE(child[0] == child[1]) << where;
            EXPECT_TRUE(models[0].SiteRates == models[1].SiteRates) << where;
            EXPECT_EQ(next[0], next[1]) << where << ": the draws taken differ";
        }
    }
}

struct TRunCase {
    const char* Name;
    const char* Batch; // GENE commands and extras
};

void PrintTo(const TRunCase& runCase, std::ostream* out) { *out << runCase.Name; }

class FastRunMatchesReference : public ::testing::TestWithParam<TRunCase> {};

// Every file of a directory with its bytes.
std::map<std::string, std::string> DirectoryContents(const std::filesystem::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        files[entry.path().filename().string()] = ReadFile(entry.path().string());
    return files;
}

TEST_P(FastRunMatchesReference, SameBytes) {
    const TRunCase& param = GetParam();
    TTempDir dir;
    WriteFile(dir.File("tree.tre"),
              "(((A:0.3,B:0.1)n2:0.2,(C:0.4,(D:0.2,E:0.5)n6:0.1)n4:0.3)n1:0.2,"
              "((F:0.2,G:0.3,H:0.1)n10:0.2,I:0.6)n9:0.1,J:0.05)root;\n");
    // Every format with and without the ancestral block: without it a fast run
    // releases inner sequences as soon as their children have them.
    const std::map<int32_t, std::string> outputFor = {{1, "FAS ANC=YES"},
                                                      {2, "NEX ANC=NO"},
                                                      {3, "MEG ANC=NO"},
                                                      {5, "FAS ANC=NO"},
                                                      {8, "NEX ANC=YES"}};
    for (int32_t seed : {1, 2, 3, 5, 8}) {
        std::map<std::string, std::string> outputs[2];
        for (int a = 0; a < 2; ++a) {
            TSession session;
            session.Stream = TRandomStream(-seed);
            session.Algorithm = a == 0 ? TRunAlgorithm::Reference : TRunAlgorithm::Fast;
            const std::string outDir =
                dir.File("out" + std::to_string(a) + "-" + std::to_string(seed));
            WriteFile(dir.File("run.batch"), "TREE " + dir.File("tree.tre") +
                                                 ";\nOUTPUT NREPS=3 DIR=" + outDir +
                                                 " PREFIX=r FORMAT=" + outputFor.at(seed) + ";\n" +
                                                 param.Batch + "\nEXECUTE;\n");
            TQuietView view;
            RunBatchFile(session, dir.File("run.batch"), view);
            ASSERT_TRUE(view.Errors.empty()) << view.Errors.front();
            outputs[a] = DirectoryContents(outDir);
        }
        // Three alignments, and three rate tables where the case asks for them.
        size_t alignments = 0;
        for (const auto& [name, bytes] : outputs[0])
            alignments += name.find(".rates.tsv") == std::string::npos;
        ASSERT_EQ(alignments, 3u);
        // File by file, naming the first byte that differs: gtest's own report of
        // two long texts that differ would take more memory than the machine has.
        std::set<std::string> names[2];
        for (int a = 0; a < 2; ++a)
            for (const auto& [name, bytes] : outputs[a])
                names[a].insert(name);
        EXPECT_EQ(names[0], names[1]) << param.Name << " seed " << seed;
        for (const auto& [name, bytes] : outputs[0]) {
            const auto other = outputs[1].find(name);
            if (other == outputs[1].end())
                continue;
            const auto [mine, theirs] = std::mismatch(bytes.begin(), bytes.end(),
                                                      other->second.begin(), other->second.end());
            EXPECT_TRUE(mine == bytes.end() && theirs == other->second.end())
                << param.Name << " seed " << seed << ": " << name << " differs from byte "
                << (mine - bytes.begin()) << " on";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Models, FastRunMatchesReference,
    ::testing::Values(
        TRunCase{"JC", "GENE 1 NSITES=300 / 0: MODEL=JC RATE=1;"},
        TRunCase{"K2P gamma", "GENE 1 NSITES=300 / 0: MODEL=K2 KAPPA=5 RATE=1 GAMMAALPHA=0.7;"},
        TRunCase{"EqualInput indels",
                 "GENE 1 NSITES=300 / 0: MODEL=EQINP RATE=1 EQA=0.4 EQC=0.1 EQG=0.2 EQT=0.3 "
                 "DOINS=YES INSRATE=20 INSSIZE=3 DODEL=YES DELRATE=20 DELSIZE=3;"},
        TRunCase{"HKY gamma indels",
                 "GENE 1 NSITES=300 STARTA=0.3 STARTC=0.2 STARTG=0.2 STARTT=0.3 / 0: MODEL=HKY "
                 "KAPPA=4 RATE=1.5 EQA=0.3 EQC=0.2 EQG=0.2 EQT=0.3 GAMMAALPHA=0.5 DOINS=YES "
                 "INSRATE=10 INSSIZE=4 DODEL=YES DELRATE=15 DELSIZE=4;"},
        TRunCase{"GTR gamma indels overrides, two genes",
                 "NGENES 2;\n"
                 "GENE 1 NSITES=250 / 0: MODEL=GENRES GENRESPAR=(1,4,0.5,0.8,5,1) RATE=1 "
                 "EQA=0.2 EQC=0.3 EQG=0.3 EQT=0.2 GAMMAALPHA=0.8 DOINS=YES INSRATE=8 "
                 "INSSIZE=3 DODEL=YES DELRATE=10 DELSIZE=2\n"
                 " / 4: MODEL=HKY KAPPA=3 RATE=2 EQA=0.25 EQC=0.25 EQG=0.25 EQT=0.25 "
                 "GAMMAALPHA=0.3 DOINS=YES INSRATE=5 INSSIZE=2\n"
                 " / 10: MODEL=JC RATE=0.5 DODEL=YES DELRATE=5 DELSIZE=6;\n"
                 "GENE 2 NSITES=150 / 0: MODEL=HKY KAPPA=2 RATE=1 GAMMAALPHA=1.5 DOINS=YES "
                 "INSRATE=6 INSSIZE=5 / 2: MODEL=JC RATE=3 GAMMAALPHA=2;"},
        TRunCase{"invariable sites indels",
                 "OUTPUT RATES=YES;\nGENE 1 NSITES=300 / 0: MODEL=HKY KAPPA=4 RATE=1 EQA=0.3 "
                 "EQC=0.2 EQG=0.2 "
                 "EQT=0.3 PINV=0.4 DOINS=YES INSRATE=10 INSSIZE=3 DODEL=YES DELRATE=10 "
                 "DELSIZE=3;"},
        TRunCase{"discrete gamma and invariable, overrides",
                 "OUTPUT RATES=YES;\nGENE 1 NSITES=300 / 0: MODEL=JC RATE=1 GAMMAALPHA=0.5 "
                 "GAMMACATS=4 PINV=0.3 "
                 "DOINS=YES INSRATE=8 INSSIZE=3 DODEL=YES DELRATE=8 DELSIZE=2"
                 " / 4: MODEL=K2 KAPPA=3 RATE=2 GAMMAALPHA=0.5 GAMMACATS=8 DOINS=YES INSRATE=5 "
                 "INSSIZE=2"
                 " / 9: MODEL=JC RATE=1 GAMMAALPHA=0.5 GAMMACATS=4 PINV=0.3;"},
        TRunCase{"FreeRate and continuous gamma with invariable, two genes",
                 "OUTPUT RATES=YES;\nNGENES 2;\n"
                 "GENE 1 NSITES=250 / 0: MODEL=GENRES GENRESPAR=(1,4,0.5,0.8,5,1) RATE=1 "
                 "EQA=0.2 EQC=0.3 EQG=0.3 EQT=0.2 FREERATE=(0.5,0.2,0.3,1,0.2,3) PINV=0.2 "
                 "DOINS=YES INSRATE=8 INSSIZE=3 DODEL=YES DELRATE=10 DELSIZE=2"
                 " / 4: MODEL=JC RATE=1 FREERATE=(0.7,0.5,0.3,2);\n"
                 "GENE 2 NSITES=150 / 0: MODEL=HKY KAPPA=2 RATE=1 GAMMAALPHA=1.5 PINV=0.25 "
                 "DOINS=YES INSRATE=6 INSSIZE=5 / 2: MODEL=JC RATE=3 GAMMAALPHA=2 PINV=0.1;"},
        // Equal weights put one target in a thousand exactly on a boundary, and
        // transitions between bases that leave at one rate keep a column's weight.
        TRunCase{"HKY weights on whole-number boundaries, weights kept by transitions",
                 "NGENES 2;\n"
                 "GENE 1 NSITES=4000 / 0: MODEL=HKY KAPPA=2 RATE=1 EQA=0.25 EQC=0.25 EQG=0.25 "
                 "EQT=0.25;\n"
                 "GENE 2 NSITES=2000 / 0: MODEL=HKY KAPPA=4 RATE=1 EQA=0.3 EQC=0.2 EQG=0.3 "
                 "EQT=0.2 DODEL=YES DELRATE=20 DELSIZE=3;"},
        // Beyond 65,536 columns a site takes two draws, on every path alike; gene 2
        // crosses that length through its insertions.
        TRunCase{"long sequences",
                 "NGENES 2;\n"
                 "GENE 1 NSITES=70000 / 0: MODEL=JC RATE=0.0004;\n"
                 "GENE 2 NSITES=65000 / 0: MODEL=HKY KAPPA=4 RATE=0.0004 EQA=0.3 EQC=0.2 "
                 "EQG=0.2 EQT=0.3 GAMMAALPHA=0.5 DOINS=YES INSRATE=2 INSSIZE=400 DODEL=YES "
                 "DELRATE=4 DELSIZE=3;"},
        TRunCase{"rates drawn per replicate, overrides",
                 "OUTPUT RATES=YES REPRATES=YES;\nGENE 1 NSITES=300 / 0: MODEL=JC RATE=1 "
                 "GAMMAALPHA=0.5 GAMMACATS=4 PINV=0.3 DOINS=YES INSRATE=8 INSSIZE=3"
                 " / 4: MODEL=K2 KAPPA=3 RATE=2 GAMMAALPHA=0.5 GAMMACATS=8"
                 " / 9: MODEL=JC RATE=1 GAMMAALPHA=0.5 GAMMACATS=4 PINV=0.3;"},
        TRunCase{"indel length distributions, overrides",
                 "GENE 1 NSITES=300 / 0: MODEL=HKY KAPPA=3 RATE=1 GAMMAALPHA=0.6 GAMMACATS=4 "
                 "DOINS=YES INSRATE=6 INSDIST=POW{1.7/100} DODEL=YES DELRATE=6 "
                 "DELDIST=NB{2/0.4}"
                 " / 4: MODEL=JC RATE=1 DOINS=YES INSRATE=5 INSDIST=GEO{0.3} DODEL=YES "
                 "DELRATE=5 DELDIST=LAV{1.5/1.5/40}"
                 " / 10: MODEL=JC RATE=1 DOINS=YES INSRATE=5 INSDIST=USER{0.5/0.2/0.3} "
                 "DODEL=YES DELRATE=5 DELDIST=3.5;"}),
    [](const auto& info) {
        std::string name = info.param.Name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

} // namespace
