#include "viewer/TreeViewer.h"
#include "trees/NewickReader.h"

#include "base/Errors.h"
#include "base/TextFile.h"
#include "trees/TreeQueries.h"
#include "viewer/QtCanvas.h"

#include <QAction>
#include <QClipboard>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QGuiApplication>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPrinter>
#include <QScreen>
#include <QToolBar>

#include <algorithm>
#include <cmath>
#include <exception>

namespace vantor {

namespace {

// The busy cursor for as long as a drawing takes, restored even on failure.
class TBusyCursor {
public:
    TBusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TBusyCursor() { QGuiApplication::restoreOverrideCursor(); }
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;
};

std::string LocalPath(const QString& fileName) { return QFile::encodeName(fileName).toStdString(); }

// The tool bar's pictures, by their place in the image list: save, print,
// ladderize left, ladderize right, labels, font, branch lengths.
QIcon ImageList(int index) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QColor ink(0x20, 0x20, 0x20);
    painter.setPen(ink);
    switch (index) {
    case 0: // a diskette
        painter.fillRect(1, 1, 14, 14, QColor(0x30, 0x50, 0x90));
        painter.fillRect(4, 1, 8, 5, Qt::white);
        painter.fillRect(3, 9, 10, 6, QColor(0xD0, 0xD0, 0xD0));
        break;
    case 1: // a printer
        painter.fillRect(4, 1, 8, 5, Qt::white);
        painter.drawRect(4, 1, 8, 5);
        painter.fillRect(1, 6, 14, 6, QColor(0x90, 0x90, 0x90));
        painter.fillRect(4, 10, 8, 5, Qt::white);
        painter.drawRect(4, 10, 8, 5);
        break;
    case 2:   // a tree whose larger clades are on top
    case 3: { // and at the bottom
        const bool left = index == 2;
        auto y = [left](int v) { return left ? v : 15 - v; };
        painter.drawLine(1, y(8), 4, y(8));
        painter.drawLine(4, y(3), 4, y(13));
        painter.drawLine(4, y(13), 14, y(13));
        painter.drawLine(4, y(3), 8, y(3));
        painter.drawLine(8, y(1), 8, y(6));
        painter.drawLine(8, y(1), 14, y(1));
        painter.drawLine(8, y(6), 14, y(6));
        painter.drawLine(8, y(4), 14, y(4));
        break;
    }
    case 4: { // a labelled tip
        QFont font = painter.font();
        font.setPixelSize(10);
        font.setBold(true);
        painter.setFont(font);
        painter.drawLine(0, 8, 6, 8);
        painter.drawText(QRect(6, 0, 10, 16), Qt::AlignCenter, QStringLiteral("A"));
        break;
    }
    case 5: { // a font
        QFont font(QStringLiteral("Times New Roman"));
        font.setPixelSize(15);
        painter.setFont(font);
        painter.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QStringLiteral("F"));
        break;
    }
    case 6: { // a number over a branch
        QFont font = painter.font();
        font.setPixelSize(8);
        painter.setFont(font);
        painter.drawText(QRect(0, 0, 16, 10), Qt::AlignCenter, QStringLiteral("0.1"));
        painter.drawLine(1, 12, 15, 12);
        break;
    }
    default:
        break;
    }
    return QIcon(pixmap);
}

} // namespace

TImageView::TImageView(QWidget* parent) : QWidget(parent) {
    // The picture follows the window's size, never the other way round.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    setAutoFillBackground(true);
}

void TImageView::SetPicture(const QImage& picture) {
    Shown = picture;
    update();
}

void TImageView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!Shown.isNull())
        painter.drawImage(0, 0, Shown);
}

