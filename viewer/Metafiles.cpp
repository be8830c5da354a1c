#include "viewer/Metafiles.h"

#include <QFontInfo>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace vantor {

namespace {

void PutU8(std::string& out, uint8_t v) { out.push_back(static_cast<char>(v)); }

void PutU16(std::string& out, uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

void PutU32(std::string& out, uint32_t v) {
    PutU16(out, static_cast<uint16_t>(v & 0xFFFF));
    PutU16(out, static_cast<uint16_t>(v >> 16));
}

void PutI32(std::string& out, int32_t v) { PutU32(out, static_cast<uint32_t>(v)); }

void PutI16(std::string& out, int32_t v) {
    // Classic metafiles hold 16-bit coordinates: larger ones stop at the limits.
    v = std::clamp<int32_t>(v, std::numeric_limits<int16_t>::min(),
                            std::numeric_limits<int16_t>::max());
    PutU16(out, static_cast<uint16_t>(static_cast<int16_t>(v)));
}

void PutF32(std::string& out, float v) {
    uint32_t bits;
    static_assert(sizeof bits == sizeof v);
    std::memcpy(&bits, &v, sizeof bits);
    PutU32(out, bits);
}

// COLORREF: red in the low byte.
uint32_t ColorRef(TColor color) {
    return ((color >> 16) & 0xFF) | (color & 0xFF00) | ((color & 0xFF) << 16);
}

uint16_t PenStyleCode(TPenStyle style) {
    switch (style) {
    case TPenStyle::psSolid:
        return 0; // PS_SOLID
    case TPenStyle::psDash:
        return 1; // PS_DASH
    case TPenStyle::psDot:
        return 2; // PS_DOT
    case TPenStyle::psClear:
        return 5; // PS_NULL
    }
    return 0;
}

constexpr uint16_t TransparentMode = 1;
constexpr uint16_t OpaqueMode = 2;
constexpr uint32_t White = 0x00FFFFFF;

// The reference device: a 96 pixels per inch screen.
constexpr int32_t PixelsPerInch = 96;
constexpr int32_t DeviceWidth = 1920;
constexpr int32_t DeviceHeight = 1080;

int32_t HundredthsOfMm(int32_t pixels) {
    return static_cast<int32_t>(static_cast<int64_t>(pixels) * 2540 / PixelsPerInch);
}

} // namespace

TMetafileCanvas::TMetafileCanvas(const QFont& font, int32_t width, int32_t height)
    : Font(font), MetricsDevice(1, 1, QImage::Format_RGB32), Metrics(font, &MetricsDevice),
      Width(width), Height(height) {}

int32_t TMetafileCanvas::TextWidth(const std::string& text) {
    return Metrics.horizontalAdvance(Text(text));
}

int32_t TMetafileCanvas::TextHeight(const std::string&) { return Metrics.height(); }

void TMetafileCanvas::SetPenColor(TColor color) {
    PenChanged = PenChanged || color != PenColor;
    PenColor = color;
}

void TMetafileCanvas::SetPenStyle(TPenStyle style) {
    PenChanged = PenChanged || style != PenStyle;
    PenStyle = style;
}

void TMetafileCanvas::SetPenWidth(int32_t width) {
    PenChanged = PenChanged || width != PenWidth;
    PenWidth = width;
}

void TMetafileCanvas::SetBrushStyle(TBrushStyle style) {
    BrushChanged = BrushChanged || style != BrushStyle;
    BrushStyle = style;
}

int32_t TMetafileCanvas::FontPixelHeight() const {
    if (Font.pixelSize() > 0)
        return Font.pixelSize();
    return static_cast<int32_t>(
        std::lround(Font.pointSizeF() * MetricsDevice.logicalDpiY() / 72.0));
}

QString TMetafileCanvas::Text(const std::string& text) const {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

void TMetafileCanvas::Extend(int32_t x, int32_t y) {
    if (!HasExtent) {
        MinX = MaxX = x;
        MinY = MaxY = y;
        HasExtent = true;
        return;
    }
    MinX = std::min(MinX, x);
    MaxX = std::max(MaxX, x);
    MinY = std::min(MinY, y);
    MaxY = std::max(MaxY, y);
}

void TMetafileCanvas::ExtendText(int32_t x, int32_t y, const QString& text) {
    const int32_t w = Metrics.horizontalAdvance(text);
    const int32_t h = Metrics.height();
    Extend(x, y);
    Extend(x + std::max(w, 1) - 1, y + std::max(h, 1) - 1);
}

// --- Enhanced metafile -------------------------------------------------------

namespace {

constexpr uint32_t EMR_HEADER = 1;
constexpr uint32_t EMR_EOF = 14;
constexpr uint32_t EMR_SETBKMODE = 18;
constexpr uint32_t EMR_SETTEXTALIGN = 22;
constexpr uint32_t EMR_SETTEXTCOLOR = 24;
constexpr uint32_t EMR_SETBKCOLOR = 25;
constexpr uint32_t EMR_MOVETOEX = 27;
constexpr uint32_t EMR_SELECTOBJECT = 37;
constexpr uint32_t EMR_CREATEPEN = 38;
constexpr uint32_t EMR_DELETEOBJECT = 40;
constexpr uint32_t EMR_LINETO = 54;
constexpr uint32_t EMR_EXTCREATEFONTINDIRECTW = 82;
constexpr uint32_t EMR_EXTTEXTOUTW = 84;

constexpr uint32_t EmfHeaderSize = 108; // with both header extensions
constexpr uint32_t EmfEofSize = 20;
constexpr uint32_t FontHandle = 1;
constexpr uint32_t PenHandle = 2;
constexpr uint32_t BlackPenStock = 0x80000007;

} // namespace

TEmfCanvas::TEmfCanvas(const QFont& font, int32_t width, int32_t height)
    : TMetafileCanvas(font, width, height) {
    // The label font as a logical font (LOGFONTW, 92 bytes).
    std::string p;
    PutU32(p, FontHandle);
    PutI32(p, -FontPixelHeight()); // negative: character height, not cell height
    PutI32(p, 0);                  // width: the font's own
    PutI32(p, 0);                  // escapement
    PutI32(p, 0);                  // orientation
    PutI32(p, Font.weight());      // 400 normal, 700 bold, as in Qt
    PutU8(p, Font.italic() ? 1 : 0);
    PutU8(p, Font.underline() ? 1 : 0);
    PutU8(p, Font.strikeOut() ? 1 : 0);
    PutU8(p, 0); // ANSI_CHARSET: Western
    PutU8(p, 0); // OUT_DEFAULT_PRECIS
    PutU8(p, 0); // CLIP_DEFAULT_PRECIS
    PutU8(p, 0); // DEFAULT_QUALITY
    PutU8(p, 0); // DEFAULT_PITCH | FF_DONTCARE
    const std::u16string face = Font.family().left(31).toStdU16String();
    for (size_t i = 0; i < 32; ++i)
        PutU16(p, i < face.size() ? face[i] : 0);
    Record(EMR_EXTCREATEFONTINDIRECTW, p);
    p.clear();
    PutU32(p, FontHandle);
    Record(EMR_SELECTOBJECT, p);
    p.clear();
    PutU32(p, 0); // TA_LEFT | TA_TOP | TA_NOUPDATECP
    Record(EMR_SETTEXTALIGN, p);
    p.clear();
    PutU32(p, ColorRef(clBlack));
    Record(EMR_SETTEXTCOLOR, p);
}

void TEmfCanvas::Record(uint32_t type, const std::string& parameters) {
    PutU32(Body, type);
    PutU32(Body, static_cast<uint32_t>(8 + parameters.size()));
    Body += parameters;
    ++Records;
}

void TEmfCanvas::SelectPen() {
    if (!PenChanged)
        return;
    std::string p;
    if (PenCreated) {
        PutU32(p, BlackPenStock);
        Record(EMR_SELECTOBJECT, p);
        p.clear();
        PutU32(p, PenHandle);
        Record(EMR_DELETEOBJECT, p);
        p.clear();
    }
    PutU32(p, PenHandle);
    PutU32(p, PenStyleCode(PenStyle));
    PutI32(p, PenWidth); // the width is a POINTL whose y is unused
    PutI32(p, 0);
    PutU32(p, ColorRef(PenColor));
    Record(EMR_CREATEPEN, p);
    p.clear();
    PutU32(p, PenHandle);
    Record(EMR_SELECTOBJECT, p);
    PenCreated = true;
    PenChanged = false;
}

void TEmfCanvas::SelectBrush() {
    if (!BrushChanged)
        return;
    std::string p;
    if (BrushStyle == TBrushStyle::bsSolid) {
        PutU32(p, White);
        Record(EMR_SETBKCOLOR, p);
        p.clear();
    }
    PutU32(p, BrushStyle == TBrushStyle::bsClear ? TransparentMode : OpaqueMode);
    Record(EMR_SETBKMODE, p);
    BrushChanged = false;
}

void TEmfCanvas::MoveTo(int32_t x, int32_t y) {
    std::string p;
    PutI32(p, x);
    PutI32(p, y);
    Record(EMR_MOVETOEX, p);
    Extend(x, y);
}

void TEmfCanvas::LineTo(int32_t x, int32_t y) {
    SelectPen();
    std::string p;
    PutI32(p, x);
    PutI32(p, y);
    Record(EMR_LINETO, p);
    Extend(x, y);
}

void TEmfCanvas::TextOut(int32_t x, int32_t y, const std::string& text) {
    SelectBrush();
    const QString s = Text(text);
    const std::u16string units = s.toStdU16String();
    const uint32_t chars = static_cast<uint32_t>(units.size());
    const uint32_t stringBytes = (chars * 2 + 3) / 4 * 4;
    const uint32_t offString = 76;
    const uint32_t offDx = offString + stringBytes;
    const int32_t w = Metrics.horizontalAdvance(s);
    const int32_t h = Metrics.height();

    std::string p;
    PutI32(p, x); // bounds: the text's box, inclusive
    PutI32(p, y);
    PutI32(p, x + std::max(w, 1) - 1);
    PutI32(p, y + std::max(h, 1) - 1);
    PutU32(p, 1);                                         // GM_COMPATIBLE
    const float scale = 2540.0f / PixelsPerInch / 100.0f; // page units to 0.01 mm, per unit
    PutF32(p, scale);
    PutF32(p, scale);
    PutI32(p, x); // reference point: the top-left corner with TA_TOP | TA_LEFT
    PutI32(p, y);
    PutU32(p, chars);
    PutU32(p, offString);
    PutU32(p, 0); // no clipping, no opaquing
    PutI32(p, 0); // the unused rectangle
    PutI32(p, 0);
    PutI32(p, -1);
    PutI32(p, -1);
    PutU32(p, offDx);
    for (char16_t unit : units)
        PutU16(p, unit);
    p.resize(offDx - 8, '\0');
    // The advance of every character, measured in the label font.
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i].isHighSurrogate() && i + 1 < s.size()) {
            PutI32(p, Metrics.horizontalAdvance(s.mid(i, 2)));
            PutI32(p, 0);
            ++i;
        } else {
            PutI32(p, Metrics.horizontalAdvance(s[i]));
        }
    }
    Record(EMR_EXTTEXTOUTW, p);
    ExtendText(x, y, s);
}

