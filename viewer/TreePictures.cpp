#include "viewer/TreePictures.h"

#include "base/Errors.h"
#include "trees/TreeQueries.h"
#include "viewer/Metafiles.h"
#include "viewer/QtCanvas.h"

#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSvgGenerator>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace vantor {

QFont DefaultLabelFont() {
    QFont font(QStringLiteral("Times New Roman"));
    font.setPixelSize(11);
    return font;
}

double TreeScale(double width, double height) {
    if (height == 0)
        return 0;
    const double scale = width / height;
    return std::isfinite(scale) ? scale : 0;
}

void DrawScreenLayout(TCanvas& canvas, const TNode* root, int32_t width, int32_t height,
                      bool showLabels, bool showLengths, TDrawRecs& recs) {
    const double h = TreeHeight(root);
    const int32_t w = canvas.TextWidth(LongestLabel(root));
    const double scale = TreeScale(static_cast<double>(width) - 40 - w, h);
    int32_t nodeIndex = 0;
    DrawTree(canvas, nodeIndex, 10, 10, height - 20, root, scale, showLabels, showLengths, recs);
}

void DrawMetafileLayout(TCanvas& canvas, const TNode* root, int32_t width, int32_t height,
                        bool showLabels, bool showLengths, TDrawRecs& recs) {
    const double scale = TreeScale(width, TreeHeight(root));
    int32_t nodeIndex = 0;
    DrawTree(canvas, nodeIndex, 0, 0, height, root, scale, showLabels, showLengths, recs);
}

void DrawPrintLayout(TCanvas& canvas, const TNode* root, int32_t pageWidth, int32_t pageHeight,
                     bool showLabels, bool showLengths, TDrawRecs& recs) {
    constexpr int32_t margin = 600;
    const double h = TreeHeight(root);
    const int32_t w = canvas.TextWidth(LongestLabel(root));
    const double scale = TreeScale(static_cast<double>(pageWidth) - 2 * margin - w, h);
    int32_t nodeIndex = 0;
    DrawTree(canvas, nodeIndex, margin, margin, pageHeight - margin, root, scale, showLabels,
             showLengths, recs);
}

QImage DrawTreeBitmap(const TNode* root, QSize size, const TTreeLook& look, TDrawRecs& recs) {
    QImage bitmap(std::max(size.width(), 1), std::max(size.height(), 1), QImage::Format_RGB32);
    bitmap.fill(Qt::white);
    QPainter painter(&bitmap);
    painter.setFont(look.Font);
    TQtCanvas canvas(painter);
    DrawScreenLayout(canvas, root, bitmap.width(), bitmap.height(), look.ShowLabels,
                     look.ShowLengths, recs);
    return bitmap;
}

namespace {

std::string Bytes(const QByteArray& data) {
    return std::string(data.constData(), static_cast<size_t>(data.size()));
}

} // namespace

std::string SvgPicture(const TNode* root, QSize size, const TTreeLook& look, TDrawRecs& recs) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(size);
    generator.setViewBox(QRect(QPoint(0, 0), size));
    generator.setResolution(96);
    generator.setTitle(QStringLiteral("Tree"));
    {
        QPainter painter(&generator);
        painter.fillRect(QRect(QPoint(0, 0), size), Qt::white);
        painter.setFont(look.Font);
        TQtCanvas canvas(painter);
        DrawScreenLayout(canvas, root, size.width(), size.height(), look.ShowLabels,
                         look.ShowLengths, recs);
    }
    return Bytes(data);
}

std::string SvgMetafilePicture(const TNode* root, QSize size, const TTreeLook& look,
                               TDrawRecs& recs) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(size);
    generator.setViewBox(QRect(QPoint(0, 0), size));
    generator.setResolution(96);
    {
        QPainter painter(&generator);
        painter.setFont(look.Font);
        TQtCanvas canvas(painter);
        DrawMetafileLayout(canvas, root, size.width(), size.height(), look.ShowLabels,
                           look.ShowLengths, recs);
    }
    return Bytes(data);
}

std::string PdfPicture(const TNode* root, QSize size, const TTreeLook& look, TDrawRecs& recs) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        // One page of the bitmap's size at 96 pixels per inch, no margins, so
        // that a unit of the drawing is a screen pixel.
        writer.setResolution(96);
        writer.setPageLayout(
            QPageLayout(QPageSize(QSizeF(std::max(size.width(), 1) * 72.0 / 96,
                                         std::max(size.height(), 1) * 72.0 / 96),
                                  QPageSize::Point, QString(), QPageSize::ExactMatch),
                        QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
        writer.setTitle(QStringLiteral("Tree"));
        QPainter painter;
        if (!painter.begin(&writer))
            throw TVantorError("The PDF picture could not be made.");
        painter.setFont(look.Font);
        TQtCanvas canvas(painter);
        DrawScreenLayout(canvas, root, size.width(), size.height(), look.ShowLabels,
                         look.ShowLengths, recs);
        painter.end();
    }
    return Bytes(data);
}

