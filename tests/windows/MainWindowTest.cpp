// The main window: its controls, the enabling rules, gene selection, Create and
// Clear, runs and batch files started from it, the directory dialog, the viewers
// and the branch listing. Dialogs are answered by the script.

#include "windows/MainWindow.h"
#include "engine/ModelTable.h"
#include "engine/ReplicateStreams.h"
#include "tests/RunTestSupport.h"
#include "tests/TestSupport.h"
#include "tests/windows/WindowTestSupport.h"
#include "viewer/TreeViewer.h"

#include <QCheckBox>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>

namespace vantor::testing {
namespace {

namespace fs = std::filesystem;

// Three leaves and one inner branch above A and B, which makes five branches with the root. The
// branch listing test spells out this shape, so a change here changes its expected text.
const char* const SmallTree = "((A:0.1,B:0.2):0.05,C:0.3);";

// Gives each test its own window, temporary folder and script. Form is declared last, so it would
// be destroyed before Script even without TearDown; the window's prompts work on Script itself,
// which is how answers changed after SetUp still reach the dialogs and how errors come back.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        Form = std::make_unique<TMainForm>(nullptr, std::make_unique<TScriptedMainPrompts>(Script));
        // Child widgets report isVisible() as false while their window is hidden, so the window is
        // shown before a test looks at its controls.
        Form->show();
        TreeFile = Temp.File("tree.tre");
        WriteFile(TreeFile, SmallTree);
    }
    void TearDown() override {
        Form.reset();
        // No event loop runs between tests, so objects handed to deleteLater would linger into the
        // next one. This carries out those deletions now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void LoadTree(const std::string& path) {
        // The answer has to be in the script before the click, because the click handler asks for
        // the file at once and returns when the tree is loaded or the dialog was cancelled.
        Script.TreeFile = QString::fromStdString(path);
        Form->TreeButton->click();
    }

    // Cwd.Saved is the directory the run tests compare with afterwards, to show that a run leaves
    // the process where it was.
    TCwdGuard Cwd;
    TTempDir Temp;
    std::string TreeFile;
    TScriptedMainPrompts::TScript Script;
    std::unique_ptr<TMainForm> Form;
};

// Calls look once, on the window's thread, as the watched control appears
// ("Simulation Progress", the last of the progress display): from inside a run,
// once it has begun.
class TLookAtShow : public QObject {
public:
    TLookAtShow(QWidget* watched, std::function<void()> look) : Look(std::move(look)) {
        // Qt removes an event filter when the filter object is destroyed, so a TLookAtShow may be
        // a local variable that goes before the window does.
        watched->installEventFilter(this);
    }
    // Tests check this after the run. Without it, a control that never appeared would skip all the
    // expectations inside the look and the test would still pass.
    bool Looked = false;

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == QEvent::Show && !Looked) {
            // Set before the call, so a further show event arriving while Look runs does not start
            // it a second time.
            Looked = true;
            Look();
        }
        // False passes the event on to the widget, so watching does not change what the window
        // does.
        return false;
    }

private:
    std::function<void()> Look;
};

// Every field of two genes, for comparisons.
void ExpectSameGene(const TInitGene& a, const TInitGene& b) {
    // The values are compared exactly, without a tolerance, and with EXPECT so that one call
    // reports all the fields that differ. A field added to TInitGene has to be added here too, or
    // a difference in it goes unnoticed.
    EXPECT_EQ(a.Gamma, b.Gamma);
    EXPECT_EQ(a.RateAC, b.RateAC);
    EXPECT_EQ(a.RateAG, b.RateAG);
    EXPECT_EQ(a.RateAT, b.RateAT);
    EXPECT_EQ(a.RateCG, b.RateCG);
    EXPECT_EQ(a.RateCT, b.RateCT);
    EXPECT_EQ(a.RateGT, b.RateGT);
    EXPECT_EQ(a.HalfKappa, b.HalfKappa);
    EXPECT_EQ(a.Rate, b.Rate);
    EXPECT_EQ(a.Alpha, b.Alpha);
    EXPECT_EQ(a.EqA, b.EqA);
    EXPECT_EQ(a.EqC, b.EqC);
    EXPECT_EQ(a.EqG, b.EqG);
    EXPECT_EQ(a.EqT, b.EqT);
    EXPECT_EQ(a.StartA, b.StartA);
    EXPECT_EQ(a.StartC, b.StartC);
    EXPECT_EQ(a.StartG, b.StartG);
    EXPECT_EQ(a.StartT, b.StartT);
    EXPECT_EQ(a.ModelKind, b.ModelKind);
    EXPECT_EQ(a.NSites, b.NSites);
    EXPECT_EQ(a.DoIns, b.DoIns);
    EXPECT_EQ(a.DoDel, b.DoDel);
    EXPECT_EQ(a.InsRate, b.InsRate);
    EXPECT_EQ(a.InsSize, b.InsSize);
    EXPECT_EQ(a.DelRate, b.DelRate);
    EXPECT_EQ(a.DelSize, b.DelSize);
}

TInitGene DefaultGene() {
    TInitGene gene;
    // Reads a freshly made panel, so the expected gene follows the initial values of TGenePanel
    // instead of stating them a second time.
    ReadGenePanel(TGenePanel{}, gene);
    return gene;
}

// The caption a control shows: its own text, or its label's.
QString CaptionOf(QWidget* control) {
    // Controls with a text of their own come first; the label beside a control is asked for last,
    // which serves the edits. A control with none of these gives an empty string, the "" of the
    // caption column in the first test.
    if (auto* button = qobject_cast<QAbstractButton*>(control))
        return button->text();
    if (auto* label = qobject_cast<QLabel*>(control))
        return label->text();
    if (auto* group = qobject_cast<QGroupBox*>(control))
        return group->title();
    if (QLabel* label = TMainForm::LabelOf(control))
        return label->text();
    return {};
}

// The title of the group a control sits in, empty for none.
QString GroupOf(QWidget* control) {
    // The search starts at the parent, so a group box does not report itself, and it passes over
    // groups without a title. A control nested in an untitled box therefore reports the titled
    // group further out.
    for (QWidget* w = control->parentWidget(); w; w = w->parentWidget())
        if (auto* group = qobject_cast<QGroupBox*>(w); group && !group->title().isEmpty())
            return group->title();
    return {};
}

