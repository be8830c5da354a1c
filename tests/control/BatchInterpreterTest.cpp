#include "../RunTestSupport.h"
#include "../TestSupport.h"

#include "base/Errors.h"
#include "control/BatchInterpreter.h"
#include "engine/RandomDeviates.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

using namespace vantor;
using namespace vantor::testing;

namespace fs = std::filesystem;

namespace {

// What the window would show: errors, the batch progress text, run progress,
// and whether the session was in batch mode when a run began.
class TRecordingView : public TSessionView {
public:
    explicit TRecordingView(const TSession& session) : Session(session) {}

    std::vector<std::string> Questions;
    std::vector<std::string> Errors;
    std::vector<std::string> BatchProgress;
    std::vector<std::string> Events;
    std::vector<bool> BatchModeAtBegin;

    bool AskYesNo(const std::string& question) override {
        Questions.push_back(question);
        return true;
    }
    void ShowError(const std::string& message) override { Errors.push_back(message); }
    void ShowBatchProgress(const std::string& text) override { BatchProgress.push_back(text); }
    void Begin() override {
        Events.push_back("begin");
        BatchModeAtBegin.push_back(Session.BatchMode);
    }
    void Total(int32_t count) override { Events.push_back("total " + std::to_string(count)); }
    void Step() override { Events.push_back("step"); }
    void End() override { Events.push_back("end"); }

private:
    const TSession& Session;
};

TEST(SplitPairTest, Table) {
    struct TCase {
        const char* List;
        bool Fails;
        const char* Key;
        const char* Value;
        const char* Rest;
    };
    const TCase cases[] = {
        {"NREPS=5 DIR=x", false, "NREPS", "5", "DIR=x"},
        {"NREPS = 5", false, "NREPS", "5", ""},
        {"  Prefix=Run   FORMAT=FAS  ", false, "PREFIX", "Run", "FORMAT=FAS"},
        {"DIR= PREFIX=x", false, "DIR", "PREFIX=x", ""}, // the next word is the value
        {"DIR=", false, "DIR", "", ""},
        {"=5 A=1", false, "", "5", "A=1"},
        {"A=b=c d=e", false, "A", "b=c", "d=e"},
        {"My Results=x", false, "MY RESULTS", "x", ""},
        {"gammaalpha=0.5", false, "GAMMAALPHA", "0.5", ""},
        {"Results", true, "", "", ""},
        {"", true, "", "", ""},
    };
    for (const auto& each : cases) {
        std::string list = each.List;
        std::string key = "unset";
        std::string value = "unset";
        const bool failed = SplitPair(list, key, value);
        EXPECT_EQ(failed, each.Fails) << each.List;
        if (!each.Fails) {
            EXPECT_EQ(key, each.Key) << each.List;
            EXPECT_EQ(value, each.Value) << each.List;
            EXPECT_EQ(list, each.Rest) << each.List;
        }
    }
}

// One command on a session that two genes and a few settings were given first.
struct TCommandCase {
    const char* Command;
    bool Fails;
    std::function<void(const TSession&)> Check;
};

void RunCommandCases(const std::vector<TCommandCase>& cases,
                     const std::vector<std::string>& setup = {}) {
    for (const auto& each : cases) {
        SCOPED_TRACE(each.Command);
        TSession session;
        TRecordingView view(session);
        for (const auto& command : setup)
            ASSERT_FALSE(ExecuteBatchCommand(session, command, view)) << command;
        EXPECT_EQ(ExecuteBatchCommand(session, each.Command, view), each.Fails);
        EXPECT_TRUE(view.Errors.empty());
        EXPECT_TRUE(view.Events.empty()) << "no run";
        if (each.Check)
            each.Check(session);
    }
}

TEST(ExecuteBatchCommandTest, TreeOutputAndNgenes) {
    const std::vector<TCommandCase> cases = {
        {"TREE trees/t.tre", false,
         [](const TSession& s) { EXPECT_EQ(s.RunSettings.TreeFile, "trees/t.tre"); }},
        {"tree T.TRE", false,
         [](const TSession& s) { EXPECT_EQ(s.RunSettings.TreeFile, "T.TRE"); }},
        {"TREE My Trees/t.tre", true,
         [](const TSession& s) { EXPECT_EQ(s.RunSettings.TreeFile, "kept.tre"); }},
        {"TREE a=b", true,
         [](const TSession& s) { EXPECT_EQ(s.RunSettings.TreeFile, "kept.tre"); }},
        {"TREE", true, nullptr},
        {"OUTPUT NREPS=10 DIR=Results PREFIX=Run FORMAT=FAS ANC=YES", false,
         [](const TSession& s) {
             EXPECT_EQ(s.RunSettings.NReps, "10");
             EXPECT_EQ(s.RunSettings.OutputDir, "Results");
             EXPECT_EQ(s.RunSettings.Prefix, "Run");
             EXPECT_EQ(s.RunSettings.Format, fmtFasta);
             EXPECT_TRUE(s.RunSettings.Ancestral);
         }},
        {"output nreps = 7 format=meg anc=yes", false,
         [](const TSession& s) {
             EXPECT_EQ(s.RunSettings.NReps, "7");
             EXPECT_EQ(s.RunSettings.Format, fmtMega);
             EXPECT_TRUE(s.RunSettings.Ancestral);
         }},
        {"OUTPUT FORMAT=NEX ANC=no", false,
         [](const TSession& s) {
             EXPECT_EQ(s.RunSettings.Format, fmtNexus);
             EXPECT_FALSE(s.RunSettings.Ancestral);
         }},
        {"OUTPUT FORMAT=PHY NREPS=5", true,
         [](const TSession& s) {
             EXPECT_EQ(s.RunSettings.Format, fmtMega) << "left as it was";
             EXPECT_EQ(s.RunSettings.NReps, "5") << "the pair after the failure applies";
         }},
        // The formats other programs read, the separate ancestral file and
        // compression; off unless the value is YES, as ANC.
        {"OUTPUT FORMAT=PHYLIP ANCFILE=YES GZIP=YES", false,
         [](const TSession& s) {
             EXPECT_EQ(s.RunSettings.Format, fmtPhylip);
             EXPECT_TRUE(s.RunSettings.AncestralFile);
             EXPECT_TRUE(s.RunSettings.Gzip);
         }},
        {"output format=relaxed-phylip ancfile=yes gzip=yes", false,
         [](const TSession& s) {
             EXPECT_EQ(s.RunSettings.Format, fmtRelaxedPhylip);
             EXPECT_TRUE(s.RunSettings.AncestralFile);
             EXPECT_TRUE(s.RunSettings.Gzip);
         }},
        {"OUTPUT FORMAT=NEXUS ANCFILE=NO GZIP=1", false,
         [](const TSession& s) {
             EXPECT_EQ(s.RunSettings.Format, fmtNexusLabelled);
             EXPECT_FALSE(s.RunSettings.AncestralFile);
             EXPECT_FALSE(s.RunSettings.Gzip);
         }},
        {"OUTPUT FORMAT=RELAXED NREPS=5", true,
         [](const TSession& s) {
             EXPECT_EQ(s.RunSettings.Format, fmtMega);
             EXPECT_EQ(s.RunSettings.NReps, "5");
         }},
        {"OUTPUT NREPS=0", true, [](const TSession& s) { EXPECT_EQ(s.RunSettings.NReps, "3"); }},
        {"OUTPUT NREPS=-2", true, [](const TSession& s) { EXPECT_EQ(s.RunSettings.NReps, "3"); }},
        {"OUTPUT NREPS=x", true, [](const TSession& s) { EXPECT_EQ(s.RunSettings.NReps, "3"); }},
        {"OUTPUT DIR= PREFIX=x", false,
         [](const TSession& s) {
             EXPECT_EQ(s.RunSettings.OutputDir, "PREFIX=x");
             EXPECT_EQ(s.RunSettings.Prefix, "SimOutput");
         }},
        {"OUTPUT DIR=My Results", true,
         [](const TSession& s) { EXPECT_EQ(s.RunSettings.OutputDir, "My"); }},
        {"OUTPUT COLOUR=red PREFIX=p", true,
         [](const TSession& s) { EXPECT_EQ(s.RunSettings.Prefix, "p"); }},
        {"OUTPUT PREFIX=a#b", false,
         [](const TSession& s) { EXPECT_EQ(s.RunSettings.Prefix, "a#b"); }},
        {"OUTPUT", true, nullptr},
        {"NGENES 3", false,
         [](const TSession& s) {
             EXPECT_EQ(s.GeneList.size(), 3u);
             EXPECT_EQ(s.GeneList[2].NSites, 1000);
             EXPECT_EQ(s.GenePanel.NGeneBox, "3");
             EXPECT_EQ(s.GenePanel.SpinnerMax, 3);
             EXPECT_TRUE(s.BranchOverrides.Empty());
         }},
        {"ngenes 1", false,
         [](const TSession& s) {
             EXPECT_EQ(s.GeneList.size(), 1u);
             EXPECT_EQ(s.CurrentGene, 0) << "gene 2 no longer exists";
             EXPECT_EQ(s.GenePanel.GeneNBox, "1");
         }},
        {"NGENES 0", true, [](const TSession& s) { EXPECT_EQ(s.GeneList.size(), 2u); }},
        {"NGENES x", true, [](const TSession& s) { EXPECT_EQ(s.GeneList.size(), 2u); }},
        {"NGENES 2 3", true, [](const TSession& s) { EXPECT_EQ(s.GeneList.size(), 2u); }},
        {"NGENES n=3", true, [](const TSession& s) { EXPECT_EQ(s.GeneList.size(), 2u); }},
        {"CLEARGENES", false,
         [](const TSession& s) {
             EXPECT_EQ(s.GeneList.size(), 1u);
             EXPECT_EQ(s.CurrentGene, 0);
             EXPECT_EQ(s.GenePanel.RateBox, "0.001");
             EXPECT_EQ(s.GenePanel.GeneNBox, "1");
             EXPECT_EQ(s.GenePanel.SpinnerMax, 1);
             EXPECT_TRUE(s.BranchOverrides.Empty());
             EXPECT_EQ(s.RunSettings.NReps, "3") << "output settings stay";
             EXPECT_EQ(s.RunSettings.TreeFile, "kept.tre");
         }},
        {"clearGenes", false, [](const TSession& s) { EXPECT_EQ(s.GeneList.size(), 1u); }},
        {"", true, nullptr},
        {"FOO bar", true, nullptr},
        {"QUIT", true, nullptr}, // handled by the file reader only
    };
    RunCommandCases(cases, {"TREE kept.tre", "OUTPUT NREPS=3 FORMAT=MEG ANC=YES", "NGENES 2",
                            "GENE 2 / 0: RATE=0.5 / 3: RATE=1"});
}

TEST(ExecuteBatchCommandTest, GenePanelSections) {
    const std::vector<TCommandCase> cases = {
        {"GENE 2 / 0: RATE=0.02", false,
         [](const TSession& s) {
             EXPECT_EQ(s.CurrentGene, 1);
             EXPECT_EQ(s.GenePanel.GeneNBox, "2");
             EXPECT_EQ(s.GenePanel.RateBox, "0.02");
             EXPECT_EQ(s.GeneList[0].Rate, 0.75) << "gene 1 committed when gene 2 was selected";
         }},
        {"gene 1 NSITES=500 STARTA=0.1 STARTC=0.2 STARTG=0.3 STARTT=0.4 / 0:", false,
         [](const TSession& s) {
             EXPECT_EQ(s.CurrentGene, 0);
             EXPECT_EQ(s.GenePanel.SeqLengthBox, "500");
             EXPECT_EQ(s.GenePanel.FaBox, "0.1");
             EXPECT_EQ(s.GenePanel.FcBox, "0.2");
             EXPECT_EQ(s.GenePanel.FgBox, "0.3");
             EXPECT_EQ(s.GenePanel.FtBox, "0.4");
         }},
        {"GENE 1 / 0: MODEL=HKY KAPPA=4 EQA=0.3 EQC=0.2 EQG=0.2 EQT=0.3 DOINS=YES INSRATE=5 "
         "INSSIZE=2 DODEL=yes DELRATE=6 DELSIZE=3 GAMMAALPHA=0.7 RATE=0.01",
         false,
         [](const TSession& s) {
             const TGenePanel& p = s.GenePanel;
             EXPECT_EQ(p.ModelBox, mkHKY);
             EXPECT_EQ(p.KappaBox, "4");
             EXPECT_EQ(p.TargABox, "0.3");
             EXPECT_EQ(p.TargCBox, "0.2");
             EXPECT_EQ(p.TargGBox, "0.2");
             EXPECT_EQ(p.TargTBox, "0.3");
             EXPECT_TRUE(p.InsertionBox);
             EXPECT_EQ(p.InsertionRateBox, "5");
             EXPECT_EQ(p.InsertionSizeBox, "2");
             EXPECT_TRUE(p.DeletionBox);
             EXPECT_EQ(p.DeletionRateBox, "6");
             EXPECT_EQ(p.DeletionSizeBox, "3");
             EXPECT_TRUE(p.GammaBox);
             EXPECT_EQ(p.AlphaBox, "0.7");
             EXPECT_EQ(p.RateBox, "0.01");
         }},
        {"GENE 1 / 0: RATE=abc", false,
         [](const TSession& s) { EXPECT_EQ(s.GenePanel.RateBox, "abc") << "not converted here"; }},
        {"GENE 1 / 0: DOINS=NO DODEL=x", false,
         [](const TSession& s) {
             EXPECT_FALSE(s.GenePanel.InsertionBox);
             EXPECT_FALSE(s.GenePanel.DeletionBox);
         }},
        {"GENE 1 / 0: GAMMAALPHA=0", false,
         [](const TSession& s) {
             EXPECT_FALSE(s.GenePanel.GammaBox);
             EXPECT_EQ(s.GenePanel.AlphaBox, "0.80000") << "alpha left alone";
         }},
        {"GENE 1 / 0: GAMMAALPHA=-1", true,
         [](const TSession& s) { EXPECT_TRUE(s.GenePanel.GammaBox); }},
        {"GENE 1 / 0: GAMMAALPHA=x", true,
         [](const TSession& s) { EXPECT_TRUE(s.GenePanel.GammaBox); }},
        {"GENE 1 / 0: GENRESPAR=(1,2,3,4,5,6)", false,
         [](const TSession& s) {
             const TGenePanel& p = s.GenePanel;
             EXPECT_EQ(p.gracbox + p.gragbox + p.gratbox + p.grcgbox + p.grctbox + p.grgtbox,
                       "123456");
         }},
        {"GENE 1 / 0: GENRESPAR=(1, 2,3,4,5,6)", true,
         [](const TSession& s) { EXPECT_EQ(s.GenePanel.gracbox, "1.00000"); }},
        {"GENE 1 / 0: GENRESPAR=(7,8,9)", true,
         [](const TSession& s) {
             EXPECT_EQ(s.GenePanel.gracbox, "7");
             EXPECT_EQ(s.GenePanel.gragbox, "8");
             EXPECT_EQ(s.GenePanel.gratbox, "1.00000");
             EXPECT_EQ(s.GenePanel.grgtbox, "9") << "the remainder";
         }},
        {"GENE 1 / 0: GENRESPAR=(1,2,3,4,5,6,7)", false,
         [](const TSession& s) { EXPECT_EQ(s.GenePanel.grgtbox, "6,7"); }},
        {"GENE 1 / 0: GENRESPAR=1,2,3,4,5,6", true, nullptr},
        {"GENE 1 / 0: MODEL=GTR", true,
         [](const TSession& s) { EXPECT_EQ(s.GenePanel.ModelBox, mkJC); }},
        {"GENE 1 / 0: SPEED=1 RATE=7", true,
         [](const TSession& s) { EXPECT_EQ(s.GenePanel.RateBox, "7") << "later pairs apply"; }},
        {"GENE 1 / 0: RATE=7 oops KAPPA=3", true,
         [](const TSession& s) {
             EXPECT_EQ(s.GenePanel.RateBox, "7");
             EXPECT_EQ(s.GenePanel.KappaBox, "2.00000") << "the list ends at the failed split";
         }},
        {"GENE 3 / 0: RATE=1", true, [](const TSession& s) { EXPECT_EQ(s.CurrentGene, 0); }},
        {"GENE 0 / 0: RATE=1", true, nullptr},
        {"GENE x / 0: RATE=1", true, nullptr},
        {"GENE 1", true, nullptr},
        {"GENE 2 NSITES=500", true,
         [](const TSession& s) {
             EXPECT_EQ(s.CurrentGene, 1) << "selected before the check";
             EXPECT_EQ(s.GenePanel.SeqLengthBox, "1000");
         }},
        {"GENE 1 NSITES=500 /", true,
         [](const TSession& s) { EXPECT_EQ(s.GenePanel.SeqLengthBox, "500"); }},
        {"GENE 1 / NSITES=500", true, nullptr},
        {"GENE 1 RATE=2 NSITES=500 / 0: KAPPA=3", true,
         [](const TSession& s) {
             EXPECT_EQ(s.GenePanel.SeqLengthBox, "500");
             EXPECT_EQ(s.GenePanel.KappaBox, "2.00000") << "no section after a failed head";
         }},
        {"GENE 1 / x: RATE=1", true, nullptr},
        {"GENE 1 / -1: RATE=1", true, nullptr},
    };
    // Gene 1 has gamma with alpha 0.8 and rate 0.75, and it is shown in the panel.
    RunCommandCases(cases, {"NGENES 2", "GENE 1 / 0: GAMMAALPHA=0.8 RATE=0.75", "GENE 1 / 0:"});
}

TEST(ExecuteBatchCommandTest, ModelNames) {
    const std::pair<const char*, int> names[] = {
        {"JC", mkJC},      {"K2", mkK2P},  {"EQINP", mkEqualInput}, {"HKY", mkHKY},
        {"GENRES", mkGTR}, {"hky", mkHKY}, {"Genres", mkGTR}};
    for (const auto& [name, kind] : names) {
        TSession session;
        TRecordingView view(session);
        EXPECT_FALSE(ExecuteBatchCommand(
            session, std::string("GENE 1 / 0: MODEL=") + name + " / 1: MODEL=" + name, view));
        EXPECT_EQ(session.GenePanel.ModelBox, kind) << name;
        ASSERT_EQ(session.BranchOverrides.Count(), 1u);
        EXPECT_EQ(session.BranchOverrides.OverrideGenes[0].ModelKind, kind) << name;
    }
}

TEST(ExecuteBatchCommandTest, BranchOverrides) {
    const std::vector<TCommandCase> cases = {
        {"GENE 2 NSITES=300 STARTA=0.4 / 0: RATE=0.5 / 3: MODEL=HKY / 4: RATE=0.05", false,
         [](const TSession& s) {
             EXPECT_EQ(s.GenePanel.RateBox, "0.5");
             ASSERT_EQ(s.BranchOverrides.Count(), 2u);
             EXPECT_EQ(s.BranchOverrides.OverrideSites[0].GeneNumber, 2);
             EXPECT_EQ(s.BranchOverrides.OverrideSites[0].BranchNumber, 3);
             EXPECT_EQ(s.BranchOverrides.OverrideSites[1].BranchNumber, 4);
             // Everything not given starts from zero; the length and start
             // frequencies come from the panel, the head included.
             const TInitGene& g = s.BranchOverrides.OverrideGenes[0];
             EXPECT_EQ(g.NSites, 300);
             EXPECT_EQ(g.StartA, 0.4);
             EXPECT_EQ(g.StartC, 0.25);
             EXPECT_EQ(g.ModelKind, mkHKY);
             EXPECT_EQ(g.Rate, 0.0);
             EXPECT_EQ(g.HalfKappa, 0.0);
             EXPECT_EQ(g.EqA + g.EqC + g.EqG + g.EqT, 0.0);
             EXPECT_FALSE(g.Gamma);
             EXPECT_EQ(g.Alpha, 0.0);
             EXPECT_EQ(g.RateAC, 0.0);
             EXPECT_FALSE(g.DoIns);
             EXPECT_EQ(g.InsRate, 0.0);
             EXPECT_EQ(s.BranchOverrides.OverrideGenes[1].Rate, 0.05);
             EXPECT_EQ(s.BranchOverrides.OverrideGenes[1].ModelKind, mkJC);
         }},
        {"GENE 1 / 2: RATE=0.5 KAPPA=3 MODEL=GENRES EQA=0.1 EQC=0.2 EQG=0.3 EQT=0.4 DOINS=YES "
         "INSRATE=9 INSSIZE=2 DODEL=YES DELRATE=8 DELSIZE=3 GAMMAALPHA=0.6 "
         "GENRESPAR=(1,2,3,4,5,6)",
         false,
         [](const TSession& s) {
             ASSERT_EQ(s.BranchOverrides.Count(), 1u);
             const TInitGene& g = s.BranchOverrides.OverrideGenes[0];
             EXPECT_EQ(g.Rate, 0.5);
             EXPECT_EQ(g.HalfKappa, 1.5);
             EXPECT_EQ(g.ModelKind, mkGTR);
             EXPECT_EQ(g.EqA, 0.1);
             EXPECT_EQ(g.EqT, 0.4);
             EXPECT_TRUE(g.DoIns);
             EXPECT_EQ(g.InsRate, 9.0);
             EXPECT_EQ(g.InsSize, 2.0);
             EXPECT_TRUE(g.DoDel);
             EXPECT_EQ(g.DelRate, 8.0);
             EXPECT_EQ(g.DelSize, 3.0);
             EXPECT_TRUE(g.Gamma);
             EXPECT_EQ(g.Alpha, 0.6);
             EXPECT_EQ(g.RateAC, 1.0);
             EXPECT_EQ(g.RateCT, 5.0);
             EXPECT_EQ(g.RateGT, 6.0);
             EXPECT_EQ(s.GenePanel.RateBox, "0.00100") << "the panel is not touched";
         }},
        {"GENE 1 / 2: GAMMAALPHA=0 RATE=1", false,
         [](const TSession& s) {
             EXPECT_FALSE(s.BranchOverrides.OverrideGenes[0].Gamma);
             EXPECT_EQ(s.BranchOverrides.OverrideGenes[0].Alpha, 0.0);
         }},
        {"GENE 1 / 2: GAMMAALPHA=-0.5", true,
         [](const TSession& s) { EXPECT_EQ(s.BranchOverrides.Count(), 1u) << "still appended"; }},
        {"GENE 1 / 2: GENRESPAR=(1,2,3,x,5,6) RATE=1", true,
         [](const TSession& s) {
             const TInitGene& g = s.BranchOverrides.OverrideGenes[0];
             EXPECT_EQ(g.RateAC + g.RateAG + g.RateAT + g.RateCG + g.RateCT + g.RateGT, 0.0);
             EXPECT_EQ(g.Rate, 1.0);
         }},
        {"GENE 1 / 2: GENRESPAR=(1,2,3)", true,
         [](const TSession& s) { EXPECT_EQ(s.BranchOverrides.OverrideGenes[0].RateAC, 0.0); }},
        {"GENE 1 / 3: RATE=x KAPPA=3 / 4: RATE=1", true,
         [](const TSession& s) {
             ASSERT_EQ(s.BranchOverrides.Count(), 1u) << "no section after the failing one";
             EXPECT_EQ(s.BranchOverrides.OverrideSites[0].BranchNumber, 3);
             EXPECT_EQ(s.BranchOverrides.OverrideGenes[0].Rate, 0.0);
             EXPECT_EQ(s.BranchOverrides.OverrideGenes[0].HalfKappa, 1.5);
         }},
        {"GENE 1 / 3: RATE=1 oops", true,
         [](const TSession& s) {
             ASSERT_EQ(s.BranchOverrides.Count(), 1u);
             EXPECT_EQ(s.BranchOverrides.OverrideGenes[0].Rate, 1.0);
         }},
        {"GENE 1 / 3: SPEED=2", true,
         [](const TSession& s) { EXPECT_EQ(s.BranchOverrides.Count(), 1u); }},
        {"GENE 1 / 0: SPEED=x / 3: RATE=1", true,
         [](const TSession& s) { EXPECT_TRUE(s.BranchOverrides.Empty()); }},
    };
    RunCommandCases(cases, {"NGENES 2"});
}

TEST(ExecuteBatchCommandTest, CommittingABadPanelTextRaises) {
    TSession session;
    TRecordingView view(session);
    ASSERT_FALSE(ExecuteBatchCommand(session, "GENE 1 / 0: RATE=fast", view));
    try {
        ExecuteBatchCommand(session, "GENE 1 / 0: RATE=1", view);
        FAIL() << "no failure raised";
    } catch (const TConversionError& error) {
        EXPECT_STREQ(error.what(), "'fast' is not a valid floating point value");
    }

    // An override reads the panel's length and start frequencies at once.
    TSession other;
    try {
        ExecuteBatchCommand(other, "GENE 1 NSITES=many / 2: RATE=1", view);
        FAIL() << "no failure raised";
    } catch (const TConversionError& error) {
        EXPECT_STREQ(error.what(), "'many' is not a valid integer value");
    }
}

TEST(ExecuteBatchCommandTest, ShownRatesKeepFiveDecimals) {
    TSession session;
    TRecordingView view(session);
    ASSERT_FALSE(ExecuteBatchCommand(session, "GENE 1 / 0: RATE=0.0000015", view));
    ASSERT_FALSE(ExecuteBatchCommand(session, "GENE 1 / 0: MODEL=HKY", view));
    EXPECT_EQ(session.GenePanel.RateBox, "0.00000");
    EXPECT_EQ(session.GeneList[0].Rate, 0.0000015) << "committed before it was shown";
}

// A batch file in a scratch directory, run on a fresh session.
struct TBatchRun {
    explicit TBatchRun(const std::string& content) { WriteFile(Dir.File("run.batch"), content); }

