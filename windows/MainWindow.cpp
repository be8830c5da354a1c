/*
 * Builds the main window and lets its controls edit one Session. Buttons that work on the session
 * go through Act, which copies the controls into Session, performs the action and shows the
 * session again. Runs and batch files go through RunAway, which hands the work to a relay and
 * handles events until ServeRelay reports the end. TBusyScope marks that time: Session then
 * belongs to the work, actions that would change the genes are refused, a newly chosen tree file
 * is held back, and a request to close waits until the work has ended.
 */
#include "windows/MainWindow.h"

#include "VantorVersion.h"
#include "base/Errors.h"
#include "control/BatchInterpreter.h"
#include "control/RunRelay.h"
#include "engine/ModelTable.h"
#include "engine/ReplicateStreams.h"
#include "trees/TreeQueries.h"
#include "viewer/TreeViewer.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <climits>
#include <exception>
#include <optional>
#include <random>
#include <utility>

namespace vantor {

namespace {

// How often the progress bar follows a run.
constexpr int ProgressIntervalMs = 40;

// Texts pass between the controls and the session as UTF-8, in both directions.
std::string Std(const QString& text) { return text.toStdString(); }

QString Q(const std::string& text) { return QString::fromStdString(text); }

// An edit and its label enabled together.
void SetEditEnabled(QLineEdit* edit, bool enabled) {
    edit->setEnabled(enabled);
    // LabelOf gives null for an edit without a label; then only the edit changes.
    if (QLabel* label = TMainForm::LabelOf(edit))
        label->setEnabled(enabled);
}

QFont WindowFont() {
    QFont font;
    // The families are tried in order; the style hint guides the choice when neither is installed.
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    return font;
}

QFont BatchLabelFont() {
    QFont font;
    font.setFamilies({QStringLiteral("Times New Roman"), QStringLiteral("Liberation Serif")});
    font.setStyleHint(QFont::Serif);
    font.setPointSize(10);
    font.setBold(true);
    return font;
}

// Makes an edit with its caption and returns the edit alone; the label belongs to the same parent
// and is found again through LabelOf.
QLineEdit* MakeEdit(QWidget* parent, const char* name, const QString& caption, const QString& text,
                    const QRect& editArea, const QPoint& labelAt) {
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(QLatin1String(name));
    edit->setGeometry(editArea);
    auto* label = new QLabel(caption, parent);
    // LabelOf looks for exactly this name, so the suffix must be the same in both places.
    label->setObjectName(QLatin1String(name) + QStringLiteral("Label"));
    label->adjustSize();
    // A label beside its edit stands on the edit's middle line.
    const bool beside = labelAt.x() < editArea.x();
    // Uses the height that adjustSize just set. For an edit at y 20 with height 21 and a label of
    // height 13, y is 20 + (21 - 13 + 1) / 2 = 24. A label that does not start left of its edit,
    // as in the Indels group, keeps the y it was given.
    label->move(labelAt.x(), beside ? editArea.y() + (editArea.height() - label->height() + 1) / 2
                                    : labelAt.y());
    label->setBuddy(edit);
    return edit;
}

// A button, with one of the style's standard pictures when one is given.
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption,
                        const QRect& area, std::optional<QStyle::StandardPixmap> picture) {
    auto* button = new QPushButton(caption, parent);
    if (picture)
        button->setIcon(parent->style()->standardIcon(*picture));
    button->setObjectName(QLatin1String(name));
    button->setGeometry(area);
    button->setAutoDefault(false);
    return button;
}

QCheckBox* MakeCheck(QWidget* parent, const char* name, const QString& caption, const QRect& area) {
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(QLatin1String(name));
    box->setGeometry(area);
    return box;
}

QGroupBox* MakeGroup(QWidget* parent, const char* name, const QString& title, const QRect& area) {
    auto* group = new QGroupBox(title, parent);
    group->setObjectName(QLatin1String(name));
    group->setGeometry(area);
    return group;
}

} // namespace

void TitleApplication() { QApplication::setApplicationName(QStringLiteral("Vantor")); }

QString MainCaption() { return QStringLiteral("Vantor (") + QLatin1String(VANTOR_VERSION) + ')'; }

// Marks a run or a batch file in progress: the actions that would start another
// or rebuild the genes wait until it ends.
class TBusyScope {
public:
    explicit TBusyScope(TMainForm& form) : Form(form) {
        // A count and not a flag, so that scopes can nest. It changes before ApplyEnabling, which
        // asks Busy().
        ++Form.BusyDepth;
        Form.ApplyEnabling();
    }
    ~TBusyScope() {
        // Runs also when the work throws, so a failed run leaves the buttons usable again.
        --Form.BusyDepth;
        Form.ApplyEnabling();
    }
    TBusyScope(const TBusyScope&) = delete;
    TBusyScope& operator=(const TBusyScope&) = delete;

private:
    TMainForm& Form;
};

