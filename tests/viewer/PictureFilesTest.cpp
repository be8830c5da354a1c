/*
 * Checks the functions that turn a tree into the contents of a picture file. DrawTreeBitmap lays
 * the tree out at a given size, fills the drawing records and returns the bitmap; BMP and JPEG
 * files are made from that bitmap, while SVG and PDF pictures are made from the tree. The layout
 * is checked through the records' coordinates, the files by reading them back with Qt or libjpeg
 * or by searching their text.
 */
#include "viewer/TreePictures.h"

#include "base/Errors.h"
#include "trees/TreeQueries.h"
#include "viewer/QtCanvas.h"

#include "../TestSupport.h"
#include "ViewerTestSupport.h"

#include <QBuffer>
#include <QFontInfo>
#include <QImage>

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace vantor {
namespace {

using namespace vantor::testing;

TTreeLook DefaultLook() {
    TTreeLook look;
    look.Font = DefaultLabelFont();
    return look;
}

// AllQuantizersOne starts true and turns false at the first entry other than 1, so it says
// something just when Read is true.
struct TJpegFacts {
    bool Read = false;
    bool Progressive = false;
    int Components = 0;
    J_COLOR_SPACE ColorSpace = JCS_UNKNOWN;
    unsigned Width = 0, Height = 0;
    bool AllQuantizersOne = true; // quality 100
};

// Manager has to stay the first member: libjpeg hands back a pointer to it, which the error
// handler casts to the whole struct to reach Jump.
struct TJpegTestError {
    jpeg_error_mgr Manager;
    std::jmp_buf Jump;
};

void ReadJpegHeader(const std::string& file, TJpegFacts& facts) {
    jpeg_decompress_struct info;
    TJpegTestError error;
    info.err = jpeg_std_error(&error.Manager);
    // libjpeg's default handler ends the process, which would stop the whole test run, and a
    // handler of one's own must not return. This one jumps back into ReadJpegHeader.
    error.Manager.error_exit = [](j_common_ptr c) {
        std::longjmp(reinterpret_cast<TJpegTestError*>(c->err)->Jump, 1);
    };
    // setjmp gives 0 when it is first passed and 1 after the handler's jump; facts.Read then stays
    // false, which the caller asserts on.
    if (setjmp(error.Jump)) {
        jpeg_destroy_decompress(&info);
        return;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(file.data()), file.size());
    jpeg_read_header(&info, TRUE);
    facts.Read = true;
    facts.Progressive = info.progressive_mode;
    facts.Components = info.num_components;
    facts.ColorSpace = info.jpeg_color_space;
    facts.Width = info.image_width;
    facts.Height = info.image_height;
    // The header stage has already read the quantization tables, so no pixels need decoding. Slots
    // without a table are null. At quality 100 libjpeg scales the entries down to its minimum of
    // 1.
    for (int t = 0; t < NUM_QUANT_TBLS; ++t)
        if (info.quant_tbl_ptrs[t])
            for (int k = 0; k < DCTSIZE2; ++k)
                facts.AllQuantizersOne =
                    facts.AllQuantizersOne && info.quant_tbl_ptrs[t]->quantval[k] == 1;
    jpeg_destroy_decompress(&info);
}

TEST(PictureFilesTest, LabelFontIsTimesNewRomanServedAsLiberationSerif) {
    const QFont font = DefaultLabelFont();
    EXPECT_EQ(font.family(), "Times New Roman");
    EXPECT_EQ(font.pixelSize(), 11);
    // QFont keeps the family that was asked for; QFontInfo tells which one the system matched to
    // it.
    EXPECT_EQ(QFontInfo(font).family(), "Liberation Serif");
}

TEST(PictureFilesTest, JpegIsProgressiveColourQuality100AndOfTheBitmapsSize) {
    auto root = ParseTree("((A:1,B:2):1,C:1);");
    TDrawRecs recs;
    // Neither 321 nor 123 is a multiple of JPEG's 8-pixel blocks, so a size padded to whole blocks
    // would show in the header.
    const QImage bitmap = DrawTreeBitmap(root.get(), QSize(321, 123), DefaultLook(), recs);
    TJpegFacts facts;
    ReadJpegHeader(JpegFile(bitmap), facts);
    ASSERT_TRUE(facts.Read);
    EXPECT_TRUE(facts.Progressive);
    EXPECT_EQ(facts.Components, 3);
    EXPECT_EQ(facts.ColorSpace, JCS_YCbCr);
    EXPECT_EQ(facts.Width, 321u);
    EXPECT_EQ(facts.Height, 123u);
    EXPECT_TRUE(facts.AllQuantizersOne);
    EXPECT_THROW(JpegFile(QImage()), TVantorError);
}

TEST(PictureFilesTest, BmpHoldsExactlyTheBitmapsPixels) {
    auto root = ParseTree("((A:1,B:2):1,C:1);");
    TDrawRecs recs;
    const QImage bitmap = DrawTreeBitmap(root.get(), QSize(200, 100), DefaultLook(), recs);
    const std::string file = BmpFile(bitmap);
    EXPECT_EQ(file.substr(0, 2), "BM");
    QImage read;
    ASSERT_TRUE(read.loadFromData(QByteArray::fromStdString(file), "BMP"));
    EXPECT_EQ(read.convertToFormat(QImage::Format_RGB32),
              bitmap.convertToFormat(QImage::Format_RGB32));
}

TEST(PictureFilesTest, ScreenLayoutKeepsItsMargins) {
    auto root = ParseTree("((A:1,B:3):1,Long_label_at_the_tip:2):1;");
    TDrawRecs recs;
    TTreeLook look = DefaultLook();
    look.ShowLabels = false; // the room for labels is kept all the same
    const QImage bitmap = DrawTreeBitmap(root.get(), QSize(500, 220), look, recs);
    // The painter is there to measure text on the very bitmap that was drawn, and paints nothing;
    // the cast is needed because QPainter takes a device that is not const.
    QPainter painter(const_cast<QImage*>(&bitmap));
    painter.setFont(look.Font);
    TQtCanvas canvas(painter);
    const int32_t w = canvas.TextWidth(LongestLabel(root.get()));
    int32_t deepest = 0;
    for (const auto& rec : recs)
        deepest = std::max(deepest, rec.X2);
    // The root's stem starts at 10 and the deepest tip lies at width - 30 - w,
    // less what the truncation of each branch loses (under one unit a branch).
    EXPECT_EQ(recs.back().X1, 10);
    EXPECT_LE(deepest, 500 - 30 - w);
    // B is reached over three branches, the root's stem, the inner node's and its own, hence the
    // allowance of 3.
    EXPECT_GE(deepest, 500 - 30 - w - 3);
    // The band runs from 10 to height - 20 = 200: the inner node gets 2/3 of
    // 190 units (10 to 136), A half of that (10 to 73), the long leaf a third
    // (136 to 199).
    EXPECT_EQ(recs[0].Y, 41);
    // recs[0] is A and recs[3] the long leaf. A leaf sits in the middle of its band, in whole
    // numbers: 10 + 63 / 2 = 41 and 136 + 63 / 2 = 167.
    EXPECT_EQ(recs[3].Y, 167);
}

TEST(PictureFilesTest, HeightZeroDrawsStemsAndEveryPictureIsMade) {
    auto root = ParseTree("(A:0,(B:0,C:0):0):0;");
    TDrawRecs recs;
    const QImage bitmap = DrawTreeBitmap(root.get(), QSize(200, 100), DefaultLook(), recs);
    // All lengths are 0, so there is no tree height to scale by; the branches must collapse onto
    // the left margin of 10.
    for (const auto& rec : recs) {
        EXPECT_EQ(rec.X1, 10);
        EXPECT_EQ(rec.X2, 10);
    }
    // The numbers 1 to 6 are the kinds listed in KindFollowsTheExtension, from BMP to PDF.
    for (int kind = 1; kind <= 6; ++kind) {
        SCOPED_TRACE(kind);
        const std::string file = PictureFile(static_cast<TPictureKind>(kind), root.get(), bitmap,
                                             QSize(200, 120), DefaultLook(), recs);
        EXPECT_GT(file.size(), 20u);
    }
}

TEST(PictureFilesTest, VectorPicturesCarryTheLabels) {
    auto root = ParseTree("((Alpha:1,Beta:2):1,Gamma:1);");
    TDrawRecs recs;
    const std::string svg = SvgPicture(root.get(), QSize(300, 200), DefaultLook(), recs);
    for (const char* label : {"Alpha", "Beta", "Gamma"})
        EXPECT_NE(svg.find(label), std::string::npos) << label;
    EXPECT_NE(svg.find("viewBox=\"0 0 300 200\""), std::string::npos);
    const std::string pdf = PdfPicture(root.get(), QSize(300, 200), DefaultLook(), recs);
    EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
    // PDF counts in points of 1/72 inch: 300 * 72 / 96 = 225 and 200 * 72 / 96 = 150.
    EXPECT_NE(pdf.find("/MediaBox [0 0 225.000000 150.000000]"), std::string::npos)
        << "300 x 200 pixels at 96 dpi";
}

TEST(PictureFilesTest, KindFollowsTheExtension) {
    // Kind 0 means no known picture kind. A dot in a directory's name must not be taken for the
    // start of an extension.
    const std::vector<std::pair<std::string, int>> cases = {
        {"a.bmp", 1}, {"a.EMF", 2}, {"dir.x/a.wmf", 3}, {"a.jpg", 4}, {"a.jpeg", 4},
        {"a.svg", 5}, {"a.Pdf", 6}, {"a.png", 0},       {"a", 0},     {"dir.bmp/a", 0}};
    for (const auto& [name, kind] : cases)
        EXPECT_EQ(PictureKindOfFile(name), kind) << name;
}

} // namespace
} // namespace vantor