    // The message of a raised failure, or "".
    std::string Run() {
        try {
            RunBatchFile(Session, Dir.File("run.batch"), View);
        } catch (const std::exception& error) {
            return error.what();
        }
        return "";
    }

    TTempDir Dir;
    TSession Session;
    TRecordingView View{Session};
};

TEST(RunBatchFileTest, Table) {
    struct TCase {
        const char* Content;
        const char* Error; // the batch error report, or nullptr
        std::function<void(const TSession&)> Check;
    };
    const TCase cases[] = {
        {"", "Error in batch file - line 1", nullptr},
        {"QUIT;\n", "Error in batch file - line 1", nullptr},
        {"quit;", "Error in batch file - line 1", nullptr},
        {"# only a comment\n\n", "Error in batch file - line 2", nullptr},
        {"NGENES 2\n", "Error in batch file - line 1", nullptr}, // no ";" at all
        {"NGENES 1;\nQUIT;\n", nullptr, nullptr},
        {"NGENES 3;", nullptr, [](const TSession& s) { EXPECT_EQ(s.GeneList.size(), 3u); }},
        {"NGENES 2;\r\nQUIT;\r\n", nullptr, nullptr},
        {"NGENES 2;\nGENE 2 / 0: RATE=0.02;\n", nullptr,
         [](const TSession& s) {
             EXPECT_EQ(s.CurrentGene, 1);
             EXPECT_EQ(s.GenePanel.RateBox, "0.02");
         }},
        {"OUTPUT NREPS=3\n# a comment inside the command\n   PREFIX=Multi\n\nDIR=d;\n", nullptr,
         [](const TSession& s) {
             EXPECT_EQ(s.RunSettings.NReps, "3");
             EXPECT_EQ(s.RunSettings.Prefix, "Multi");
             EXPECT_EQ(s.RunSettings.OutputDir, "d");
         }},
        {"TREE t.tre; OUTPUT NREPS=2; NGENES 2;\n", nullptr,
         [](const TSession& s) {
             EXPECT_EQ(s.RunSettings.TreeFile, "t.tre");
             EXPECT_EQ(s.RunSettings.NReps, "2");
             EXPECT_EQ(s.GeneList.size(), 2u);
         }},
        {"NGENES 2; OUTPUT NREPS=3", nullptr,
         [](const TSession& s) { EXPECT_EQ(s.RunSettings.NReps, "100") << "no ';': ignored"; }},
        {"NGENES 2; # two genes\nGENE 1 / 0: RATE=1;\n", "Error in batch file - line 2",
         [](const TSession& s) {
             EXPECT_EQ(s.GeneList.size(), 2u);
             EXPECT_EQ(s.GenePanel.RateBox, "0.001");
         }},
        {"  # an indented comment\nNGENES 2;\n", nullptr, nullptr},
        {"NGENES 1;;\nTREE t.tre;\n", "Error in batch file - line 1",
         [](const TSession& s) { EXPECT_EQ(s.RunSettings.TreeFile, ""); }},
        {"NGENES 1;\n;\n", "Error in batch file - line 2", nullptr},
        {"NGENES 1;\nOUTPUT\nNREPS=0\n;\nTREE t.tre;\n", "Error in batch file - line 4",
         [](const TSession& s) { EXPECT_EQ(s.RunSettings.TreeFile, ""); }},
        {"NGENES 1; QUIT; TREE t.tre;\nTREE u.tre;\n", nullptr,
         [](const TSession& s) { EXPECT_EQ(s.RunSettings.TreeFile, ""); }},
        {"NGENES 1;\n QUIT\n;\nTREE t.tre;\n", nullptr,
         [](const TSession& s) { EXPECT_EQ(s.RunSettings.TreeFile, ""); }},
        {"OUTPUT FORMAT=PHY NREPS=5;\nTREE t.tre;\n", "Error in batch file - line 1",
         [](const TSession& s) {
             EXPECT_EQ(s.RunSettings.NReps, "5");
             EXPECT_EQ(s.RunSettings.TreeFile, "");
         }},
        {"NGENES 2;\nGENE 2 / 3: RATE=1 / 4: RATE=2;\nTREE My Trees/t.tre;\n",
         "Error in batch file - line 3",
         [](const TSession& s) { EXPECT_TRUE(s.BranchOverrides.Empty()) << "emptied on error"; }},
        {"NGENES 2;\nGENE 2 / 3: RATE=1 / 4: RATE=2;\nQUIT;\n", nullptr,
         [](const TSession& s) { EXPECT_EQ(s.BranchOverrides.Count(), 2u); }},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.Content);
        TBatchRun batch(each.Content);
        EXPECT_EQ(batch.Run(), "");
        if (each.Error) {
            EXPECT_EQ(batch.View.Errors, std::vector<std::string>{each.Error});
        } else {
            EXPECT_EQ(batch.View.Errors, std::vector<std::string>{});
        }
        EXPECT_FALSE(batch.Session.BatchMode);
        ASSERT_FALSE(batch.View.BatchProgress.empty());
        EXPECT_EQ(batch.View.BatchProgress.back(), "Batch File Processing Complete");
        if (each.Check)
            each.Check(batch.Session);
    }
}