// Takes ownership of the prompts; a null pointer selects the platform's modal dialogs.
TMainForm::TMainForm(QWidget* parent, std::unique_ptr<TMainPrompts> prompts)
    : QWidget(parent, Qt::Window),
      Prompts(prompts ? std::move(prompts) : std::make_unique<TMainDialogPrompts>()) {
    FormCreate();
}

TMainForm::~TMainForm() {
    // The override cursor belongs to the whole application and would outlive the window if End had
    // not run.
    if (WaitCursorShown)
        QGuiApplication::restoreOverrideCursor();
}

// Sets the window up in a fixed order: the font, the controls, their binding to the gene fields,
// the position, and last the session's first values.
void TMainForm::FormCreate() {
    setObjectName(QStringLiteral("MainForm"));
    // Set before the controls exist, because MakeEdit sizes and places each label once, in the
    // font it has at that moment.
    setFont(WindowFont());
    CreateControls();
    // Comes after CreateControls, so that the controls to be bound exist.
    GeneControls = BindGeneFields(*this);
    setFixedSize(761, 442);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect area = frameGeometry();
        area.moveCenter(screen->availableGeometry().center());
        move(area.topLeft());
    }

    BatchLabel->hide();
    SimLabel->hide();
    ProgressBar->hide();
    ProgressTimer = new QTimer(this);
    ProgressTimer->setInterval(ProgressIntervalMs);
    connect(ProgressTimer, &QTimer::timeout, this, &TMainForm::ShowRunProgress);
    // The session starts with the initial panel, one gene read from it, gene 1
    // current and no overrides.
    Session.Stream.Seed = -DrawStartSeed();
    Session.BatchMode = false;
    setWindowTitle(MainCaption());
    // Replaces the texts the controls were made with by the session's own values, and sets the
    // enabled states for the first time.
    ShowSession();
}