TDisplayTreeForm::TDisplayTreeForm(QWidget* parent, std::unique_ptr<TViewerPrompts> prompts)
    : QMainWindow(parent), Prompts(std::move(prompts)) {
    if (!Prompts)
        Prompts = std::make_unique<TDialogPrompts>();

    auto action = [this](const QString& text, int icon, bool checkable, bool checked) {
        auto* item = new QAction(text, this);
        if (icon >= 0)
            item->setIcon(ImageList(icon));
        item->setCheckable(checkable);
        item->setChecked(checked);
        return item;
    };

    ToolBar = new QToolBar(QStringLiteral("ToolBar"), this);
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    ToolBar->setMovable(false);
    ToolBar->setFloatable(false);
    ToolBar->setIconSize(QSize(16, 16));
    ToolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // Flat, with a line above and below.
    ToolBar->setStyleSheet(
        QStringLiteral("QToolBar { border: none; border-top: 1px solid palette(mid);"
                       " border-bottom: 1px solid palette(mid); }"));
    SaveButton = action(QStringLiteral("Save"), 0, false, false);
    PrintButton = action(QStringLiteral("Print"), 1, false, false);
    LadLeftButton = action(QStringLiteral("Ladderize Left"), 2, false, false);
    LadRightButton = action(QStringLiteral("Ladderize Right"), 3, false, false);
    LabelButton = action(QStringLiteral("Show Taxa Labels"), 4, true, true);
    BrLengthButton = action(QStringLiteral("Show Branch Lengths"), 6, true, false);
    FontButton = action(QStringLiteral("Label Font"), 5, false, false);
    ToolBar->addAction(SaveButton);
    ToolBar->addAction(PrintButton);
    ToolButton1 = ToolBar->addSeparator();
    ToolBar->addAction(LadLeftButton);
    ToolBar->addAction(LadRightButton);
    ToolBar->addAction(LabelButton);
    ToolBar->addAction(BrLengthButton);
    ToolBar->addAction(FontButton);
    addToolBar(Qt::TopToolBarArea, ToolBar);
    // The tool bar is shown and hidden from the Edit menu only.
    setContextMenuPolicy(Qt::NoContextMenu);

    Image = new TImageView(this);
    setCentralWidget(Image);

    File1 = menuBar()->addMenu(QStringLiteral("&File"));
    Print1 = action(QStringLiteral("&Print"), -1, false, false);
    Print1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    Save1 = action(QStringLiteral("&Save"), -1, false, false);
    Save1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    Close1 = action(QStringLiteral("&Close"), -1, false, false);
    File1->addAction(Print1);
    File1->addAction(Save1);
    File1->addAction(Close1);

    Edit1 = menuBar()->addMenu(QStringLiteral("&Edit"));
    CopyatBitmap1 = action(QStringLiteral("Copy as Bitmap"), -1, false, false);
    CopyatMetafile1 = action(QStringLiteral("Copy as Metafile"), -1, false, false);
    LadderizeLeft1 = action(QStringLiteral("Ladderize &Left"), -1, false, false);
    LadderizeRight1 = action(QStringLiteral("Ladderize &Right"), -1, false, false);
    LabelsItem = action(QStringLiteral("Show Taxa Labels"), -1, true, true);
    BrLengthItem = action(QStringLiteral("Show Branch Lengths"), -1, true, false);
    LabelFont1 = action(QStringLiteral("Label &Font"), -1, false, false);
    ShowToolbar = action(QStringLiteral("Show Toolbar"), -1, true, true);
    Edit1->addAction(CopyatBitmap1);
    Edit1->addAction(CopyatMetafile1);
    N1 = Edit1->addSeparator();
    Edit1->addAction(LadderizeLeft1);
    Edit1->addAction(LadderizeRight1);
    Edit1->addAction(LabelsItem);
    Edit1->addAction(BrLengthItem);
    Edit1->addAction(LabelFont1);
    N2 = Edit1->addSeparator();
    Edit1->addAction(ShowToolbar);

    // A tool button and the menu item of the same action share one handler.
    connect(SaveButton, &QAction::triggered, this, &TDisplayTreeForm::SaveButtonClick);
    connect(Save1, &QAction::triggered, this, &TDisplayTreeForm::SaveButtonClick);
    connect(PrintButton, &QAction::triggered, this, &TDisplayTreeForm::PrintButtonClick);
    connect(Print1, &QAction::triggered, this, &TDisplayTreeForm::PrintButtonClick);
    connect(Close1, &QAction::triggered, this, &TDisplayTreeForm::Close1Click);
    connect(FontButton, &QAction::triggered, this, &TDisplayTreeForm::FontButtonClick);
    connect(LabelFont1, &QAction::triggered, this, &TDisplayTreeForm::FontButtonClick);
    connect(LadLeftButton, &QAction::triggered, this, &TDisplayTreeForm::LadLeftButtonClick);
    connect(LadderizeLeft1, &QAction::triggered, this, &TDisplayTreeForm::LadLeftButtonClick);
    connect(LadRightButton, &QAction::triggered, this, &TDisplayTreeForm::LadRightButtonClick);
    connect(LadderizeRight1, &QAction::triggered, this, &TDisplayTreeForm::LadRightButtonClick);
    connect(LabelButton, &QAction::triggered, this, &TDisplayTreeForm::LabelButtonClick);
    connect(LabelsItem, &QAction::triggered, this, &TDisplayTreeForm::LabelButtonClick);
    connect(BrLengthButton, &QAction::triggered, this, &TDisplayTreeForm::BrLengthItemClick);
    connect(BrLengthItem, &QAction::triggered, this, &TDisplayTreeForm::BrLengthItemClick);
    connect(ShowToolbar, &QAction::triggered, this, &TDisplayTreeForm::ShowToolbarClick);
    connect(CopyatBitmap1, &QAction::triggered, this, &TDisplayTreeForm::CopyatBitmap1Click);
    connect(CopyatMetafile1, &QAction::triggered, this, &TDisplayTreeForm::CopyatMetafile1Click);

    FormCreate();
}