TEST(RunBatchFileTest, ProgressTextNamesEveryLineRead) {
    TBatchRun batch("# header\nNGENES 2;\nQUIT;\nTREE never.tre;\n");
    EXPECT_EQ(batch.Run(), "");
    EXPECT_EQ(batch.View.BatchProgress,
              (std::vector<std::string>{
                  "Processing Line 1 of 4 of Batchfile", "Processing Line 2 of 4 of Batchfile",
                  "Processing Line 3 of 4 of Batchfile", "Batch File Processing Complete"}));
}

TEST(RunBatchFileTest, AMissingBatchFileRaisesAndEndsBatchMode) {
    TSession session;
    TRecordingView view(session);
    TTempDir dir;
    try {
        RunBatchFile(session, dir.File("none.batch"), view);
        FAIL() << "no failure raised";
    } catch (const TFileError& error) {
        EXPECT_STREQ(error.what(), "File not found");
    }
    EXPECT_FALSE(session.BatchMode);
    EXPECT_EQ(view.BatchProgress.back(), "Batch File Processing Complete");
    EXPECT_TRUE(view.Errors.empty());
}

// Runs from a batch file: the panel committed, batch mode on, the overrides
// applied; a raised failure keeps the overrides, a batch error empties them, a
// run from the window ignores them.
class BatchRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteFile(Dir.File("t.tre"), "((A:0.1,B:0.2):0.05,C:0.3);\n");
        Head = "TREE " + Dir.File("t.tre") + ";\nOUTPUT NREPS=2 DIR=" + Dir.File("out") +
               " PREFIX=Run FORMAT=FAS;\n";
    }

    std::string Run(const std::string& content) {
        WriteFile(Dir.File("run.batch"), content);
        try {
            RunBatchFile(Session, Dir.File("run.batch"), View);
        } catch (const std::exception& error) {
            return error.what();
        }
        return "";
    }

    TCwdGuard Guard;
    TTempDir Dir;
    std::string Head;
    TSession Session;
    TRecordingView View{Session};
};

