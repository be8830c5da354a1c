/*
 * Backs the main window's choice group and up-down spinner, and ties the gene panel's fields to
 * the controls that show them. BindGeneFields looks each named control up once among the window's
 * children, so the controls must exist, with their object names set, before it is called. After
 * that, Write carries a control's state into a panel and Show carries it back. The spinner shares
 * its number with an edit that takes free text, so it reads the edit again at the start of a step
 * and keeps its own position as the fallback.
 */
#include "windows/WindowControls.h"

#include "base/TextConvert.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

namespace vantor {

// Each button's id in the group is its index in items, so checkedId and idClicked deliver item
// indices without translation, and -1 when nothing is checked.
TChoiceGroup::TChoiceGroup(const QString& title, const QStringList& items, QWidget* parent)
    : QGroupBox(title, parent), Group(new QButtonGroup(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 2, 4, 2);
    layout->setSpacing(0);
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items[i], this);
        Group->addButton(button, i);
        layout->addWidget(button);
        Buttons.push_back(button);
    }
    connect(Group, &QButtonGroup::idClicked, this, &TChoiceGroup::Clicked);
}

int TChoiceGroup::ItemIndex() const { return Group->checkedId(); }

void TChoiceGroup::SetItemIndex(int index) {
    if (index >= 0 && index < Count()) {
        Buttons[static_cast<size_t>(index)]->setChecked(true);
        return;
    }
    // An exclusive group never lets its last checked button go.
    Group->setExclusive(false);
    // With exclusivity off, every button can be cleared; it is turned back on at once so that the
    // next choice again unchecks the others.
    for (QRadioButton* button : Buttons)
        button->setChecked(false);
    Group->setExclusive(true);
}

TUpDown::TUpDown(QLineEdit* associate, QWidget* parent) : QWidget(parent), Associate(associate) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    UpButton = new QToolButton(this);
    UpButton->setObjectName(QStringLiteral("UpDownUp"));
    UpButton->setArrowType(Qt::UpArrow);
    DownButton = new QToolButton(this);
    DownButton->setObjectName(QStringLiteral("UpDownDown"));
    DownButton->setArrowType(Qt::DownArrow);
    for (QToolButton* button : {UpButton, DownButton}) {
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        // Holding a button down repeats its clicked signal, and each repeat is one step.
        button->setAutoRepeat(true);
        // Clicking an arrow leaves the keyboard focus where it was, for instance in the edit.
        button->setFocusPolicy(Qt::NoFocus);
        layout->addWidget(button);
    }
    connect(UpButton, &QToolButton::clicked, this, [this] { StepBy(1); });
    connect(DownButton, &QToolButton::clicked, this, [this] { StepBy(-1); });
    // The arrow keys in the edit step it too.
    Associate->installEventFilter(this);
}

// A max below Lower is raised to Lower, which keeps the range valid for clamp. Only the position
// is pulled in: the edit keeps its text and Changed is not emitted until a step alters the text.
void TUpDown::SetMax(int max) {
    Upper = std::max(max, Lower);
    Current = std::clamp(Current, Lower, Upper);
}

void TUpDown::StepBy(int delta) {
    // The edit may hold text typed since the last step: start from it when it is
    // a number.
    if (const auto typed = TryStrToInt(TrimText(Associate->text().toStdString())))
        Current = std::clamp(*typed, Lower, Upper);
    // With a range of 1 to 10 and "25" typed, the position first becomes 10, so a step of -1 gives
    // 9 and a step of 1 stays at 10. Text that is no number leaves the step to start from the last
    // position.
    const int next = std::clamp(Current + delta, Lower, Upper);
    Current = next;
    const QString text = QString::number(next);
    if (Associate->text() == text)
        return;
    // The text is set before the signal, so a receiver of Changed reads the new number from the
    // edit.
    Associate->setText(text);
    emit Changed();
}