// Creates the controls at fixed places and connects them. Positions are relative to the parent:
// OutputDirBox at x 90 in a group at x 240 stands at x 330 of the window.
void TMainForm::CreateControls() {
    QStyle* look = style();

    ModelTreeGroup =
        MakeGroup(this, "ModelTreeGroup", QStringLiteral("Model Tree"), QRect(8, 4, 224, 112));
    TreeButton = MakeButton(ModelTreeGroup, "TreeButton", QStringLiteral("Load"),
                            QRect(10, 20, 100, 25), QStyle::SP_DialogApplyButton);
    TreeLabel = new QLabel(QStringLiteral("<None>"), ModelTreeGroup);
    TreeLabel->setObjectName(QStringLiteral("TreeLabel"));
    TreeLabel->setGeometry(118, 24, 100, 17);
    DisplayTreeButton = MakeButton(ModelTreeGroup, "DisplayTreeButton", QStringLiteral("Display"),
                                   QRect(10, 50, 100, 25), std::nullopt);
    NodesButton = MakeButton(ModelTreeGroup, "NodesButton", QStringLiteral("List Branches"),
                             QRect(10, 80, 100, 25), std::nullopt);

    OutputGroup = MakeGroup(this, "OutputGroup", QStringLiteral("Output"), QRect(240, 4, 430, 112));
    OutputDirBox = MakeEdit(OutputGroup, "OutputDirBox", QStringLiteral("Directory"),
                            QStringLiteral("Output"), QRect(90, 20, 222, 21), QPoint(10, 23));
    DirButton = new QToolButton(OutputGroup);
    DirButton->setObjectName(QStringLiteral("DirButton"));
    DirButton->setIcon(look->standardIcon(QStyle::SP_DirIcon));
    DirButton->setAutoRaise(true);
    DirButton->setToolTip(QStringLiteral("Choose Directory"));
    DirButton->setGeometry(314, 19, 24, 23);
    PrefixBox = MakeEdit(OutputGroup, "PrefixBox", QStringLiteral("Prefix"),
                         QStringLiteral("SimOutput"), QRect(90, 48, 120, 21), QPoint(10, 51));
    RepBox = MakeEdit(OutputGroup, "RepBox", QStringLiteral("# of Replicates"),
                      QStringLiteral("100"), QRect(90, 76, 60, 21), QPoint(10, 79));
    AncestralBox = MakeCheck(OutputGroup, "AncestralBox",
                             QStringLiteral("Output Ancestral Sequences"), QRect(160, 76, 180, 21));
    // The order of the formats must follow TOutputFormat, because WriteControls casts the chosen
    // index to it and ShowSession passes the value back as an index.
    OutputBox = new TChoiceGroup(
        QStringLiteral("Format"),
        {QStringLiteral("NEXUS"), QStringLiteral("MEGA"), QStringLiteral("FASTA")}, OutputGroup);
    OutputBox->setObjectName(QStringLiteral("OutputBox"));
    OutputBox->setGeometry(346, 14, 76, 88);

    NGeneBox = MakeEdit(this, "NGeneBox", QStringLiteral("Number of Genes"), QStringLiteral("1"),
                        QRect(112, 128, 40, 21), QPoint(16, 131));
    CreateGenes = MakeButton(this, "CreateGenes", QStringLiteral("Create"), QRect(158, 126, 74, 25),
                             QStyle::SP_DialogApplyButton);
    GeneNBox = MakeEdit(this, "GeneNBox", QStringLiteral("Gene #"), QStringLiteral("1"),
                        QRect(112, 160, 40, 21), QPoint(16, 163));
    UpDown = new TUpDown(GeneNBox, this);
    UpDown->setObjectName(QStringLiteral("UpDown"));
    UpDown->setGeometry(152, 160, 16, 21);

    InitialSequenceGroup = MakeGroup(this, "InitialSequenceGroup",
                                     QStringLiteral("Initial Sequence"), QRect(8, 196, 224, 118));
    SeqLengthBox = MakeEdit(InitialSequenceGroup, "SeqLengthBox", QStringLiteral("# of Sites"),
                            QStringLiteral("1000"), QRect(80, 22, 70, 21), QPoint(10, 25));
    FaBox = MakeEdit(InitialSequenceGroup, "FaBox", QStringLiteral("A"), QStringLiteral("0.25"),
                     QRect(26, 54, 70, 21), QPoint(12, 57));
    FgBox = MakeEdit(InitialSequenceGroup, "FgBox", QStringLiteral("G"), QStringLiteral("0.25"),
                     QRect(130, 54, 70, 21), QPoint(116, 57));
    FcBox = MakeEdit(InitialSequenceGroup, "FcBox", QStringLiteral("C"), QStringLiteral("0.25"),
                     QRect(26, 84, 70, 21), QPoint(12, 87));
    FtBox = MakeEdit(InitialSequenceGroup, "FtBox", QStringLiteral("T"), QStringLiteral("0.25"),
                     QRect(130, 84, 70, 21), QPoint(116, 87));

    SubstitutionModelGroup =
        MakeGroup(this, "SubstitutionModelGroup", QStringLiteral("Substitution Model"),
                  QRect(240, 124, 304, 310));
    // The choices follow the order of SubstitutionModels(), so the chosen index is also the index
    // of the row that ApplyModelRule looks up.
    QStringList models;
    for (const TModelInfo& model : SubstitutionModels())
        models << QString::fromLatin1(model.Caption.data(),
                                      static_cast<qsizetype>(model.Caption.size()));
    ModelBox = new TChoiceGroup(QString(), models, SubstitutionModelGroup);
    ModelBox->setObjectName(QStringLiteral("ModelBox"));
    ModelBox->setGeometry(8, 20, 162, 104);
    RateBox = MakeEdit(SubstitutionModelGroup, "RateBox", QStringLiteral("Rate"),
                       QStringLiteral("0.001"), QRect(218, 22, 76, 21), QPoint(178, 26));
    KappaBox = MakeEdit(SubstitutionModelGroup, "KappaBox", QStringLiteral("Kappa"),
                        QStringLiteral("2"), QRect(218, 50, 76, 21), QPoint(178, 54));
    GammaBox = MakeCheck(SubstitutionModelGroup, "GammaBox", QStringLiteral("Gamma Distribution?"),
                         QRect(176, 78, 126, 21));
    AlphaBox = MakeEdit(SubstitutionModelGroup, "AlphaBox", QStringLiteral("Alpha"),
                        QStringLiteral("0.5"), QRect(218, 104, 76, 21), QPoint(178, 108));
    TargetLabel = new QLabel(QStringLiteral("Equilibrium Frequencies"), SubstitutionModelGroup);
    TargetLabel->setObjectName(QStringLiteral("TargetLabel"));
    TargetLabel->setWordWrap(true);
    TargetLabel->setGeometry(12, 146, 90, 36);
    TargABox = MakeEdit(SubstitutionModelGroup, "TargABox", QStringLiteral("A"),
                        QStringLiteral("0.25"), QRect(124, 142, 60, 21), QPoint(110, 145));
    TargGBox = MakeEdit(SubstitutionModelGroup, "TargGBox", QStringLiteral("G"),
                        QStringLiteral("0.25"), QRect(218, 142, 60, 21), QPoint(204, 145));
    TargCBox = MakeEdit(SubstitutionModelGroup, "TargCBox", QStringLiteral("C"),
                        QStringLiteral("0.25"), QRect(124, 172, 60, 21), QPoint(110, 175));
    TargTBox = MakeEdit(SubstitutionModelGroup, "TargTBox", QStringLiteral("T"),
                        QStringLiteral("0.25"), QRect(218, 172, 60, 21), QPoint(204, 175));
    RatesFrame = new QFrame(SubstitutionModelGroup);
    RatesFrame->setObjectName(QStringLiteral("RatesFrame"));
    RatesFrame->setFrameShape(QFrame::StyledPanel);
    RatesFrame->setFrameShadow(QFrame::Sunken);
    RatesFrame->setGeometry(10, 208, 280, 62);
    // The three arrays run in parallel: entry i gives the object name, the caption and the member
    // that receives the edit. An entry moved in one must be moved in all.
    const char* const rateNames[6] = {"gracbox", "gragbox", "gratbox",
                                      "grcgbox", "grctbox", "grgtbox"};
    const char* const rateCaptions[6] = {"AC", "AG", "AT", "CG", "CT", "GT"};
    QLineEdit** rateBoxes[6] = {&gracbox, &gragbox, &gratbox, &grcgbox, &grctbox, &grgtbox};
    // Two rows of three, each box wide enough for the five decimals the window
    // writes ("10.00000").
    for (int i = 0; i < 6; ++i) {
        // For i = 4, the CT box, the column is 4 % 3 = 1 and the row 4 / 3 = 1, so x = 98 and y =
        // 34. The label starts there and the edit 22 further right, at x 120.
        const int x = 6 + 92 * (i % 3);
        const int y = 6 + 28 * (i / 3);
        *rateBoxes[i] = MakeEdit(RatesFrame, rateNames[i], QLatin1String(rateCaptions[i]),
                                 QStringLiteral("1"), QRect(x + 22, y, 64, 21), QPoint(x, y + 3));
    }

    IndelsGroup =
        MakeGroup(this, "IndelsGroup", QStringLiteral("Indels"), QRect(552, 124, 118, 310));
    InsertionBox = MakeCheck(IndelsGroup, "InsertionBox", QStringLiteral("Include Insertions"),
                             QRect(8, 22, 112, 21));
    InsertionRateBox =
        MakeEdit(IndelsGroup, "InsertionRateBox", QStringLiteral("Rate (per substitution)"),
                 QStringLiteral("100"), QRect(8, 66, 80, 21), QPoint(8, 50));
    InsertionSizeBox =
        MakeEdit(IndelsGroup, "InsertionSizeBox", QStringLiteral("Mean Size (bases)"),
                 QStringLiteral("4"), QRect(8, 110, 80, 21), QPoint(8, 94));
    DeletionBox = MakeCheck(IndelsGroup, "DeletionBox", QStringLiteral("Include Deletions"),
                            QRect(8, 156, 112, 21));
    DeletionRateBox =
        MakeEdit(IndelsGroup, "DeletionRateBox", QStringLiteral("Rate (per substitution)"),
                 QStringLiteral("40"), QRect(8, 200, 80, 21), QPoint(8, 184));
    DeletionSizeBox = MakeEdit(IndelsGroup, "DeletionSizeBox", QStringLiteral("Mean Size (bases)"),
                               QStringLiteral("4"), QRect(8, 244, 80, 21), QPoint(8, 228));

    ResetButton = MakeButton(this, "ResetButton", QStringLiteral("Clear"), QRect(678, 10, 75, 25),
                             QStyle::SP_DialogCancelButton);
    RunButton = MakeButton(this, "RunButton", QStringLiteral("Run"), QRect(678, 42, 75, 25),
                           QStyle::SP_DialogApplyButton);
    BatchButton = MakeButton(this, "BatchButton", QStringLiteral("Batch"), QRect(678, 74, 75, 25),
                             QStyle::SP_BrowserReload);
    BatchLabel = new QLabel(QStringLiteral("Processing Line xxx of xxxx of Batchfile"), this);
    BatchLabel->setObjectName(QStringLiteral("BatchLabel"));
    BatchLabel->setFont(BatchLabelFont());
    BatchLabel->setWordWrap(true);
    BatchLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    BatchLabel->setGeometry(676, 108, 80, 96);
    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setOrientation(Qt::Vertical);
    ProgressBar->setTextVisible(false);
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    ProgressBar->setGeometry(705, 210, 22, 150);
    SimLabel = new QLabel(QStringLiteral("Simulation Progress"), this);
    SimLabel->setObjectName(QStringLiteral("SimLabel"));
    SimLabel->setWordWrap(true);
    SimLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    SimLabel->setGeometry(678, 364, 75, 34);
    CloseButton = MakeButton(this, "CloseButton", QStringLiteral("&Close"), QRect(678, 408, 75, 25),
                             QStyle::SP_DialogCloseButton);

    connect(TreeButton, &QPushButton::clicked, this, &TMainForm::TreeButtonClick);
    connect(DisplayTreeButton, &QPushButton::clicked, this, &TMainForm::DisplayTreeButtonClick);
    connect(NodesButton, &QPushButton::clicked, this, &TMainForm::NodesButtonClick);
    connect(DirButton, &QToolButton::clicked, this, &TMainForm::DirButtonClick);
    connect(CreateGenes, &QPushButton::clicked, this, &TMainForm::CreateGenesClick);
    // Typing and the spinner select a gene; texts the window writes itself do not.
    connect(GeneNBox, &QLineEdit::textEdited, this, &TMainForm::GeneNBoxChange);
    connect(UpDown, &TUpDown::Changed, this, &TMainForm::GeneNBoxChange);
    connect(ModelBox, &TChoiceGroup::Clicked, this, &TMainForm::ModelBoxClick);
    // clicked is sent for the user's clicks and not when code sets the box with setChecked.
    // Showing the session therefore does not run these slots; ApplyEnabling brings the dependent
    // fields up to date instead.
    connect(GammaBox, &QCheckBox::clicked, this, &TMainForm::GammaBoxClick);
    connect(InsertionBox, &QCheckBox::clicked, this, &TMainForm::InsertionBoxClick);
    connect(DeletionBox, &QCheckBox::clicked, this, &TMainForm::DeletionBoxClick);
    connect(ResetButton, &QPushButton::clicked, this, &TMainForm::ResetButtonClick);
    connect(RunButton, &QPushButton::clicked, this, &TMainForm::RunButtonClick);
    connect(BatchButton, &QPushButton::clicked, this, &TMainForm::BatchButtonClick);
    connect(CloseButton, &QPushButton::clicked, this, &TMainForm::CloseButtonClick);
}

