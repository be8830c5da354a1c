/*
 * Drives the tree viewer's window through its own actions, as clicks and menu choices would, and
 * checks the window, the saved and printed files and the clipboard. SetUp loads a three-leaf tree
 * from a temporary file, draws it and shows the window. Scripted prompts stand in for the dialogs:
 * they take their answers from the fixture's Script and put error messages into it, so a test
 * fills Script before it triggers an action and reads Script.Errors afterwards. What is shown is
 * read from TreeBitmap, and the layout from DrawRecs.
 */
#include "viewer/TreeViewer.h"

#include "base/Errors.h"
#include "trees/TreeQueries.h"
#include "viewer/QtCanvas.h"

#include "../TestSupport.h"
#include "ViewerTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>

namespace vantor {
namespace {

using namespace vantor::testing;

class TreeViewerTest : public ::testing::Test {
protected:
    void SetUp() override {
        TreeFile = Dir.File("model.tre");
        WriteFile(TreeFile, "(Cx:1,(Ax:1,Bx:2):1);\n");
        // The name that the scripted print dialog answers with, so that printing makes a file the
        // tests can read.
        Script.PdfFileName = QString::fromStdString(Dir.File("printed.pdf"));
        Viewer = NewViewer();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use Root
        // and TreeBitmap without checking them first.
        ASSERT_TRUE(Viewer->TryLoadTree(TreeFile));
        Viewer->RedrawTree();
        Viewer->show();
        // show() leaves resize and paint events in the queue; they are handled here, so that a
        // test starts with the bitmap at its settled size.
        QApplication::processEvents();
    }

    std::unique_ptr<TDisplayTreeForm> NewViewer() {
        return std::make_unique<TDisplayTreeForm>(nullptr,
                                                  std::make_unique<TScriptedPrompts>(Script));
    }

    // A QImage copy shares its pixels until one side is changed, so a bitmap kept from before an
    // action still shows the old picture. TreeBitmap must not be null here, which rules out a call
    // after the window is closed.
    QImage Bitmap() const { return *Viewer->TreeBitmap; }

    // The leaf labels of the EMF that Save writes, in drawing order.
    std::string SavedEmfLabels() {
        // The name and the filter stay in Script after the call, so a test that goes on to save
        // another kind has to set both again.
        Script.SaveFileName = QString::fromStdString(Dir.File("saved.emf"));
        // Filters count from 1 in the order of SavePictureFilters, which makes 2 the EMF.
        Script.SaveFilter = 2;
        Viewer->SaveButton->trigger();
        // Branch lengths are off at the start, so the file's texts are the leaf labels alone and
        // can be joined into one short string to compare.
        std::string labels;
        for (const auto& text : CheckEmf(ReadFile(Dir.File("saved.emf"))).Texts)
            labels += text;
        return labels;
    }