std::string TEmfCanvas::Finish() {
    // The frame holds the picture's area and everything drawn beyond it.
    int32_t left = 0, top = 0, right = Width - 1, bottom = Height - 1;
    if (HasExtent) {
        left = std::min(left, MinX);
        top = std::min(top, MinY);
        right = std::max(right, MaxX);
        bottom = std::max(bottom, MaxY);
    }
    std::string out;
    PutU32(out, EMR_HEADER);
    PutU32(out, EmfHeaderSize);
    if (HasExtent) { // bounds: inclusive, of what is drawn
        PutI32(out, MinX);
        PutI32(out, MinY);
        PutI32(out, MaxX);
        PutI32(out, MaxY);
    } else { // nothing drawn: the empty rectangle
        PutI32(out, 0);
        PutI32(out, 0);
        PutI32(out, -1);
        PutI32(out, -1);
    }
    PutI32(out, HundredthsOfMm(left));
    PutI32(out, HundredthsOfMm(top));
    PutI32(out, HundredthsOfMm(right));
    PutI32(out, HundredthsOfMm(bottom));
    PutU32(out, 0x464D4520); // " EMF"
    PutU32(out, 0x00010000);
    PutU32(out, static_cast<uint32_t>(EmfHeaderSize + Body.size() + EmfEofSize));
    PutU32(out, Records + 2); // with the header and the end of file
    PutU16(out, static_cast<uint16_t>(PenCreated ? PenHandle + 1 : FontHandle + 1));
    PutU16(out, 0);
    PutU32(out, 0); // no description
    PutU32(out, 0);
    PutU32(out, 0); // no palette
    PutI32(out, DeviceWidth);
    PutI32(out, DeviceHeight);
    PutI32(out, HundredthsOfMm(DeviceWidth) / 100);
    PutI32(out, HundredthsOfMm(DeviceHeight) / 100);
    PutU32(out, 0); // no pixel format
    PutU32(out, 0);
    PutU32(out, 0); // no OpenGL
    PutI32(out, HundredthsOfMm(DeviceWidth) * 10);
    PutI32(out, HundredthsOfMm(DeviceHeight) * 10);
    out += Body;
    PutU32(out, EMR_EOF);
    PutU32(out, EmfEofSize);
    PutU32(out, 0);  // no palette entries
    PutU32(out, 16); // where they would start
    PutU32(out, EmfEofSize);
    return out;
}

