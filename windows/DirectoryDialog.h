#pragma once

// TDirForm: the small modal dialog that chooses the output directory from a
// tree of the file system's folders.

#include <QDialog>
#include <QString>

class QFileSystemModel;
class QPushButton;
class QTreeView;

namespace vantor {

class TDirForm : public QDialog {
    Q_OBJECT
public:
    explicit TDirForm(QWidget* parent = nullptr);

    // The full path of the folder selected in ShellTreeView; empty when none is.
    QString SelectedPath() const;
    // Opens the tree at path: the folder is selected when it exists, else the
    // nearest folder above it is opened with nothing selected; an empty path is
    // the current directory.
    void OpenAt(const QString& path);
    // Selects the folder at path (and opens the folders above it); false when
    // the tree has no such folder.
    bool SelectFolder(const QString& path);

    // What OK left: the selected folder's path, or empty text.
    QString Directory;

    QTreeView* ShellTreeView = nullptr;
    QPushButton* OkButton = nullptr;
    QPushButton* CancelButton = nullptr;

public slots:
    void OkButtonClick();
    void CancelButtonClick();

private:
    // Opens the folders down to folder and shows it, selecting nothing.
    void ExpandTo(const QString& folder);

    QFileSystemModel* Folders = nullptr;
    QString OpenedAt;
};

} // namespace vantor
