#pragma once

// Enhanced (EMF) and classic Windows (WMF) metafiles written as drawing
// surfaces. Units are screen pixels; text is measured with the label font as
// the screen bitmap measures it, so that a metafile lays out like the screen.

#include "trees/DrawTree.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>

#include <string>

namespace vantor {

// Pen, brush and extent bookkeeping shared by the two formats.
class TMetafileCanvas : public TCanvas {
public:
    // width and height: the picture's own area in pixels; the frame written
    // also takes in whatever is drawn outside it (labels may run beyond).
    TMetafileCanvas(const QFont& font, int32_t width, int32_t height);

    int32_t TextWidth(const std::string& text) override;
    int32_t TextHeight(const std::string& text) override;
    void SetPenColor(TColor color) override;
    void SetPenStyle(TPenStyle style) override;
    void SetPenWidth(int32_t width) override;
    void SetBrushStyle(TBrushStyle style) override;

    // The complete file.
    virtual std::string Finish() = 0;

protected:
    // The label font's character height in pixels, as a logical font's height.
    int32_t FontPixelHeight() const;
    QString Text(const std::string& text) const;
    void Extend(int32_t x, int32_t y);
    void ExtendText(int32_t x, int32_t y, const QString& text);

    QFont Font;
    QImage MetricsDevice; // the screen bitmap's resolution
    QFontMetrics Metrics;
    int32_t Width;
    int32_t Height;
    TColor PenColor = clBlack;
    TPenStyle PenStyle = TPenStyle::psSolid;
    int32_t PenWidth = 1;
    bool PenChanged = true; // the pen selected in the file is not the current one
    TBrushStyle BrushStyle = TBrushStyle::bsSolid;
    bool BrushChanged = true;
    bool HasExtent = false;
    int32_t MinX = 0, MinY = 0, MaxX = 0, MaxY = 0; // inclusive, of everything drawn
};

class TEmfCanvas : public TMetafileCanvas {
public:
    TEmfCanvas(const QFont& font, int32_t width, int32_t height);

    void MoveTo(int32_t x, int32_t y) override;
    void LineTo(int32_t x, int32_t y) override;
    void TextOut(int32_t x, int32_t y, const std::string& text) override;
    std::string Finish() override;

private:
    void Record(uint32_t type, const std::string& parameters);
    void SelectPen();
    void SelectBrush();

    std::string Body;
    uint32_t Records = 0;
    bool PenCreated = false;
};

class TWmfCanvas : public TMetafileCanvas {
public:
    TWmfCanvas(const QFont& font, int32_t width, int32_t height);

    void MoveTo(int32_t x, int32_t y) override;
    void LineTo(int32_t x, int32_t y) override;
    void TextOut(int32_t x, int32_t y, const std::string& text) override;
    std::string Finish() override;

private:
    void Record(uint16_t function, const std::string& parameters);
    void SelectPen();
    void SelectBrush();

    std::string Body;
    uint32_t MaxRecordWords = 3; // the end-of-file record
    int PenSlot = -1;            // object table slot of the pen in use
    int HighestSlot = 0;         // the font's
};

} // namespace vantor
