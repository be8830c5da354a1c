#pragma once

// TMainForm: the main window. It owns the session, binds its controls to it,
// and answers the session's questions and progress with message boxes, the
// wait cursor, the progress bar and the batch progress text. Runs and batch
// files work on a thread of their own (TRunRelay) while the window goes on
// painting and answering.

#include "control/Session.h"
#include "windows/DirectoryDialog.h"
#include "windows/MainPrompts.h"
#include "windows/WindowControls.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class QToolButton;

namespace vantor {

class TDisplayTreeForm;
class TRunRelay;

// The window's caption, "Vantor (" + the program's four-part version + ")".
QString MainCaption();

// Titles the application "Vantor"; called once the application object exists.
void TitleApplication();

class TMainForm : public QWidget, public TSessionView {
    Q_OBJECT
public:
    // prompts: the dialogs and message boxes; the platform's when none is given.
    explicit TMainForm(QWidget* parent = nullptr, std::unique_ptr<TMainPrompts> prompts = nullptr);
    ~TMainForm() override;

    TSession Session;

    // Controls, by group.
    QGroupBox* ModelTreeGroup = nullptr;
    QPushButton* TreeButton = nullptr;
    QLabel* TreeLabel = nullptr;
    QPushButton* DisplayTreeButton = nullptr;
    QPushButton* NodesButton = nullptr;

    QGroupBox* OutputGroup = nullptr;
    QToolButton* DirButton = nullptr;
    QLineEdit* OutputDirBox = nullptr;
    QLineEdit* PrefixBox = nullptr;
    QLineEdit* RepBox = nullptr;
    TChoiceGroup* OutputBox = nullptr;
    QCheckBox* AncestralBox = nullptr;

    QLineEdit* NGeneBox = nullptr;
    QPushButton* CreateGenes = nullptr;
    QLineEdit* GeneNBox = nullptr;
    TUpDown* UpDown = nullptr;

    QGroupBox* InitialSequenceGroup = nullptr;
    QLineEdit* SeqLengthBox = nullptr;
    QLineEdit* FaBox = nullptr;
    QLineEdit* FcBox = nullptr;
    QLineEdit* FgBox = nullptr;
    QLineEdit* FtBox = nullptr;

    QGroupBox* SubstitutionModelGroup = nullptr;
    TChoiceGroup* ModelBox = nullptr;
    QLineEdit* RateBox = nullptr;
    QLineEdit* KappaBox = nullptr;
    QCheckBox* GammaBox = nullptr;
    QLineEdit* AlphaBox = nullptr;
    QLabel* TargetLabel = nullptr;
    QLineEdit* TargABox = nullptr;
    QLineEdit* TargGBox = nullptr;
    QLineEdit* TargCBox = nullptr;
    QLineEdit* TargTBox = nullptr;
    QFrame* RatesFrame = nullptr;
    QLineEdit* gracbox = nullptr;
    QLineEdit* gragbox = nullptr;
    QLineEdit* gratbox = nullptr;
    QLineEdit* grcgbox = nullptr;
    QLineEdit* grctbox = nullptr;
    QLineEdit* grgtbox = nullptr;

    QGroupBox* IndelsGroup = nullptr;
    QCheckBox* InsertionBox = nullptr;
    QLineEdit* InsertionRateBox = nullptr;
    QLineEdit* InsertionSizeBox = nullptr;
    QCheckBox* DeletionBox = nullptr;
    QLineEdit* DeletionRateBox = nullptr;
    QLineEdit* DeletionSizeBox = nullptr;

    QPushButton* ResetButton = nullptr;
    QPushButton* RunButton = nullptr;
    QPushButton* BatchButton = nullptr;
    QLabel* BatchLabel = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QLabel* SimLabel = nullptr;
    QPushButton* CloseButton = nullptr;

    // The label of a labelled edit.
    static QLabel* LabelOf(const QWidget* edit);

    // How far each new tree viewer opens from the one before, across and down.
    static constexpr int CascadeStep = 24;

    // True while a run or a batch file is in progress.
    bool Busy() const { return BusyDepth > 0; }

    // The session: controls into it before an action, back to the controls after.
    void WriteControls();
    void ShowSession();

    // TSessionView.
    bool AskYesNo(const std::string& question) override;
    void ShowError(const std::string& message) override;
    void Begin() override;
    void Total(int32_t count) override;
    void End() override;
    void ShowBatchProgress(const std::string& text) override;

public slots:
    void TreeButtonClick();
    void DisplayTreeButtonClick();
    void NodesButtonClick();
    void CreateGenesClick();
    void GeneNBoxChange();
    void ModelBoxClick();
    void GammaBoxClick();
    void InsertionBoxClick();
    void DeletionBoxClick();
    void DirButtonClick();
    void ResetButtonClick();
    void RunButtonClick();
    void BatchButtonClick();
    void CloseButtonClick();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    friend class TBusyScope;

    void FormCreate();
    void FormClose();
    void CreateControls();
    // Runs one action: the controls go into the session first, a failure is shown
    // with its message and ends the action, and the session is shown afterwards.
    void Act(const std::function<void()>& action);
    // The enabling rules: the model choice, the switches, the tree file and the
    // actions that wait while a run or a batch file is in progress.
    void ApplyEnabling();
    void ApplyModelRule();
    void ShowTreeFile();
    // Places a new tree viewer a step below and right of the newest one open.
    void CascadeViewer(TDisplayTreeForm& viewer) const;
    // Runs work (a run or a batch file on the session) on a thread of its own and
    // handles the window's events until it ends; rethrows its failure. Until
    // then the session is the work's: the window touches it only while the work
    // waits for one of its events to be shown.
    void RunAway(std::function<void(TSessionView&)> work);
    void ServeRelay();
    // The tree file the window shows and its actions use; during a run, as the
    // session held it when the run last waited for the window.
    const std::string& ShownTreeFile() const;
    // The tree file chosen with "Load"; during a run the session takes it when
    // the run next waits for the window, or at its end.
    void ChooseTreeFile(const std::string& treeFile);
    void CatchUpWithSession();
    // Moves the progress bar to the run's progress, within replicates too.
    void ShowRunProgress();

    std::unique_ptr<TMainPrompts> Prompts;
    // The gene panel's fields and the controls that show them.
    std::vector<TGeneFieldControl> GeneControls;
    int BusyDepth = 0;
    TRunRelay* Relay = nullptr; // the work in progress, if any
    bool RelayEnded = false;
    std::string TreeFileDuringRun;
    std::optional<std::string> PendingTreeFile;
    QTimer* ProgressTimer = nullptr;
    int64_t BarPerReplicate = 0; // progress bar units per replicate of the run
    bool CloseRequested = false;
    bool WaitCursorShown = false;
};

} // namespace vantor