// Finds the caption that MakeEdit made for an edit. The result is null for a null edit, an edit
// without a parent, or one without such a label.
QLabel* TMainForm::LabelOf(const QWidget* edit) {
    if (!edit || !edit->parentWidget())
        return nullptr;
    // Only the edit's siblings are searched, since MakeEdit gives the label the same parent.
    return edit->parentWidget()->findChild<QLabel*>(edit->objectName() + QStringLiteral("Label"),
                                                    Qt::FindDirectChildrenOnly);
}

// Copies the controls into the session, with the texts as they were typed and no check of their
// content. The tree file is not among them: it has no edit and is set through ChooseTreeFile.
void TMainForm::WriteControls() {
    TGenePanel& panel = Session.GenePanel;
    for (const TGeneFieldControl& control : GeneControls)
        control.Write(panel);
    panel.NGeneBox = Std(NGeneBox->text());
    panel.GeneNBox = Std(GeneNBox->text());
    panel.SpinnerMax = UpDown->Max();

    TRunSettings& settings = Session.RunSettings;
    settings.OutputDir = Std(OutputDirBox->text());
    settings.Prefix = Std(PrefixBox->text());
    settings.NReps = Std(RepBox->text());
    // With no format chosen the index is negative and must not be cast; the session keeps the
    // format it had.
    if (OutputBox->ItemIndex() >= 0)
        settings.Format = static_cast<TOutputFormat>(OutputBox->ItemIndex());
    settings.Ancestral = AncestralBox->isChecked();
}

