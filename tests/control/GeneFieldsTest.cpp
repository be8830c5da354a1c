// The table of gene fields against a list written independently of it: every
// batch key reaches its own member of the gene, through the panel and through a
// branch's override, and comes back the same through the panel's text.

#include "control/GeneFields.h"
#include "base/Errors.h"
#include "control/BatchInterpreter.h"
#include "engine/ModelString.h"
#include "engine/ModelTable.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace vantor;

namespace {

class TQuietView : public TSessionView {
public:
    bool AskYesNo(const std::string&) override { return true; }
    void ShowError(const std::string& message) override { Errors.push_back(message); }
    std::vector<std::string> Errors;
};

struct TKeyCase {
    const char* Key;
    bool Head; // before the first "/"
    const char* Value;
    std::function<double(const TInitGene&)> Read;
    double Expected;
};

// Values that no default has: a key wired to the wrong member shows.
const TKeyCase KeyCases[] = {
    {"NSITES", true, "37", [](const TInitGene& g) { return g.NSites; }, 37},
    {"STARTA", true, "0.125", [](const TInitGene& g) { return g.StartA; }, 0.125},
    {"STARTC", true, "0.375", [](const TInitGene& g) { return g.StartC; }, 0.375},
    {"STARTG", true, "0.625", [](const TInitGene& g) { return g.StartG; }, 0.625},
    {"STARTT", true, "0.875", [](const TInitGene& g) { return g.StartT; }, 0.875},
    {"ROOTSEQ", true, "\"data/r.fas\"",
     [](const TInitGene& g) { return g.RootSeqFile == "data/r.fas"; }, 1},
    {"KAPPA", false, "3", [](const TInitGene& g) { return g.HalfKappa; }, 1.5},
    {"MODEL", false, "HKY", [](const TInitGene& g) { return g.ModelKind; }, mkHKY},
    {"EQA", false, "0.0625", [](const TInitGene& g) { return g.EqA; }, 0.0625},
    {"EQC", false, "0.1875", [](const TInitGene& g) { return g.EqC; }, 0.1875},
    {"EQG", false, "0.3125", [](const TInitGene& g) { return g.EqG; }, 0.3125},
    {"EQT", false, "0.4375", [](const TInitGene& g) { return g.EqT; }, 0.4375},
    {"RATE", false, "0.5", [](const TInitGene& g) { return g.Rate; }, 0.5},
    {"DOINS", false, "YES", [](const TInitGene& g) { return g.DoIns; }, 1},
    {"INSRATE", false, "11", [](const TInitGene& g) { return g.InsRate; }, 11},
    {"INSSIZE", false, "12", [](const TInitGene& g) { return g.InsSize; }, 12},
    {"DODEL", false, "yes", [](const TInitGene& g) { return g.DoDel; }, 1},
    {"DELRATE", false, "13", [](const TInitGene& g) { return g.DelRate; }, 13},
    {"DELSIZE", false, "14", [](const TInitGene& g) { return g.DelSize; }, 14},
    {"PINV", false, "0.15", [](const TInitGene& g) { return g.PInv; }, 0.15},
    {"GAMMACATS", false, "6", [](const TInitGene& g) { return g.GammaCats; }, 6},
    {"FREERATE", false, "(0.5,1,0.5,3)",
     [](const TInitGene& g) { return g.FreeRates == "(0.5,1,0.5,3)"; }, 1},
    // A "/" between braces belongs to the value, not to the next section.
    {"INSDIST", false, "POW{1.7/100}",
     [](const TInitGene& g) { return g.InsLengths == "POW{1.7/100}"; }, 1},
    {"DELDIST", false, "LAV{1.5/1.5/50}",
     [](const TInitGene& g) { return g.DelLengths == "LAV{1.5/1.5/50}"; }, 1},
    {"ASC", true, "YES", [](const TInitGene& g) { return g.Asc; }, 1},
    {"FOREGROUND", false, "YES", [](const TInitGene& g) { return g.Foreground; }, 1},
    {"DATATYPE", false, "PROTEIN", [](const TInitGene& g) { return g.DataType == "PROTEIN"; }, 1},
    {"CHARMODEL", false, "WAG+F{1/1/1/1/1/1/1/1/1/1/1/1/1/1/1/1/1/1/1/2}",
     [](const TInitGene& g) {
         return g.CharModel == "WAG+F{1/1/1/1/1/1/1/1/1/1/1/1/1/1/1/1/1/1/1/2}";
     },
     1},
};

// The members the combined keys set, for the check that no other key sets them.
const std::function<double(const TInitGene&)> CombinedMembers[] = {
    [](const TInitGene& g) { return g.Gamma; },  [](const TInitGene& g) { return g.Alpha; },
    [](const TInitGene& g) { return g.RateAC; }, [](const TInitGene& g) { return g.RateAG; },
    [](const TInitGene& g) { return g.RateAT; }, [](const TInitGene& g) { return g.RateCG; },
    [](const TInitGene& g) { return g.RateCT; }, [](const TInitGene& g) { return g.RateGT; },
};

// Every member of `gene` but the case's own is as in `before`.
void ExpectOnlyItsMemberChanged(const TKeyCase& own, const TInitGene& before,
                                const TInitGene& gene) {
    EXPECT_EQ(own.Read(gene), own.Expected);
    for (const TKeyCase& other : KeyCases) {
        if (&other != &own) {
            EXPECT_EQ(other.Read(gene), other.Read(before)) << "changed by " << own.Key;
        }
    }
    for (const auto& read : CombinedMembers)
        EXPECT_EQ(read(gene), read(before)) << "changed by " << own.Key;
}

TEST(GeneFieldsTest, TheTableHoldsEachKeyMemberAndControlOnce) {
    std::set<std::string> keys;
    std::set<std::string> combinedKeys;
    std::set<std::string> controls;
    for (const TGeneField& field : GeneFields()) {
        SCOPED_TRACE(field.Key);
        // Fields without a control are set by batch files only.
        if (field.Control != nullptr) {
            EXPECT_TRUE(controls.insert(field.Control).second);
        }
        if (field.Place == TKeyPlace::Combined)
            combinedKeys.insert(field.Key);
        else
            EXPECT_TRUE(keys.insert(field.Key).second);
    }
    std::set<std::string> listed;
    for (const TKeyCase& each : KeyCases)
        listed.insert(each.Key);
    EXPECT_EQ(keys, listed);
    EXPECT_EQ(combinedKeys, (std::set<std::string>{"GAMMAALPHA", "GENRESPAR"}));
    EXPECT_EQ(CombinedGeneFields("GENRESPAR").size(), 6u);
    EXPECT_EQ(GeneFields().size(), std::size(KeyCases) + std::size(CombinedMembers));
}

TEST(GeneFieldsTest, EveryKeySetsItsOwnMemberThroughThePanelAndAnOverride) {
    for (const TKeyCase& each : KeyCases) {
        SCOPED_TRACE(each.Key);
        TSession session;
        TQuietView view;
        const TInitGene before = session.GeneList[0];
        const std::string pair = std::string(each.Key) + "=" + each.Value;
        const std::string command =
            each.Head ? "GENE 1 " + pair + " / 0:" : "GENE 1 / 0: " + pair + " / 2: " + pair;
        ASSERT_FALSE(ExecuteBatchCommand(session, command, view));
        EXPECT_TRUE(view.Errors.empty());

        // The panel holds the text; committing it converts it.
        TInitGene gene = before;
        ReadGenePanel(session.GenePanel, gene);
        ExpectOnlyItsMemberChanged(each, before, gene);

        // Shown and read again, the value stays.
        TGenePanel shown;
        ShowGenePanel(gene, shown);
        TInitGene again = before;
        ReadGenePanel(shown, again);
        EXPECT_EQ(each.Read(again), each.Expected);

        if (!each.Head) {
            // A branch's gene starts from zero but for the panel's root sequence.
            ASSERT_EQ(session.BranchOverrides.Count(), 1u);
            TInitGene zero;
            zero.NSites = 1000;
            zero.StartA = zero.StartC = zero.StartG = zero.StartT = 0.25;
            ExpectOnlyItsMemberChanged(each, zero, session.BranchOverrides.OverrideGenes[0]);
        }
    }
}

TEST(GeneFieldsTest, MalformedListsAndDistributionsAreRefused) {
    const std::pair<const char*, const char*> cases[] = {
        {"FREERATE", "(0.5,1,0.4,2)"},
        {"FREERATE", "(1,0)"},
        {"FREERATE", "(a,b)"},
        {"FREERATE", "(0.5,1,0.5)"},
        {"INSDIST", "POW{1.7}"},
        {"DELDIST", "GEO{0}"},
        {"INSDIST", "0"},
    };
    for (const auto& [key, value] : cases) {
        const std::string pair = std::string(key) + "=" + value;
        TSession session;
        TQuietView view;
        EXPECT_TRUE(ExecuteBatchCommand(session, "GENE 1 / 0: " + pair, view)) << pair;
        TSession other;
        EXPECT_TRUE(ExecuteBatchCommand(other, "GENE 1 / 2: " + pair, view)) << pair;
    }
}

// A text that only AliSim's notation reads stops the file saying how batch
// files write it; the named forms are read in batch files.
TEST(GeneFieldsTest, AliSimsLengthNotationIsNamedInBatchFiles) {
    TSession session;
    TQuietView view;
    try {
        ExecuteBatchCommand(session, "GENE 1 / 0: DELDIST=GEO{2}", view);
        ADD_FAILURE() << "GEO{2} taken";
    } catch (const TArithmeticError& error) {
        EXPECT_NE(std::string(error.what()).find("write GEO{mean=2}"), std::string::npos)
            << error.what();
    }
    EXPECT_FALSE(ExecuteBatchCommand(
        session,
        "GENE 1 / 0: INSDIST=GEO{mean=2} DELDIST=NB{mean=4/var=7.5} / 2: INSDIST=LAV{1.5/20}",
        view));
    EXPECT_EQ(session.GenePanel.InsLengthsBox, "GEO{mean=2}");
    EXPECT_EQ(session.GenePanel.DelLengthsBox, "NB{mean=4/var=7.5}");
}

TEST(GeneFieldsTest, HeadKeysAreRefusedInSectionsAndSectionKeysInTheHead) {
    for (const TKeyCase& each : KeyCases) {
        SCOPED_TRACE(each.Key);
        const std::string pair = std::string(each.Key) + "=" + each.Value;
        const std::string misplaced =
            each.Head ? "GENE 1 / 0: " + pair : "GENE 1 " + pair + " / 0:";
        TSession session;
        TQuietView view;
        EXPECT_TRUE(ExecuteBatchCommand(session, misplaced, view));
        if (each.Head) {
            TSession other;
            EXPECT_TRUE(ExecuteBatchCommand(other, "GENE 1 / 2: " + pair, view));
        }
    }
}

} // namespace

