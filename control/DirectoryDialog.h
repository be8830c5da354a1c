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
    QFileSystemModel* Folders = nullptr;
};

} // namespace vantor
