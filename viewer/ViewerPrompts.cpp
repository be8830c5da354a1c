/*
 * Puts the viewer's questions to the user in modal dialogs that are built on the stack for one
 * call. A file name, filter index or font goes back through the reference parameters only after
 * the user accepts, so a cancelled question leaves the caller's values as they were.
 */
#include "viewer/ViewerPrompts.h"

#include <QFileDialog>
#include <QFontDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>

namespace vantor {

bool TDialogPrompts::AskSaveFileName(QWidget* parent, const QStringList& filters, QString& fileName,
                                     int& filterIndex) {
    QFileDialog SavePictureDialog(parent);
    SavePictureDialog.setAcceptMode(QFileDialog::AcceptSave);
    SavePictureDialog.setFileMode(QFileDialog::AnyFile);
    // The name is used as typed: no extension is added and an existing file is
    // replaced without a question.
    SavePictureDialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    SavePictureDialog.setNameFilters(filters);
    // value(0) gives an empty string for an empty list, where indexing would be out of range.
    SavePictureDialog.selectNameFilter(filters.value(0));
    if (SavePictureDialog.exec() != QDialog::Accepted ||
        SavePictureDialog.selectedFiles().isEmpty())
        return false;
    fileName = SavePictureDialog.selectedFiles().constFirst();
    // The list counts from 0 and the caller from 1: the third filter is 2 + 1 = 3. A filter that
    // is not found gives -1 + 1 = 0, which is raised to 1 below.
    filterIndex = static_cast<int>(filters.indexOf(SavePictureDialog.selectedNameFilter())) + 1;
    if (filterIndex < 1)
        filterIndex = 1;
    return true;
}

bool TDialogPrompts::AskFont(QWidget* parent, QFont& font) {
    QFontDialog FontDialog(font, parent);
    if (FontDialog.exec() != QDialog::Accepted)
        return false;
    font = FontDialog.selectedFont();
    return true;
}

bool TDialogPrompts::AskPrinter(QWidget* parent, QPrinter& printer) {
    // The dialog works on the caller's printer itself, so no settings have to be copied back.
    QPrintDialog PrintDialog(&printer, parent);
    return PrintDialog.exec() == QDialog::Accepted;
}

void TDialogPrompts::ShowError(QWidget* parent, const QString& message) {
    QMessageBox::critical(parent, QStringLiteral("Vantor"), message, QMessageBox::Ok);
}

} // namespace vantor
