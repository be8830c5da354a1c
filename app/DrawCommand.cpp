#include "DrawCommand.h"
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

bool PositiveInt(const std::string& text, int& value) {
    const auto number = vantor::TryStrToInt(text);
    if (!number || *number < 1 || *number > 32767)
        return false;
    value = *number;
    return true;
}

} // namespace

int RunDrawCommand(const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") {
            std::fputs(DrawCommandUsage().c_str(), stdout);
            return 0;
        }
    }
    std::vector<std::string> files;
    int width = vantor::DefaultPictureSize.width();
    int height = vantor::DefaultPictureSize.height();
    std::string ladderize;
    bool labels = true;
    bool lengths = false;
    std::string fontFamily = "Times New Roman";
    int fontPixels = 11;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == "--width" || arg == "--height") {
            if (!hasValue || !PositiveInt(args[++i], arg == "--width" ? width : height))
                return Fail("--width and --height take a whole number of pixels from 1 to 32767");
        } else if (arg == "--ladderize") {
            if (!hasValue || (args[i + 1] != "left" && args[i + 1] != "right"))
                return Fail("--ladderize takes left or right");
            ladderize = args[++i];
        } else if (arg == "--no-labels") {
            labels = false;
        } else if (arg == "--lengths") {
            lengths = true;
        } else if (arg == "--font") {
            const size_t comma = hasValue ? args[i + 1].find_last_of(',') : std::string::npos;
            if (comma == std::string::npos || comma == 0 ||
                !PositiveInt(args[i + 1].substr(comma + 1), fontPixels))
                return Fail("--font takes FAMILY,PIXELS, for example \"Liberation Sans,12\"");
            fontFamily = args[++i].substr(0, comma);
        } else if (arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "vantor-cli draw: unknown option '%s'\n\n%s", arg.c_str(),
                         DrawCommandUsage().c_str());
            return 2;
        } else {
            files.push_back(arg);
        }
    }
    if (files.size() != 2)
        return Fail("give one tree file and one picture file");
    const int kind = vantor::PictureKindOfFile(files[1]);
    if (kind == 0)
        return Fail("the picture file's extension must be bmp, emf, wmf, jpg, svg or pdf");

    // Pictures need fonts but no screen: without a chosen platform, draw off screen.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    qInstallMessageHandler(FilterQtMessages);
    static int argc = 1;
    static char name[] = "vantor-cli";
    static char* argv[] = {name, nullptr};
    QGuiApplication application(argc, argv);

    std::unique_ptr<vantor::TNode> root = vantor::ReadTreeFile(files[0]);
    if (ladderize == "left")
        vantor::LadderizeLeft(root.get());
    else if (ladderize == "right")
        vantor::LadderizeRight(root.get());

    vantor::TTreeLook look;
    look.Font = vantor::DefaultLabelFont();
    look.Font.setFamily(QString::fromUtf8(fontFamily.c_str()));
    look.Font.setPixelSize(fontPixels);
    look.ShowLabels = labels;
    look.ShowLengths = lengths;

    vantor::TDrawRecs recs;
    const QSize size(width, height);
    const QImage bitmap = vantor::DrawTreeBitmap(root.get(), size, look, recs);
    const std::string bytes = vantor::PictureFile(static_cast<vantor::TPictureKind>(kind),
                                                  root.get(), bitmap, size, look, recs);
    vantor::WriteFileAtomically(files[1], bytes);
    return 0;
}