// Pins the window as it opens. The controls are found by object name, so renaming one in the
// window fails here even if its member keeps its name.
TEST_F(MainWindowTest, StartsWithTheControlsCaptionsAndInitialStates) {
    EXPECT_EQ(Form->windowTitle(), QStringLiteral("Vantor (1.0.0.0)"));
    EXPECT_EQ(QApplication::applicationName(), QStringLiteral("Vantor"));
    EXPECT_EQ(Form->size(), QSize(761, 442));
    EXPECT_EQ(Form->minimumSize(), Form->maximumSize()) << "not resizable";

    struct TCase {
        const char* Name;
        const char* Caption;
        const char* Group;
        const char* Text; // an edit's initial text
        bool Enabled;
    };
    // The disabled rows follow from the opening state: no tree is loaded, the first model is
    // chosen, and the gamma and indel switches are off. A null Text means that no edit text is
    // checked, and an empty Group means that no titled group surrounds the control.
    const TCase cases[] = {
        {"TreeButton", "Load", "Model Tree", nullptr, true},
        {"TreeLabel", "<None>", "Model Tree", nullptr, true},
        {"DisplayTreeButton", "Display", "Model Tree", nullptr, false},
        {"NodesButton", "List Branches", "Model Tree", nullptr, false},
        {"DirButton", "", "Output", nullptr, true},
        {"OutputDirBox", "Directory", "Output", "Output", true},
        {"PrefixBox", "Prefix", "Output", "SimOutput", true},
        {"RepBox", "# of Replicates", "Output", "100", true},
        {"OutputBox", "Format", "Output", nullptr, true},
        {"AncestralBox", "Output Ancestral Sequences", "Output", nullptr, true},
        {"NGeneBox", "Number of Genes", "", "1", true},
        {"CreateGenes", "Create", "", nullptr, true},
        {"GeneNBox", "Gene #", "", "1", true},
        {"UpDown", "", "", nullptr, true},
        {"SeqLengthBox", "# of Sites", "Initial Sequence", "1000", true},
        {"FaBox", "A", "Initial Sequence", "0.25", true},
        {"FcBox", "C", "Initial Sequence", "0.25", true},
        {"FgBox", "G", "Initial Sequence", "0.25", true},
        {"FtBox", "T", "Initial Sequence", "0.25", true},
        {"ModelBox", "", "Substitution Model", nullptr, true},
        {"RateBox", "Rate", "Substitution Model", "0.001", true},
        {"KappaBox", "Kappa", "Substitution Model", "2", false},
        {"GammaBox", "Gamma Distribution?", "Substitution Model", nullptr, true},
        {"AlphaBox", "Alpha", "Substitution Model", "0.5", false},
        {"TargetLabel", "Equilibrium Frequencies", "Substitution Model", nullptr, false},
        {"TargABox", "A", "Substitution Model", "0.25", false},
        {"TargGBox", "G", "Substitution Model", "0.25", false},
        {"TargCBox", "C", "Substitution Model", "0.25", false},
        {"TargTBox", "T", "Substitution Model", "0.25", false},
        {"gracbox", "AC", "Substitution Model", "1", false},
        {"gragbox", "AG", "Substitution Model", "1", false},
        {"gratbox", "AT", "Substitution Model", "1", false},
        {"grcgbox", "CG", "Substitution Model", "1", false},
        {"grctbox", "CT", "Substitution Model", "1", false},
        {"grgtbox", "GT", "Substitution Model", "1", false},
        {"InsertionBox", "Include Insertions", "Indels", nullptr, true},
        {"InsertionRateBox", "Rate (per substitution)", "Indels", "100", false},
        {"InsertionSizeBox", "Mean Size (bases)", "Indels", "4", false},
        {"DeletionBox", "Include Deletions", "Indels", nullptr, true},
        {"DeletionRateBox", "Rate (per substitution)", "Indels", "40", false},
        {"DeletionSizeBox", "Mean Size (bases)", "Indels", "4", false},
        {"ResetButton", "Clear", "", nullptr, true},
        {"RunButton", "Run", "", nullptr, false},
        {"BatchButton", "Batch", "", nullptr, true},
        {"CloseButton", "&Close", "", nullptr, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto* control = Form->findChild<QWidget*>(QLatin1String(c.Name));
        // ASSERT, since the lines below use the pointer; a missing control ends the test with its
        // name in the trace.
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(CaptionOf(control), QLatin1String(c.Caption));
        EXPECT_EQ(GroupOf(control), QLatin1String(c.Group));
        EXPECT_EQ(control->isEnabled(), c.Enabled);
        EXPECT_TRUE(control->isVisible());
        if (c.Text) {
            auto* edit = qobject_cast<QLineEdit*>(control);
            ASSERT_NE(edit, nullptr);
            // Initial texts stand as written here, such as 0.001. Once the window writes a gene's
            // value itself it uses five decimals, so later tests expect 0.00100 for the same rate.
            EXPECT_EQ(edit->text(), QLatin1String(c.Text));
        }
    }
    // The list type is spelled out because tool buttons and push buttons are mixed, and a braced
    // list of different pointer types cannot be deduced.
    for (QAbstractButton* button : std::initializer_list<QAbstractButton*>{
             Form->TreeButton, Form->DirButton, Form->CreateGenes, Form->ResetButton,
             Form->RunButton, Form->BatchButton, Form->CloseButton})
        EXPECT_FALSE(button->icon().isNull()) << button->objectName().toStdString();
    // No button is the default: Enter in a field opens nothing.
    for (QPushButton* button : Form->findChildren<QPushButton*>())
        EXPECT_FALSE(button->isDefault()) << button->objectName().toStdString();
    EXPECT_EQ(Form->DirButton->toolTip(), QStringLiteral("Choose Directory"));
    EXPECT_TRUE(Form->DirButton->autoRaise());
    EXPECT_TRUE(Form->TargetLabel->wordWrap());
    EXPECT_EQ(GroupOf(Form->gracbox), QStringLiteral("Substitution Model"));

    const QStringList formats = {"NEXUS", "MEGA", "FASTA"};
    ASSERT_EQ(Form->OutputBox->Count(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Form->OutputBox->Button(i)->text(), formats[i]);
    EXPECT_EQ(Form->OutputBox->ItemIndex(), 0);
    const QStringList models = {"Jukes-Cantor", "Kimura's Two-Parameter", "Equal Input", "HKY",
                                "General Reversible"};
    // The order matters beyond the looks: the tests click Button(mkHKY) and the like, so a model's
    // position in this group must equal its TModelKind value.
    ASSERT_EQ(Form->ModelBox->Count(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Form->ModelBox->Button(i)->text(), models[i]);
    EXPECT_EQ(Form->ModelBox->ItemIndex(), 0);
    for (QCheckBox* box :
         {Form->AncestralBox, Form->GammaBox, Form->InsertionBox, Form->DeletionBox})
        EXPECT_FALSE(box->isChecked()) << box->objectName().toStdString();
    // With one gene the spinner has nowhere to go. Its upper bound follows the gene count from
    // Create, NGENES and Clear.
    EXPECT_EQ(Form->UpDown->Min(), 1);
    EXPECT_EQ(Form->UpDown->Max(), 1);

    // The progress controls wait hidden.
    EXPECT_TRUE(Form->BatchLabel->isHidden());
    // isHidden() tells whether the control itself was hidden, whatever the state of its parents,
    // so it is the stricter question than a false isVisible().
    EXPECT_TRUE(Form->SimLabel->isHidden());
    EXPECT_TRUE(Form->ProgressBar->isHidden());
    EXPECT_EQ(Form->ProgressBar->orientation(), Qt::Vertical);
    EXPECT_EQ(Form->SimLabel->text(), QStringLiteral("Simulation Progress"));
    EXPECT_TRUE(Form->BatchLabel->font().bold());
    EXPECT_EQ(Form->BatchLabel->font().pointSize(), 10);

    // The session: one default gene, current, no overrides, batch mode off.
    ASSERT_EQ(Form->Session.GeneList.size(), 1u);
    ExpectSameGene(Form->Session.GeneList[0], DefaultGene());
    EXPECT_EQ(Form->Session.CurrentGene, 0);
    EXPECT_TRUE(Form->Session.BranchOverrides.Empty());
    EXPECT_FALSE(Form->Session.BatchMode);
    EXPECT_TRUE(Form->Session.RunSettings.TreeFile.empty());
    // The session's seed is negative, -30000 to -1, the mirror image of the 1 to 30000 that
    // DrawStartSeed returns below.
    EXPECT_GE(Form->Session.Stream.Seed, -30000);
    EXPECT_LE(Form->Session.Stream.Seed, -1);
    // The draw is random, so the range is sampled many times. ASSERT stops at the first value
    // outside it instead of reporting up to a thousand.
    for (int i = 0; i < 1000; ++i) {
        const int32_t seed = DrawStartSeed();
        ASSERT_TRUE(seed >= 1 && seed <= 30000) << seed;
    }
    EXPECT_TRUE(Script.Errors.isEmpty());
}

TEST_F(MainWindowTest, ModelChoiceEnablesItsParameters) {
    struct TCase {
        int Model;
        bool Kappa, Equilibrium, Rates;
    };
    // In this order every box is switched both ways at least once.
    const TCase cases[] = {
        {mkHKY, true, true, false},  {mkGTR, false, true, true},
        {mkK2P, true, false, false}, {mkEqualInput, false, true, false},
        {mkJC, false, false, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(ModelInfo(static_cast<TModelKind>(c.Model)).Caption));
        // A click on the radio button takes the same way through the window as a user's choice,
        // and the enabling is expected to be done when it returns.
        Form->ModelBox->Button(c.Model)->click();
        EXPECT_EQ(Form->KappaBox->isEnabled(), c.Kappa);
        // The caption is greyed together with its box, so both are checked; TargetLabel is the
        // heading over the four equilibrium boxes and follows them.
        EXPECT_EQ(TMainForm::LabelOf(Form->KappaBox)->isEnabled(), c.Kappa);
        EXPECT_EQ(Form->TargetLabel->isEnabled(), c.Equilibrium);
        for (QLineEdit* box : {Form->TargABox, Form->TargCBox, Form->TargGBox, Form->TargTBox})
            EXPECT_EQ(box->isEnabled(), c.Equilibrium) << box->objectName().toStdString();
        for (QLineEdit* box : {Form->gracbox, Form->gragbox, Form->gratbox, Form->grcgbox,
                               Form->grctbox, Form->grgtbox})
            EXPECT_EQ(box->isEnabled(), c.Rates) << box->objectName().toStdString();
    }

    // With no model chosen the states stay as they are.
    Form->ModelBox->Button(mkHKY)->click();
    // An index of -1 means that no radio button is down. ShowSession puts the panel onto the
    // controls, and the states that must remain are those of HKY: Kappa and the equilibrium boxes
    // on, the six rates off.
    Form->Session.GenePanel.ModelBox = -1;
    Form->ShowSession();
    EXPECT_EQ(Form->ModelBox->ItemIndex(), -1);
    EXPECT_TRUE(Form->KappaBox->isEnabled());
    EXPECT_TRUE(Form->TargABox->isEnabled());
    EXPECT_FALSE(Form->gracbox->isEnabled());
}

TEST_F(MainWindowTest, SwitchesEnableTheirBoxes) {
    struct TCase {
        QCheckBox* Box;
        std::vector<QLineEdit*> Edits;
    };
    const TCase cases[] = {
        {Form->GammaBox, {Form->AlphaBox}},
        {Form->InsertionBox, {Form->InsertionRateBox, Form->InsertionSizeBox}},
        {Form->DeletionBox, {Form->DeletionRateBox, Form->DeletionSizeBox}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Box->objectName().toStdString());
        // The switches start off, so the first click turns one on and the second turns it off
        // again. The ASSERT keeps the click and the expected state in step.
        for (bool on : {true, false}) {
            c.Box->click();
            ASSERT_EQ(c.Box->isChecked(), on);
            for (QLineEdit* edit : c.Edits) {
                EXPECT_EQ(edit->isEnabled(), on);
                EXPECT_EQ(TMainForm::LabelOf(edit)->isEnabled(), on);
            }
        }
    }
}

TEST_F(MainWindowTest, SwitchingGenesShowsEachGeneWithItsRules) {
    TypeInto(Form->NGeneBox, "2");
    // Create asks before it replaces the genes. No answer is scripted here, and the two genes
    // found below show that the dialog then counts as answered yes.
    Form->CreateGenes->click();
    ASSERT_EQ(Form->Session.GeneList.size(), 2u);

    // Genes are numbered from 1 in the window and from 0 in the session, so typing 2 makes index 1
    // current.
    TypeInto(Form->GeneNBox, "2");
    ASSERT_EQ(Form->Session.CurrentGene, 1);
    // Gamma is switched on before Alpha is typed, because AlphaBox is disabled until then.
    Form->GammaBox->click();
    TypeInto(Form->AlphaBox, "0.7");
    Form->ModelBox->Button(mkHKY)->click();
    TypeInto(Form->RateBox, "0.02");

    // The spinner steps to gene 1, which has gamma off and JC.
    Form->UpDown->DownButton->click();
    EXPECT_EQ(Form->GeneNBox->text(), QStringLiteral("1"));
    EXPECT_EQ(Form->Session.CurrentGene, 0);
    EXPECT_FALSE(Form->GammaBox->isChecked());
    EXPECT_FALSE(Form->AlphaBox->isEnabled());
    EXPECT_EQ(Form->ModelBox->ItemIndex(), mkJC);
    EXPECT_FALSE(Form->KappaBox->isEnabled());
    // Nobody typed a rate for gene 1. The initial 0.001 was stored as a number and is written back
    // with five decimals.
    EXPECT_EQ(Form->RateBox->text(), QStringLiteral("0.00100"));

    // Back to gene 2: its gamma switch enables AlphaBox although gene 1's was off.
    Form->UpDown->UpButton->click();
    EXPECT_EQ(Form->Session.CurrentGene, 1);
    EXPECT_TRUE(Form->GammaBox->isChecked());
    EXPECT_TRUE(Form->AlphaBox->isEnabled());
    EXPECT_EQ(Form->AlphaBox->text(), QStringLiteral("0.70000"));
    EXPECT_EQ(Form->ModelBox->ItemIndex(), mkHKY);
    EXPECT_TRUE(Form->KappaBox->isEnabled());
    EXPECT_TRUE(Form->TargABox->isEnabled());
    EXPECT_EQ(Form->RateBox->text(), QStringLiteral("0.02000"));

    // The step down from gene 2 put these values into its entry; gene 1's entry must not have
    // picked up the gamma switch on the way.
    EXPECT_TRUE(Form->Session.GeneList[1].Gamma);
    EXPECT_EQ(Form->Session.GeneList[1].Alpha, 0.7);
    EXPECT_FALSE(Form->Session.GeneList[0].Gamma);
    EXPECT_TRUE(Script.Errors.isEmpty()) << Script.Errors.join('|').toStdString();
}

TEST_F(MainWindowTest, InvalidGeneNumbersKeepTheGeneAndReport) {
    TypeInto(Form->NGeneBox, "2");
    Form->CreateGenes->click();
    TypeInto(Form->GeneNBox, "2");
    TypeInto(Form->RateBox, "0.3");
    ASSERT_EQ(Form->Session.CurrentGene, 1);

    QString shownWithError;
    // Runs while the error is being shown and notes what the box holds at that moment. The final
    // text alone could not tell whether the number was put back before or after the message.
    Script.OnError = [&](const QString&) { shownWithError = Form->GeneNBox->text(); };
    // Zero lies below the range, 3 above the two genes that exist, and the other two are no
    // numbers at all; the four get the same message.
    for (const char* typed : {"0", "", "3", "x"}) {
        SCOPED_TRACE(typed);
        Script.Errors.clear();
        TypeInto(Form->GeneNBox, QLatin1String(typed));
        EXPECT_EQ(Script.Errors, QStringList{"Please enter a valid gene number."});
        EXPECT_EQ(shownWithError, QStringLiteral("2")) << "the number is put back first";
        EXPECT_EQ(Form->GeneNBox->text(), QStringLiteral("2"));
        EXPECT_EQ(Form->Session.CurrentGene, 1);
        // Typed as 0.3, so the five decimals show that the window has written the gene's value
        // back into the box although the number was refused.
        EXPECT_EQ(Form->RateBox->text(), QStringLiteral("0.30000"));
    }

    // "Create" answered No raises the spinner's bound all the same: stepping past
    // the gene count reports.
    TypeInto(Form->NGeneBox, "3");
    // One answer for the one question Create asks. With No, the session keeps two genes while
    // NGeneBox and the spinner's bound say 3.
    Script.Answers = {false};
    Form->CreateGenes->click();
    EXPECT_EQ(Form->UpDown->Max(), 3);
    Script.Errors.clear();
    Form->UpDown->UpButton->click();
    EXPECT_EQ(Script.Errors, QStringList{"Please enter a valid gene number."});
    EXPECT_EQ(Form->GeneNBox->text(), QStringLiteral("2"));
    EXPECT_EQ(Form->Session.CurrentGene, 1);
}

TEST_F(MainWindowTest, AFailedCommitIsShownAndKeepsTheGene) {
    TypeInto(Form->NGeneBox, "2");
    Form->CreateGenes->click();
    // Typed under HKY; disabled under JC and committed all the same.
    Form->ModelBox->Button(mkHKY)->click();
    // KappaBox is enabled under HKY, so the bad text can be entered before the model is changed
    // back.
    TypeInto(Form->KappaBox, "abc");
    Form->ModelBox->Button(mkJC)->click();
    ASSERT_FALSE(Form->KappaBox->isEnabled());
    // The step commits gene 1 before it goes anywhere. Kappa fails to convert, so the switch is
    // given up: gene 1 stays current, the number returns to 1, and the bad text stays in the box
    // to be corrected.
    Form->UpDown->UpButton->click();
    EXPECT_EQ(Script.Errors, QStringList{"'abc' is not a valid floating point value"});
    EXPECT_EQ(Form->Session.CurrentGene, 0);
    EXPECT_EQ(Form->GeneNBox->text(), QStringLiteral("1"));
    EXPECT_EQ(Form->KappaBox->text(), QStringLiteral("abc"));
}

TEST_F(MainWindowTest, AfterAFailedSwitchTheNumberNamesTheGeneShownAndALaterSwitchWorks) {
    TypeInto(Form->NGeneBox, "2");
    Form->CreateGenes->click();
    TypeInto(Form->GeneNBox, "2");
    ASSERT_EQ(Form->Session.CurrentGene, 1);
    TypeInto(Form->RateBox, "0.3");
    // Not an integer, so the next commit of gene 2 fails. The rate typed just before is valid and
    // must survive the failure.
    TypeInto(Form->SeqLengthBox, "abc");

    QString shownWithError;
    Script.OnError = [&](const QString&) { shownWithError = Form->GeneNBox->text(); };
    // The spinner moves the number to 1, the commit of gene 2 fails, and the number is back at 2
    // by the time the error is shown. Otherwise the window would name gene 1 above gene 2's
    // values.
    Form->UpDown->DownButton->click();
    EXPECT_EQ(Script.Errors, QStringList{"'abc' is not a valid integer value"});
    EXPECT_EQ(shownWithError, QStringLiteral("2"));
    EXPECT_EQ(Form->GeneNBox->text(), QStringLiteral("2"));
    EXPECT_EQ(Form->Session.CurrentGene, 1);
    EXPECT_EQ(Form->SeqLengthBox->text(), QStringLiteral("abc"));

    // Mended, the same click switches, and gene 2 keeps what was typed for it.
    Script.Errors.clear();
    TypeInto(Form->SeqLengthBox, "300");
    Form->UpDown->DownButton->click();
    EXPECT_TRUE(Script.Errors.isEmpty()) << Script.Errors.join('|').toStdString();
    EXPECT_EQ(Form->GeneNBox->text(), QStringLiteral("1"));
    EXPECT_EQ(Form->Session.CurrentGene, 0);
    EXPECT_EQ(Form->SeqLengthBox->text(), QStringLiteral("1000"));
    // Both values came in with the commit that succeeded: the corrected 300, and the 0.3 typed
    // before the failed attempt.
    EXPECT_EQ(Form->Session.GeneList[1].NSites, 300);
    EXPECT_EQ(Form->Session.GeneList[1].Rate, 0.3);
    EXPECT_EQ(Form->Session.GeneList[0].NSites, 1000);
}

TEST_F(MainWindowTest, TheRateBoxesShowTheWholeValueTheWindowWrites) {
    TypeInto(Form->NGeneBox, "2");
    Form->CreateGenes->click();
    Form->ModelBox->Button(mkGTR)->click();
    // The three arrays of this test run in parallel: boxes[i] is given typed[i] and must later
    // show shown[i].
    QLineEdit* const boxes[] = {Form->gracbox, Form->gragbox, Form->gratbox,
                                Form->grcgbox, Form->grctbox, Form->grgtbox};
    // 100 gives the longest text, nine characters as 100.00000, which the boxes must still hold.
    // 0.00001 is the smallest step that five decimals can show; a tenth of it would come back as
    // zero.
    const char* const typed[] = {"10", "1", "0.32", "100", "2.5", "0.00001"};
    for (int i = 0; i < 6; ++i)
        TypeInto(boxes[i], QLatin1String(typed[i]));
    // Away and back: the window writes each value with five decimals.
    Form->UpDown->UpButton->click();
    Form->UpDown->DownButton->click();
    ASSERT_EQ(Form->Session.CurrentGene, 0);
    const char* const shown[] = {"10.00000",  "1.00000", "0.32000",
                                 "100.00000", "2.50000", "0.00001"};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(shown[i]);
        EXPECT_EQ(boxes[i]->text(), QLatin1String(shown[i]));
        EXPECT_TRUE(TextFits(boxes[i])) << boxes[i]->width() << " pixels";
        EXPECT_EQ(boxes[i]->cursorPosition(), 0) << "the leading digits are in view";
        // The tooltip is reserved for texts that do not fit, so it must be empty here and is
        // filled by the long value at the end.
        EXPECT_TRUE(boxes[i]->toolTip().isEmpty());
    }
    // And read back exactly.
    const TInitGene& gene = Form->Session.GeneList[0];
    EXPECT_EQ(gene.RateAC, 10);
    // Exact comparison holds because the text and the literal convert to the same nearest double.
    EXPECT_EQ(gene.RateAT, 0.32);
    EXPECT_EQ(gene.RateCG, 100);
    EXPECT_EQ(gene.RateGT, 0.00001);

    // A value longer than any box is the box's tooltip.
    TypeInto(Form->gracbox, "123456789.123456789");
    EXPECT_FALSE(TextFits(Form->gracbox));
    EXPECT_EQ(Form->gracbox->toolTip(), QStringLiteral("123456789.123456789"));
    EXPECT_TRUE(Script.Errors.isEmpty()) << Script.Errors.join('|').toStdString();
}

TEST_F(MainWindowTest, CreateAnsweredYesOrNo) {
    const QString question = "This will clear all of the genes currently in memory.  Continue?";
    // This rate marks the panel. New genes are recognised by it further down, as it differs from
    // the initial 0.001.
    TypeInto(Form->RateBox, "0.005");
    TypeInto(Form->NGeneBox, "3");
    Script.Answers = {false};
    Form->CreateGenes->click();
    // The question is asked even with a single gene in memory, and one press asks it once.
    EXPECT_EQ(Script.Questions, QStringList{question});
    EXPECT_EQ(Form->Session.GeneList.size(), 1u);
    // The bound has already risen to 3 although the answer kept the single gene.
    EXPECT_EQ(Form->UpDown->Max(), 3);

    Script.Answers = {true};
    Form->CreateGenes->click();
    ASSERT_EQ(Form->Session.GeneList.size(), 3u);
    // Create fills the new genes from the panel, so all three carry the typed 0.005 and not the
    // default rate.
    for (const TInitGene& gene : Form->Session.GeneList)
        EXPECT_EQ(gene.Rate, 0.005);
    EXPECT_EQ(Form->UpDown->Max(), 3);

    // Fewer genes than the current one: gene 1 becomes current.
    TypeInto(Form->GeneNBox, "3");
    TypeInto(Form->NGeneBox, "2");
    Form->CreateGenes->click();
    EXPECT_EQ(Form->Session.GeneList.size(), 2u);
    EXPECT_EQ(Form->Session.CurrentGene, 0);
    EXPECT_EQ(Form->GeneNBox->text(), QStringLiteral("1"));

    // A count below 1 and a text that is no number are refused before the question is asked, so
    // the genes and the spinner's bound stay as the last successful Create left them.
    for (const char* count : {"0", "x"}) {
        SCOPED_TRACE(count);
        Script.Questions.clear();
        Script.Errors.clear();
        TypeInto(Form->NGeneBox, QLatin1String(count));
        Form->CreateGenes->click();
        EXPECT_EQ(Script.Errors, QStringList{"There must be at least one gene."});
        EXPECT_TRUE(Script.Questions.isEmpty());
        EXPECT_EQ(Form->Session.GeneList.size(), 2u);
        EXPECT_EQ(Form->UpDown->Max(), 2);
    }
}

TEST_F(MainWindowTest, ClearAnsweredNoKeepsAndYesResetsTheGenesOnly) {
    LoadTree(TreeFile);
    TypeInto(Form->PrefixBox, "Keep");
    TypeInto(Form->NGeneBox, "2");
    Form->CreateGenes->click();
    TypeInto(Form->GeneNBox, "2");
    Form->ModelBox->Button(mkGTR)->click();
    Form->GammaBox->click();
    TypeInto(Form->RateBox, "0.5");
    // Put straight into the session, so that Clear has a branch override to keep or to drop.
    Form->Session.BranchOverrides.Add({2, 1}, TInitGene{});

    // Create has asked its own question by now; without this the comparison below would find two.
    Script.Questions.clear();
    Script.Answers = {false};
    Form->ResetButton->click();
    EXPECT_EQ(Script.Questions, QStringList{"Are you sure you want to clear all genes?"});
    // Still as typed, not 0.50000: a No leaves even the text in the controls alone.
    EXPECT_EQ(Form->RateBox->text(), QStringLiteral("0.5"));
    EXPECT_EQ(Form->Session.GeneList.size(), 2u);
    EXPECT_FALSE(Form->Session.BranchOverrides.Empty());

    Script.Answers = {true};
    Form->ResetButton->click();
    // The opening text and not 0.00100, so the panel itself goes back to its initial state rather
    // than being written anew from a gene.
    EXPECT_EQ(Form->RateBox->text(), QStringLiteral("0.001"));
    EXPECT_EQ(Form->ModelBox->ItemIndex(), mkJC);
    EXPECT_FALSE(Form->GammaBox->isChecked());
    EXPECT_FALSE(Form->AlphaBox->isEnabled());
    // Resetting the controls must carry the enabling rules along: gamma off and the first model
    // disable what gene 2 had enabled.
    EXPECT_FALSE(Form->gracbox->isEnabled());
    EXPECT_EQ(Form->NGeneBox->text(), QStringLiteral("1"));
    EXPECT_EQ(Form->GeneNBox->text(), QStringLiteral("1"));
    EXPECT_EQ(Form->UpDown->Max(), 1);
    ASSERT_EQ(Form->Session.GeneList.size(), 1u);
    ExpectSameGene(Form->Session.GeneList[0], DefaultGene());
    EXPECT_EQ(Form->Session.CurrentGene, 0);
    EXPECT_TRUE(Form->Session.BranchOverrides.Empty());
    // The output settings and the tree file stay.
    EXPECT_EQ(Form->PrefixBox->text(), QStringLiteral("Keep"));
    EXPECT_EQ(Form->TreeLabel->text(), QStringLiteral("tree.tre"));
    EXPECT_TRUE(Form->RunButton->isEnabled());
    EXPECT_TRUE(Script.Errors.isEmpty());
}

TEST_F(MainWindowTest, LoadNamesTheTreeAndEnablesItsActions) {
    // An empty answer stands for a cancelled dialog. The label and the buttons must then stay as
    // they were.
    Script.TreeFile.reset();
    Form->TreeButton->click();
    EXPECT_EQ(Form->TreeLabel->text(), QStringLiteral("<None>"));
    EXPECT_FALSE(Form->RunButton->isEnabled());

    LoadTree(TreeFile);
    EXPECT_EQ(Form->TreeLabel->text(), QStringLiteral("tree.tre"));
    // The label has room for the file name alone, so the full path is kept in the tooltip and in
    // the session's settings.
    EXPECT_EQ(Form->TreeLabel->toolTip().toStdString(), TreeFile);
    EXPECT_EQ(Form->Session.RunSettings.TreeFile, TreeFile);
    for (QPushButton* button : {Form->DisplayTreeButton, Form->NodesButton, Form->RunButton})
        EXPECT_TRUE(button->isEnabled()) << button->objectName().toStdString();

    // A name too long for the label loses its middle to an ellipsis, visibly; the
    // tooltip holds the whole path.
    const std::string longName = Temp.File("primates_mitochondrial_genomes_2026_rooted_dated.tre");
    WriteFile(longName, SmallTree);
    LoadTree(longName);
    const QString shown = Form->TreeLabel->text();
    // The ellipsis is the single character U+2026, not three dots. The prefix and suffix checks
    // after it show that the cut lies in the middle, and the width check that the shortened name
    // really fits.
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("primates"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral(".tre"))) << shown.toStdString();
    EXPECT_LE(Form->TreeLabel->fontMetrics().horizontalAdvance(shown),
              Form->TreeLabel->contentsRect().width());
    EXPECT_EQ(Form->TreeLabel->toolTip().toStdString(), longName);
}

TEST_F(MainWindowTest, RunWritesItsFilesAndHidesTheProgressAfterwards) {
    LoadTree(TreeFile);
    // This folder does not exist yet. A run creates the last folder of the path, while a missing
    // folder above it is an error, which AFailedRunIsShownAndEndsTheRun checks.
    const fs::path output = Temp.Path / "runs";
    TypeInto(Form->OutputDirBox, QString::fromStdString(output.string()));
    TypeInto(Form->PrefixBox, "Rep");
    TypeInto(Form->RepBox, "3");
    Form->OutputBox->Button(fmtFasta)->click();
    Form->AncestralBox->click();
    TypeInto(Form->SeqLengthBox, "50");

    // Seen from inside the run, as it begins.
    TLookAtShow look(Form->SimLabel, [&] {
        EXPECT_TRUE(Form->ProgressBar->isVisible());
        EXPECT_TRUE(Form->SimLabel->isVisible());
        EXPECT_EQ(Form->ProgressBar->value(), 0);
        // ASSERT returns from the lambda alone, which protects the next line from a null cursor;
        // the run itself goes on to its end.
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        for (QWidget* control :
             std::initializer_list<QWidget*>{Form->RunButton, Form->BatchButton, Form->CreateGenes,
                                             Form->ResetButton, Form->GeneNBox, Form->UpDown})
            EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
        // Loading a tree stays possible during a run, unlike the actions above, which would change
        // the genes or start a second run.
        EXPECT_TRUE(Form->TreeButton->isEnabled());
        EXPECT_TRUE(Form->Busy());
    });
    // The click returns when the run is over. The window handles events meanwhile, and so all the
    // checks below see the finished state.
    Form->RunButton->click();

    EXPECT_TRUE(look.Looked);
    EXPECT_TRUE(Script.Errors.isEmpty()) << Script.Errors.join('|').toStdString();
    EXPECT_EQ(DirectoryEntries(output),
              (std::set<std::string>{"Rep1.fas", "Rep2.fas", "Rep3.fas"}));
    const auto entries = ParseFasta(ReadFile((output / "Rep1.fas").string()));
    ASSERT_FALSE(entries.empty());
    // Both indel switches are off, so the sequences keep the 50 sites typed above.
    EXPECT_EQ(entries[0].Seq.size(), 50u);
    EXPECT_FALSE(NodeSequences(ReadFile((output / "Rep1.fas").string())).empty())
        << "ancestral sequences asked for";

    EXPECT_TRUE(Form->ProgressBar->isHidden());
    EXPECT_TRUE(Form->SimLabel->isHidden());
    // Qt keeps override cursors on a stack. Null means that each one set for the run was also
    // taken off.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(Form->Busy());
    EXPECT_TRUE(Form->RunButton->isEnabled());
    EXPECT_TRUE(Form->GeneNBox->isEnabled());
    EXPECT_FALSE(Form->Session.BatchMode);
    EXPECT_EQ(fs::current_path(), Cwd.Saved);
}

TEST_F(MainWindowTest, DuringARunTheWindowStaysUsable) {
    // Relative paths, as a batch file's TREE gives them: the run joins them to
    // the current directory, which it never changes, and the viewer finds the tree.
    fs::current_path(Temp.Path);
    // Relative names resolve against the directory set one line above, so the order of these two
    // matters.
    LoadTree("tree.tre");
    TypeInto(Form->OutputDirBox, "runs");
    TypeInto(Form->RepBox, "3");

    WriteFile(Temp.File("other.tre"), "(X:0.1,Y:0.2);");
    // A timer of 0 fires when events are next handled, and that happens inside the run, because
    // the click further down does not return before the run ends. It must be set up before that
    // click. The ASSERT on Busy() proves the timing, and the window as context drops the timer
    // should the window go first.
    QTimer::singleShot(0, Form.get(), [&] {
        ASSERT_TRUE(Form->Busy());
        EXPECT_EQ(fs::current_path(), Temp.Path);
        TypeInto(Form->PrefixBox, "Later");
        Form->DisplayTreeButton->click();
        Form->RunButton->click(); // disabled: no second run
        // Another tree: shown at once, the setting once the run no longer reads it.
        LoadTree("other.tre");
        EXPECT_EQ(Form->TreeLabel->text(), QStringLiteral("other.tre"));
    });
    Form->RunButton->click();
    // The tree loaded halfway becomes the setting once the run is over, without a further click.
    EXPECT_EQ(Form->Session.RunSettings.TreeFile, "other.tre");
    EXPECT_EQ(Form->TreeLabel->text(), QStringLiteral("other.tre"));

    EXPECT_TRUE(Script.Errors.isEmpty()) << Script.Errors.join('|').toStdString();
    // The Display press during the run opened one viewer, and opened it without an error.
    EXPECT_EQ(Form->findChildren<TDisplayTreeForm*>().size(), 1);
    // The run wrote its files under the settings it started with; what was typed
    // meanwhile stays in the window and is the setting from now on.
    EXPECT_EQ(DirectoryEntries(Temp.Path / "runs"),
              (std::set<std::string>{"SimOutput1.nex", "SimOutput2.nex", "SimOutput3.nex"}));
    EXPECT_EQ(Form->PrefixBox->text(), QStringLiteral("Later"));
    EXPECT_EQ(Form->Session.RunSettings.Prefix, "Later");
    EXPECT_EQ(fs::current_path(), Temp.Path);
}

TEST_F(MainWindowTest, AFailedRunIsShownAndEndsTheRun) {
    struct TCase {
        std::string Tree;
        const char* Replicates;
        std::string Error;
        std::string OutputDir;
    };
    // The fixed texts, and beside them the path concerned.
    const std::string deeper = Temp.File("no-such-folder/deeper");
    // The failures come from different steps: a count that does not convert, a tree file that is
    // missing, an output folder whose parent is missing, and an output path that is an existing
    // file.
    const TCase cases[] = {
        {TreeFile, "many", "'many' is not a valid integer value", Temp.File("failed")},
        {Temp.File("missing.tre"), "2",
         "File not found (tree file " + Temp.File("missing.tre") + ")", Temp.File("failed")},
        {TreeFile, "2", "File not found (output directory " + deeper + ")", deeper},
        {TreeFile, "2", "I/O error 17 (output directory " + TreeFile + ")", TreeFile},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Error);
        Script.Errors.clear();
        // Loading a missing file reports nothing. The errors were cleared just before, so the
        // single message expected below comes from the run.
        LoadTree(c.Tree);
        TypeInto(Form->OutputDirBox, QString::fromStdString(c.OutputDir));
        TypeInto(Form->RepBox, QLatin1String(c.Replicates));
        Form->RunButton->click();
        EXPECT_EQ(Script.Errors, QStringList{QString::fromStdString(c.Error)});
        // Whatever step failed, the progress display, the cursor, the buttons and the current
        // directory must be as before, or the next case would start from a half-ended run.
        EXPECT_TRUE(Form->ProgressBar->isHidden());
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_TRUE(Form->RunButton->isEnabled());
        EXPECT_EQ(fs::current_path(), Cwd.Saved);
    }
}