namespace {

TEST(GeneFieldsTest, NonsenseValuesAreRefusedWhereTheGeneUsesThem) {
    struct TCase {
        const char* Name;
        std::function<void(TInitGene&)> Change;
        const char* Refusal; // nullptr: accepted
    };
    const auto starts = [](double a, double c, double g, double t) {
        return [=](TInitGene& gene) {
            gene.StartA = a;
            gene.StartC = c;
            gene.StartG = g;
            gene.StartT = t;
        };
    };
    const auto equilibrium = [](TModelKind model, double each) {
        return [=](TInitGene& gene) {
            gene.ModelKind = model;
            gene.EqA = gene.EqC = gene.EqG = gene.EqT = each;
        };
    };
    const TCase cases[] = {
        {"the defaults", [](TInitGene&) {}, nullptr},
        {"a rate of 0 (refused by the run, with its own message)", [](TInitGene& g) { g.Rate = 0; },
         nullptr},
        {"a negative rate", [](TInitGene& g) { g.Rate = -0.1; },
         "Gene 3: the Rate (RATE) is -0.10000; enter a value of 0 or more."},
        {"start frequencies of 0.7 each", starts(0.7, 0.7, 0.7, 0.7),
         "Gene 3: the start frequencies (STARTA, STARTC, STARTG, STARTT) sum to 2.80000; enter "
         "four frequencies that sum to 1."},
        {"a negative start frequency", starts(-0.1, 0.45, 0.4, 0.25),
         "Gene 3: the start frequency of A (STARTA) is -0.10000; enter a value of 0 or more."},
        {"start frequencies rounded to two decimals", starts(0.33, 0.33, 0.33, 0.0), nullptr},
        {"start frequencies rounded to three decimals", starts(0.333, 0.333, 0.333, 0.0), nullptr},
        // Sums of exactly 0.98 and 1.02 whose floating-point sums land past them.
        {"start frequencies missing 1 by 0.02", starts(0.12, 0.12, 0.12, 0.62), nullptr},
        {"equilibrium frequencies beyond 1 by 0.02",
         [](TInitGene& g) {
             g.ModelKind = mkHKY;
             g.EqA = g.EqC = 0.13;
             g.EqG = g.EqT = 0.38;
         },
         nullptr},
        {"start frequencies that miss 1 by 0.03", starts(0.3, 0.3, 0.3, 0.07),
         "Gene 3: the start frequencies (STARTA, STARTC, STARTG, STARTT) sum to 0.97000; enter "
         "four frequencies that sum to 1."},
        {"equilibrium frequencies under JC, which ignores them", equilibrium(mkJC, 0.7), nullptr},
        {"equilibrium frequencies under HKY", equilibrium(mkHKY, 0.7),
         "Gene 3: the equilibrium frequencies (EQA, EQC, EQG, EQT) sum to 2.80000; enter four "
         "frequencies that sum to 1."},
        {"equilibrium frequencies under Equal Input", equilibrium(mkEqualInput, 0),
         "Gene 3: the equilibrium frequencies (EQA, EQC, EQG, EQT) sum to 0.00000; enter four "
         "frequencies that sum to 1."},
        {"a negative kappa under K2P",
         [](TInitGene& g) {
             g.ModelKind = mkK2P;
             g.HalfKappa = -1;
         },
         "Gene 3: the Kappa (KAPPA) is -2.00000; enter a value of 0 or more."},
        {"a negative kappa under JC", [](TInitGene& g) { g.HalfKappa = -1; }, nullptr},
        {"a negative GTR rate under GTR",
         [](TInitGene& g) {
             g.ModelKind = mkGTR;
             g.RateCT = -3;
         },
         "Gene 3: the CT rate (GENRESPAR) is -3.00000; enter a value of 0 or more."},
        {"a negative GTR rate under HKY",
         [](TInitGene& g) {
             g.ModelKind = mkHKY;
             g.RateCT = -3;
         },
         nullptr},
        {"a negative insertion rate with insertions",
         [](TInitGene& g) {
             g.DoIns = true;
             g.InsRate = -5;
         },
         "Gene 3: the insertion rate (INSRATE) is -5.00000; enter a value of 0 or more."},
        {"a negative insertion rate without", [](TInitGene& g) { g.InsRate = -5; }, nullptr},
        {"a negative deletion size with deletions",
         [](TInitGene& g) {
             g.DoDel = true;
             g.DelSize = -1;
         },
         "Gene 3: the deletion mean size (DELSIZE) is -1.00000; enter a value of 0 or more."},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TInitGene gene;
        ReadGenePanel(TGenePanel{}, gene);
        c.Change(gene);
        try {
            CheckGeneValues(gene, 3);
            EXPECT_EQ(c.Refusal, nullptr) << "accepted";
        } catch (const TFormatError& error) {
            ASSERT_NE(c.Refusal, nullptr) << error.what();
            EXPECT_STREQ(error.what(), c.Refusal);
        }
    }
}

TEST(GeneFieldsTest, ABranchsOwnParametersAreCheckedButNotTheStartFrequencies) {
    // A branch override starts from nothing and draws no root sequence.
    TInitGene gene{};
    gene.ModelKind = mkHKY;
    gene.Rate = 1;
    gene.EqA = gene.EqC = gene.EqG = gene.EqT = 0.25;
    EXPECT_NO_THROW(CheckGeneValues(gene, 2, 10));
    gene.EqA = 1;
    try {
        CheckGeneValues(gene, 2, 10);
        FAIL() << "no refusal";
    } catch (const TFormatError& error) {
        EXPECT_STREQ(error.what(), "Gene 2, branch 10: the equilibrium frequencies (EQA, EQC, "
                                   "EQG, EQT) sum to 1.75000; enter four frequencies that sum "
                                   "to 1.");
    }
}

TEST(GeneFieldsTest, BatchFilesAreRefusedNonsenseWhenTheGeneIsCommitted) {
    TSession session;
    TQuietView view;
    ASSERT_FALSE(ExecuteBatchCommand(session, "NGENES 2", view));
    ASSERT_FALSE(ExecuteBatchCommand(
        session, "GENE 2 STARTA=0.7 STARTC=0.7 STARTG=0.7 STARTT=0.7 / 0: RATE=1", view));
    try {
        ExecuteBatchCommand(session, "GENE 1 / 0: RATE=1", view);
        FAIL() << "no refusal";
    } catch (const TFormatError& error) {
        EXPECT_STREQ(error.what(), "Gene 2: the start frequencies (STARTA, STARTC, STARTG, "
                                   "STARTT) sum to 2.80000; enter four frequencies that sum to "
                                   "1.");
    }
    EXPECT_EQ(session.CurrentGene, 1) << "gene 2 is still the one in the panel";
    EXPECT_EQ(session.GenePanel.GeneNBox, "2");
}

// The model table against a list of its own: each model is reached by its
// batch key in any case and by each of its model-string names, and the checks
// of a gene read kappa, the equilibrium frequencies and the exchange rates
// exactly for the models that use them.
TEST(ModelTableTest, KeysNamesAndTheParametersEachModelReads) {
    struct TCase {
        TModelKind Kind;
        const char* Key;
        std::vector<const char*> Strings; // model strings that give it
        bool Kappa, Equilibrium, Rates;
    };
    const TCase cases[] = {
        {mkJC, "JC", {"JC", "JC69"}, false, false, false},
        {mkK2P, "K2", {"K2P{2}", "K80{2}"}, true, false, false},
        {mkEqualInput, "EQINP", {"F81", "JC+F{0.1,0.2,0.3,0.4}"}, false, true, false},
        {mkHKY, "HKY", {"HKY{2}", "HKY85{2}", "K2P{2}+F{0.1,0.2,0.3,0.4}"}, true, true, false},
        {mkGTR, "GENRES", {"GTR{1,2,1,1,2}"}, false, true, true},
    };
    ASSERT_EQ(SubstitutionModels().size(), std::size(cases));
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Key);
        const TModelInfo& info = ModelInfo(c.Kind);
        EXPECT_EQ(info.Kind, c.Kind);
        const std::string key = c.Key;
        std::string lower = key;
        for (char& ch : lower)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        for (const std::string& each : {key, lower}) {
            TSession session;
            TQuietView view;
            ASSERT_FALSE(ExecuteBatchCommand(session, "GENE 1 / 0: MODEL=" + each, view));
            ASSERT_FALSE(ExecuteBatchCommand(session, "GENE 1 / 0: RATE=1", view));
            EXPECT_EQ(session.GeneList[0].ModelKind, c.Kind) << each;
        }
        for (const char* text : c.Strings)
            EXPECT_EQ(ReadModelString(text).ModelKind, c.Kind) << text;

        // What the checks read: a negative kappa, equilibrium frequencies that
        // do not sum to 1, a negative exchange rate.
        auto refused = [&](const std::function<void(TInitGene&)>& change) {
            TInitGene gene = ReadModelString("JC");
            gene.Rate = 1;
            gene.ModelKind = c.Kind;
            change(gene);
            try {
                CheckGeneValues(gene, 1, 0);
                return false;
            } catch (const TFormatError&) {
                return true;
            }
        };
        EXPECT_EQ(refused([](TInitGene& g) { g.HalfKappa = -1; }), c.Kappa);
        EXPECT_EQ(refused([](TInitGene& g) { g.EqA = 0.9; }), c.Equilibrium);
        EXPECT_EQ(refused([](TInitGene& g) { g.RateAC = -1; }), c.Rates);
    }
    EXPECT_EQ(ModelOfBatchKey("K2P"), nullptr) << "batch files call it K2";
    EXPECT_FALSE(NamedModelOf("GENRES")) << "model strings take IQ-TREE's names";
    EXPECT_THROW(ReadModelString("EQINP"), TFormatError);
}

} // namespace
