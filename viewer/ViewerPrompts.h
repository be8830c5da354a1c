#pragma once

// The viewer's questions and reports: modal dialogs in the program, scripted
// answers in tests.

#include <QFont>
#include <QString>

class QPrinter;
class QWidget;

namespace vantor {

class TViewerPrompts {
public:
    virtual ~TViewerPrompts() = default;

    // Asks for a file name and one of the filters ("Name (*.ext)", in order);
    // filterIndex is 1-based. False when cancelled.
    virtual bool AskSaveFileName(QWidget* parent, const QStringList& filters, QString& fileName,
                                 int& filterIndex) = 0;
    // Starts from `font`; false when cancelled.
    virtual bool AskFont(QWidget* parent, QFont& font) = 0;
    // Lets the user set up the printer; false when cancelled.
    virtual bool AskPrinter(QWidget* parent, QPrinter& printer) = 0;
    virtual void ShowError(QWidget* parent, const QString& message) = 0;
};

// The platform's modal dialogs: SavePictureDialog, FontDialog, PrintDialog and
// an error box.
class TDialogPrompts : public TViewerPrompts {
public:
    bool AskSaveFileName(QWidget* parent, const QStringList& filters, QString& fileName,
                         int& filterIndex) override;
    bool AskFont(QWidget* parent, QFont& font) override;
    bool AskPrinter(QWidget* parent, QPrinter& printer) override;
    void ShowError(QWidget* parent, const QString& message) override;
};

} // namespace vantor
