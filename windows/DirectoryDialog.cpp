/*
 * Lets the user pick a folder from a tree over a file system model. OpenAt prepares the tree
 * before the dialog is shown: it selects the wanted folder through SelectFolder, or opens the
 * nearest one above it through ExpandTo. OpenedAt remembers that folder, because the model loads
 * folders later and the view must then be scrolled back to it. OK stores the selection in
 * Directory, which the caller reads after the dialog was accepted.
 */
#include "windows/DirectoryDialog.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
#include <QTreeView>

namespace vantor {

TDirForm::TDirForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("DirForm"));
    setWindowTitle(QStringLiteral("Directory"));
    setFixedSize(290, 220);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect area = frameGeometry();
        area.moveCenter(screen->availableGeometry().center());
        move(area.topLeft());
    }

    // Folders only, from the root of the file system, with the system's icons;
    // the tree is read once and not watched for changes.
    Folders = new QFileSystemModel(this);
    Folders->setOption(QFileSystemModel::DontWatchForChanges, true);
    Folders->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    Folders->setRootPath(QDir::rootPath());

    ShellTreeView = new QTreeView(this);
    ShellTreeView->setObjectName(QStringLiteral("ShellTreeView"));
    ShellTreeView->setModel(Folders);
    ShellTreeView->setHeaderHidden(true);
    // Column 0 holds the folder names; the file details beside it are hidden.
    for (int column = 1; column < Folders->columnCount(); ++column)
        ShellTreeView->hideColumn(column);
    ShellTreeView->setRootIsDecorated(false);
    ShellTreeView->setSelectionMode(QAbstractItemView::SingleSelection);
    ShellTreeView->setGeometry(8, 8, 274, 166);
    // Open the tree at the current directory, with nothing selected.
    ExpandTo(QDir::currentPath());
    // The folders beside the way down come in later and push it out of view.
    connect(Folders, &QFileSystemModel::directoryLoaded, this, [this] {
        // The user's current row has precedence; OpenedAt serves only while there is none.
        const QModelIndex current = ShellTreeView->currentIndex();
        ShellTreeView->scrollTo(current.isValid() ? current : Folders->index(OpenedAt));
    });

    OkButton = new QPushButton(QStringLiteral("OK"), this);
    OkButton->setObjectName(QStringLiteral("OkButton"));
    OkButton->setGeometry(64, 184, 75, 25);
    OkButton->setDefault(true);
    CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    CancelButton->setGeometry(151, 184, 75, 25);
    connect(OkButton, &QPushButton::clicked, this, &TDirForm::OkButtonClick);
    connect(CancelButton, &QPushButton::clicked, this, &TDirForm::CancelButtonClick);
}

QString TDirForm::SelectedPath() const {
    const QModelIndexList selected = ShellTreeView->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return {};
    // The selected indexes can be several columns of one row; filePath names the same folder for
    // each, so the first is enough.
    return QDir::toNativeSeparators(Folders->filePath(selected.constFirst()));
}

void TDirForm::OpenAt(const QString& path) {
    // A relative path is taken from the current directory, as a run takes it.
    QString folder = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    const bool exists = QFileInfo(folder).isDir();
    // Climbs to the nearest existing folder: with only /data present, /data/a/b becomes /data/a
    // and then /data. The root is its own parent, so above == folder ends the loop there.
    for (QString above = QFileInfo(folder).path(); !QFileInfo(folder).isDir() && above != folder;
         above = QFileInfo(folder).path())
        folder = above;
    if (!QFileInfo(folder).isDir())
        folder = QDir::currentPath();
    // Clears the current row as well as the selection, so that later loads scroll to OpenedAt and
    // not to an old row.
    ShellTreeView->selectionModel()->clear();
    if (exists && SelectFolder(folder)) {
        OpenedAt = folder;
        return;
    }
    ExpandTo(folder);
}

void TDirForm::ExpandTo(const QString& folder) {
    OpenedAt = folder;
    const QModelIndex index = Folders->index(folder);
    // Starts at the folder itself, so its subfolders show too; SelectFolder starts at the parent
    // and leaves the folder closed.
    for (QModelIndex above = index; above.isValid(); above = above.parent())
        ShellTreeView->expand(above);
    ShellTreeView->scrollTo(index);
}

bool TDirForm::SelectFolder(const QString& path) {
    const QModelIndex index = Folders->index(QDir(path).absolutePath());
    if (!index.isValid())
        return false;
    for (QModelIndex above = index.parent(); above.isValid(); above = above.parent())
        ShellTreeView->expand(above);
    // In single selection mode this also selects the row, which is what SelectedPath reads.
    ShellTreeView->setCurrentIndex(index);
    ShellTreeView->scrollTo(index);
    return true;
}

void TDirForm::OkButtonClick() {
    // Stored before accept() ends the dialog. Cancel does not touch Directory.
    Directory = SelectedPath();
    accept();
}

void TDirForm::CancelButtonClick() { reject(); }

} // namespace vantor