// The counterpart of WriteControls: a setting copied in one must be copied in the other, or an Act
// would lose the user's change or show a stale value.
void TMainForm::ShowSession() {
    const TGenePanel& panel = Session.GenePanel;
    for (const TGeneFieldControl& control : GeneControls)
        control.Show(panel);
    SetEditText(NGeneBox, panel.NGeneBox);
    SetEditText(GeneNBox, panel.GeneNBox);
    UpDown->SetMax(panel.SpinnerMax);

    const TRunSettings& settings = Session.RunSettings;
    SetEditText(OutputDirBox, settings.OutputDir);
    SetEditText(PrefixBox, settings.Prefix);
    SetEditText(RepBox, settings.NReps);
    OutputBox->SetItemIndex(settings.Format);
    AncestralBox->setChecked(settings.Ancestral);

    ShowTreeFile();
    // Comes last, because it reads the check boxes, the model and the tree file shown above.
    ApplyEnabling();
}

void TMainForm::ShowTreeFile() {
    const std::string& treeFile = ShownTreeFile();
    if (treeFile.empty()) {
        TreeLabel->setText(QStringLiteral("<None>"));
        TreeLabel->setToolTip(QString());
        return;
    }
    // A name too long for the label loses its middle to an ellipsis; the whole
    // path is the tooltip.
    const QString path = QFile::decodeName(QByteArray::fromStdString(treeFile));
    TreeLabel->setText(TreeLabel->fontMetrics().elidedText(QFileInfo(path).fileName(),
                                                           Qt::ElideMiddle, TreeLabel->width()));
    TreeLabel->setToolTip(path);
}

// Works out the enabled states afresh from the check boxes, the model, the tree file and Busy().
// It keeps no state of its own, so it can be called after any change.
void TMainForm::ApplyEnabling() {
    SetEditEnabled(InsertionRateBox, InsertionBox->isChecked());
    SetEditEnabled(InsertionSizeBox, InsertionBox->isChecked());
    SetEditEnabled(DeletionRateBox, DeletionBox->isChecked());
    SetEditEnabled(DeletionSizeBox, DeletionBox->isChecked());
    SetEditEnabled(AlphaBox, GammaBox->isChecked());
    ApplyModelRule();

    // Display and List Branches depend on the tree file alone and stay usable during a run.
    // ShownTreeFile is asked because the session's own value belongs to the work at that time.
    const bool treeChosen = !ShownTreeFile().empty();
    DisplayTreeButton->setEnabled(treeChosen);
    NodesButton->setEnabled(treeChosen);
    // A run reads the genes from replicate to replicate: nothing may start
    // another run or change the genes until it ends.
    RunButton->setEnabled(treeChosen && !Busy());
    BatchButton->setEnabled(!Busy());
    CreateGenes->setEnabled(!Busy());
    ResetButton->setEnabled(!Busy());
    SetEditEnabled(GeneNBox, !Busy());
    UpDown->setEnabled(!Busy());
}