TEST_F(MainWindowTest, ClosingDuringARunEndsTheRunThenTheWindow) {
    LoadTree(TreeFile);
    const fs::path output = Temp.Path / "closed";
    TypeInto(Form->OutputDirBox, QString::fromStdString(output.string()));
    // Enough replicates that the close arrives long before the last of them; fewer than 50 files
    // below shows that the run was cut short.
    TypeInto(Form->RepBox, "50");
    // Presses Close from inside the run, as events are first handled there. The run must end
    // before the window does, as it is still using the window's session.
    QTimer::singleShot(0, Form.get(), [&] { Form->CloseButton->click(); });
    Form->RunButton->click();

    EXPECT_TRUE(Script.Errors.isEmpty()) << Script.Errors.join('|').toStdString();
    EXPECT_FALSE(Form->isVisible());
    EXPECT_LT(DirectoryEntries(output).size(), 50u);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(fs::current_path(), Cwd.Saved);
}

// A balanced tree of the leaves first to first + count - 1, without its ";".
std::string BalancedTree(int first, int count) {
    // A single leaf ends the recursion. The count must be at least 1, since 0 would halve to 0
    // without end.
    if (count == 1)
        return "L" + std::to_string(first) + ":0.02";
    // Halving keeps the depth near log2 of the count, about 15 levels for 30000 leaves. Three
    // leaves from 0 give (L0:0.02,(L1:0.02,L2:0.02):0.02):0.02, the larger half going to the
    // right.
    const int half = count / 2;
    return "(" + BalancedTree(first, half) + "," + BalancedTree(first + half, count - half) +
           "):0.02";
}

