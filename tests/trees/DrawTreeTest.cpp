#include "trees/DrawTree.h"
#include "trees/TreeQueries.h"

#include "../TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantor {
namespace {

using testing::ParseTree;

// Writes down what is drawn: lines as "x1,y1-x2,y2", text as "x,y:text". Its
// font is 14 units high and every character 6 wide.
class TRecordingCanvas : public TCanvas {
public:
    void MoveTo(int32_t x, int32_t y) override {
        X = x;
        Y = y;
    }
    void LineTo(int32_t x, int32_t y) override {
        Lines.push_back(std::to_string(X) + "," + std::to_string(Y) + "-" + std::to_string(x) +
                        "," + std::to_string(y));
        X = x;
        Y = y;
    }
    void TextOut(int32_t x, int32_t y, const std::string& text) override {
        Texts.push_back(std::to_string(x) + "," + std::to_string(y) + ":" + text);
    }
    int32_t TextWidth(const std::string& text) override {
        return 6 * static_cast<int32_t>(text.size());
    }
    int32_t TextHeight(const std::string&) override { return 14; }
    void SetPenColor(TColor color) override { PenBlack = color == clBlack; }
    void SetPenStyle(TPenStyle style) override { PenSolid = style == TPenStyle::psSolid; }
    void SetPenWidth(int32_t width) override { PenWidth = width; }
    void SetBrushStyle(TBrushStyle style) override { BrushClear = style == TBrushStyle::bsClear; }

    int32_t X = 0, Y = 0;
    std::vector<std::string> Lines;
    std::vector<std::string> Texts;
    bool PenBlack = false, PenSolid = false, BrushClear = false;
    int32_t PenWidth = 0;
};

struct TDrawing {
    TRecordingCanvas Canvas;
    TDrawRecs Recs;
    int32_t NodeIndex = 0;
    int32_t Y = 0;
};

TDrawing Draw(const TNode* root, int32_t x, int32_t top, int32_t bottom, double scale,
              bool labels = true, bool lengths = true) {
    TDrawing drawing;
    std::vector<const TNode*> nodes;
    PreorderNodes(root, nodes);
    drawing.Recs.resize(nodes.size());
    drawing.Y = DrawTree(drawing.Canvas, drawing.NodeIndex, x, top, bottom, root, scale, labels,
                         lengths, drawing.Recs);
    return drawing;
}

TEST(DrawTreeTest, WorkedExampleDrawsLinesLabelsLengthsAndRecordsInPostorder) {
    auto root = ParseTree("(A:1,B:1);");
    TDrawing d = Draw(root.get(), 10, 10, 110, 50);

    EXPECT_EQ(d.Y, 60);
    EXPECT_EQ(d.NodeIndex, 3);
    EXPECT_EQ(d.Canvas.Lines, (std::vector<std::string>{
                                  "60,35-110,35", // A
                                  "60,85-110,85", // B
                                  "60,85-60,35",  // connector, from the last child to the first
                                  "10,60-60,60",  // the root's stem
                              }));
    // Labels 10 right of the tip, raised by half the height of "W"; lengths
    // centred over their branch, standing on it (width of "1.0000" is 36).
    EXPECT_EQ(d.Canvas.Texts, (std::vector<std::string>{"120,28:A", "67,21:1.0000", "120,78:B",
                                                        "67,71:1.0000", "17,46:1.0000"}));

    const TNode* a = root->Children[0].get();
    const TNode* b = root->Children[1].get();
    ASSERT_EQ(d.Recs.size(), 3u);
    const std::vector<std::tuple<int32_t, int32_t, int32_t, const TNode*>> expected = {
        {60, 110, 35, a}, {60, 110, 85, b}, {10, 60, 60, root.get()}};
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(d.Recs[i].X1, std::get<0>(expected[i]));
        EXPECT_EQ(d.Recs[i].X2, std::get<1>(expected[i]));
        EXPECT_EQ(d.Recs[i].Y, std::get<2>(expected[i]));
        EXPECT_EQ(d.Recs[i].Node, std::get<3>(expected[i]));
    }
    EXPECT_TRUE(d.Canvas.PenBlack && d.Canvas.PenSolid && d.Canvas.BrushClear);
    EXPECT_EQ(d.Canvas.PenWidth, 1);
}

// A length label that would start left of the picture starts at its edge: the
// root's "0.0000" (36 wide) centred on its stem of no length at x = 10.
TEST(DrawTreeTest, LengthLabelsStayInsideThePicture) {
    auto root = ParseTree("(A:1,B:1):0;");
    TDrawing d = Draw(root.get(), 10, 10, 110, 50);
    EXPECT_EQ(d.Canvas.Texts.back(), "0,46:0.0000");
}

TEST(DrawTreeTest, EqualLeavesShareTheBandByTruncation) {
    auto root = ParseTree("(A:1,B:1,C:1):1;");
    TDrawing d = Draw(root.get(), 0, 0, 100, 10, true, false);
    ASSERT_EQ(d.NodeIndex, 4);
    EXPECT_EQ(d.Recs[0].Y, 16); // band 0..33
    EXPECT_EQ(d.Recs[1].Y, 49); // band 33..66
    EXPECT_EQ(d.Recs[2].Y, 82); // band 66..99: the last unit stays empty
    EXPECT_EQ(d.Recs[3].Y, 49);
    EXPECT_EQ(d.Y, 49);
    EXPECT_EQ(d.Canvas.Texts, (std::vector<std::string>{"30,9:A", "30,42:B", "30,75:C"}));
}