TEST_F(BatchRunTest, ExecuteCommitsThePanelAndRunsInBatchMode) {
    EXPECT_EQ(Run(Head + "NGENES 2;\nGENE 2 NSITES=40 / 0: RATE=0.02 / 1: RATE=1;\nexecute;\n"
                         "QUIT;\n"),
              "");
    EXPECT_TRUE(View.Errors.empty());
    EXPECT_EQ(Session.GeneList[1].Rate, 0.02);
    EXPECT_EQ(Session.GeneList[1].NSites, 40);
    EXPECT_EQ(View.Events, (std::vector<std::string>{"begin", "total 2", "step", "step", "end"}));
    EXPECT_EQ(View.BatchModeAtBegin, std::vector<bool>{true});
    EXPECT_FALSE(Session.BatchMode);
    EXPECT_EQ(DirectoryEntries(Dir.Path / "out"), (std::set<std::string>{"Run1.fas", "Run2.fas"}));
    EXPECT_EQ(fs::current_path(), Guard.Saved);
    EXPECT_EQ(Session.BranchOverrides.Count(), 1u) << "kept after a successful batch";
}

TEST_F(BatchRunTest, OverridesOutliveABatchUntilAnErrorEmptiesThem) {
    // An override on a branch the tree lacks: only a run in batch mode sees it.
    ASSERT_EQ(Run("NGENES 1;\nGENE 1 / 99: RATE=1;\nQUIT;\n"), "");
    ASSERT_EQ(Session.BranchOverrides.Count(), 1u);

    EXPECT_EQ(Run(Head + "EXECUTE;\nQUIT;\n"), "List index out of bounds (99)");
    EXPECT_TRUE(View.Errors.empty()) << "a raised failure is not a batch error";
    EXPECT_EQ(Session.BranchOverrides.Count(), 1u) << "kept after a raised failure";
    EXPECT_FALSE(Session.BatchMode);
    EXPECT_EQ(View.BatchProgress.back(), "Batch File Processing Complete");
    EXPECT_EQ(View.Events.back(), "end");
    EXPECT_EQ(fs::current_path(), Guard.Saved);

    // The window's Run ignores them.
    View.Events.clear();
    RunSessionSimulation(Session, View);
    EXPECT_EQ(View.Events.front(), "begin");
    EXPECT_EQ(View.BatchModeAtBegin.back(), false);

    EXPECT_EQ(Run("OUTPUT NREPS=x;\n"), "");
    EXPECT_EQ(View.Errors, std::vector<std::string>{"Error in batch file - line 1"});
    EXPECT_TRUE(Session.BranchOverrides.Empty());
    EXPECT_EQ(Run(Head + "EXECUTE;\n"), "");
}

TEST_F(BatchRunTest, ExecuteWithoutATreeRaises) {
    const std::string message = Run("NGENES 1;\nEXECUTE;\nTREE t.tre;\n");
    EXPECT_NE(message, "");
    EXPECT_TRUE(View.Errors.empty());
    EXPECT_EQ(Session.RunSettings.TreeFile, "") << "processing ended at the failure";
    EXPECT_FALSE(Session.BatchMode);
}

} // namespace
