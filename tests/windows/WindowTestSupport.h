#pragma once

// Helpers of the window tests: the main window's dialogs answered from a script,
// and typing into its controls.

#include "windows/DirectoryDialog.h"
#include "windows/MainPrompts.h"

#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTest>

#include <deque>
#include <functional>
#include <optional>

#include <ostream>

// Readable QStrings in the messages of failed expectations.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace vantor::testing {

class TScriptedMainPrompts : public TMainPrompts {
public:
    struct TScript {
        std::deque<bool> Answers; // answers to the questions in order; Yes when none is left
        QStringList Questions;
        QStringList Errors;
        // What each file dialog returns; none: the user cancels it.
        std::optional<QString> TreeFile;
        std::optional<QString> BatchFile;
        std::optional<QString> BranchListFile;
        // Plays the directory dialog; cancels it when empty.
        std::function<void(TDirForm&)> DirForm;
        // Called as each error box would appear.
        std::function<void(const QString&)> OnError;
    };

    explicit TScriptedMainPrompts(TScript& script) : Script(script) {}

    bool AskYesNo(QWidget*, const QString& question) override {
        Script.Questions << question;
        if (Script.Answers.empty())
            return true;
        const bool answer = Script.Answers.front();
        Script.Answers.pop_front();
        return answer;
    }
    void ShowError(QWidget*, const QString& message) override {
        Script.Errors << message;
        if (Script.OnError)
            Script.OnError(message);
    }
    bool AskTreeFile(QWidget*, QString& fileName) override {
        return Answer(Script.TreeFile, fileName);
    }
    bool AskBatchFile(QWidget*, QString& fileName) override {
        return Answer(Script.BatchFile, fileName);
    }
    bool AskBranchListFile(QWidget*, QString& fileName) override {
        return Answer(Script.BranchListFile, fileName);
    }
    int ExecDirForm(TDirForm& form) override {
        if (Script.DirForm)
            Script.DirForm(form);
        else
            form.CancelButton->click();
        return form.result();
    }

    TScript& Script;

private:
    static bool Answer(const std::optional<QString>& given, QString& fileName) {
        if (!given)
            return false;
        fileName = *given;
        return true;
    }
};

// Replaces an edit's text as a user does: select all, then type (or erase).
inline void TypeInto(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Backspace);
    else
        QTest::keyClicks(edit, text);
}

} // namespace vantor::testing