TEST_F(MainWindowTest, ALongRunLeavesTheWindowAnsweringAndItsProgressMoving) {
    const std::string bigTree = Temp.File("big.tre");
    // The closing semicolon is added here, because the recursion uses the same text for the inner
    // parts.
    WriteFile(bigTree, BalancedTree(0, 30000) + ";");
    LoadTree(bigTree);
    const fs::path output = Temp.Path / "long";
    TypeInto(Form->OutputDirBox, QString::fromStdString(output.string()));
    TypeInto(Form->RepBox, "2");
    Form->OutputBox->Button(fmtFasta)->click();
    TypeInto(Form->SeqLengthBox, "300");
    Form->GammaBox->click();
    Form->InsertionBox->click();
    // The same run by the library alone, from the same stream.
    Form->WriteControls();
    // The copy is taken after WriteControls, so it has what is in the controls, and before the
    // run, so its random stream stands where the run's will start. It differs in the output folder
    // alone.
    TSession alone = Form->Session;
    alone.RunSettings.OutputDir = (Temp.Path / "alone").string();

    // Every tick of the test's own timer during the run is an event the window
    // handled while the run worked.
    int ticks = 0;
    // The bar's readings in order, with a repeated reading stored once.
    std::vector<int> values;
    bool guarded = true;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        // Ticks outside the run do not count, nor do those before the bar appears.
        if (!Form->Busy() || !Form->ProgressBar->isVisible())
            return;
        ++ticks;
        if (values.empty() || values.back() != Form->ProgressBar->value())
            values.push_back(Form->ProgressBar->value());
        // Once false it stays false, and it is tested a single time after the run, so a fault does
        // not produce a failure at each tick.
        guarded = guarded && !Form->RunButton->isEnabled() && !Form->BatchButton->isEnabled() &&
                  !Form->CreateGenes->isEnabled() && !Form->ResetButton->isEnabled() &&
                  Form->TreeButton->isEnabled() && Form->SimLabel->isVisible() &&
                  QGuiApplication::overrideCursor() &&
                  QGuiApplication::overrideCursor()->shape() == Qt::WaitCursor;
    });
    ticker.start();
    Form->RunButton->click();
    ticker.stop();

    EXPECT_TRUE(Script.Errors.isEmpty()) << Script.Errors.join('|').toStdString();
    // A window blocked for the length of the run would give no ticks at all.
    EXPECT_GE(ticks, 20);
    EXPECT_TRUE(guarded);
    // The bar moved forward during the run, and within the first replicate.
    ASSERT_GE(values.size(), 3u);
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    // There are two replicates, so values below half of the maximum belong to the first. A bar
    // that moved only between replicates would show none of them.
    const int half = Form->ProgressBar->maximum() / 2;
    EXPECT_TRUE(std::any_of(values.begin(), values.end(), [&](int v) { return v > 0 && v < half; }))
        << "no progress seen within the first replicate";
    EXPECT_TRUE(Form->ProgressBar->isHidden());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // A view without a window: it agrees to any question and turns an error into a test failure.
    struct TQuietView : TSessionView {
        bool AskYesNo(const std::string&) override { return true; }
        void ShowError(const std::string& message) override { ADD_FAILURE() << message; }
    } quiet;
    RunSessionSimulation(alone, quiet);
    EXPECT_EQ(DirectoryEntries(output),
              (std::set<std::string>{"SimOutput1.fas", "SimOutput2.fas"}));
    // Compared inside EXPECT_TRUE, so a difference does not print the whole of these large files.
    EXPECT_TRUE(DirectoryContents(output) == DirectoryContents(Temp.Path / "alone"));
    // The window's stream goes on from where the run left it.
    EXPECT_EQ(UniformDeviate(Form->Session.Stream), UniformDeviate(alone.Stream));
}