std::string EmfPicture(const TNode* root, QSize size, const TTreeLook& look, TDrawRecs& recs) {
    TEmfCanvas canvas(look.Font, size.width(), size.height());
    DrawMetafileLayout(canvas, root, size.width(), size.height(), look.ShowLabels, look.ShowLengths,
                       recs);
    return canvas.Finish();
}

std::string WmfPicture(const TNode* root, QSize size, const TTreeLook& look, TDrawRecs& recs) {
    TWmfCanvas canvas(look.Font, size.width(), size.height());
    DrawMetafileLayout(canvas, root, size.width(), size.height(), look.ShowLabels, look.ShowLengths,
                       recs);
    return canvas.Finish();
}

std::string BmpFile(const QImage& image) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    if (image.isNull() || !image.save(&buffer, "BMP"))
        throw TVantorError("The bitmap could not be encoded.");
    return Bytes(data);
}

namespace {

struct TJpegError {
    jpeg_error_mgr Manager;
    std::jmp_buf Jump;
    char Message[JMSG_LENGTH_MAX];
};

// libjpeg's default would end the process; return to the encoder instead.
[[noreturn]] void JpegErrorExit(j_common_ptr info) {
    auto* error = reinterpret_cast<TJpegError*>(info->err);
    (*info->err->format_message)(info, error->Message);
    std::longjmp(error->Jump, 1);
}

// Encodes without C++ objects whose destructors a longjmp would skip.
bool EncodeJpeg(const QImage& rgb, unsigned char** buffer, unsigned long* size, TJpegError& error) {
    jpeg_compress_struct info;
    info.err = jpeg_std_error(&error.Manager);
    error.Manager.error_exit = JpegErrorExit;
    if (setjmp(error.Jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, buffer, size);
    info.image_width = static_cast<JDIMENSION>(rgb.width());
    info.image_height = static_cast<JDIMENSION>(rgb.height());
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row =
            const_cast<JSAMPROW>(rgb.constScanLine(static_cast<int>(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

} // namespace

std::string JpegFile(const QImage& image) {
    if (image.isNull())
        throw TVantorError("The JPEG image could not be made: the picture is empty.");
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    TJpegError error{};
    const bool done = EncodeJpeg(rgb, &buffer, &size, error);
    std::string out;
    if (done)
        out.assign(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    if (!done)
        throw TVantorError(std::string("The JPEG image could not be made: ") + error.Message);
    return out;
}

int PictureKindOfFile(const std::string& fileName) {
    const size_t dot = fileName.find_last_of('.');
    const size_t slash = fileName.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return 0;
    std::string ext = fileName.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == "bmp")
        return static_cast<int>(TPictureKind::pkBmp);
    if (ext == "emf")
        return static_cast<int>(TPictureKind::pkEmf);
    if (ext == "wmf")
        return static_cast<int>(TPictureKind::pkWmf);
    if (ext == "jpg" || ext == "jpeg")
        return static_cast<int>(TPictureKind::pkJpeg);
    if (ext == "svg")
        return static_cast<int>(TPictureKind::pkSvg);
    if (ext == "pdf")
        return static_cast<int>(TPictureKind::pkPdf);
    return 0;
}

std::string PictureFile(TPictureKind kind, const TNode* root, const QImage& bitmap,
                        QSize clientSize, const TTreeLook& look, TDrawRecs& recs) {
    switch (kind) {
    case TPictureKind::pkBmp:
        return BmpFile(bitmap);
    case TPictureKind::pkEmf:
        return EmfPicture(root, clientSize, look, recs);
    case TPictureKind::pkWmf:
        return WmfPicture(root, clientSize, look, recs);
    case TPictureKind::pkJpeg:
        return JpegFile(bitmap);
    case TPictureKind::pkSvg:
        return SvgPicture(root, bitmap.size(), look, recs);
    case TPictureKind::pkPdf:
        return PdfPicture(root, bitmap.size(), look, recs);
    }
    throw TVantorError("Unknown picture kind.");
}

std::string DrawnTreeFile(TPictureKind kind, TNode* root, QSize size, const std::string& ladderize,
                          const std::string& fontFamily, int fontPixels, bool labels,
                          bool lengths) {
    if (ladderize == "left")
        LadderizeLeft(root);
    else if (ladderize == "right")
        LadderizeRight(root);
    TTreeLook look;
    look.Font = DefaultLabelFont();
    look.Font.setFamily(QString::fromUtf8(fontFamily.c_str()));
    look.Font.setPixelSize(fontPixels);
    look.ShowLabels = labels;
    look.ShowLengths = lengths;
    TDrawRecs recs;
    const QImage bitmap = DrawTreeBitmap(root, size, look, recs);
    return PictureFile(kind, root, bitmap, size, look, recs);
}

} // namespace vantor
