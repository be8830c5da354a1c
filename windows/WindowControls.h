#pragma once

// Two controls the main window needs that Qt has in another shape: a choice
// group with an item index, and an up-down spinner that steps the number in an
// edit beside it (the edit itself takes any text). And the binding of the gene
// fields to the controls that show them.

#include "control/GeneFields.h"

#include <QGroupBox>
#include <QStringList>
#include <QWidget>

#include <string>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QRadioButton;
class QToolButton;

namespace vantor {

class TChoiceGroup : public QGroupBox {
    Q_OBJECT
public:
    TChoiceGroup(const QString& title, const QStringList& items, QWidget* parent = nullptr);

    // The chosen item, -1 when none is chosen.
    int ItemIndex() const;
    // Chooses an item; -1 or an index out of range chooses none.
    void SetItemIndex(int index);
    QRadioButton* Button(int index) const { return Buttons.at(static_cast<size_t>(index)); }
    int Count() const { return static_cast<int>(Buttons.size()); }

signals:
    // The user clicked an item (not emitted by SetItemIndex).
    void Clicked(int index);

private:
    QButtonGroup* Group = nullptr;
    std::vector<QRadioButton*> Buttons;
};

class TUpDown : public QWidget {
    Q_OBJECT
public:
    TUpDown(QLineEdit* associate, QWidget* parent = nullptr);

    int Min() const { return Lower; }
    int Max() const { return Upper; }
    void SetMax(int max);
    int Position() const { return Current; }

    QToolButton* UpButton = nullptr;
    QToolButton* DownButton = nullptr;

public slots:
    // Steps the number in the edit by delta within Min..Max; when the text
    // changes, Changed is emitted.
    void StepBy(int delta);

signals:
    void Changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* Associate;
    int Lower = 1;
    int Upper = 1;
    int Current = 1;
};

// Writes a text only when it differs, so an edit keeps its cursor.
void SetEditText(QLineEdit* edit, const std::string& text);

// Whether an edit shows its whole text; a text that does not fit is the edit's
// tooltip (ShowWholeText), which the gene field edits keep up to date.
bool TextFits(const QLineEdit* edit);
void ShowWholeText(QLineEdit* edit);

// One gene field and the control of the window that shows it: an edit for a
// text, a check box for a switch, a choice group for the model.
class TGeneFieldControl {
public:
    // Finds the control by the field's control name among the window's
    // children; throws std::logic_error when there is none of the right type.
    TGeneFieldControl(const TGeneField& field, const QWidget& window);

    // The control's text or state into the panel.
    void Write(TGenePanel& panel) const;
    // The panel's text or state into the control.
    void Show(const TGenePanel& panel) const;

private:
    const TGeneField* Field;
    QLineEdit* Edit = nullptr;
    QCheckBox* Check = nullptr;
    TChoiceGroup* Choice = nullptr;
};

// Every gene field bound to its control, in table order.
std::vector<TGeneFieldControl> BindGeneFields(const QWidget& window);

} // namespace vantor