TEST_F(MainWindowTest, BatchFileShowsWhatItsCommandsSet) {
    const fs::path output = Temp.Path / "batchout";
    const std::string batch = Temp.File("job.batch");
    WriteFile(batch, "# every control a command sets\n"
                     "TREE " +
                         TreeFile +
                         ";\n"
                         "OUTPUT NREPS=2 DIR=" +
                         output.string() +
                         " PREFIX=Batch FORMAT=MEG ANC=YES;\n"
                         "NGENES 3;\n"
                         "GENE 2 NSITES=300 STARTA=0.1 STARTC=0.2 STARTG=0.3 STARTT=0.4\n"
                         " / 0: MODEL=HKY RATE=0.02 KAPPA=4 EQA=0.3 EQC=0.2 EQG=0.2 EQT=0.3\n"
                         " GAMMAALPHA=0.7 DOINS=YES INSRATE=50 INSSIZE=3 DODEL=YES DELRATE=30\n"
                         " DELSIZE=2 GENRESPAR=(1,2,3,4,5,6);\n"
                         "EXECUTE;\n");
    Script.BatchFile = QString::fromStdString(batch);

    TLookAtShow look(Form->SimLabel, [&] {
        EXPECT_TRUE(Form->BatchLabel->isVisible());
        // Nine lines in the file, though five commands; the run starts on the last line, where
        // EXECUTE stands.
        EXPECT_EQ(Form->BatchLabel->text(), QStringLiteral("Processing Line 9 of 9 of Batchfile"));
        EXPECT_TRUE(Form->ProgressBar->isVisible());
        EXPECT_FALSE(Form->BatchButton->isEnabled());
        EXPECT_FALSE(Form->RunButton->isEnabled());
    });
    Form->BatchButton->click();
    EXPECT_TRUE(look.Looked);
    EXPECT_TRUE(Script.Errors.isEmpty()) << Script.Errors.join('|').toStdString();

    // TREE
    EXPECT_EQ(Form->TreeLabel->text(), QStringLiteral("tree.tre"));
    for (QPushButton* button : {Form->DisplayTreeButton, Form->NodesButton, Form->RunButton})
        EXPECT_TRUE(button->isEnabled()) << button->objectName().toStdString();
    // OUTPUT
    EXPECT_EQ(Form->OutputDirBox->text().toStdString(), output.string());
    EXPECT_EQ(Form->PrefixBox->text(), QStringLiteral("Batch"));
    EXPECT_EQ(Form->RepBox->text(), QStringLiteral("2"));
    // MEG in the file selects the MEGA button, and the files written carry the same three letters
    // as their extension.
    EXPECT_EQ(Form->OutputBox->ItemIndex(), fmtMega);
    EXPECT_TRUE(Form->AncestralBox->isChecked());
    // NGENES and GENE
    EXPECT_EQ(Form->NGeneBox->text(), QStringLiteral("3"));
    EXPECT_EQ(Form->GeneNBox->text(), QStringLiteral("2"));
    // NGENES moves the spinner's bound, while GENE 2 made the second gene the one shown.
    EXPECT_EQ(Form->UpDown->Max(), 3);
    // Texts appear as the batch file spells them, 0.02 and not 0.02000. GENRESPAR=(1,2,3,4,5,6)
    // fills the six rate boxes in the order AC, AG, AT, CG, CT, GT, even though HKY leaves them
    // disabled.
    const std::pair<QLineEdit*, const char*> texts[] = {
        {Form->SeqLengthBox, "300"},    {Form->FaBox, "0.1"},
        {Form->FcBox, "0.2"},           {Form->FgBox, "0.3"},
        {Form->FtBox, "0.4"},           {Form->RateBox, "0.02"},
        {Form->KappaBox, "4"},          {Form->TargABox, "0.3"},
        {Form->TargCBox, "0.2"},        {Form->TargGBox, "0.2"},
        {Form->TargTBox, "0.3"},        {Form->AlphaBox, "0.7"},
        {Form->InsertionRateBox, "50"}, {Form->InsertionSizeBox, "3"},
        {Form->DeletionRateBox, "30"},  {Form->DeletionSizeBox, "2"},
        {Form->gracbox, "1"},           {Form->gragbox, "2"},
        {Form->gratbox, "3"},           {Form->grcgbox, "4"},
        {Form->grctbox, "5"},           {Form->grgtbox, "6"},
    };
    for (const auto& [edit, text] : texts)
        EXPECT_EQ(edit->text(), QLatin1String(text)) << edit->objectName().toStdString();
    EXPECT_EQ(Form->ModelBox->ItemIndex(), mkHKY);
    EXPECT_TRUE(Form->GammaBox->isChecked());
    EXPECT_TRUE(Form->InsertionBox->isChecked());
    EXPECT_TRUE(Form->DeletionBox->isChecked());
    // The enabling rules follow what the batch file set.
    EXPECT_TRUE(Form->KappaBox->isEnabled());
    EXPECT_TRUE(Form->TargABox->isEnabled());
    EXPECT_FALSE(Form->gracbox->isEnabled());
    EXPECT_TRUE(Form->AlphaBox->isEnabled());
    EXPECT_TRUE(Form->InsertionRateBox->isEnabled());
    EXPECT_TRUE(Form->DeletionSizeBox->isEnabled());
    // The run it started, and the end of processing.
    EXPECT_EQ(DirectoryEntries(output), (std::set<std::string>{"Batch1.meg", "Batch2.meg"}));
    // The label stays after the end to report it, while the bar goes away.
    EXPECT_TRUE(Form->BatchLabel->isVisible());
    EXPECT_EQ(Form->BatchLabel->text(), QStringLiteral("Batch File Processing Complete"));
    EXPECT_TRUE(Form->ProgressBar->isHidden());
    EXPECT_TRUE(Form->BatchButton->isEnabled());
    EXPECT_FALSE(Form->Session.BatchMode);

    // The window's next commit takes what the batch file left in the panel.
    Form->UpDown->DownButton->click();
    EXPECT_EQ(Form->Session.GeneList[1].NSites, 300);
    EXPECT_EQ(Form->Session.GeneList[1].ModelKind, mkHKY);
}

