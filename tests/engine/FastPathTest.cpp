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

#include <filesystem>
#include <gtest/gtest.h>
#include <map>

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

// Errors are collected; nothing asks questions in a batch run.
class TQuietView : public TSessionView {
public:
    std::vector<std::string> Errors;
    bool AskYesNo(const std::string&) override { return true; }
    void ShowError(const std::string& message) override { Errors.push_back(message); }
};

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
        EXPECT_EQ(outputs[0], outputs[1]) << param.Name << " seed " << seed;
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