void TMainForm::ApplyModelRule() {
    const int chosen = ModelBox->ItemIndex();
    // No model chosen: the states stay as they are.
    if (chosen < 0 || static_cast<size_t>(chosen) >= SubstitutionModels().size())
        return;
    // The index was checked against the table above, so the lookup stays within it.
    const TModelInfo& model = SubstitutionModels()[static_cast<size_t>(chosen)];
    const bool kappa = model.UsesKappa;
    const bool equilibrium = model.UsesEquilibrium;
    const bool rates = model.UsesExchangeRates;
    SetEditEnabled(KappaBox, kappa);
    TargetLabel->setEnabled(equilibrium);
    for (QLineEdit* box : {TargABox, TargCBox, TargGBox, TargTBox})
        SetEditEnabled(box, equilibrium);
    for (QLineEdit* box : {gracbox, gragbox, gratbox, grcgbox, grctbox, grgtbox})
        SetEditEnabled(box, rates);
}

// The frame around the window's actions. TRunStopped and standard exceptions end here, so a failed
// action is reported in a box and does not leave the slot. An action may itself handle events, as
// a run does, so another Act can start and finish inside this one.
void TMainForm::Act(const std::function<void()>& action) {
    // While a run or a batch file is in progress the session is theirs: the
    // controls neither overwrite it nor are overwritten from it.
    const bool outermost = !Busy();
    // The answer was taken once, at the start, so that writing and showing stay a pair even if the
    // busy state changes during the action.
    if (outermost)
        WriteControls();
    try {
        action();
    } catch (const TRunStopped&) {
        // The window is closing; nothing to report.
    } catch (const std::exception& error) {
        // The action's own TBusyScope has already been unwound, so after a failed run ShowError
        // finds the window idle and brings the fields up to date before the box opens.
        ShowError(ErrorText(error));
    }
    if (outermost)
        ShowSession();
    else {
        // Inside a run only the tree label and the enabled states are refreshed; what the user is
        // typing stays.
        ShowTreeFile();
        ApplyEnabling();
    }
    // Makes good a close that closeEvent put off. An Act inside a run still finds the window busy
    // and leaves this to the outermost one.
    if (CloseRequested && !Busy())
        close();
}

bool TMainForm::AskYesNo(const std::string& question) {
    // The action may already have changed the session, so the user sees the current values behind
    // the question. During a run the session is not read here.
    if (!Busy())
        ShowSession();
    return Prompts->AskYesNo(this, Q(question));
}

void TMainForm::ShowError(const std::string& message) {
    // As in AskYesNo: the fields are brought up to date first, but only while no work owns the
    // session.
    if (!Busy())
        ShowSession();
    Prompts->ShowError(this, Q(message));
}

void TMainForm::Begin() {
    // Override cursors are stacked. The flag keeps it to one, so that the single restore in End is
    // enough even after two calls of Begin.
    if (!WaitCursorShown) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        WaitCursorShown = true;
    }
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    ProgressBar->show();
    SimLabel->show();
    // Keeps the bar at 0 until Total gives the number of replicates.
    BarPerReplicate = 0;
    // The timer asks the relay for its progress, so without one there is nothing to follow.
    if (Relay)
        ProgressTimer->start();
}

void TMainForm::Total(int32_t count) {
    // Each replicate takes up to 1000 units of the bar, so that it moves within
    // a long replicate. A range of 0 to 0 would turn the bar into a busy indicator.
    BarPerReplicate = count > 0 ? std::clamp<int64_t>(INT_MAX / count, 1, 1000) : 0;
    // With 100 replicates each takes 1000 units and the range is 100000. With 3000000, INT_MAX /
    // count limits each to 715 units, and the product 2145000000 still fits an int. A count of 0
    // gives the range 0 to 1.
    ProgressBar->setRange(0, count > 0 ? static_cast<int>(count * BarPerReplicate) : 1);
    ProgressBar->setValue(0);
}

// Called by ProgressTimer to move the bar in step with the relay's count.
void TMainForm::ShowRunProgress() {
    if (!Relay)
        return;
    // Progress() counts in parts of ProgressScale per replicate. Two and a half replicates at 1000
    // units each give 2500; multiplying before the division keeps the half that integer division
    // would drop.
    const int64_t units = Relay->Progress() * BarPerReplicate / TRunRelay::ProgressScale;
    const int value = static_cast<int>(std::min<int64_t>(units, ProgressBar->maximum()));
    // The bar only moves forward here; Begin and Total set it back to 0.
    if (value > ProgressBar->value())
        ProgressBar->setValue(value);
}

// Undoes Begin, and does no harm without it: stopping an idle timer has no effect, and the flag
// guards the cursor.
void TMainForm::End() {
    ProgressTimer->stop();
    ProgressBar->hide();
    SimLabel->hide();
    if (WaitCursorShown) {
        QGuiApplication::restoreOverrideCursor();
        WaitCursorShown = false;
    }
}

