#include "../TestSupport.h"

#include "base/Errors.h"
#include "trees/TreeFileReader.h"

#include <gtest/gtest.h>

using namespace vantor;
using namespace vantor::testing;

namespace {

std::string Describe(const std::string& text) {
    const TTreeList trees = ReadNewickTrees(text);
    std::string all;
    for (const auto& tree : trees)
        all += (all.empty() ? "" : " | ") + DescribeTree(tree.get());
    return all;
}

struct TTreeCase {
    const char* Text;
    const char* Expected;
};

TEST(TreeFileReader, ReadsTheTreesUsersHave) {
    const TTreeCase cases[] = {
        {"(A:0.1,B:0.2)C:0.3;", "([A]0.1,[B]0.2)[C]0.3"},
        // Blanks and line breaks between the parts; trailing whitespace.
        {" ( A : 0.5 ,\n B:.25 ) ;\n\n  ", "([A]0.5,[B]0.25)[]1"},
        // Comments anywhere between parts: rooting marks, annotations.
        {"[&R] (A[&rate=1]:1,B:2[&h=0.1])[x];", "([A]1,[B]2)[]1"},
        // Quoted labels keep blanks, parentheses and doubled quotes.
        {"('Homo sapiens':1,'it''s (odd), really':2);",
         "([Homo sapiens]1,[it's (odd), really]2)[]1"},
        // Unquoted labels stay as written.
        {"(Homo_sapiens:1,B:2);", "([Homo_sapiens]1,[B]2)[]1"},
        // A node with one child is a branch of its own.
        {"((A:1):2,B:3);", "(([A]1)[]2,[B]3)[]1"},
        {"((A,B)AB:0.5,(C)c1:0.25)root;", "(([A]1,[B]1)[AB]0.5,([C]1)[c1]0.25)[root]1"},
        // Several trees, one per line or run together.
        {"(A,B);\n(C:2,D:3);(E,(F,G));",
         "([A]1,[B]1)[]1 | ([C]2,[D]3)[]1 | ([E]1,([F]1,[G]1)[]1)[]1"},
        {"A;", "[A]1"},
    };
    for (const TTreeCase& c : cases)
        EXPECT_EQ(Describe(c.Text), c.Expected) << "text: " << c.Text;
}

struct TFaultCase {
    const char* Text;
    const char* Message;
    const char* Place;
};

TEST(TreeFileReader, FaultsNameTheTreeAndThePlace) {
    const TFaultCase cases[] = {
        {"", "The tree file holds no tree.", ""},
        {"  [only a comment]\n", "The tree file holds no tree.", ""},
        {"(A,B);\n(C,D)\n\n", "Tree 2: the tree does not end with ';'.", "line 2, column 6"},
        {"(A,B);\n(C,(D,E);", "Tree 2: a '(' is not closed with ')' before the tree ends.",
         "line 2, column 9"},
        {"(A,B),C;", "Tree 1: Unexpected ',' at the root of the tree.", "line 1, column 6"},
        {"(A,B));", "Tree 1: a ')' with no '(' open.", "line 1, column 6"},
        {"(A:x1,B);", "Tree 1: the branch length 'x1' is not a number.", "line 1, column 4"},
        {"(A:,B);", "Tree 1: a ':' with no branch length after it.", "line 1, column 4"},
        {"(A:-1,B);", "Tree 1: the branch length -1 is negative.", "line 1, column 4"},
        {"(A B,C);", "Tree 1: 'B' where a ',' or ')' should follow a node.", "line 1, column 4"},
        {"(A,B);(C,'D);", "Tree 2: a quoted label is never closed with '.", "line 1, column 10"},
        {"(A,B)[open;", "Tree 1: a comment '[' is never closed with ']'.", "line 1, column 6"},
    };
    for (const TFaultCase& c : cases) {
        try {
            ReadNewickTrees(c.Text);
            ADD_FAILURE() << "no failure for: " << c.Text;
        } catch (const TFormatError& error) {
            EXPECT_STREQ(error.what(), c.Message) << "text: " << c.Text;
            const std::string place = error.Places().empty() ? "" : error.Places().front();
            EXPECT_EQ(place, c.Place) << "text: " << c.Text;
        }
    }
}

TEST(TreeFileReader, DeepTreesNeedNoStack) {
    const int depth = 200000;
    std::string text(depth, '(');
    text += "A";
    for (int i = 0; i < depth; ++i)
        text += ",B)";
    text += ";";
    const TTreeList trees = ReadNewickTrees(text);
    ASSERT_EQ(trees.size(), 1u);
    EXPECT_EQ(trees[0]->Children.size(), 2u);
}

TEST(TreeFileReader, FileFaultsNameTheFile) {
    TTempDir dir;
    WriteFile(dir.File("t.tre"), "(A,B);\n(C,D)");
    try {
        ReadNewickTreesFile(dir.File("t.tre"));
        FAIL();
    } catch (const TFormatError& error) {
        EXPECT_EQ(ErrorText(error), "Tree 2: the tree does not end with ';'. (line 2, column 6; "
                                    "tree file " +
                                        dir.File("t.tre") + ")");
    }
    EXPECT_THROW(ReadNewickTreesFile(dir.File("missing.tre")), TFileError);
}

} // namespace