// --- Windows metafile --------------------------------------------------------

namespace {

constexpr uint16_t META_EOF = 0x0000;
constexpr uint16_t META_SETBKCOLOR = 0x0201;
constexpr uint16_t META_SETBKMODE = 0x0102;
constexpr uint16_t META_SETTEXTCOLOR = 0x0209;
constexpr uint16_t META_SETWINDOWORG = 0x020B;
constexpr uint16_t META_SETWINDOWEXT = 0x020C;
constexpr uint16_t META_LINETO = 0x0213;
constexpr uint16_t META_MOVETO = 0x0214;
constexpr uint16_t META_SETTEXTALIGN = 0x012E;
constexpr uint16_t META_SELECTOBJECT = 0x012D;
constexpr uint16_t META_DELETEOBJECT = 0x01F0;
constexpr uint16_t META_TEXTOUT = 0x0521;
constexpr uint16_t META_CREATEPENINDIRECT = 0x02FA;
constexpr uint16_t META_CREATEFONTINDIRECT = 0x02FB;

constexpr uint16_t FontSlot = 0;

std::string WmfRecord(uint16_t function, const std::string& parameters) {
    std::string out;
    PutU32(out, static_cast<uint32_t>(3 + parameters.size() / 2));
    PutU16(out, function);
    out += parameters;
    return out;
}

} // namespace

