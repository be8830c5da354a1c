#pragma once

// The tree viewer window: shows the model tree as a phylogram, reorders it,
// switches labels and branch lengths, and saves, prints and copies the picture.
//
// The main window opens one by creating it, calling LoadTree (or TryLoadTree)
// with the tree file's path, RedrawTree, and show(). Each viewer owns its own
// copy of the tree.

#include "trees/DrawTree.h"
#include "trees/TreeNodes.h"
#include "viewer/TreePictures.h"
#include "viewer/ViewerPrompts.h"

#include <QFont>
#include <QImage>
#include <QMainWindow>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QPrinter;
class QToolBar;

namespace vantor {

// The image area: the picture unscaled from its top-left corner.
class TImageView : public QWidget {
    Q_OBJECT
public:
    explicit TImageView(QWidget* parent = nullptr);
    void SetPicture(const QImage& picture);
    const QImage& Picture() const { return Shown; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage Shown;
};

// The font that text asked for in `font` is drawn in, as a font dialog lists
// it: the family found, the size in whole points, the weight and slant.
QFont FontInUse(const QFont& font);

class TDisplayTreeForm : public QMainWindow {
    Q_OBJECT
public:
    // prompts: the dialogs and error boxes; the platform's when none is given.
    explicit TDisplayTreeForm(QWidget* parent = nullptr,
                              std::unique_ptr<TViewerPrompts> prompts = nullptr);
    ~TDisplayTreeForm() override;

    // Reads the tree file into Root and titles the window with the file name.
    // Throws TVantorError (file or format) and then leaves the window as it was.
    void LoadTree(const std::string& fileName);
    // As LoadTree, but reports a failure in an error box and returns false.
    bool TryLoadTree(const std::string& fileName);
    // Draws the tree afresh into TreeBitmap and shows it; nothing without a tree.
    void RedrawTree();

    // Window state.
    std::unique_ptr<TNode> Root;
    std::unique_ptr<QImage> TreeBitmap;
    TDrawRecs DrawRecs;
    QFont LabelFont; // the font of TreeBitmap

    // Controls.
    QToolBar* ToolBar = nullptr;
    QAction* SaveButton = nullptr;
    QAction* PrintButton = nullptr;
    QAction* ToolButton1 = nullptr;
    QAction* LadLeftButton = nullptr;
    QAction* LadRightButton = nullptr;
    QAction* LabelButton = nullptr;
    QAction* BrLengthButton = nullptr;
    QAction* FontButton = nullptr;
    TImageView* Image = nullptr;
    QMenu* File1 = nullptr;
    QAction* Print1 = nullptr;
    QAction* Save1 = nullptr;
    QAction* Close1 = nullptr;
    QMenu* Edit1 = nullptr;
    QAction* CopyatBitmap1 = nullptr;
    QAction* CopyatMetafile1 = nullptr;
    QAction* N1 = nullptr;
    QAction* LadderizeLeft1 = nullptr;
    QAction* LadderizeRight1 = nullptr;
    QAction* LabelsItem = nullptr;
    QAction* BrLengthItem = nullptr;
    QAction* LabelFont1 = nullptr;
    QAction* N2 = nullptr;
    QAction* ShowToolbar = nullptr;

    // The filters of the save dialog, in order.
    static QStringList SavePictureFilters();

    // The current look: label font and display switches.
    TTreeLook Look() const;
    // The client area (tool bar included, menu bar not): the metafiles' size.
    QSize ClientSize() const;

public slots:
    void SaveButtonClick();
    void PrintButtonClick();
    void Close1Click();
    void FontButtonClick();
    void LadLeftButtonClick();
    void LadRightButtonClick();
    // Shared by the menu items and the two-state buttons; `ticked` is the state
    // the item or button that was clicked has just taken.
    void LabelButtonClick(bool ticked);
    void BrLengthItemClick(bool ticked);
    void ShowToolbarClick(bool ticked);
    void CopyatBitmap1Click();
    void CopyatMetafile1Click();

    // Prints on a printer already set up (the print command after its dialog).
    // Returns false, after reporting, when printing failed.
    bool PrintTree(QPrinter& printer);
    // Writes the picture of the given kind to a file. Returns false, after
    // reporting, when the file could not be written; the file is then unchanged.
    bool SavePicture(const QString& fileName, TPictureKind kind);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void FormResize();
    void FormClose();
    void ReportError(const QString& message);

    std::unique_ptr<TViewerPrompts> Prompts;
};

} // namespace vantor