void TMainForm::ShowBatchProgress(const std::string& text) {
    BatchLabel->setText(Q(text));
    BatchLabel->show();
    // Batch commands handle no events; paint the label at once.
    BatchLabel->repaint();
}

// Also works during a run; ChooseTreeFile then holds the choice back until the session may be
// changed.
void TMainForm::TreeButtonClick() {
    Act([this] {
        // The present file is the dialog's starting point.
        QString fileName = Q(ShownTreeFile());
        if (Prompts->AskTreeFile(this, fileName))
            ChooseTreeFile(Std(fileName));
    });
}

void TMainForm::DisplayTreeButtonClick() {
    Act([this] {
        const std::string treeFile = ShownTreeFile();
        if (treeFile.empty())
            return;
        // Each viewer reads its own copy of the tree; a closed viewer is freed.
        auto viewer = std::make_unique<TDisplayTreeForm>(this);
        viewer->setAttribute(Qt::WA_DeleteOnClose);
        // Until the release below the unique_ptr owns the viewer, so one whose tree cannot be
        // loaded or drawn is destroyed without having been shown.
        viewer->LoadTree(treeFile);
        viewer->RedrawTree();
        CascadeViewer(*viewer);
        // From here on Qt owns the viewer: closing it deletes it, and so does the destruction of
        // this window, its parent.
        viewer.release()->show();
    });
}

void TMainForm::CascadeViewer(TDisplayTreeForm& viewer) const {
    // Below and to the right of the newest viewer still open, so that a new one
    // is seen to open; back to the middle when that would leave the screen.
    const TDisplayTreeForm* newest = nullptr;
    // Children are listed in the order they were added, so the last visible one is the newest. The
    // viewer being placed is a child already and must be skipped.
    for (TDisplayTreeForm* open :
         findChildren<TDisplayTreeForm*>(QString(), Qt::FindDirectChildrenOnly))
        if (open != &viewer && open->isVisible())
            newest = open;
    if (!newest)
        return;
    const QPoint next = newest->pos() + QPoint(CascadeStep, CascadeStep);
    const QScreen* screen = newest->screen();
    // Tested with the new viewer's own size, since the newest one may have another. On return the
    // viewer keeps the place it had.
    if (screen && !screen->availableGeometry().contains(QRect(next, viewer.frameGeometry().size())))
        return;
    viewer.move(next);
}

void TMainForm::NodesButtonClick() {
    Act([this] {
        // A copy and not a reference: the file dialog handles events, and during a run the string
        // behind ShownTreeFile may be replaced before the listing is written.
        const std::string treeFile = ShownTreeFile();
        if (treeFile.empty())
            return;
        QString fileName;
        if (Prompts->AskBranchListFile(this, fileName))
            WriteBranchListing(treeFile, Std(fileName));
    });
}

void TMainForm::CreateGenesClick() {
    if (Busy())
        return;
    Act([this] { CreateGenesAction(Session, *this); });
}

// Called for each edit of the number and each step of the spinner. Act copies the number into the
// session before SelectGene starts, and shows the session's gene afterwards.
void TMainForm::GeneNBoxChange() {
    if (Busy())
        return;
    Act([this] { SelectGene(Session, *this); });
}

// Only the enabled states change on this click; the session learns of the choice when the next Act
// writes the controls. The same holds for the three check box slots below.
void TMainForm::ModelBoxClick() { ApplyModelRule(); }

void TMainForm::GammaBoxClick() { SetEditEnabled(AlphaBox, GammaBox->isChecked()); }

void TMainForm::InsertionBoxClick() {
    SetEditEnabled(InsertionRateBox, InsertionBox->isChecked());
    SetEditEnabled(InsertionSizeBox, InsertionBox->isChecked());
}

void TMainForm::DeletionBoxClick() {
    SetEditEnabled(DeletionRateBox, DeletionBox->isChecked());
    SetEditEnabled(DeletionSizeBox, DeletionBox->isChecked());
}

// Changes only the edit's text, which the next WriteControls carries into the session, so no Act
// is needed. OK with no folder selected empties the box, as Directory is empty then.
void TMainForm::DirButtonClick() {
    TDirForm form(this);
    form.OpenAt(OutputDirBox->text());
    if (Prompts->ExecDirForm(form) == QDialog::Accepted)
        OutputDirBox->setText(form.Directory);
}

void TMainForm::ResetButtonClick() {
    if (Busy())
        return;
    Act([this] { ClearGenesAction(Session, Session.BranchOverrides, *this); });
}

void TMainForm::RunButtonClick() {
    // The session can be asked before Act has written the controls, because the tree file does not
    // come from a control.
    if (Busy() || Session.RunSettings.TreeFile.empty())
        return;
    Act([this] {
        // Declared before keepEdits and therefore destroyed after it: the edits are written to the
        // session first, then the window stops being busy, and only then does Act show the
        // session. This order also holds when the run throws.
        TBusyScope busy(*this);
        // What the user typed during the run is the panel from now on; without
        // this the session shown afterwards would undo it.
        struct TKeepEdits {
            TMainForm& Form;
            ~TKeepEdits() { Form.WriteControls(); }
        } keepEdits{*this};
        Session.BatchMode = false;
        // The work is given the relay's view and not this form, so that its events arrive through
        // ServeRelay.
        RunAway([this](TSessionView& view) { RunSessionSimulation(Session, view); });
    });
}

