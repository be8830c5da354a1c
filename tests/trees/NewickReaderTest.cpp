#include "../TestSupport.h"

#include "base/Errors.h"
#include "trees/NewickReader.h"
#include "trees/ReplicateGenes.h"
#include "trees/TreeNodes.h"

#include <gtest/gtest.h>

using namespace vantor;
using namespace vantor::testing;

namespace {

struct TNewickCase {
    const char* Text;
    const char* Expected;
};

class NewickReads : public ::testing::TestWithParam<TNewickCase> {};

TEST_P(NewickReads, GivesTheTree) {
    const auto& param = GetParam();
    auto root = ParseTree(param.Text);
    EXPECT_EQ(DescribeTree(root.get()), param.Expected) << "text: " << param.Text;
    EXPECT_EQ(RootOf(root.get()), root.get());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NewickReads,
    ::testing::Values(
        TNewickCase{"(A:0.1,B:0.2)C:0.3;", "([A]0.1,[B]0.2)[C]0.3"}, TNewickCase{"A;", "[A]1"},
        TNewickCase{"((A,B),C);", "(([A]1,[B]1)[]1,[C]1)[]1"},
        // Blanks are ordinary label characters.
        TNewickCase{"( A , B ) ;", "([ A ]1,[ B ]1)[ ]1"}, TNewickCase{"(:1,:2);", "([]1,[]2)[]1"},
        // An extra ')' at the root is ignored.
        TNewickCase{"(A,B));", "([A]1,[B]1)[]1"}, TNewickCase{"X(A,B);", "([A]1,[B]1)[X]1"},
        TNewickCase{"((A:1,B:2)AB:0.5,C:3e-1)Root:0;", "(([A]1,[B]2)[AB]0.5,[C]0.3)[Root]0"},
        // Lengths are trimmed before conversion; names are kept as they stand.
        TNewickCase{"(A: 0.5 ,B\t:\t.25);", "([A]0.5,[B\t]0.25)[]1"},
        TNewickCase{"(A:-2,B:+5.);", "([A]-2,[B]5)[]1"},
        // Everything after the first ';' is ignored.
        TNewickCase{"(A,B);(C,D);", "([A]1,[B]1)[]1"},
        // A ';' as the very first character is read as a label.
        TNewickCase{";", "[;]1"},
        // Unbalanced '(' leave the reader deep in the tree; it stops at ';'.
        TNewickCase{"((A,B;", "(([A]1,[B]1)[]1)[]1"},
        // A UTF-8 byte-order mark is no part of the root's label; other comments
        // stay part of the labels, as they always were.
        TNewickCase{"\xEF\xBB\xBF(A:1,B:2);", "([A]1,[B]2)[]1"},
        TNewickCase{"(A[x]:1,B);", "([A[x]]1,[B]1)[]1"}));

struct TNewickFailure {
    const char* Text;
    const char* Message;
};

class NewickFails : public ::testing::TestWithParam<TNewickFailure> {};

TEST_P(NewickFails, WithTheMessage) {
    const auto& param = GetParam();
    try {
        ParseTree(param.Text);
        FAIL() << "no error for " << param.Text;
    } catch (const TVantorError& error) {
        EXPECT_STREQ(error.what(), param.Message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NewickFails,
    ::testing::Values(TNewickFailure{"(A:1:2,B);", "'1:2' is not a valid floating point value"},
                      TNewickFailure{"(A:,B);", "'' is not a valid floating point value"},
                      TNewickFailure{"(A:x,B);", "'x' is not a valid floating point value"},
                      TNewickFailure{"(A:1 2,B);", "'1 2' is not a valid floating point value"},
                      TNewickFailure{"(A:inf,B);", "'inf' is not a valid floating point value"},
                      TNewickFailure{"(A:1e999,B);", "'1e999' is not a valid floating point value"},
                      TNewickFailure{"A,B;", "Unexpected ',' at the root of the tree."},
                      TNewickFailure{"(A,B),C;", "Unexpected ',' at the root of the tree."},
                      // A branch model it cannot honour is refused, not read as a label.
                      TNewickFailure{"((A,B)[&Model=HKY{2}]:1,C);",
                                     "The tree gives a branch a model of its own ([&model=...]), "
                                     "which this reader does not read: remove the annotation (a "
                                     "batch file gives a branch its own model with the gene's "
                                     "branch sections), or simulate the tree with vantor-cli "
                                     "simulate."}));

class TreeFileTest : public ::testing::Test {
protected:
    TTempDir Dir;
};

TEST_F(TreeFileTest, JoinsLinesUntilTheFirstSemicolon) {
    // CR LF and LF endings alike; the continuation line's blank joins the label.
    WriteFile(Dir.File("t.tre"), "(A,\r\n B:2);(C,D);\nignored\n");
    auto root = ReadClassicTreeFile(Dir.File("t.tre"));
    EXPECT_EQ(DescribeTree(root.get()), "([A]1,[ B]2)[]1");

    WriteFile(Dir.File("u.tre"), "(A,\nB);\n");
    EXPECT_EQ(DescribeTree(ReadClassicTreeFile(Dir.File("u.tre")).get()), "([A]1,[B]1)[]1");
}

TEST_F(TreeFileTest, LaterLinesAreNotRead) {
    // A broken length after the first tree is never converted.
    WriteFile(Dir.File("t.tre"), "(A,B);\n(C:x,D);\n");
    EXPECT_NO_THROW(ReadClassicTreeFile(Dir.File("t.tre")));
}

TEST_F(TreeFileTest, Failures) {
    EXPECT_THROW(
        {
            try {
                ReadClassicTreeFile(Dir.File("missing.tre"));
            } catch (const TFileError& error) {
                EXPECT_STREQ(error.what(), "File not found");
                throw;
            }
        },
        TFileError);

    WriteFile(Dir.File("none.tre"), "(A,B)\n(C,D)\n");
    try {
        ReadClassicTreeFile(Dir.File("none.tre"));
        FAIL();
    } catch (const TFormatError& error) {
        EXPECT_STREQ(error.what(), "The tree file holds no tree.");
    }

    WriteFile(Dir.File("empty.tre"), "");
    EXPECT_THROW(ReadClassicTreeFile(Dir.File("empty.tre")), TFormatError);
    EXPECT_THROW(ReadClassicTreeFile(Dir.Path.string()), TFileError);
}

TEST(ReplicateGenesTest, RecordsFollowTheNodeIndexInPreorder) {
    auto root = ParseTree("((A,B)x,(C,D,E)y);");
    ASSERT_EQ(NumberNodes(root.get()), 8u);
    const TNode* x = root->Children[0].get();
    const TNode* y = root->Children[1].get();
    const TNode* e = y->Children[2].get();
    EXPECT_EQ(root->Index, 0u);
    EXPECT_EQ(x->Index, 1u);
    EXPECT_EQ(x->Children[1]->Index, 3u);
    EXPECT_EQ(y->Index, 4u);
    EXPECT_EQ(e->Index, 7u);

    TReplicateGenes genes(8, 2);
    genes.At(e, 1).Seq = "GG";
    genes.At(y, 0).Seq = "AC";
    genes.At(y, 1).NSubs = 3;
    // A node's genes stand side by side, each node's apart from its neighbours'.
    ASSERT_EQ(genes.Of(y).size(), 2u);
    EXPECT_EQ(&genes.Of(y)[1], &genes.At(y, 1));
    EXPECT_EQ(genes.Of(y)[0].Seq, "AC");
    EXPECT_EQ(genes.At(size_t{7}, 1).Seq, "GG");
    EXPECT_TRUE(genes.At(x, 1).Seq.empty());
    EXPECT_TRUE(genes.At(y->Children[1].get(), 1).Seq.empty());

    // Ladderizing reorders the preorder: numbering again follows it.
    root->Children[0].swap(root->Children[1]);
    NumberNodes(root.get());
    EXPECT_EQ(y->Index, 1u);
    EXPECT_EQ(x->Index, 5u);

    auto* model = reinterpret_cast<TSubstitutionModel*>(root.get());
    genes.At(e, 0).ExpSubs = 2.5;
    genes.At(e, 0).Model = model;
    genes.ClearSequences();
    for (size_t node = 0; node < genes.NodeCount(); ++node)
        for (size_t g = 0; g < genes.GeneCount(); ++g) {
            EXPECT_TRUE(genes.At(node, g).Seq.empty()) << node << " " << g;
            EXPECT_EQ(genes.At(node, g).NSubs, 0) << node << " " << g;
        }
    EXPECT_EQ(genes.At(e, 0).ExpSubs, 2.5) << "clearing keeps what configuring set";
    EXPECT_EQ(genes.At(e, 0).Model, model);

    genes.Reset(3, 1);
    EXPECT_EQ(genes.NodeCount(), 3u);
    EXPECT_EQ(genes.GeneCount(), 1u);
    EXPECT_EQ(genes.At(size_t{2}, 0).Model, nullptr);
}

TEST(TreeNodesTest, StructureLinks) {
    auto root = ParseTree("((A,B),C);");
    auto* inner = root->Children[0].get();
    auto* leafB = inner->Children[1].get();
    EXPECT_EQ(leafB->Parent, inner);
    EXPECT_EQ(inner->Parent, root.get());
    EXPECT_EQ(RootOf(leafB), root.get());

    auto extra = std::make_unique<TNode>();
    auto* raw = extra.get();
    AddChild(leafB, std::move(extra));
    EXPECT_EQ(raw->Parent, leafB);
    EXPECT_EQ(leafB->Children.back().get(), raw);
    EXPECT_EQ(raw->BranchLength, 1.0);
    EXPECT_TRUE(raw->Name.empty());
}

TEST(TreeNodesTest, DeepTreeIsReadAndFreed) {
    // A caterpillar this deep would overflow the stack of a recursive walk.
    std::string text;
    const int depth = 200000;
    for (int i = 0; i < depth; ++i)
        text += "(L" + std::to_string(i) + ",";
    text += "X";
    text += std::string(depth, ')');
    text += ";";
    auto root = ParseTree(text);
    EXPECT_EQ(root->Children.size(), 2u);
    EXPECT_EQ(NumberNodes(root.get()), 2u * depth + 1);
    root.reset();
}

} // namespace