// Returning true keeps the up and down keys from the edit itself; other keys, and all keys while
// the spinner is disabled, go on to it.
bool TUpDown::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Associate && event->type() == QEvent::KeyPress && isEnabled()) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            StepBy(key == Qt::Key_Up ? 1 : -1);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SetEditText(QLineEdit* edit, const std::string& text) {
    const QString shown = QString::fromStdString(text);
    if (edit->text() != shown)
        edit->setText(shown);
}

bool TextFits(const QLineEdit* edit) {
    QStyleOptionFrame option;
    option.initFrom(edit);
    // initFrom leaves the frame width unset, and the style needs it to work out the contents
    // rectangle.
    option.lineWidth = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit);
    const QRect contents =
        edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
    // Contents 60 pixels wide with no text margins leave 56 for the text, 2 being lost on each
    // side.
    const QMargins margins = edit->textMargins();
    // QLineEdit keeps a margin of 2 pixels beside its text.
    const int room = contents.width() - margins.left() - margins.right() - 4;
    return edit->fontMetrics().horizontalAdvance(edit->text()) <= room;
}

void ShowWholeText(QLineEdit* edit) { edit->setToolTip(TextFits(edit) ? QString() : edit->text()); }

// Leaves exactly one of Edit, Check and Choice set, which Write and Show rely on to pick the panel
// member. The field's address is kept, so the field must outlive this object.
TGeneFieldControl::TGeneFieldControl(const TGeneField& field, const QWidget& window)
    : Field(&field) {
    const QString name = QLatin1String(field.Control);
    bool found = false;
    switch (field.Kind) {
    case TFieldKind::Whole:
    case TFieldKind::Decimal:
    case TFieldKind::Halved:
        Edit = window.findChild<QLineEdit*>(name);
        found = Edit != nullptr;
        // The edit is also the connection's context, so the connection ends with it and the
        // captured pointer cannot dangle.
        if (Edit)
            QObject::connect(Edit, &QLineEdit::textChanged, Edit,
                             [edit = Edit] { ShowWholeText(edit); });
        break;
    case TFieldKind::Switch:
        Check = window.findChild<QCheckBox*>(name);
        found = Check != nullptr;
        break;
    // No control is looked up for this kind, so found stays false and the constructor throws.
    case TFieldKind::Text:
        break;
    case TFieldKind::Choice:
        Choice = window.findChild<TChoiceGroup*>(name);
        found = Choice != nullptr;
        break;
    }
    if (!found)
        throw std::logic_error(std::string("The window has no control for the gene field ") +
                               field.Control + ".");
}

// Field->Text, Field->Checked and Field->Chosen are pointers to members, applied here to whichever
// panel is passed in.
void TGeneFieldControl::Write(TGenePanel& panel) const {
    if (Edit)
        panel.*Field->Text = Edit->text().toStdString();
    else if (Check)
        panel.*Field->Checked = Check->isChecked();
    else
        panel.*Field->Chosen = Choice->ItemIndex();
}

void TGeneFieldControl::Show(const TGenePanel& panel) const {
    if (Edit) {
        // Compared before the text is set, since afterwards the two would be equal. An unchanged
        // edit, or one the user is in, keeps its cursor.
        const bool changed = Edit->text() != QString::fromStdString(panel.*Field->Text);
        SetEditText(Edit, panel.*Field->Text);
        // A number too long for its box shows its leading digits.
        if (changed && !Edit->hasFocus())
            Edit->setCursorPosition(0);
    } else if (Check)
        Check->setChecked(panel.*Field->Checked);
    else
        Choice->SetItemIndex(panel.*Field->Chosen);
}

// Fields without a control name are left out; a named one whose control is not found ends the
// binding with the constructor's exception.
std::vector<TGeneFieldControl> BindGeneFields(const QWidget& window) {
    std::vector<TGeneFieldControl> controls;
    for (const TGeneField& field : GeneFields())
        if (field.Control != nullptr)
            controls.emplace_back(field, window);
    return controls;
}

} // namespace vantor
