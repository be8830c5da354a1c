/*
 * Draws a tree file as a picture without needing a screen. RunDrawCommand parses the arguments,
 * settles the picture kind from the output name, brings up Qt, and only then reads the tree,
 * renders it to bytes and writes them. Faults of the arguments end in exit code 2 before Qt
 * starts. The Qt setup has a fixed order: platform variable and message handler first, then the
 * application object, which must exist while the picture is drawn.
 */
#include "DrawCommand.h"

#include "CliSupport.h"
#include "trees/NewickReader.h"

#include "base/Errors.h"
#include "base/TextConvert.h"
#include "base/TextFile.h"
#include "trees/TreeQueries.h"
#include "viewer/TreePictures.h"

#include <QGuiApplication>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

std::string DrawCommandUsage() {
    return "Usage: vantor-cli draw TREEFILE OUTFILE [--width W] [--height H]\n"
           "                       [--ladderize left|right] [--no-labels] [--lengths]\n"
           "                       [--font FAMILY,PIXELS]\n"
           "The picture's kind follows OUTFILE's extension: bmp, emf, wmf, jpg, svg or pdf.\n"
           "W x H is the viewer's picture area in pixels (" +
           std::to_string(vantor::DefaultPictureSize.width()) + " x " +
           std::to_string(vantor::DefaultPictureSize.height()) +
           " unless given); bitmaps,\n"
           "SVG and PDF are laid out as on screen, metafiles as the viewer draws them.\n"
           "The label font is Times New Roman, 11 pixels, unless given.\n";
}

namespace {

// Qt's remarks about the session (no runtime directory and the like) are no
// concern of a drawing; everything else still reaches stderr.
void FilterQtMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtDebugMsg || type == QtInfoMsg ||
        message.startsWith(QLatin1String("QStandardPaths:")))
        return;
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

int Fail(const char* message) {
    std::fprintf(stderr, "vantor-cli draw: %s\n\n%s", message, DrawCommandUsage().c_str());
    return 2;
}

// Accepts 1 to 32767 and leaves value alone otherwise, so a caller's default survives a refusal.
bool PositiveInt(const std::string& text, int& value) {
    const auto number = vantor::TryStrToInt(text);
    if (!number || *number < 1 || *number > 32767)
        return false;
    value = *number;
    return true;
}

} // namespace

int RunDrawCommand(const std::vector<std::string>& args) {
    std::vector<std::string> files;
    int width = vantor::DefaultPictureSize.width();
    int height = vantor::DefaultPictureSize.height();
    std::string ladderize;
    bool noLabels = false;
    bool lengths = false;
    std::string fontFamily = "Times New Roman";
    int fontPixels = 11;
    std::string font;
    CLI::App app("Draws a tree as a picture", "vantor-cli draw");
    app.add_option("FILES", files);
    app.add_option("--width", width)->check(CLI::Range(1, 32767));
    app.add_option("--height", height)->check(CLI::Range(1, 32767));
    app.add_option("--ladderize", ladderize)->check(CLI::IsMember({"left", "right"}));
    app.add_flag("--no-labels", noLabels);
    app.add_flag("--lengths", lengths);
    app.add_option("--font", font)
        ->check(
            [](const std::string& text) {
                // The last comma splits, so a family name may hold commas itself: "A,B,12" is
                // family "A,B" at 12 pixels. A comma at position 0 would leave no family and is
                // refused.
                const size_t comma = text.find_last_of(',');
                int pixels = 0;
                if (comma == std::string::npos || comma == 0 ||
                    !PositiveInt(text.substr(comma + 1), pixels))
                    return std::string("takes FAMILY,PIXELS, for example \"Liberation Sans,12\"");
                return std::string();
            },
            "FAMILY,PIXELS");
    try {
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        app.parse(reversed);
    } catch (const CLI::ParseError& error) {
        return ReportParseResult(app, error, DrawCommandUsage());
    }
    const bool labels = !noLabels;
    if (!font.empty()) {
        const size_t comma = font.find_last_of(',');
        // The check has already accepted this text during parsing, so the result needs no test and
        // the comma is sure to be found.
        PositiveInt(font.substr(comma + 1), fontPixels);
        fontFamily = font.substr(0, comma);
    }
    // The count is tested here because the FILES option itself takes any number of names; giving
    // none ends in the same message.
    if (files.size() != 2)
        return Fail("give one tree file and one picture file");
    const int kind = vantor::PictureKindOfFile(files[1]);
    if (kind == 0)
        return Fail("the picture file's extension must be bmp, emf, wmf, jpg, svg or pdf");

    // Pictures need fonts but no screen: without a chosen platform, draw off screen.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Installed before the application object, so remarks Qt makes while starting are filtered
    // too.
    qInstallMessageHandler(FilterQtMessages);
    // QGuiApplication refers to argc and argv for as long as it lives, so both need storage that
    // outlasts it.
    static int argc = 1;
    static char name[] = "vantor-cli";
    static char* argv[] = {name, nullptr};
    QGuiApplication application(argc, argv);

    std::unique_ptr<vantor::TNode> root = vantor::ReadClassicTreeFile(files[0]);
    // The whole picture is built in memory first, so a failure to draw leaves OUTFILE untouched.
    const std::string bytes = vantor::DrawnTreeFile(static_cast<vantor::TPictureKind>(kind),
                                                    root.get(), QSize(width, height), ladderize,
                                                    fontFamily, fontPixels, labels, lengths);
    vantor::WriteFileAtomically(files[1], bytes);
    return 0;
}