TEST(DrawTreeTest, BandsFollowLeafCountsAndIndentationFollowsLengths) {
    // ((A:1,B:2):0.5,C:1):1 at scale 10 in a band of 90: the inner node has two
    // of the three leaves, so 60 of the 90 units.
    auto root = ParseTree("((A:1,B:2):0.5,C:1):1;");
    TDrawing d = Draw(root.get(), 0, 0, 90, 10, false, false);
    ASSERT_EQ(d.NodeIndex, 5);
    EXPECT_EQ(d.Recs[0].Node->Name, "A");
    EXPECT_EQ(d.Recs[0].X1, 15); // 10 + 5: 0.5 * 10
    EXPECT_EQ(d.Recs[0].X2, 25);
    EXPECT_EQ(d.Recs[0].Y, 15); // band 0..30
    EXPECT_EQ(d.Recs[1].X2, 35);
    EXPECT_EQ(d.Recs[1].Y, 45); // band 30..60
    EXPECT_EQ(d.Recs[2].Y, 30); // the inner node, between its children
    EXPECT_EQ(d.Recs[3].Node->Name, "C");
    EXPECT_EQ(d.Recs[3].Y, 75); // band 60..90
    EXPECT_EQ(d.Recs[4].Y, 52); // 30 + (75 - 30) / 2, truncated
}

TEST(DrawTreeTest, SingleChildMakesOneStraightLine) {
    auto root = ParseTree("((A:1,B:1):1):1;");
    TDrawing d = Draw(root.get(), 0, 0, 100, 10, false, false);
    ASSERT_EQ(d.NodeIndex, 4);
    const TDrawRec& inner = d.Recs[2];
    const TDrawRec& top = d.Recs[3];
    EXPECT_EQ(top.Y, inner.Y);
    EXPECT_EQ(top.X2, inner.X1);
    // The root's connector joins its only child to itself.
    EXPECT_EQ(d.Canvas.Lines[4], "10,50-10,50");
    EXPECT_EQ(d.Canvas.Lines[5], "0,50-10,50");
}

TEST(DrawTreeTest, ZeroLengthBranchStillGetsItsLabelAndRecord) {
    auto root = ParseTree("(A:0,B:1):1;");
    TDrawing d = Draw(root.get(), 5, 0, 100, 10, true, false);
    EXPECT_EQ(d.Recs[0].X1, 15);
    EXPECT_EQ(d.Recs[0].X2, 15);
    EXPECT_EQ(d.Canvas.Lines[0], "15,25-15,25");
    EXPECT_EQ(d.Canvas.Texts[0], "25,18:A");
}

TEST(DrawTreeTest, SwitchesChangeTheTextOnlyAndLabelsAreTrimmed) {
    auto root = ParseTree("((  A ,B)X:0.5,C):1;");
    TDrawing both = Draw(root.get(), 10, 10, 200, 40, true, true);
    for (auto [labels, lengths] : {std::pair{true, false}, {false, true}, {false, false}}) {
        SCOPED_TRACE(std::to_string(labels) + std::to_string(lengths));
        TDrawing d = Draw(root.get(), 10, 10, 200, 40, labels, lengths);
        EXPECT_EQ(d.Canvas.Lines, both.Canvas.Lines);
        size_t expectedTexts = (labels ? 3u : 0u) + (lengths ? 5u : 0u);
        EXPECT_EQ(d.Canvas.Texts.size(), expectedTexts);
    }
    // No label for the inner node X; leaf labels trimmed.
    TDrawing labelsOnly = Draw(root.get(), 10, 10, 200, 40, true, false);
    EXPECT_EQ(labelsOnly.Canvas.Texts[0].substr(labelsOnly.Canvas.Texts[0].find(':')), ":A");
    for (const auto& text : labelsOnly.Canvas.Texts)
        EXPECT_EQ(text.find('X'), std::string::npos);
}

TEST(DrawTreeTest, ReorderedChildrenAreDrawnTopToBottom) {
    auto root = ParseTree("(C,(A,B));");
    LadderizeLeft(root.get());
    TDrawing d = Draw(root.get(), 0, 0, 100, 10, true, false);
    std::string order;
    for (const auto& text : d.Canvas.Texts)
        order += text.back();
    EXPECT_EQ(order, "ABC");
}

TEST(DrawTreeTest, TableWithoutRoomGrowsAndHugeScalesStayInRange) {
    auto root = ParseTree("(A:1,B:1e300):1;");
    TDrawRecs recs; // no room at all
    TRecordingCanvas canvas;
    int32_t nodeIndex = 0;
    DrawTree(canvas, nodeIndex, 0, 0, 100, root.get(), 1e10, false, false, recs);
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_EQ(nodeIndex, 3);
    // The long branch ends at the largest coordinate instead of wrapping round.
    EXPECT_EQ(recs[1].X2, INT32_MAX);
    EXPECT_GE(recs[1].X2, recs[1].X1);
}

} // namespace
} // namespace vantor
