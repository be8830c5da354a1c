// vantor: the desktop program, one main window.
//
// VANTOR_SCREENSHOT=FILE.png (used by scripts/screenshot-main-window.sh) writes
// the window's picture to the file once it is shown, and ends the program.

#include "windows/MainWindow.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    vantor::TitleApplication();
    vantor::TMainForm mainForm;
    mainForm.show();
    if (const char* screenshot = std::getenv("VANTOR_SCREENSHOT"); screenshot && *screenshot) {
        const QString output = QString::fromLocal8Bit(screenshot);
        QTimer::singleShot(1000, &mainForm, [&mainForm, output] {
            const bool saved = mainForm.grab().save(output, "PNG");
            if (!saved)
                std::fprintf(stderr, "vantor: cannot write %s\n", output.toLocal8Bit().constData());
            QApplication::exit(saved ? 0 : 1);
        });
    }
    return QApplication::exec();
}
