#pragma once

// Drawing of a tree as a rectangular phylogram on any drawing surface: the
// viewer's bitmap, a metafile, a printer page or a picture file.

#include "trees/TreeNodes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vantor {

// 0x00RRGGBB.
using TColor = uint32_t;
constexpr TColor clBlack = 0x000000;

enum class TPenStyle { psSolid, psDash, psDot, psClear };
enum class TBrushStyle { bsSolid, bsClear };

// A drawing surface. Coordinates are in the surface's own units, x to the right
// and y downward. The font is the surface's own, set by its owner before drawing.
class TCanvas {
public:
    virtual ~TCanvas() = default;

    virtual void MoveTo(int32_t x, int32_t y) = 0;
    // Draws with the current pen from the current position to (x, y), which
    // becomes the current position.
    virtual void LineTo(int32_t x, int32_t y) = 0;
    // Writes UTF-8 text in the current font with its top-left corner at (x, y).
    virtual void TextOut(int32_t x, int32_t y, const std::string& text) = 0;
    virtual int32_t TextWidth(const std::string& text) = 0;
    virtual int32_t TextHeight(const std::string& text) = 0;

    virtual void SetPenColor(TColor color) = 0;
    virtual void SetPenStyle(TPenStyle style) = 0;
    virtual void SetPenWidth(int32_t width) = 0;
    // A clear brush writes text without filling its background.
    virtual void SetBrushStyle(TBrushStyle style) = 0;
};

// Where one node's branch went.
struct TDrawRec {
    int32_t X1 = 0;              // where the branch begins (the parent's connector)
    int32_t X2 = 0;              // where it ends
    int32_t Y = 0;               // y of the branch
    const TNode* Node = nullptr; // not owned
};

using TDrawRecs = std::vector<TDrawRec>;

// Draws the subtree of `node` with its branch starting at x, in the band of y
// from top to bottom, and returns the y of node's branch. Every node drawn gets
// a record at position nodeIndex of recs (children before their parent), and
// nodeIndex moves on by one; recs grows if it has no room.
int32_t DrawTree(TCanvas& canvas, int32_t& nodeIndex, int32_t x, int32_t top, int32_t bottom,
                 const TNode* node, double scale, bool showLabels, bool showLengths,
                 TDrawRecs& recs);

} // namespace vantor