TEST_F(MainWindowTest, NonsenseValuesAreRefusedNamingTheFieldAndTheGene) {
    LoadTree(TreeFile);
    const fs::path output = Temp.Path / "refused";
    TypeInto(Form->OutputDirBox, QString::fromStdString(output.string()));
    TypeInto(Form->RepBox, "2");
    // The value converts without trouble, so it is the range check and not the number parser that
    // has to refuse it. The message shows it with five decimals.
    TypeInto(Form->RateBox, "-1");
    Form->RunButton->click();
    EXPECT_EQ(Script.Errors,
              QStringList{"Gene 1: the Rate (RATE) is -1.00000; enter a value of 0 or more."});
    // The check comes before any output: the folder, which a valid run would have made, must not
    // exist.
    EXPECT_FALSE(fs::exists(output));

    // A batch file's gene is refused when it is committed, at the next command.
    Script.Errors.clear();
    const std::string batch = Temp.File("nonsense.batch");
    WriteFile(batch, "NGENES 2;\nGENE 2 / 0: MODEL=HKY RATE=1 EQA=0.7 EQC=0.7 EQG=0.7 EQT=0.7;\n"
                     "EXECUTE;\n");
    Script.BatchFile = QString::fromStdString(batch);
    // Puts a valid rate back, or the -1 still in the panel would be what the batch file's first
    // command runs into.
    TypeInto(Form->RateBox, "1");
    Form->BatchButton->click();
    EXPECT_EQ(Script.Errors, QStringList{QString::fromStdString(
                                 "Gene 2: the equilibrium frequencies (EQA, EQC, EQG, EQT) sum "
                                 "to 2.80000; enter four frequencies that sum to 1. (batch file " +
                                 batch + ", line 3)")});
    EXPECT_FALSE(fs::exists(output));
}

