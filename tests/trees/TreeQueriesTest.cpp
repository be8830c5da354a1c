#include "../TestSupport.h"

#include "base/Errors.h"
#include "trees/TreeQueries.h"

#include <gtest/gtest.h>

using namespace vantor;
using namespace vantor::testing;

namespace {

std::vector<std::string> Branches(const std::string& text) {
    std::vector<std::string> lines{"left over"};
    BranchList(ParseTree(text).get(), lines);
    return lines;
}

TEST(TreeQueriesTest, BranchListNumbersNodesInPreorder) {
    EXPECT_EQ(Branches("((A,B),C);"),
              (std::vector<std::string>{"0: A B C ", "1: A B ", "2: A ", "3: B ", "4: C "}));
    EXPECT_EQ(Branches("A;"), (std::vector<std::string>{"0: A "}));
    // Labels are trimmed; unnamed leaves give only their blank; internal labels do not show.
    EXPECT_EQ(Branches("(( A ,:1)X, 12 );"),
              (std::vector<std::string>{"0: A  12 ", "1: A  ", "2: A ", "3:  ", "4: 12 "}));
}

TEST(TreeQueriesTest, NumericLabelsTakeThePrefix) {
    auto root = ParseTree("(12,-3,$1F,x1f,0x10,X12,12a,-999, 7 ,,0x,2147483648,-2147483648);");
    std::string s;
    DescendantLabels(root.get(), s, "T");
    EXPECT_EQ(s, "T12 T-3 T$1F Tx1f T0x10 X12 12a -999 T7  0x 2147483648 T-2147483648 ");

    std::vector<std::string> names{"kept"};
    LeafNames(root.get(), names, "T");
    EXPECT_EQ(names,
              (std::vector<std::string>{"kept", "T12", "T-3", "T$1F", "Tx1f", "T0x10", "X12", "12a",
                                        "-999", "T7", "", "0x", "2147483648", "T-2147483648"}));

    std::string plain;
    DescendantLabels(root.get(), plain, "");
    EXPECT_EQ(plain, "12 -3 $1F x1f 0x10 X12 12a -999 7  0x 2147483648 -2147483648 ");

    // A leaf passed in directly contributes its own label.
    std::string one;
    DescendantLabels(root->Children[0].get(), one, "T");
    EXPECT_EQ(one, "T12 ");
}

TEST(TreeQueriesTest, Counts) {
    auto root = ParseTree("((A,B),C,(D));");
    EXPECT_EQ(LeafCount(root.get()), 4);
    EXPECT_EQ(LeafCount(root->Children[0].get()), 2);
    EXPECT_EQ(LeafCount(root->Children[1].get()), 1);
    EXPECT_EQ(LeafCount(root->Children[2].get()), 1); // one child: that child's count

    std::vector<TNode*> nodes{root.get()};
    PreorderNodes(root.get(), nodes); // appends
    ASSERT_EQ(nodes.size(), 8u);
    EXPECT_EQ(nodes[1], root.get());
    EXPECT_EQ(nodes[3]->Name, "A");
    EXPECT_EQ(nodes[7]->Name, "D");

    EXPECT_EQ(UngappedLength("A-C--G"), 3);
    EXPECT_EQ(UngappedLength(""), 0);
    EXPECT_EQ(UngappedLength("---"), 0);
}

TEST(TreeQueriesTest, HeightAndLongestLabel) {
    EXPECT_DOUBLE_EQ(TreeHeight(ParseTree("(A:1,B:2):0.5;").get()), 2.5);
    EXPECT_DOUBLE_EQ(TreeHeight(ParseTree("(A,B);").get()), 2.0);
    EXPECT_DOUBLE_EQ(TreeHeight(ParseTree("(A:-2,B:-3):1;").get()), 1.0);
    EXPECT_DOUBLE_EQ(TreeHeight(ParseTree("((A:1,B:3):1,C:4.5):0;").get()), 4.5);

    EXPECT_EQ(LongestLabel(ParseTree("(AB,CD)XY;").get()), "XY");
    EXPECT_EQ(LongestLabel(ParseTree("(AB,CDE);").get()), "CDE");
    EXPECT_EQ(LongestLabel(ParseTree("((AB,CDE)F,GHI, JKLM )X;").get()), "JKLM");
    EXPECT_EQ(LongestLabel(ParseTree("((AB,CDE)FGH,IJK);").get()), "FGH");
}

// The leaf labels, left to right, after ladderizing.
std::string LadderOrder(const std::string& text, bool left) {
    auto root = ParseTree(text);
    if (left)
        LadderizeLeft(root.get());
    else
        LadderizeRight(root.get());
    std::string s;
    DescendantLabels(root.get(), s, "");
    return s;
}

TEST(TreeQueriesTest, Ladderizing) {
    EXPECT_EQ(LadderOrder("((A,B),C);", true), "A B C ");
    EXPECT_EQ(LadderOrder("((A,B),C);", false), "C A B ");
    // Three or more children are sorted whole (the clades of 1, 2 and 3 leaves).
    EXPECT_EQ(LadderOrder("(A,(B,C),(D,E,F));", true), "D E F B C A ");
    EXPECT_EQ(LadderOrder("((A,B,C),(D,E),F);", false), "F D E A B C ");
    EXPECT_EQ(LadderOrder("((A,B,C,D),E,(F,G,H,I,J));", true), "F G H I J A B C D E ");
    // Equal counts never move; subtrees are ladderized too.
    EXPECT_EQ(LadderOrder("(A,B,(C,(D,E)));", true), "D E C A B ");
    EXPECT_EQ(LadderOrder("(A,B,(C,(D,E)));", false), "A B C D E ");
}

} // namespace
