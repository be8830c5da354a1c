#pragma once

// The main window's questions, reports and dialogs: modal dialogs in the
// program, scripted answers in tests.

#include <QString>

class QWidget;

namespace vantor {

class TDirForm;

class TMainPrompts {
public:
    virtual ~TMainPrompts() = default;

    // A confirmation box with Yes (true) and No.
    virtual bool AskYesNo(QWidget* parent, const QString& question) = 0;
    // An error box with an OK button.
    virtual void ShowError(QWidget* parent, const QString& message) = 0;
    // OpenDialog: the tree file, no filter; starts from fileName. False when cancelled.
    virtual bool AskTreeFile(QWidget* parent, QString& fileName) = 0;
    // BatchDialog: the batch file, no filter. False when cancelled.
    virtual bool AskBatchFile(QWidget* parent, QString& fileName) = 0;
    // SaveDialog of "List Branches": text files, default extension "txt", asks
    // before overwriting. False when cancelled.
    virtual bool AskBranchListFile(QWidget* parent, QString& fileName) = 0;
    // Shows the directory dialog modally and returns its result code.
    virtual int ExecDirForm(TDirForm& form) = 0;
};

// The platform's modal message boxes and file dialogs.
class TMainDialogPrompts : public TMainPrompts {
public:
    bool AskYesNo(QWidget* parent, const QString& question) override;
    void ShowError(QWidget* parent, const QString& message) override;
    bool AskTreeFile(QWidget* parent, QString& fileName) override;
    bool AskBatchFile(QWidget* parent, QString& fileName) override;
    bool AskBranchListFile(QWidget* parent, QString& fileName) override;
    int ExecDirForm(TDirForm& form) override;
};

} // namespace vantor