TEST_F(MainWindowTest, TheExampleBatchGivesTheSameFilesOnASecondRun) {
    // NGENES copies the gene the first run left in the panel (gene 2, with gamma
    // and indels); the example sets every value its genes use, so from the same
    // seed the second run writes the first run's files.
    fs::copy(fs::path(VANTOR_SOURCE_DIR) / "examples", Temp.Path / "examples",
             fs::copy_options::recursive);
    // The example writes into out/two-genes below the current directory. The run makes the last
    // folder itself, so its parent has to be there.
    fs::create_directory(Temp.Path / "out");
    fs::current_path(Temp.Path);
    Script.BatchFile = QStringLiteral("examples/two-genes.batch");
    std::map<std::string, std::string> files[2];
    for (auto& run : files) {
        // The same seed before both runs; otherwise the second would go on in the stream where the
        // first stopped and could not give equal files.
        Form->Session.Stream = TRandomStream(-2026);
        Form->BatchButton->click();
        ASSERT_TRUE(Script.Errors.isEmpty()) << Script.Errors.join('|').toStdString();
        // Read at once, since the second run writes to the same names.
        for (const auto& entry : fs::directory_iterator(Temp.Path / "out/two-genes"))
            run[entry.path().filename().string()] = ReadFile(entry.path().string());
    }
    // Also keeps the comparison below from passing on two empty maps.
    EXPECT_EQ(files[0].size(), 5u);
    EXPECT_TRUE(files[0] == files[1]) << "the second run simulated other genes";
}

TEST_F(MainWindowTest, BatchFailuresAreShownAndProcessingEnds) {
    struct TCase {
        const char* Content;
        const char* Error;
        const char* Prefix;
    };
    const TCase cases[] = {
        {"OUTPUT PREFIX=First;\nGENE 5 / 0: RATE=1;\nOUTPUT PREFIX=Never;\n",
         "Error in batch file - line 2", "First"},
        {"OUTPUT PREFIX=Second;\nGENE 1 / 0: KAPPA=x;\nGENE 1 / 0: RATE=1;\n",
         "'x' is not a valid floating point value (batch file @, line 3)", "Second"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Error);
        Script.Errors.clear();
        const std::string batch = Temp.File("failing.batch");
        WriteFile(batch, c.Content);
        Script.BatchFile = QString::fromStdString(batch);
        Form->BatchButton->click();
        EXPECT_EQ(Script.Errors, QStringList{QLatin1String(c.Error).toString().replace(
                                     QLatin1Char('@'), QString::fromStdString(batch))});
        EXPECT_EQ(Form->PrefixBox->text(), QLatin1String(c.Prefix));
        // The label reports the end of processing after a failure as well.
        EXPECT_EQ(Form->BatchLabel->text(), QStringLiteral("Batch File Processing Complete"));
        EXPECT_FALSE(Form->Session.BatchMode);
        EXPECT_TRUE(Form->BatchButton->isEnabled());
    }

    // Cancelled: nothing happens.
    Script.Errors.clear();
    // An empty answer stands for a cancelled file dialog.
    Script.BatchFile.reset();
    TypeInto(Form->PrefixBox, "Mine");
    Form->BatchButton->click();
    EXPECT_EQ(Form->PrefixBox->text(), QStringLiteral("Mine"));
    EXPECT_TRUE(Script.Errors.isEmpty());
}

