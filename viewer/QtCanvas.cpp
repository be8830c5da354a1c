#include "viewer/QtCanvas.h"

#include <QFontMetrics>
#include <QPen>

namespace vantor {

QColor ToQColor(TColor color) {
    return QColor((color >> 16) & 0xFF, (color >> 8) & 0xFF, color & 0xFF);
}

TQtCanvas::TQtCanvas(QPainter& painter) : Painter(painter) { ApplyPen(); }

void TQtCanvas::ApplyPen() {
    Qt::PenStyle style = Qt::SolidLine;
    switch (PenStyle) {
    case TPenStyle::psSolid:
        style = Qt::SolidLine;
        break;
    case TPenStyle::psDash:
        style = Qt::DashLine;
        break;
    case TPenStyle::psDot:
        style = Qt::DotLine;
        break;
    case TPenStyle::psClear:
        style = Qt::NoPen;
        break;
    }
    QPen pen(PenColor, PenWidth, style, Qt::SquareCap, Qt::MiterJoin);
    // Width 1 is one device pixel on every surface, as a thin pen is.
    pen.setCosmetic(PenWidth <= 1);
    Painter.setPen(pen);
}

void TQtCanvas::MoveTo(int32_t x, int32_t y) { Position = QPoint(x, y); }

void TQtCanvas::LineTo(int32_t x, int32_t y) {
    const QPoint end(x, y);
    Painter.drawLine(Position, end);
    Position = end;
}

void TQtCanvas::TextOut(int32_t x, int32_t y, const std::string& text) {
    const QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    const QFontMetrics metrics(Painter.font(), Painter.device());
    const QPen linePen = Painter.pen();
    Painter.setPen(TextColor);
    if (BrushStyle == TBrushStyle::bsClear) {
        Painter.setBackgroundMode(Qt::TransparentMode);
    } else {
        Painter.setBackgroundMode(Qt::OpaqueMode);
        Painter.setBackground(Qt::white);
    }
    Painter.drawText(QPoint(x, y + metrics.ascent()), s);
    Painter.setPen(linePen);
}

int32_t TQtCanvas::TextWidth(const std::string& text) {
    const QFontMetrics metrics(Painter.font(), Painter.device());
    return metrics.horizontalAdvance(
        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

int32_t TQtCanvas::TextHeight(const std::string&) {
    return QFontMetrics(Painter.font(), Painter.device()).height();
}

void TQtCanvas::SetPenColor(TColor color) {
    PenColor = ToQColor(color);
    ApplyPen();
}

void TQtCanvas::SetPenStyle(TPenStyle style) {
    PenStyle = style;
    ApplyPen();
}

void TQtCanvas::SetPenWidth(int32_t width) {
    PenWidth = width;
    ApplyPen();
}

void TQtCanvas::SetBrushStyle(TBrushStyle style) { BrushStyle = style; }

} // namespace vantor