void TMainForm::BatchButtonClick() {
    if (Busy())
        return;
    // The file is asked for before the busy scope begins, so a cancelled dialog changes no enabled
    // state. Unlike a run, a batch file keeps no edits typed meanwhile: afterwards the window
    // shows the session as the file left it.
    Act([this] {
        QString fileName;
        if (!Prompts->AskBatchFile(this, fileName))
            return;
        TBusyScope busy(*this);
        RunAway([this, path = Std(fileName)](TSessionView& view) {
            RunBatchFile(Session, path, view);
        });
    });
}

// Carries out the work while the window stays responsive, and returns when it has ended. The relay
// lives on this stack frame, so Relay must be null again before the function is left.
void TMainForm::RunAway(std::function<void(TSessionView&)> work) {
    // The work's events reach the window as queued calls, served one at a time.
    TRunRelay relay(*this, [this] {
        // Queued, so ServeRelay runs from the event loop and not inside the call that announced
        // the event.
        QMetaObject::invokeMethod(this, &TMainForm::ServeRelay, Qt::QueuedConnection);
    });
    relay.WhileWaiting = [this] { CatchUpWithSession(); };
    // Filled before Relay is set, because ShownTreeFile switches to this copy as soon as Relay is
    // not null.
    TreeFileDuringRun = Session.RunSettings.TreeFile;
    Relay = &relay;
    // Cleared before the start; a true left from an earlier run would end the loop below at once.
    RelayEnded = false;
    relay.Start(std::move(work));
    // Sleeps until there are events and handles them, the user's as well as the queued ServeRelay
    // calls. RelayEnded is set by such a call, so the loop sees it on the next turn.
    while (!RelayEnded)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // A ServeRelay call still in the queue finds null from now on and does nothing.
    Relay = nullptr;
    // End also stops the timer, but work that was broken off may not have reached it.
    ProgressTimer->stop();
    // Takes over a tree file chosen since the last time, now that the work has ended.
    CatchUpWithSession();
    // Comes last, so that Relay, the timer and the tree file are settled even if it throws.
    relay.Finish();
}

void TMainForm::ServeRelay() {
    // Serves the relay for one queued call; true from Serve means that the work has ended.
    if (Relay && Relay->Serve())
        RelayEnded = true;
}

const std::string& TMainForm::ShownTreeFile() const {
    // During a run the window reads its own copy, because the session's string belongs to the
    // work.
    return Relay ? TreeFileDuringRun : Session.RunSettings.TreeFile;
}

// During a run the choice is kept twice: PendingTreeFile waits for the session, and
// TreeFileDuringRun lets the label and the viewers follow at once. A second choice replaces the
// first. The run's session is not touched here.
void TMainForm::ChooseTreeFile(const std::string& treeFile) {
    if (Relay) {
        PendingTreeFile = treeFile;
        TreeFileDuringRun = treeFile;
    } else {
        Session.RunSettings.TreeFile = treeFile;
    }
}

// Brings the window and the session together at a moment when the session may be touched: a
// pending choice goes into the session first, and then the window's copy is taken from it. So the
// user's choice wins over the file the work had, and otherwise a file set by the work becomes
// visible.
void TMainForm::CatchUpWithSession() {
    if (PendingTreeFile) {
        Session.RunSettings.TreeFile = std::move(*PendingTreeFile);
        // Moving the string out leaves the optional filled. Without the reset the next call would
        // put the leftover text into the session.
        PendingTreeFile.reset();
    }
    TreeFileDuringRun = Session.RunSettings.TreeFile;
}

void TMainForm::CloseButtonClick() { close(); }

// A close during a run is refused and remembered. Stopping the relay lets RunAway return; the
// outermost Act then finds CloseRequested and calls close() again, which gets past the busy check
// and is accepted.
void TMainForm::closeEvent(QCloseEvent* event) {
    if (Busy()) {
        // The run in progress ends at its next branch or replicate, and the window
        // closes then; the files written are complete.
        CloseRequested = true;
        // The window can be busy without a relay, just before RunAway sets it or after it clears
        // it; then the remembered request is enough.
        if (Relay)
            Relay->Stop();
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}

// The viewers are windows of their own and would stay open when this one is merely closed. Closing
// also frees them, as DisplayTreeButtonClick asked for.
void TMainForm::FormClose() {
    for (TDisplayTreeForm* viewer :
         findChildren<TDisplayTreeForm*>(QString(), Qt::FindDirectChildrenOnly))
        viewer->close();
}

void TMainForm::keyPressEvent(QKeyEvent* event) {
    // The window has no default button: Enter in a field does nothing.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Accepted, so that the key goes no further; other keys take the usual way through
        // QWidget.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace vantor
