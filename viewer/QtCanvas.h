#pragma once

// The drawing surface over a QPainter: the viewer's bitmap, the printer page and
// the SVG and PDF generators.

#include "trees/DrawTree.h"

#include <QColor>
#include <QPainter>
#include <QPoint>

namespace vantor {

class TQtCanvas : public TCanvas {
public:
    // The painter must be active; its font is the surface's font.
    explicit TQtCanvas(QPainter& painter);

    void MoveTo(int32_t x, int32_t y) override;
    void LineTo(int32_t x, int32_t y) override;
    void TextOut(int32_t x, int32_t y, const std::string& text) override;
    int32_t TextWidth(const std::string& text) override;
    int32_t TextHeight(const std::string& text) override;
    void SetPenColor(TColor color) override;
    void SetPenStyle(TPenStyle style) override;
    void SetPenWidth(int32_t width) override;
    void SetBrushStyle(TBrushStyle style) override;

    // The font's colour: text is written in it, lines in the pen's.
    QColor TextColor = Qt::black;

private:
    void ApplyPen();

    QPainter& Painter;
    QPoint Position;
    QColor PenColor = Qt::black;
    TPenStyle PenStyle = TPenStyle::psSolid;
    int32_t PenWidth = 1;
    TBrushStyle BrushStyle = TBrushStyle::bsSolid;
};

QColor ToQColor(TColor color);

} // namespace vantor