TDisplayTreeForm::~TDisplayTreeForm() = default;

QStringList TDisplayTreeForm::SavePictureFilters() {
    return {
        QStringLiteral("Bitmaps (*.bmp)"),           QStringLiteral("Enhanced MetaFiles (*.emf)"),
        QStringLiteral("Windows Metafiles (*.wmf)"), QStringLiteral("Jpegs (*.jpg)"),
        QStringLiteral("SVG Pictures (*.svg)"),      QStringLiteral("PDF Documents (*.pdf)")};
}

void TDisplayTreeForm::FormCreate() {
    setWindowTitle(QStringLiteral("Tree"));
    resize(DefaultPictureSize);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect area = frameGeometry();
        area.moveCenter(screen->availableGeometry().center());
        move(area.topLeft());
    }
    LabelFont = DefaultLabelFont();
    TreeBitmap = std::make_unique<QImage>();
    DrawRecs.clear();
}

void TDisplayTreeForm::LoadTree(const std::string& fileName) {
    std::unique_ptr<TNode> root = ReadClassicTreeFile(fileName);
    std::vector<const TNode*> nodes;
    PreorderNodes(static_cast<const TNode*>(root.get()), nodes);
    DrawRecs.assign(nodes.size(), TDrawRec{});
    Root = std::move(root);
    setWindowTitle(QFileInfo(QFile::decodeName(QByteArray::fromStdString(fileName))).fileName());
}

bool TDisplayTreeForm::TryLoadTree(const std::string& fileName) {
    try {
        LoadTree(fileName);
        return true;
    } catch (const std::exception& error) {
        ReportError(QString::fromUtf8(ErrorText(error).c_str()));
        return false;
    }
}

TTreeLook TDisplayTreeForm::Look() const {
    return TTreeLook{LabelFont, LabelsItem->isChecked(), BrLengthItem->isChecked()};
}

QSize TDisplayTreeForm::ClientSize() const {
    const QRect image = Image->geometry();
    const int top =
        ToolBar->isVisibleTo(this) ? std::min(ToolBar->geometry().top(), image.top()) : image.top();
    return QSize(width(), image.bottom() + 1 - top);
}

void TDisplayTreeForm::RedrawTree() {
    if (!Root || !TreeBitmap)
        return;
    TBusyCursor busy;
    // Lay out now, so that the image area has its final size after a change of
    // the tool bar or of the window.
    if (layout())
        layout()->activate();
    *TreeBitmap = DrawTreeBitmap(Root.get(), Image->size(), Look(), DrawRecs);
    Image->SetPicture(*TreeBitmap);
}

void TDisplayTreeForm::ReportError(const QString& message) { Prompts->ShowError(this, message); }

void TDisplayTreeForm::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    FormResize();
}

void TDisplayTreeForm::FormResize() { RedrawTree(); }

void TDisplayTreeForm::closeEvent(QCloseEvent* event) {
    FormClose();
    event->accept();
}

void TDisplayTreeForm::FormClose() {
    DrawRecs.clear();
    TreeBitmap.reset();
    Root.reset();
    Image->SetPicture(QImage());
}

void TDisplayTreeForm::Close1Click() { close(); }

void TDisplayTreeForm::LadLeftButtonClick() {
    if (!Root)
        return;
    LadderizeLeft(Root.get());
    RedrawTree();
}

void TDisplayTreeForm::LadRightButtonClick() {
    if (!Root)
        return;
    LadderizeRight(Root.get());
    RedrawTree();
}

void TDisplayTreeForm::LabelButtonClick(bool ticked) {
    LabelsItem->setChecked(ticked);
    LabelButton->setChecked(ticked);
    RedrawTree();
}

void TDisplayTreeForm::BrLengthItemClick(bool ticked) {
    BrLengthItem->setChecked(ticked);
    BrLengthButton->setChecked(ticked);
    RedrawTree();
}

void TDisplayTreeForm::ShowToolbarClick(bool ticked) {
    ShowToolbar->setChecked(ticked);
    ToolBar->setVisible(ticked);
    RedrawTree();
}