    TTempDir Dir;
    std::string TreeFile;
    // Declared before Viewer and so destroyed after it: the window's prompts work on this very
    // object, which is why answers set in the middle of a test reach the next dialog.
    TScriptedPrompts::TScript Script;
    std::unique_ptr<TDisplayTreeForm> Viewer;
};

TEST_F(TreeViewerTest, ControlsCarryTheirCaptionsHintsShortcutsAndStates) {
    TDisplayTreeForm& v = *Viewer;
    EXPECT_EQ(v.windowTitle(), "model.tre");
    // TwoState marks a button that stays down when clicked, Down its state in a new window. The
    // order of the table is the order on the tool bar.
    struct TButton {
        QAction* Action;
        const char* Hint;
        bool TwoState;
        bool Down;
    };
    const std::vector<TButton> buttons = {
        {v.SaveButton, "Save", false, false},
        {v.PrintButton, "Print", false, false},
        {v.ToolButton1, "", false, false},
        {v.LadLeftButton, "Ladderize Left", false, false},
        {v.LadRightButton, "Ladderize Right", false, false},
        {v.LabelButton, "Show Taxa Labels", true, true},
        {v.BrLengthButton, "Show Branch Lengths", true, false},
        {v.FontButton, "Label Font", false, false},
    };
    const QList<QAction*> onToolBar = v.ToolBar->actions();
    // The loop below indexes both lists together, so a difference in length has to end the test
    // here.
    ASSERT_EQ(onToolBar.size(), static_cast<qsizetype>(buttons.size()));
    for (size_t i = 0; i < buttons.size(); ++i) {
        SCOPED_TRACE(buttons[i].Hint);
        EXPECT_EQ(onToolBar[static_cast<qsizetype>(i)], buttons[i].Action);
        // Entry 2 is the separator, which has no hint, icon or state worth comparing.
        if (i == 2) {
            EXPECT_TRUE(buttons[i].Action->isSeparator());
            continue;
        }
        EXPECT_EQ(buttons[i].Action->toolTip(), buttons[i].Hint);
        EXPECT_FALSE(buttons[i].Action->icon().isNull());
        EXPECT_EQ(buttons[i].Action->isCheckable(), buttons[i].TwoState);
        EXPECT_EQ(buttons[i].Action->isChecked(), buttons[i].Down);
    }

    struct TItem {
        QAction* Action;
        const char* Caption;
        const char* Shortcut;
        bool Ticked;
    };
    // The tables list the menus from top to bottom; entries without a caption are the separators.
    // An empty Shortcut means that the item must have none.
    const std::vector<TItem> file = {
        {v.Print1, "&Print", "Ctrl+P", false},
        {v.Save1, "&Save", "Ctrl+S", false},
        {v.Close1, "&Close", "", false},
    };
    const std::vector<TItem> edit = {
        {v.CopyatBitmap1, "Copy as Bitmap", "", false},
        {v.CopyatMetafile1, "Copy as Metafile", "", false},
        {v.N1, "", "", false},
        {v.LadderizeLeft1, "Ladderize &Left", "", false},
        {v.LadderizeRight1, "Ladderize &Right", "", false},
        {v.LabelsItem, "Show Taxa Labels", "", true},
        {v.BrLengthItem, "Show Branch Lengths", "", false},
        {v.LabelFont1, "Label &Font", "", false},
        {v.N2, "", "", false},
        {v.ShowToolbar, "Show Toolbar", "", true},
    };
    EXPECT_EQ(v.File1->title(), "&File");
    EXPECT_EQ(v.Edit1->title(), "&Edit");
    for (const auto& [menu, items] : {std::pair{v.File1, file}, std::pair{v.Edit1, edit}}) {
        const QList<QAction*> actions = menu->actions();
        ASSERT_EQ(actions.size(), static_cast<qsizetype>(items.size()));
        for (size_t i = 0; i < items.size(); ++i) {
            SCOPED_TRACE(items[i].Caption);
            EXPECT_EQ(actions[static_cast<qsizetype>(i)], items[i].Action);
            EXPECT_EQ(items[i].Action->text(), items[i].Caption);
            EXPECT_EQ(items[i].Action->shortcut().toString(), items[i].Shortcut);
            EXPECT_EQ(items[i].Action->isChecked(), items[i].Ticked);
        }
    }
    // The position in this list is the number the save dialog answers with, so a changed order
    // would save another kind of file.
    EXPECT_EQ(TDisplayTreeForm::SavePictureFilters().mid(0, 4),
              QStringList({"Bitmaps (*.bmp)", "Enhanced MetaFiles (*.emf)",
                           "Windows Metafiles (*.wmf)", "Jpegs (*.jpg)"}));
    EXPECT_EQ(v.LabelFont.family(), "Times New Roman");
    EXPECT_EQ(v.LabelFont.pixelSize(), 11);
}

TEST_F(TreeViewerTest, NewWindowHasNoTreeAndRedrawDoesNothing) {
    auto empty = NewViewer();
    EXPECT_EQ(empty->windowTitle(), "Tree");
    EXPECT_EQ(empty->size(), DefaultPictureSize);
    EXPECT_FALSE(empty->Root);
    // TreeBitmap points to an image from the start, but without a tree that image stays null, as
    // the check after RedrawTree shows. Code using the bitmap has two empty states to tell apart:
    // a null image here and a null pointer after closing.
    ASSERT_TRUE(empty->TreeBitmap);
    empty->RedrawTree();
    EXPECT_TRUE(empty->TreeBitmap->isNull());
    EXPECT_TRUE(empty->DrawRecs.empty());
}

TEST_F(TreeViewerTest, LoadSizesTheRecordTableAndTheBitmapFillsTheImage) {
    // Three leaves, one inner node and the root make five records.
    EXPECT_EQ(Viewer->DrawRecs.size(), 5u);
    EXPECT_EQ(Viewer->TreeBitmap->size(), Viewer->Image->size());
    EXPECT_EQ(Viewer->Image->Picture(), Bitmap());
    // The root's record comes last; the layout and printing tests rely on this when they read the
    // root's stem from back().
    EXPECT_EQ(Viewer->DrawRecs.back().Node, Viewer->Root.get());
}

TEST_F(TreeViewerTest, SwitchesFlipTicksAndButtonsTogetherAndRedraw) {
    struct TSwitch {
        QAction* Item;
        QAction* Button;
    };
    // Labels start on and lengths off, so the two rounds cover switching off first and switching
    // on first.
    for (auto [item, button] : {TSwitch{Viewer->LabelsItem, Viewer->LabelButton},
                                TSwitch{Viewer->BrLengthItem, Viewer->BrLengthButton}}) {
        SCOPED_TRACE(item->text().toStdString());
        const bool initially = item->isChecked();
        const QImage before = Bitmap();
        button->trigger();
        EXPECT_EQ(item->isChecked(), !initially);
        EXPECT_EQ(button->isChecked(), !initially);
        EXPECT_NE(Bitmap(), before);
        item->trigger(); // the menu item turns it back, and the button follows
        EXPECT_EQ(item->isChecked(), initially);
        EXPECT_EQ(button->isChecked(), initially);
        // Turning a switch back must restore the picture to the pixel, so a redraw may leave
        // nothing of the one before.
        EXPECT_EQ(Bitmap(), before);
    }
}

TEST_F(TreeViewerTest, ResizingRedrawsAtTheNewSize) {
    Viewer->resize(800, 500);
    QApplication::processEvents();
    const QSize area = Viewer->Image->size();
    EXPECT_EQ(area.width(), 800);
    EXPECT_EQ(Viewer->TreeBitmap->size(), area);
    // This painter stays open on the window's own bitmap until the test ends, so nothing below may
    // redraw the tree. It measures text and draws nothing.
    QPainter painter(Viewer->TreeBitmap.get());
    painter.setFont(Viewer->LabelFont);
    TQtCanvas canvas(painter);
    const int32_t w = canvas.TextWidth(LongestLabel(Viewer->Root.get()));
    int32_t deepest = 0;
    for (const auto& rec : Viewer->DrawRecs)
        deepest = std::max(deepest, rec.X2);
    // The deepest tip is Bx, reached over three branches: the root's stem, the inner node's and
    // its own. The truncation of each may lose up to a unit, hence the range of 3.
    EXPECT_LE(deepest, 800 - 30 - w);
    EXPECT_GE(deepest, 800 - 30 - w - 3);
    // Cx, the first of three leaves, gets a third of the band from 10 to height - 20.
    const int band = static_cast<int>(1.0 / 3 * (area.height() - 30));
    EXPECT_EQ(Viewer->DrawRecs[0].Y, 10 + band / 2);
}

TEST_F(TreeViewerTest, HidingTheToolBarMakesTheBitmapTaller) {
    const int before = Bitmap().height();
    const int toolBar = Viewer->ToolBar->height();
    // With a height of 0 the comparisons below would hold even if hiding the bar changed nothing.
    ASSERT_GT(toolBar, 0);
    const QSize client = Viewer->ClientSize();
    Viewer->ShowToolbar->trigger();
    EXPECT_FALSE(Viewer->ShowToolbar->isChecked());
    EXPECT_FALSE(Viewer->ToolBar->isVisible());
    EXPECT_EQ(Bitmap().height(), before + toolBar);
    EXPECT_EQ(Viewer->ClientSize(), client); // the metafiles' area stays
    Viewer->ShowToolbar->trigger();
    EXPECT_TRUE(Viewer->ToolBar->isVisible());
    // Showing the bar again must take back exactly the height that hiding it gave.
    EXPECT_EQ(Bitmap().height(), before);
}

TEST_F(TreeViewerTest, LadderizingReordersWhatIsShownAndSaved) {
    EXPECT_EQ(SavedEmfLabels(), "CxAxBx");
    // The pair Ax, Bx is the larger group: ladderizing left puts it before Cx, ladderizing right
    // after it. The button and the menu item take turns so that both ways in are covered.
    Viewer->LadLeftButton->trigger();
    EXPECT_EQ(SavedEmfLabels(), "AxBxCx");
    Viewer->LadderizeRight1->trigger();
    EXPECT_EQ(SavedEmfLabels(), "CxAxBx");
    // Right gave the file's own order again. Going left once more makes the order shown differ
    // from the file's, so a picture drawn from the file's order could not pass below.
    Viewer->LadderizeLeft1->trigger();
    // The bitmap shown is the reordered one, and so are BMP and JPEG files.
    TDrawRecs recs;
    TTreeLook look = Viewer->Look();
    EXPECT_EQ(Bitmap(), DrawTreeBitmap(Viewer->Root.get(), Bitmap().size(), look, recs));
    Script.SaveFileName = QString::fromStdString(Dir.File("saved.bmp"));
    Script.SaveFilter = 1;
    // Saving a BMP must give the bitmap as it is on the screen, at the window's size and in the
    // present order.
    Viewer->Save1->trigger();
    QImage saved;
    ASSERT_TRUE(saved.load(Script.SaveFileName, "BMP"));
    EXPECT_EQ(saved.convertToFormat(QImage::Format_RGB32),
              Bitmap().convertToFormat(QImage::Format_RGB32));
    EXPECT_TRUE(Script.Errors.isEmpty());
}

TEST_F(TreeViewerTest, SecondViewerOnTheSameFileShowsTheFilesOrder) {
    Viewer->LadLeftButton->trigger();
    auto second = NewViewer();
    // Ladderizing changed the first window's tree in memory and not the file, so reading the file
    // again gives Cx first.
    ASSERT_TRUE(second->TryLoadTree(TreeFile));
    second->RedrawTree();
    EXPECT_EQ(DescribeTree(second->Root.get()), "([Cx]1,([Ax]1,[Bx]2)[]1)[]1");
    // The first window must keep its order after the second one has loaded: the two may not share
    // a tree.
    EXPECT_EQ(DescribeTree(Viewer->Root.get()), "(([Ax]1,[Bx]2)[]1,[Cx]1)[]1");
}

TEST_F(TreeViewerTest, EveryFilterWritesItsKindOfFile) {
    const std::vector<std::pair<const char*, std::string>> kinds = {
        {"p.bmp", "BM"},
        {"p.emf", std::string("\x01\0\0\0", 4)},
        {"p.wmf", "\xd7\xcd\xc6\x9a"},
        {"p.jpg", "\xff\xd8"},
        {"p.svg", "<?xml"},
        {"p.pdf", "%PDF"}};
    for (size_t i = 0; i < kinds.size(); ++i) {
        SCOPED_TRACE(kinds[i].first);
        Script.SaveFileName = QString::fromStdString(Dir.File(kinds[i].first));
        // The list of kinds has to stay in the order of the dialog's filters, because the filter
        // number is taken from the index.
        Script.SaveFilter = static_cast<int>(i) + 1;
        Viewer->SaveButton->trigger();
        const std::string file = ReadFile(Dir.File(kinds[i].first));
        EXPECT_EQ(file.substr(0, kinds[i].second.size()), kinds[i].second);
    }
    EXPECT_TRUE(Script.Errors.isEmpty()) << Script.Errors.join("; ").toStdString();
    // The name is used as typed: no extension is added for the filter.
    Script.SaveFileName = QString::fromStdString(Dir.File("no_extension"));
    // Filter 3 is the WMF; with no extension in the name, the kind of file can come from the
    // filter alone.
    Script.SaveFilter = 3;
    Viewer->SaveButton->trigger();
    CheckWmf(ReadFile(Dir.File("no_extension")));
}

TEST_F(TreeViewerTest, CancelledDialogsChangeNothing) {
    // The refused dialogs get full answers as well, so a viewer that overlooked the refusal would
    // leave a file or a changed font behind.
    Script.SaveAccepted = false;
    Script.SaveFileName = QString::fromStdString(Dir.File("never.bmp"));
    Viewer->SaveButton->trigger();
    EXPECT_FALSE(std::filesystem::exists(Dir.File("never.bmp")));
    Script.FontAccepted = false;
    Script.Font = QFont("Liberation Sans", 30);
    Viewer->FontButton->trigger();
    EXPECT_EQ(Viewer->LabelFont.pixelSize(), 11);
    Script.PrintAccepted = false;
    Viewer->PrintButton->trigger();
    EXPECT_FALSE(std::filesystem::exists(Script.PdfFileName.toStdString()));
    EXPECT_TRUE(Script.Errors.isEmpty());
}

TEST_F(TreeViewerTest, ChosenFontBecomesTheLabelFont) {
    const QImage before = Bitmap();
    QFont big(QStringLiteral("Liberation Sans"));
    big.setPixelSize(20);
    Script.Font = big;
    Viewer->LabelFont1->trigger();
    EXPECT_EQ(Viewer->LabelFont.pixelSize(), 20);
    EXPECT_NE(Bitmap(), before);
    // The metafiles are written in it too.
    TDrawRecs recs;
    const std::string emf = EmfPicture(Viewer->Root.get(), QSize(300, 200), Viewer->Look(), recs);
    // The record right after the 108-byte header creates the font. Its type, size and handle take
    // 12 bytes, then the logical font begins with its height. A negative height gives the size of
    // the characters themselves, so 20 pixels are written as -20.
    EXPECT_EQ(I32(emf, 108 + 12), -20) << "the logical font's height";
}

TEST_F(TreeViewerTest, FontDialogOpensWithTheFontTheLabelsAreDrawnIn) {
    // The labels ask for Times New Roman; the dialog offers the family that is
    // drawn in its place, at the size drawn, never the toolkit's default.
    const QFontInfo drawn(Viewer->LabelFont);
    const QImage before = Bitmap();
    // The scripted dialog now answers OK with the very font it was offered, and keeps that font in
    // OfferedFont.
    Script.FontUnchanged = true;
    Viewer->FontButton->trigger();
    const QFont offered = Script.OfferedFont;
    EXPECT_EQ(offered.family(), drawn.family());
    EXPECT_TRUE(QFontDatabase::hasFamily(offered.family())) << "a family the dialog lists";
    // A size in pixels need not be a whole number of points: at 96 dpi 11 pixels are 8.25 points,
    // which are offered as 8.
    EXPECT_EQ(offered.pointSize(), std::lround(drawn.pointSizeF()));
    EXPECT_EQ(offered.bold(), drawn.bold());
    EXPECT_EQ(offered.italic(), drawn.italic());
    // OK without a change keeps the labels as they were drawn.
    EXPECT_EQ(Viewer->LabelFont.family(), QStringLiteral("Times New Roman"));
    // Taking over the offered font would turn 11 pixels into a rounded point size and put the
    // substitute in place of the family asked for, so the viewer has to tell an unchanged answer
    // from a real choice.
    EXPECT_EQ(Viewer->LabelFont.pixelSize(), 11);
    EXPECT_EQ(Bitmap(), before);

    // After a choice, the dialog opens with the chosen font.
    QFont chosen(QStringLiteral("Liberation Sans"));
    chosen.setPointSize(14);
    chosen.setBold(true);
    Script.FontUnchanged = false;
    Script.Font = chosen;
    // This call makes the choice; the next one changes nothing and serves to record what the
    // dialog now offers.
    Viewer->FontButton->trigger();
    Script.FontUnchanged = true;
    Viewer->FontButton->trigger();
    EXPECT_EQ(Script.OfferedFont.family(), QStringLiteral("Liberation Sans"));
    EXPECT_EQ(Script.OfferedFont.pointSize(), 14);
    EXPECT_TRUE(Script.OfferedFont.bold());
    EXPECT_EQ(Viewer->LabelFont, chosen);
}

TEST_F(TreeViewerTest, UnwritableFileIsReportedAndChangesNothing) {
    const QImage before = Bitmap();
    // A missing directory makes the write fail whatever rights the tests run with, which a
    // read-only file would not do for root.
    Script.SaveFileName = QString::fromStdString(Dir.File("missing/dir/p.bmp"));
    Viewer->SaveButton->trigger();
    ASSERT_EQ(Script.Errors.size(), 1);
    EXPECT_EQ(Script.Errors[0], "File not found");
    EXPECT_EQ(Bitmap(), before);
    EXPECT_TRUE(Viewer->isVisible());
}

TEST_F(TreeViewerTest, UnreadableTreeIsReportedAndLeavesTheWindowAsItWas) {
    const std::string before = DescribeTree(Viewer->Root.get());
    EXPECT_FALSE(Viewer->TryLoadTree(Dir.File("absent.tre")));
    WriteFile(Dir.File("bad.tre"), "(A:x,B);");
    EXPECT_FALSE(Viewer->TryLoadTree(Dir.File("bad.tre")));
    ASSERT_EQ(Script.Errors.size(), 2);
    EXPECT_EQ(Script.Errors[0], "File not found");
    EXPECT_EQ(Script.Errors[1], "'x' is not a valid floating point value");
    // Two failed loads must leave the old tree and title in place, so a new tree may replace the
    // old one just after it has been read whole.
    EXPECT_EQ(DescribeTree(Viewer->Root.get()), before);
    EXPECT_EQ(Viewer->windowTitle(), "model.tre");

    auto fresh = NewViewer();
    // LoadTree throws where TryLoadTree shows the message and returns false. On the exception,
    // too, the window must stay as it was, here without a tree.
    EXPECT_THROW(fresh->LoadTree(Dir.File("absent.tre")), TFileError);
    EXPECT_FALSE(fresh->Root);
    EXPECT_EQ(fresh->windowTitle(), "Tree");
}

TEST_F(TreeViewerTest, TreeOfHeightZeroIsShownSavedAndPrinted) {
    // The fixture's window has read its tree already, so overwriting the file affects just the
    // window made next.
    WriteFile(TreeFile, "(A:0,(B:0,C:0):0):0;");
    auto flat = NewViewer();
    ASSERT_TRUE(flat->TryLoadTree(TreeFile));
    flat->RedrawTree();
    flat->show();
    QApplication::processEvents();
    for (const auto& rec : flat->DrawRecs)
        EXPECT_EQ(rec.X2, 10);
    // SavePicture is given the kind directly, so the names need no extension and no dialog is
    // involved.
    for (int kind = 1; kind <= 6; ++kind)
        EXPECT_TRUE(
            flat->SavePicture(QString::fromStdString(Dir.File("flat" + std::to_string(kind))),
                              static_cast<TPictureKind>(kind)));
    flat->PrintButton->trigger();
    EXPECT_TRUE(std::filesystem::exists(Script.PdfFileName.toStdString()));
    EXPECT_TRUE(Script.Errors.isEmpty()) << Script.Errors.join("; ").toStdString();
}

TEST_F(TreeViewerTest, PrintingPutsTheTreeInsideTheMargins) {
    Viewer->Print1->trigger();
    const std::string pdf = ReadFile(Script.PdfFileName.toStdString());
    EXPECT_EQ(pdf.substr(0, 4), "%PDF");
    // Printing lays the tree out again into the same DrawRecs, so after it they hold positions on
    // the page: the root's stem starts at the margin of 600 instead of the screen's 10. A test
    // that wants screen positions has to read them before it prints.
    EXPECT_EQ(Viewer->DrawRecs.back().X1, 600);
    for (const auto& rec : Viewer->DrawRecs)
        EXPECT_GE(rec.Y, 600);
    EXPECT_TRUE(Script.Errors.isEmpty());
}

TEST_F(TreeViewerTest, CopiesGoToTheClipboard) {
    Viewer->CopyatBitmap1->trigger();
    EXPECT_EQ(QApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32),
              Bitmap().convertToFormat(QImage::Format_RGB32));
    // One copy puts the picture on the clipboard in two forms, EMF and SVG, so that the program
    // pasting it can take the one it knows.
    Viewer->CopyatMetafile1->trigger();
    // The clipboard owns this object, so the pointer holds just until the next copy.
    const QMimeData* data = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    const std::string emf = data->data("image/x-emf").toStdString();
    const TMetafileContents contents = CheckEmf(emf);
    EXPECT_EQ(contents.Texts, (std::vector<std::string>{"Cx", "Ax", "Bx"}));
    const std::string svg = data->data("image/svg+xml").toStdString();
    EXPECT_NE(svg.find("<svg"), std::string::npos);
    EXPECT_NE(svg.find("Bx"), std::string::npos);
}

TEST_F(TreeViewerTest, ClosingReleasesTheTreeAndLaterRedrawsDoNothing) {
    // Closing frees the tree and the bitmap while the window object lives on, so its actions can
    // still be triggered.
    Viewer->Close1->trigger();
    QApplication::processEvents();
    EXPECT_FALSE(Viewer->isVisible());
    EXPECT_FALSE(Viewer->Root);
    EXPECT_FALSE(Viewer->TreeBitmap);
    EXPECT_TRUE(Viewer->DrawRecs.empty());
    // From here on Root and TreeBitmap are null, and the handlers for redrawing, resizing,
    // ladderizing, saving and copying must return before they use them. The test passes when none
    // of them crashes or reports an error.
    Viewer->RedrawTree();
    Viewer->resize(300, 300);
    Viewer->LadLeftButton->trigger();
    Viewer->SaveButton->trigger();
    Viewer->CopyatBitmap1->trigger();
    EXPECT_TRUE(Script.Errors.isEmpty());
}

} // namespace
} // namespace vantor