TEST_F(MainWindowTest, DirectoryDialogSetsOrEmptiesOrKeepsTheDirectory) {
    const QString folder = QString::fromStdString(Temp.Path.string());
    struct TCase {
        const char* Name;
        // Plays the user: it is called with the open dialog and has to close it by pressing one of
        // its buttons.
        std::function<void(TDirForm&)> Play;
        QString Expected;
    };
    const TCase cases[] = {
        {"OK on a folder",
         [&](TDirForm& form) {
             ASSERT_TRUE(form.SelectFolder(folder));
             form.OkButton->click();
         },
         folder},
        {"Cancel",
         [&](TDirForm& form) {
             // Another folder is selected first, so that Cancel has a choice to throw away.
             form.SelectFolder(QStringLiteral("/"));
             form.CancelButton->click();
         },
         "Typed"},
        {"OK with nothing selected",
         [](TDirForm& form) {
             // "Typed" is no existing folder, so the dialog opens without a selection, and OK then
             // empties the box rather than keeping its text.
             EXPECT_TRUE(form.SelectedPath().isEmpty());
             form.OkButton->click();
         },
         ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The same starting text for each case, whatever the case before left in the box.
        TypeInto(Form->OutputDirBox, "Typed");
        Script.DirForm = [&](TDirForm& form) {
            EXPECT_EQ(form.windowTitle(), QStringLiteral("Directory"));
            EXPECT_EQ(form.size(), QSize(290, 220));
            EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
            EXPECT_EQ(form.parentWidget(), Form.get());
            EXPECT_EQ(form.OkButton->text(), QStringLiteral("OK"));
            EXPECT_EQ(form.CancelButton->text(), QStringLiteral("Cancel"));
            c.Play(form);
        };
        Form->DirButton->click();
        EXPECT_EQ(Form->OutputDirBox->text(), c.Expected);
    }
}

TEST_F(MainWindowTest, DirectoryDialogOpensAtTheOutputDirectory) {
    const fs::path inner = Temp.Path / "runs" / "today";
    fs::create_directories(inner);
    struct TCase {
        std::string Typed;
        QString Selected;  // empty: nothing selected
        fs::path OpenedAt; // the folder shown, its folders above open
    };
    // The second case gives a relative path, which is looked up from here and must come back as
    // the full path.
    fs::current_path(Temp.Path);
    const TCase cases[] = {
        {inner.string(), QString::fromStdString(inner.string()), inner},
        {"runs/today", QString::fromStdString(inner.string()), inner},
        {(inner / "not-yet" / "made").string(), QString(), inner},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Typed);
        TypeInto(Form->OutputDirBox, QString::fromStdString(c.Typed));
        // Set inside the callback and checked after the click; if the dialog never opened, none of
        // the checks in it would have run.
        bool played = false;
        Script.DirForm = [&](TDirForm& form) {
            played = true;
            EXPECT_EQ(form.SelectedPath(), c.Selected);
            auto* folders = qobject_cast<QFileSystemModel*>(form.ShellTreeView->model());
            ASSERT_NE(folders, nullptr);
            const QModelIndex at = folders->index(QString::fromStdString(c.OpenedAt.string()));
            ASSERT_TRUE(at.isValid());
            // Climbs from the expected folder to the top of the model. One collapsed folder on the
            // way would hide the place where the dialog claims to have opened.
            for (QModelIndex above = at.parent(); above.isValid(); above = above.parent())
                EXPECT_TRUE(form.ShellTreeView->isExpanded(above))
                    << folders->filePath(above).toStdString();
            form.OkButton->click();
        };
        Form->DirButton->click();
        EXPECT_TRUE(played);
        // OK at once keeps the folder, as its full path, when it existed.
        EXPECT_EQ(Form->OutputDirBox->text(), c.Selected);
    }
}

TEST_F(MainWindowTest, DisplayOpensAViewerOnEveryPress) {
    LoadTree(TreeFile);
    Form->DisplayTreeButton->click();
    Form->DisplayTreeButton->click();
    auto viewers = Form->findChildren<TDisplayTreeForm*>();
    ASSERT_EQ(viewers.size(), 2);
    for (TDisplayTreeForm* viewer : viewers) {
        EXPECT_TRUE(viewer->isVisible());
        // The viewers are children of the main window, which is how they are found, and still
        // windows of their own.
        EXPECT_TRUE(viewer->isWindow());
        EXPECT_EQ(viewer->windowTitle(), QStringLiteral("tree.tre"));
        ASSERT_NE(viewer->Root, nullptr);
    }
    EXPECT_NE(viewers[0]->Root.get(), viewers[1]->Root.get()) << "each has its own tree";
    EXPECT_TRUE(Script.Errors.isEmpty());
    // The second opens a step below and right of the first, so it is seen to open.
    EXPECT_EQ(viewers[1]->pos(),
              viewers[0]->pos() + QPoint(TMainForm::CascadeStep, TMainForm::CascadeStep));

    // Enter in a field opens no viewer, whether a button has the focus or not.
    Form->activateWindow();
    QTest::keyClick(Form->RateBox, Qt::Key_Return);
    QTest::keyClick(Form->GeneNBox, Qt::Key_Enter);
    EXPECT_EQ(Form->findChildren<TDisplayTreeForm*>().size(), 2);

    // Closing the main window closes them.
    Form->close();
    // A closed viewer may still be listed as a child or already be gone. Both pass, as long as
    // none is left on the screen.
    for (TDisplayTreeForm* viewer : Form->findChildren<TDisplayTreeForm*>())
        EXPECT_FALSE(viewer->isVisible());
}

TEST_F(MainWindowTest, DisplayOfAnUnreadableTreeReportsAndOpensNothing) {
    const std::string broken = Temp.File("broken.tre");
    // The closing semicolon is missing, so the text does not amount to a tree. Loading accepts the
    // file all the same, and the error appears when it is displayed.
    WriteFile(broken, "(A,B)");
    LoadTree(broken);
    Form->DisplayTreeButton->click();
    EXPECT_EQ(Script.Errors, QStringList{"The tree file holds no tree."});
    // Carries out pending deletions first, so that a viewer given up after the failure is no
    // longer found among the children.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(Form->findChildren<TDisplayTreeForm*>().isEmpty());
}

TEST_F(MainWindowTest, ListBranchesWritesTheListingWhereTheDialogSays) {
    LoadTree(TreeFile);
    const std::string listing = Temp.File("branches.txt");
    // A cancelled dialog: no file may be written.
    Script.BranchListFile.reset();
    Form->NodesButton->click();
    EXPECT_FALSE(fs::exists(listing));

    Script.BranchListFile = QString::fromStdString(listing);
    Form->NodesButton->click();
    // Branches are numbered from the root down, a branch before those below it and left before
    // right: 0 holds all three leaves, 1 is the inner branch of A and B, and 2 to 4 are the
    // leaves. Names are followed by a space, also the last one, and lines end with a carriage
    // return and a line feed.
    EXPECT_EQ(ReadFile(listing), "Branch#: All Descendent OTUs\r\n0: A B C \r\n1: A B \r\n"
                                 "2: A \r\n3: B \r\n4: C \r\n");

    // The folder does not exist, so the file cannot be opened. One error must come of it; its
    // wording is left open, and it just may not be empty.
    Script.BranchListFile = QString::fromStdString(Temp.File("no-such-folder/list.txt"));
    Form->NodesButton->click();
    ASSERT_EQ(Script.Errors.size(), 1);
    EXPECT_FALSE(Script.Errors[0].isEmpty());
}

} // namespace
} // namespace vantor::testing
