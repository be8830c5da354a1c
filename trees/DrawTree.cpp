#include "trees/DrawTree.h"

#include "base/TextConvert.h"
#include "trees/TreeQueries.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace vantor {

namespace {

// Truncates toward zero; values beyond 32 bits stop at the limits instead of
// wrapping (a huge scale must not turn a branch around).
int32_t TruncateToInt(double value) {
    if (std::isnan(value))
        return 0;
    if (value >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (value <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

int32_t Clamp(int64_t value) {
    if (value > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

int32_t Add(int32_t a, int64_t b) { return Clamp(static_cast<int64_t>(a) + b); }

// One node of the pass whose children are still being drawn. The pass keeps its
// own stack so that a deep tree cannot exhaust the call stack.
struct TFrame {
    const TNode* Node;
    int32_t X;
    int32_t Top;
    int32_t Bottom;
    int32_t Len;
    int32_t Total = 0; // leaves below the node
    size_t Next = 0;   // the child to draw next
    int32_t D = 0;     // top of the next child's band
    int32_t ChildBottom = 0;
    int32_t First = 0;
    int32_t Last = 0;
};

} // namespace

int32_t DrawTree(TCanvas& canvas, int32_t& nodeIndex, int32_t x, int32_t top, int32_t bottom,
                 const TNode* node, double scale, bool showLabels, bool showLengths,
                 TDrawRecs& recs) {
    std::vector<TFrame> stack;
    int32_t halfH = 0;

    // Every leaf count up front: counting below each node as it is drawn would
    // take time quadratic in the depth of the tree.
    std::unordered_map<const TNode*, int32_t> leaves;
    {
        std::vector<const TNode*> order;
        PreorderNodes(node, order);
        leaves.reserve(order.size());
        for (auto it = order.rbegin(); it != order.rend(); ++it) {
            int32_t count = (*it)->Children.empty() ? 1 : 0;
            for (const auto& child : (*it)->Children)
                count += leaves[child.get()];
            leaves[*it] = count;
        }
    }

    // Steps common to every node as it starts: the font's half height, the pen
    // and brush, the drawn length of its branch.
    auto enter = [&](const TNode* each, int32_t eachX, int32_t eachTop, int32_t eachBottom) {
        halfH = canvas.TextHeight("W") / 2;
        canvas.SetPenColor(clBlack);
        canvas.SetPenStyle(TPenStyle::psSolid);
        canvas.SetPenWidth(1);
        canvas.SetBrushStyle(TBrushStyle::bsClear);
        TFrame frame{each, eachX, eachTop, eachBottom, TruncateToInt(each->BranchLength * scale)};
        if (!each->Children.empty()) {
            frame.Total = leaves[each];
            frame.D = eachTop;
        }
        stack.push_back(frame);
    };

    // The node's own branch, its length and its record, once its y is known.
    auto finish = [&](const TFrame& frame, int32_t y) {
        const int32_t tip = Add(frame.X, frame.Len);
        canvas.MoveTo(frame.X, y);
        canvas.LineTo(tip, y);
        if (showLengths) {
            // Centred over the branch, but never left of the picture: the
            // root's branch, of no drawn length at the margin, would lose
            // its "0." there.
            const std::string s = FormatFixed(frame.Node->BranchLength, 4);
            const int32_t left =
                Add(frame.X, static_cast<int64_t>(frame.Len / 2) - canvas.TextWidth(s) / 2);
            canvas.TextOut(std::max(left, 0), Add(y, -static_cast<int64_t>(canvas.TextHeight(s))),
                           s);
        }
        if (nodeIndex < 0)
            nodeIndex = 0;
        if (recs.size() <= static_cast<size_t>(nodeIndex))
            recs.resize(static_cast<size_t>(nodeIndex) + 1);
        recs[static_cast<size_t>(nodeIndex)] = TDrawRec{frame.X, tip, y, frame.Node};
        ++nodeIndex;
    };

    enter(node, x, top, bottom);
    int32_t y = 0;
    bool returned = false; // the top frame's child has just returned y
    while (!stack.empty()) {
        TFrame& frame = stack.back();
        const auto& children = frame.Node->Children;
        if (returned) {
            if (frame.Next == 0)
                frame.First = y;
            frame.Last = y;
            frame.D = frame.ChildBottom;
            ++frame.Next;
            returned = false;
        }
        if (children.empty()) {
            y = Add(frame.Top, (static_cast<int64_t>(frame.Bottom) - frame.Top) / 2);
            if (showLabels)
                canvas.TextOut(Add(Add(frame.X, frame.Len), 10),
                               Add(y, -static_cast<int64_t>(halfH)), TrimText(frame.Node->Name));
        } else if (frame.Next < children.size()) {
            const TNode* child = children[frame.Next].get();
            const double share = static_cast<double>(leaves[child]) / frame.Total *
                                 (static_cast<double>(frame.Bottom) - frame.Top);
            frame.ChildBottom = Add(frame.D, TruncateToInt(share));
            enter(child, Add(frame.X, frame.Len), frame.D, frame.ChildBottom);
            continue;
        } else {
            const int32_t connectorX = Add(frame.X, frame.Len);
            canvas.MoveTo(connectorX, frame.Last);
            canvas.LineTo(connectorX, frame.First);
            y = Add(frame.First, (static_cast<int64_t>(frame.Last) - frame.First) / 2);
        }
        finish(frame, y);
        stack.pop_back();
        returned = true;
    }
    return y;
}

} // namespace vantor