TWmfCanvas::TWmfCanvas(const QFont& font, int32_t width, int32_t height)
    : TMetafileCanvas(font, width, height) {
    std::string p;
    PutI16(p, -FontPixelHeight());
    PutI16(p, 0);
    PutI16(p, 0);
    PutI16(p, 0);
    PutI16(p, Font.weight());
    PutU8(p, Font.italic() ? 1 : 0);
    PutU8(p, Font.underline() ? 1 : 0);
    PutU8(p, Font.strikeOut() ? 1 : 0);
    PutU8(p, 0); // ANSI_CHARSET: Western
    PutU8(p, 0);
    PutU8(p, 0);
    PutU8(p, 0);
    PutU8(p, 0);
    const QByteArray face = Font.family().toLatin1().left(31);
    for (int i = 0; i < 32; ++i)
        PutU8(p, i < face.size() ? static_cast<uint8_t>(face[i]) : 0);
    Record(META_CREATEFONTINDIRECT, p);
    p.clear();
    PutU16(p, FontSlot);
    Record(META_SELECTOBJECT, p);
    p.clear();
    PutU16(p, 0); // TA_LEFT | TA_TOP | TA_NOUPDATECP
    Record(META_SETTEXTALIGN, p);
    p.clear();
    PutU32(p, ColorRef(clBlack));
    Record(META_SETTEXTCOLOR, p);
}

void TWmfCanvas::Record(uint16_t function, const std::string& parameters) {
    std::string record = WmfRecord(function, parameters);
    MaxRecordWords = std::max<uint32_t>(MaxRecordWords, static_cast<uint32_t>(record.size() / 2));
    Body += record;
}

