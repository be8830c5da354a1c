/*
 * Shows the main window's questions and errors as modal dialogs. Message boxes go through
 * ExecCentred and the two open dialogs share AskOpenFile, while the branch list has a save dialog
 * of its own. A file name serves both as the proposal and as the answer, and keeps its value when
 * the user cancels.
 */
#include "windows/MainPrompts.h"

#include "windows/DirectoryDialog.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>

namespace vantor {

namespace {

// Message boxes stand in the middle of the screen, whatever window asked.
int ExecCentred(QMessageBox& box) {
    // The box takes its final size first, since the centring below works from its frame.
    box.adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect area = box.frameGeometry();
        area.moveCenter(screen->availableGeometry().center());
        box.move(area.topLeft());
    }
    return box.exec();
}

bool AskOpenFile(QWidget* parent, QString& fileName) {
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (!fileName.isEmpty())
        dialog.selectFile(fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    fileName = dialog.selectedFiles().constFirst();
    return true;
}

} // namespace

bool TMainDialogPrompts::AskYesNo(QWidget* parent, const QString& question) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), question,
                    QMessageBox::Yes | QMessageBox::No, parent);
    // Any result other than Yes counts as a refusal.
    return ExecCentred(box) == QMessageBox::Yes;
}

void TMainDialogPrompts::ShowError(QWidget* parent, const QString& message) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), message, QMessageBox::Ok,
                    parent);
    ExecCentred(box);
}

bool TMainDialogPrompts::AskTreeFile(QWidget* parent, QString& fileName) {
    return AskOpenFile(parent, fileName);
}

bool TMainDialogPrompts::AskBatchFile(QWidget* parent, QString& fileName) {
    return AskOpenFile(parent, fileName);
}

bool TMainDialogPrompts::AskBranchListFile(QWidget* parent, QString& fileName) {
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters({QStringLiteral("Text files (*.txt)"), QStringLiteral("All files (*)")});
    // Added only to a name without a suffix: "branches" becomes "branches.txt", while
    // "branches.lst" stays as typed.
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    // Qt's save dialog asks before replacing an existing file.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    dialog.setSizeGripEnabled(true);
    if (!fileName.isEmpty())
        dialog.selectFile(fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    fileName = dialog.selectedFiles().constFirst();
    return true;
}

// The caller owns the form and reads its Directory after an accepted result.
int TMainDialogPrompts::ExecDirForm(TDirForm& form) { return form.exec(); }

} // namespace vantor
