#pragma once

// The pictures of a tree that the viewer shows, saves and copies, and that
// vantor-cli draws: their layouts on a canvas, and their file encodings.

#include "trees/DrawTree.h"

#include <QFont>
#include <QImage>
#include <QSize>

#include <string>

namespace vantor {

// How a tree is drawn: the label font and the two display switches.
struct TTreeLook {
    QFont Font;
    bool ShowLabels = true;
    bool ShowLengths = false;
};

// Times New Roman, 11 pixels high.
QFont DefaultLabelFont();

// The size a tree viewer opens at, and of the picture vantor-cli draw makes
// unless given another.
inline constexpr QSize DefaultPictureSize(568, 416);

// width ÷ height; 0 (no scale: every branch a point, only stems and labels)
// when the height is 0 or the quotient is not a number.
double TreeScale(double width, double height);

// The screen layout: the root's stem 10 units from the left, the band from 10
// below the top to 20 above the bottom, and the longest label's width and 40
// units set aside on the right.
void DrawScreenLayout(TCanvas& canvas, const TNode* root, int32_t width, int32_t height,
                      bool showLabels, bool showLengths, TDrawRecs& recs);

// The metafile layout: no margins, the deepest tips at the right edge.
void DrawMetafileLayout(TCanvas& canvas, const TNode* root, int32_t width, int32_t height,
                        bool showLabels, bool showLengths, TDrawRecs& recs);

// The printed layout: 600-unit margins and the longest label set aside.
void DrawPrintLayout(TCanvas& canvas, const TNode* root, int32_t pageWidth, int32_t pageHeight,
                     bool showLabels, bool showLengths, TDrawRecs& recs);

// The screen bitmap: white, with the screen layout. Sizes below 1 become 1.
QImage DrawTreeBitmap(const TNode* root, QSize size, const TTreeLook& look, TDrawRecs& recs);

// Vector pictures of the screen layout, of the bitmap's size.
std::string SvgPicture(const TNode* root, QSize size, const TTreeLook& look, TDrawRecs& recs);
std::string PdfPicture(const TNode* root, QSize size, const TTreeLook& look, TDrawRecs& recs);

// Metafiles of the metafile layout for a client area of `size` pixels.
std::string EmfPicture(const TNode* root, QSize size, const TTreeLook& look, TDrawRecs& recs);
std::string WmfPicture(const TNode* root, QSize size, const TTreeLook& look, TDrawRecs& recs);
// The same drawing as SVG, for the clipboard beside the EMF bytes.
std::string SvgMetafilePicture(const TNode* root, QSize size, const TTreeLook& look,
                               TDrawRecs& recs);

// The bitmap's pixels as a BMP file and as a colour, progressive, quality 100
// JPEG file. Throw TVantorError when the image cannot be encoded.
std::string BmpFile(const QImage& image);
std::string JpegFile(const QImage& image);

// The picture file kinds, in the order of the save dialog's filter.
enum class TPictureKind { pkBmp = 1, pkEmf, pkWmf, pkJpeg, pkSvg, pkPdf };

// The kind named by a file name's extension (bmp, emf, wmf, jpg or jpeg, svg,
// pdf; any case), or 0 when none fits.
int PictureKindOfFile(const std::string& fileName);

// The bytes of a picture file of the given kind, as the viewer saves it: the
// bitmap kinds from `bitmap`, the vector kinds drawn afresh (metafiles at the
// client size, SVG and PDF at the bitmap's size).
std::string PictureFile(TPictureKind kind, const TNode* root, const QImage& bitmap,
                        QSize clientSize, const TTreeLook& look, TDrawRecs& recs);

// The picture file that vantor-cli draw writes: the tree (changed in place)
// ladderized as asked ("left", "right" or "" for neither), drawn at `size` with
// the default label font set to the family and height given.
std::string DrawnTreeFile(TPictureKind kind, TNode* root, QSize size, const std::string& ladderize,
                          const std::string& fontFamily, int fontPixels, bool labels, bool lengths);

} // namespace vantor