void TWmfCanvas::SelectPen() {
    if (!PenChanged)
        return;
    // The font holds slot 0; pens alternate between slots 1 and 2, the new one
    // created before the old one is deleted.
    const int slot = PenSlot == 1 ? 2 : 1;
    std::string p;
    PutU16(p, PenStyleCode(PenStyle));
    PutI16(p, PenWidth);
    PutI16(p, 0);
    PutU32(p, ColorRef(PenColor));
    Record(META_CREATEPENINDIRECT, p);
    p.clear();
    PutU16(p, static_cast<uint16_t>(slot));
    Record(META_SELECTOBJECT, p);
    if (PenSlot >= 0) {
        p.clear();
        PutU16(p, static_cast<uint16_t>(PenSlot));
        Record(META_DELETEOBJECT, p);
    }
    PenSlot = slot;
    HighestSlot = std::max(HighestSlot, slot);
    PenChanged = false;
}

void TWmfCanvas::SelectBrush() {
    if (!BrushChanged)
        return;
    std::string p;
    if (BrushStyle == TBrushStyle::bsSolid) {
        PutU32(p, White);
        Record(META_SETBKCOLOR, p);
        p.clear();
    }
    PutU16(p, BrushStyle == TBrushStyle::bsClear ? TransparentMode : OpaqueMode);
    Record(META_SETBKMODE, p);
    BrushChanged = false;
}

void TWmfCanvas::MoveTo(int32_t x, int32_t y) {
    std::string p;
    PutI16(p, y);
    PutI16(p, x);
    Record(META_MOVETO, p);
    Extend(x, y);
}

void TWmfCanvas::LineTo(int32_t x, int32_t y) {
    SelectPen();
    std::string p;
    PutI16(p, y);
    PutI16(p, x);
    Record(META_LINETO, p);
    Extend(x, y);
}

void TWmfCanvas::TextOut(int32_t x, int32_t y, const std::string& text) {
    SelectBrush();
    const QString s = Text(text);
    // The font is Western: characters outside Latin-1 become '?'.
    QByteArray bytes = s.toLatin1().left(std::numeric_limits<int16_t>::max());
    std::string p;
    PutU16(p, static_cast<uint16_t>(bytes.size()));
    p.append(bytes.constData(), static_cast<size_t>(bytes.size()));
    if (bytes.size() % 2)
        p.push_back('\0');
    PutI16(p, y);
    PutI16(p, x);
    Record(META_TEXTOUT, p);
    ExtendText(x, y, s);
}

std::string TWmfCanvas::Finish() {
    int32_t left = 0, top = 0, right = Width, bottom = Height; // right and bottom exclusive
    if (HasExtent) {
        left = std::min(left, MinX);
        top = std::min(top, MinY);
        right = std::max(right, MaxX + 1);
        bottom = std::max(bottom, MaxY + 1);
    }

    std::string placeable;
    PutU32(placeable, 0x9AC6CDD7);
    PutU16(placeable, 0); // HWmf
    PutI16(placeable, left);
    PutI16(placeable, top);
    PutI16(placeable, right);
    PutI16(placeable, bottom);
    PutU16(placeable, PixelsPerInch); // units per inch: pixels
    PutU32(placeable, 0);
    uint16_t checksum = 0;
    for (size_t i = 0; i < placeable.size(); i += 2)
        checksum ^= static_cast<uint16_t>(static_cast<uint8_t>(placeable[i]) |
                                          (static_cast<uint8_t>(placeable[i + 1]) << 8));
    PutU16(placeable, checksum);

    std::string window;
    std::string p;
    PutI16(p, top);
    PutI16(p, left);
    window += WmfRecord(META_SETWINDOWORG, p);
    p.clear();
    PutI16(p, bottom - top);
    PutI16(p, right - left);
    window += WmfRecord(META_SETWINDOWEXT, p);
    const std::string eof = WmfRecord(META_EOF, "");

    const uint32_t totalWords =
        static_cast<uint32_t>((18 + window.size() + Body.size() + eof.size()) / 2);
    std::string out = placeable;
    PutU16(out, 1);      // in memory
    PutU16(out, 9);      // header words
    PutU16(out, 0x0300); // version with device-independent bitmaps
    PutU32(out, totalWords);
    PutU16(out, static_cast<uint16_t>(HighestSlot + 1)); // object table entries
    PutU32(out, MaxRecordWords);
    PutU16(out, 0);
    out += window;
    out += Body;
    out += eof;
    return out;
}

} // namespace vantor