QFont FontInUse(const QFont& font) {
    // The family asked for may be missing (Times New Roman stands for the
    // metric-compatible Liberation Serif): the dialog shows the one drawn, in
    // whole points as its size list has them.
    const QFontInfo info(font);
    QFont shown(info.family());
    shown.setPointSize(std::max(1, static_cast<int>(std::lround(info.pointSizeF()))));
    shown.setWeight(static_cast<QFont::Weight>(info.weight()));
    shown.setItalic(info.italic());
    shown.setUnderline(font.underline());
    shown.setStrikeOut(font.strikeOut());
    return shown;
}

void TDisplayTreeForm::FontButtonClick() {
    const QFont shown = FontInUse(LabelFont);
    QFont font = shown;
    if (!Prompts->AskFont(this, font))
        return;
    // Accepted unchanged: the labels keep the font they are drawn in.
    const bool same = QFontInfo(font).family() == QFontInfo(shown).family() &&
                      font.pointSizeF() == shown.pointSizeF() && font.weight() == shown.weight() &&
                      font.italic() == shown.italic() && font.underline() == shown.underline() &&
                      font.strikeOut() == shown.strikeOut();
    if (same)
        return;
    LabelFont = font;
    RedrawTree();
}

void TDisplayTreeForm::SaveButtonClick() {
    if (!Root || !TreeBitmap)
        return;
    QString fileName;
    int filterIndex = 1;
    if (!Prompts->AskSaveFileName(this, SavePictureFilters(), fileName, filterIndex))
        return;
    if (filterIndex < 1 || filterIndex > static_cast<int>(TPictureKind::pkPdf))
        filterIndex = 1;
    SavePicture(fileName, static_cast<TPictureKind>(filterIndex));
}

bool TDisplayTreeForm::SavePicture(const QString& fileName, TPictureKind kind) {
    if (!Root || !TreeBitmap)
        return false;
    try {
        TBusyCursor busy;
        const std::string bytes =
            PictureFile(kind, Root.get(), *TreeBitmap, ClientSize(), Look(), DrawRecs);
        WriteFileAtomically(LocalPath(fileName), bytes);
        return true;
    } catch (const std::exception& error) {
        ReportError(QString::fromUtf8(ErrorText(error).c_str()));
        return false;
    }
}

void TDisplayTreeForm::PrintButtonClick() {
    if (!Root || !TreeBitmap)
        return;
    QPrinter printer(QPrinter::HighResolution);
    if (!Prompts->AskPrinter(this, printer))
        return;
    PrintTree(printer);
}

bool TDisplayTreeForm::PrintTree(QPrinter& printer) {
    if (!Root)
        return false;
    QPainter painter;
    if (!painter.begin(&printer)) {
        ReportError(QStringLiteral("The printer could not be started."));
        return false;
    }
    // The label font keeps its size in points on the printer's resolution.
    QFont font = LabelFont;
    if (font.pixelSize() > 0)
        font.setPointSizeF(font.pixelSize() * 72.0 / 96.0);
    painter.setFont(font);
    bool printed = true;
    try {
        TQtCanvas canvas(painter);
        DrawPrintLayout(canvas, Root.get(), printer.width(), printer.height(),
                        LabelsItem->isChecked(), BrLengthItem->isChecked(), DrawRecs);
    } catch (const std::exception& error) {
        printed = false;
        ReportError(QString::fromUtf8(ErrorText(error).c_str()));
    }
    // The job is ended also when drawing failed.
    if (!painter.end() && printed) {
        ReportError(QStringLiteral("The tree could not be printed."));
        printed = false;
    }
    return printed;
}

void TDisplayTreeForm::CopyatBitmap1Click() {
    if (!TreeBitmap || TreeBitmap->isNull())
        return;
    QGuiApplication::clipboard()->setImage(*TreeBitmap);
}

void TDisplayTreeForm::CopyatMetafile1Click() {
    if (!Root || !TreeBitmap)
        return;
    const QSize size = ClientSize();
    const std::string emf = EmfPicture(Root.get(), size, Look(), DrawRecs);
    const std::string svg = SvgMetafilePicture(Root.get(), size, Look(), DrawRecs);
    auto* data = new QMimeData;
    data->setData(QStringLiteral("image/x-emf"),
                  QByteArray(emf.data(), static_cast<qsizetype>(emf.size())));
    data->setData(QStringLiteral("image/svg+xml"),
                  QByteArray(svg.data(), static_cast<qsizetype>(svg.size())));
    QGuiApplication::clipboard()->setMimeData(data);
}

} // namespace vantor
