// vantor-viewer-demo: one tree viewer on a tree file, without the main window.
// With --screenshot FILE it writes the window's picture to FILE (PNG) and ends.

#include "viewer/TreeViewer.h"

#include <QApplication>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantor"));
    const QStringList args = QApplication::arguments();
    if (args.size() != 2 && !(args.size() == 4 && args[2] == QStringLiteral("--screenshot"))) {
        std::fputs("Usage: vantor-viewer-demo TREEFILE [--screenshot FILE.png]\n", stderr);
        return 2;
    }
    vantor::TDisplayTreeForm viewer;
    if (!viewer.TryLoadTree(QFile::encodeName(args[1]).toStdString()))
        return 1;
    viewer.RedrawTree();
    viewer.show();
    if (args.size() == 4) {
        const QString output = args[3];
        QTimer::singleShot(1000, &viewer, [&viewer, output] {
            const bool saved = viewer.grab().save(output, "PNG");
            if (!saved)
                std::fprintf(stderr, "vantor-viewer-demo: cannot write %s\n",
                             QFile::encodeName(output).constData());
            QApplication::exit(saved ? 0 : 1);
        });
    }
    return QApplication::exec();
}
