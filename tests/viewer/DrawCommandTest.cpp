/*
 * Runs the command-line program's draw command as a separate process and checks its exit code, its
 * stderr and the picture files it leaves. The fixture gives a test a temporary directory with a
 * small three-leaf tree; Draw builds the shell command, keeps stderr in Errors and returns the
 * exit code, so Errors means something just after a call of Draw. Pictures are checked by their
 * leading bytes, by the metafile checkers, or pixel by pixel against what the viewer's drawing
 * functions make in the test's own process.
 */
#include "trees/NewickReader.h"
#include "viewer/TreePictures.h"

#include "trees/TreeQueries.h"

#include "../TestSupport.h"
#include "ViewerTestSupport.h"

#include <QImage>

#include <gtest/gtest.h>

namespace vantor {
namespace {

using namespace vantor::testing;

class DrawCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        TreeFile = Dir.File("model.tre");
        WriteFile(TreeFile, "(Cx:1,(Ax:1,Bx:2):1);\n");
    }

    // Runs vantor-cli draw without a display; its exit code, stderr in Errors.
    int Draw(const std::string& arguments) {
        const std::string errors = Dir.File("stderr.txt");
        // The arguments go in unquoted, so that one string can carry several options; a value with
        // a space brings its own single quotes, as the --font case does.
        const int code =
            RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" +
                       std::string(VANTOR_CLI) + "' draw " + arguments + " 2>'" + errors + "'");
        Errors = ReadFile(errors);
        return code;
    }

    TTempDir Dir;
    std::string TreeFile;
    std::string Errors;
};

TEST_F(DrawCommandTest, WritesEveryKindByItsExtension) {
    // The length 4 keeps the zero bytes of the EMF entry, which would otherwise end the string
    // after its first byte. The capital JPG checks that case does not matter.
    const std::vector<std::pair<std::string, std::string>> kinds = {
        {"p.bmp", "BM"},
        {"p.emf", std::string("\x01\0\0\0", 4)},
        {"p.wmf", "\xd7\xcd\xc6\x9a"},
        {"p.JPG", "\xff\xd8"},
        {"p.svg", "<?xml"},
        {"p.pdf", "%PDF"}};
    for (const auto& [name, magic] : kinds) {
        SCOPED_TRACE(name);
        ASSERT_EQ(Draw(TreeFile + " " + Dir.File(name)), 0) << Errors;
        const std::string file = ReadFile(Dir.File(name));
        EXPECT_EQ(file.substr(0, magic.size()), magic);
    }
    CheckEmf(ReadFile(Dir.File("p.emf")));
    CheckWmf(ReadFile(Dir.File("p.wmf")));
    // Without --width and --height the picture has the size a viewer opens at.
    EXPECT_EQ(QImage(QString::fromStdString(Dir.File("p.bmp"))).size(), DefaultPictureSize);
}

TEST_F(DrawCommandTest, BitmapIsTheViewersPictureWithTheOptionsApplied) {
    ASSERT_EQ(
        Draw(TreeFile + " " + Dir.File("p.bmp") +
             " --width 420 --height 260 --ladderize left --lengths --font 'Liberation Sans,13'"),
        0)
        << Errors;
    QImage drawn;
    ASSERT_TRUE(drawn.load(QString::fromStdString(Dir.File("p.bmp")), "BMP"));

    // The command ladderizes its own copy of the tree in another process, so the expected picture
    // repeats the steps from the file. The 13 of --font counts pixels.
    auto root = ReadClassicTreeFile(TreeFile);
    LadderizeLeft(root.get());
    TTreeLook look;
    look.Font = QFont("Liberation Sans");
    look.Font.setPixelSize(13);
    look.ShowLabels = true;
    look.ShowLengths = true;
    TDrawRecs recs;
    const QImage expected = DrawTreeBitmap(root.get(), QSize(420, 260), look, recs);
    // Images of different pixel formats compare unequal, and a loaded BMP need not have the format
    // it was drawn in.
    EXPECT_EQ(drawn.convertToFormat(QImage::Format_RGB32),
              expected.convertToFormat(QImage::Format_RGB32));
}

TEST_F(DrawCommandTest, MetafileHasNoLabelsWhenAskedSo) {
    ASSERT_EQ(Draw(TreeFile + " " + Dir.File("p.emf") + " --no-labels"), 0) << Errors;
    EXPECT_TRUE(CheckEmf(ReadFile(Dir.File("p.emf"))).Texts.empty());
}

TEST_F(DrawCommandTest, FailuresAreReportedAndWriteNothing) {
    struct TCase {
        std::string Arguments;
        int Code;
        std::string Message;
    };
    // Code 1 goes with a file that cannot be opened, 2 with arguments that are refused. Message
    // needs to be just a part of stderr.
    const std::vector<TCase> cases = {
        {Dir.File("absent.tre") + " " + Dir.File("p.bmp"), 1, "File not found"},
        {TreeFile + " " + Dir.File("p.png"), 2, "extension"},
        {TreeFile, 2, "one tree file and one picture file"},
        {TreeFile + " " + Dir.File("p.bmp") + " --width 0", 2, "--width"},
        {TreeFile + " " + Dir.File("p.bmp") + " --ladderize up", 2, "--ladderize"},
        {TreeFile + " " + Dir.File("p.bmp") + " --font 12", 2, "--font"},
        {TreeFile + " " + Dir.File("p.bmp") + " --colour", 2, "unknown option '--colour'"},
        {TreeFile + " " + Dir.File("missing/p.bmp"), 1, "File not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Arguments);
        EXPECT_EQ(Draw(c.Arguments), c.Code);
        EXPECT_NE(Errors.find(c.Message), std::string::npos) << Errors;
        EXPECT_FALSE(std::filesystem::exists(Dir.File("p.bmp")));
    }
}

} // namespace
} // namespace vantor
