/*
 * Checks the EMF and WMF writers, on whole tree pictures and on canvases driven by hand. A table
 * pairs the two formats with their picture function, their checker and an outside converter to
 * SVG, so that one test body serves both. A canvas takes drawing calls until Finish returns the
 * file as a string; the checker reads that string back into texts and a number of lines, which are
 * compared with what was drawn. The later tests look at single header fields and records by their
 * byte offsets.
 */
#include "viewer/Metafiles.h"
#include "viewer/TreePictures.h"

#include "../TestSupport.h"
#include "ViewerTestSupport.h"

#include <QFontMetrics>
#include <QImage>

#include <gtest/gtest.h>

#include <functional>

namespace vantor {
namespace {

using namespace vantor::testing;

const char* const FiveTaxa = "((Alpha:0.1,Beta:0.2):0.05,(Gamma:0.3,Delta:0.1):0.2,Epsilon:0.4);";
const std::vector<std::string> Labels = {"Alpha", "Beta", "Gamma", "Delta", "Epsilon"};

TTreeLook LabelsAndLengths() {
    TTreeLook look;
    look.Font = DefaultLabelFont();
    look.ShowLabels = true;
    look.ShowLengths = true;
    return look;
}

struct TMetafileCase {
    const char* Name;
    const char* Extension;
    std::function<std::string(const TNode*, QSize, const TTreeLook&, TDrawRecs&)> Picture;
    std::function<TMetafileContents(const std::string&)> Check;
    const char* Reader; // a converter to SVG from Debian: %s input, %s output
};

// Reader is used as a printf format with the input path first and the output path second. The WMF
// converter wants the output first, so its row numbers the arguments instead of relying on their
// order.
const std::vector<TMetafileCase> MetafileCases = {
    {"EMF", "emf", EmfPicture, CheckEmf, "emf2svg-conv -i '%s' -o '%s'"},
    {"WMF", "wmf", WmfPicture, CheckWmf, "wmf2svg -o '%2$s' '%1$s'"},
};

TEST(MetafileTest, TreePicturesAreSoundAndRealReadersShowTheirLabels) {
    auto root = ParseTree(FiveTaxa);
    TTempDir dir;
    for (const auto& kind : MetafileCases) {
        SCOPED_TRACE(kind.Name);
        TDrawRecs recs;
        const std::string file =
            kind.Picture(root.get(), QSize(400, 300), LabelsAndLengths(), recs);
        const TMetafileContents contents = kind.Check(file);
        // Five leaf labels and eight lengths, in drawing order; one branch per
        // node and one connector per inner node.
        ASSERT_EQ(contents.Texts.size(), 13u);
        EXPECT_EQ(contents.Texts[0], "Alpha");
        EXPECT_EQ(contents.Texts[1], "0.1000");
        // The five leaves, two inner nodes and the root make 8 branches, the root's stem included;
        // the 3 connectors belong to the two inner nodes and the root.
        EXPECT_EQ(contents.Lines, 8 + 3);

        const std::string reader = kind.Reader;
        const std::string program = reader.substr(0, reader.find(' '));
        if (!HasProgram(program)) {
            // A missing converter fails the test without ending it, so the other format is still
            // checked.
            ADD_FAILURE() << program << " is missing: run scripts/install-deps.sh";
            continue;
        }
        const std::string input = dir.File(std::string("tree.") + kind.Extension);
        const std::string output = dir.File(std::string(kind.Extension) + ".svg");
        WriteFile(input, file);
        char command[1024];
        std::snprintf(command, sizeof command, kind.Reader, input.c_str(), output.c_str());
        ASSERT_EQ(RunCommand(std::string(command) + " >/dev/null 2>&1"), 0) << command;
        const std::string svg = ReadFile(output);
        for (const auto& label : Labels)
            EXPECT_NE(svg.find(label), std::string::npos) << label << " in " << program;
        // Epsilon's length 0.4, with the four decimals that lengths are drawn with.
        EXPECT_NE(svg.find("0.4000"), std::string::npos);
    }
}

TEST(MetafileTest, PenAndBrushChangesKeepTheFilesSound) {
    for (const auto& kind : MetafileCases) {
        SCOPED_TRACE(kind.Name);
        std::unique_ptr<TMetafileCanvas> canvas;
        // The table holds functions for whole trees, so the canvas class has to be picked here.
        if (std::string(kind.Extension) == "emf")
            canvas = std::make_unique<TEmfCanvas>(DefaultLabelFont(), 100, 50);
        else
            canvas = std::make_unique<TWmfCanvas>(DefaultLabelFont(), 100, 50);
        // The width changes in every round, while colour and brush change in round 1 and go back
        // in round 2, and the pen turns dotted in round 2. The files thus have to cope with new
        // settings, repeated ones and a return to earlier ones.
        for (int round = 0; round < 3; ++round) {
            canvas->SetPenColor(round == 1 ? 0xFF0000 : clBlack);
            canvas->SetPenWidth(round + 1);
            canvas->SetPenStyle(round == 2 ? TPenStyle::psDot : TPenStyle::psSolid);
            canvas->SetBrushStyle(round == 1 ? TBrushStyle::bsSolid : TBrushStyle::bsClear);
            canvas->MoveTo(0, round * 10);
            canvas->LineTo(90, round * 10);
            canvas->TextOut(5, round * 10, round == 0 ? "odd" : "even");
        }
        const TMetafileContents contents = kind.Check(canvas->Finish());
        EXPECT_EQ(contents.Lines, 3);
        EXPECT_EQ(contents.Texts, (std::vector<std::string>{"odd", "even", "even"}));
    }
}

TEST(MetafileTest, EmptyPictureIsStillComplete) {
    for (const auto& kind : MetafileCases) {
        SCOPED_TRACE(kind.Name);
        std::unique_ptr<TMetafileCanvas> canvas;
        if (std::string(kind.Extension) == "emf")
            canvas = std::make_unique<TEmfCanvas>(DefaultLabelFont(), 10, 10);
        else
            canvas = std::make_unique<TWmfCanvas>(DefaultLabelFont(), 10, 10);
        // No drawing call comes before Finish, so the checker gets a file with nothing but what
        // the canvas writes by itself.
        kind.Check(canvas->Finish());
    }
}

TEST(MetafileTest, TextIsMeasuredAsOnTheScreenBitmap) {
    const QFont font = DefaultLabelFont();
    // Font metrics made for a paint device use its resolution, so one pixel is enough to measure
    // as on a bitmap.
    QImage screen(1, 1, QImage::Format_RGB32);
    const QFontMetrics metrics(font, &screen);
    TEmfCanvas emf(font, 100, 100);
    TWmfCanvas wmf(font, 100, 100);
    for (const std::string text : {"W", "Epsilon", "0.1234", "Homo_sapiens"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(emf.TextWidth(text), metrics.horizontalAdvance(QString::fromStdString(text)));
        EXPECT_EQ(wmf.TextWidth(text), emf.TextWidth(text));
        EXPECT_EQ(emf.TextHeight(text), metrics.height());
    }
    // The EMF carries the advances it was measured with.
    emf.TextOut(0, 0, "Epsilon");
    const std::string file = emf.Finish();
    CheckEmf(file);
}

TEST(MetafileTest, LayoutReachesTheClientWidthAndTheFrameHoldsTheLabels) {
    auto root = ParseTree("((A:1,B:3):1,Long_label_at_the_tip:2):0;");
    TDrawRecs recs;
    const std::string file = EmfPicture(root.get(), QSize(300, 200), LabelsAndLengths(), recs);
    CheckEmf(file);
    int32_t deepest = 0;
    // B is the deepest tip, at 1 + 3 = 4 against 2 for the long label, so its branch is the one
    // that must end at 300.
    for (const auto& rec : recs)
        deepest = std::max(deepest, rec.X2);
    EXPECT_EQ(deepest, 300);      // the deepest tip at the client width
    EXPECT_EQ(recs.back().X1, 0); // no margin on the left
    // Bounds (device units) and frame (0.01 mm) reach past the client width.
    EXPECT_GT(I32(file, 16), 300);
    // Both rectangles are stored as left, top, right, bottom, from offsets 8 and 24, so 16 and 32
    // are their right edges. An inch is 2540 units of 0.01 mm: 300 pixels at 96 dpi give 300 *
    // 2540 / 96 = 7937 in whole numbers.
    EXPECT_GT(I32(file, 32), 300 * 2540 / 96);
}

TEST(MetafileTest, WmfCoordinatesStopAtSixteenBits) {
    TWmfCanvas wmf(DefaultLabelFont(), 100, 100);
    wmf.MoveTo(-5, 7);
    // Both coordinates of the end point lie outside -32768 to 32767, while the start point fits
    // and must come through unchanged.
    wmf.LineTo(40000, -40000);
    const std::string file = wmf.Finish();
    CheckWmf(file);
    EXPECT_EQ(I16(file, 6), -5);     // bounding box left
    EXPECT_EQ(I16(file, 10), 32767); // right, clamped
    EXPECT_EQ(I16(file, 8), -32768); // top, clamped
    // The LINETO record: y then x.
    const size_t lineTo = file.rfind(std::string("\x13\x02", 2));
    ASSERT_NE(lineTo, std::string::npos);
    // The function number 0x0213 fills two bytes, low byte first, so the parameters start 2 bytes
    // after the match.
    EXPECT_EQ(I16(file, lineTo + 2), -32768);
    EXPECT_EQ(I16(file, lineTo + 4), 32767);
}

TEST(MetafileTest, WmfWritesCharactersOutsideLatin1AsQuestionMarks) {
    TWmfCanvas wmf(DefaultLabelFont(), 100, 100);
    // The input is UTF-8. The bytes c3 a9 are é, which Latin-1 holds as the single byte e9; ce b1
    // is α, which it lacks, so these two bytes become one question mark.
    wmf.TextOut(0, 0, "caf\xc3\xa9-\xce\xb1");
    const TMetafileContents contents = CheckWmf(wmf.Finish());
    ASSERT_EQ(contents.Texts.size(), 1u);
    EXPECT_EQ(contents.Texts[0], "caf\xe9-?");
}

} // namespace
} // namespace vantor
