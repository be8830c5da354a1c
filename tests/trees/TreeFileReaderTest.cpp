#include "../TestSupport.h"

#include "base/Errors.h"
#include "trees/TreeFileReader.h"
#include "trees/TreeQueries.h"

#include <gtest/gtest.h>

#include <functional>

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
        text += ",B" + std::to_string(i) + ")";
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

// The files inference programs and R write, as they write them (ape's
// write.nexus with and without a translate table, DendroPy's, MrBayes's
// consensus tree, a BEAST tree log; PAML's own data files), each with the
// tree it holds.
TEST(TreeFileReader, ReadsNexusAndPamlTreeFiles) {
    const char* primates =
        "(([Homo_sapiens]0.1,[Pan]0.2)[95]0.05,([Gorilla]0.3,[Pongo]0.4)[95]0.06,"
        "[Hylobates]0.5)[]1";
    const TTreeCase cases[] = {
        {"#NEXUS\n[R-package APE, Thu Dec 17 16:46:45 2026]\n\nBEGIN TAXA;\n"
         "\tDIMENSIONS NTAX = 5;\n\tTAXLABELS\n\t\tHomo_sapiens\n\t\tPan\n\t\tGorilla\n"
         "\t\tPongo\n\t\tHylobates\n\t;\nEND;\nBEGIN TREES;\n\tTRANSLATE\n"
         "\t\t1\tHomo_sapiens,\n\t\t2\tPan,\n\t\t3\tGorilla,\n\t\t4\tPongo,\n\t\t5\tHylobates\n"
         "\t;\n\tTREE * UNTITLED = [&U] ((1:0.1,2:0.2)95:0.05,(3:0.3,4:0.4)95:0.06,5:0.5);\n"
         "END;\n",
         primates},
        {"#NEXUS\nBEGIN TREES;\n\tTREE * UNTITLED = [&U] ((Homo_sapiens:0.1,Pan:0.2)95:0.05,"
         "(Gorilla:0.3,Pongo:0.4)95:0.06,Hylobates:0.5);\nEND;\n",
         primates},
        {"#NEXUS\n\nBEGIN TAXA;\n    DIMENSIONS NTAX=5;\n    TAXLABELS\n        Homo_sapiens\n"
         "        Pan\n        Gorilla\n        Pongo\n        Hylobates\n  ;\nEND;\n\n"
         "BEGIN TREES;\n        Translate\n             1 Homo_sapiens,\n             2 Pan,\n"
         "             3 Gorilla,\n             4 Pongo,\n             5 Hylobates\n"
         "             ;\n    TREE 1 = [&R] ((1:0.1,2:0.2)95:0.05,(3:0.3,4:0.4)95:0.06,5:0.5);\n"
         "END;\n",
         primates},
        // MrBayes: metadata with braces and commas on every node, the data block
        // skipped, 'end' in any case.
        {"#NEXUS\n[ID: 9409050143]\nbegin data;\n dimensions ntax=3 nchar=4;\n format "
         "datatype=dna;\n matrix\n A ACGT\n B ACGT\n C ACGT\n ;\nend;\nbegin trees;\n"
         "   translate\n      1 A,\n      2 'B c',\n      3 C;\n"
         "   tree con_50_majrule = [&U] (1[&prob=1.0e+00,prob_range={1.0e+00,1.0e+00},"
         "prob(percent)=\"100\"]:1.0e-01[&length_mean=1.0e-01,length_95%HPD={8.0e-02,1.2e-01}],"
         "2[&prob=1.0e+00]:2.0e-01,3:3.0e-01);\nEND;",
         "([A]0.1,[B c]0.2,[C]0.3)[]1"},
        // BEAST: several trees, comments between the name and '='.
        {"#NEXUS\nBegin trees;\n\tTranslate\n\t\t1 X,\n\t\t2 Y\n\t\t;\n"
         "tree STATE_0 [&lnP=-12.5,posterior=-12.5] = [&R] (1[&rate=1.0]:10.0,2[&rate=1.0]:10.0)"
         "[&rate=1.0];\ntree STATE_1000 = [&R] (2:4.0,1:4.0);\nEnd;\n",
         "([X]10,[Y]10)[]1 | ([Y]4,[X]4)[]1"},
        // PAML: "ntaxa ntrees"; text after a tree's ';' is a comment; only
        // the trees the header counts are read (5s.trees holds two, says one).
        {"  5  1\n\n(((1,2),3),4,5);\n\n(1,2,3,4,5);\n", "((([1]1,[2]1)[]1,[3]1)[]1,[4]1,[5]1)[]1"},
        {"  3  3\n\n(1,2,3);\n((1,2),3);   / * a comment */\n// end of file\n((1,3),2);\n",
         "([1]1,[2]1,[3]1)[]1 | (([1]1,[2]1)[]1,[3]1)[]1 | (([1]1,[3]1)[]1,[2]1)[]1"},
        {"   6  1\n\n(((Langur, Baboon), Human), Rat, (Cow, Horse));  [biological tree]\n",
         "((([Langur]1,[Baboon]1)[]1,[Human]1)[]1,[Rat]1,([Cow]1,[Horse]1)[]1)[]1"},
        {"  5  1\n\n(((Human:0.1, Chimpanzee:0.2):0.8, Gorilla:0.3):0.7, Orangutan:0.4, "
         "Gibbon:0.5);\n",
         "((([Human]0.1,[Chimpanzee]0.2)[]0.8,[Gorilla]0.3)[]0.7,[Orangutan]0.4,[Gibbon]0.5)[]1"},
        {" 2\n((a,b),c);\n(a,(b,c));\n", "(([a]1,[b]1)[]1,[c]1)[]1 | ([a]1,([b]1,[c]1)[]1)[]1"},
        // A UTF-8 byte-order mark before Newick, NEXUS and PAML.
        {"\xEF\xBB\xBF(A:1,B:2);", "([A]1,[B]2)[]1"},
        {"\xEF\xBB\xBF#nexus\nbegin trees; tree t = (A:1,B:2); end;", "([A]1,[B]2)[]1"},
        {"\xEF\xBB\xBF 2 1\n(A:1,B:2);", "([A]1,[B]2)[]1"},
    };
    for (const TTreeCase& c : cases)
        EXPECT_EQ(Describe(c.Text), c.Expected) << "text: " << c.Text;
}

TEST(TreeFileReader, NexusAndPamlFaults) {
    const TFaultCase cases[] = {
        {"#NEXUS\nbegin taxa; dimensions ntax=2; end;\n", "The tree file holds no tree.", ""},
        {"#NEXUS\nbegin trees; tree t = (A,B);\n",
         "Tree 2: the TREES block does not end with "
         "'end;'.",
         "line 2, column 29"},
        {"#NEXUS\nbegin trees; tree t (A,B); end;",
         "Tree 1: a NEXUS tree command needs '=' "
         "after the tree's name.",
         "line 2, column 21"},
        {"#NEXUS\nbegin trees; translate 1 A, 2 B, 3 A; tree t = (1,3); end;",
         "Tree 1: the leaf name 'A' is given 2 times; leaves need names of their own (the "
         "alignment's rows are named by them).",
         "line 2, column 49"},
        {"2 2\n(A,B);\n", "Tree 2: the first line says 2 trees, but the file holds 1.",
         "line 1, column 4"},
        {"3 1\n(A,B);\n", "Tree 1: the first line says 3 taxa, but the tree has 2 leaves.",
         "line 2, column 1"},
        // '$' marks a whole clade in PAML; only '#' marks are read.
        {"2 1\n(Human$2,3);",
         "Tree 1: '$' marks a clade's branches (PAML); only '#' marks are read: mark each "
         "branch with #1, or give a branch its own model with [&model=...].",
         "line 2, column 7"},
        {"2 1\n(A $1,B);",
         "Tree 1: '$' marks a clade's branches (PAML); only '#' marks are read: mark each "
         "branch with #1, or give a branch its own model with [&model=...].",
         "line 2, column 4"},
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

// Without a default length a branch without one is refused, naming it; with
// one only the branches without a length take it.
TEST(TreeFileReader, BranchesWithoutLengths) {
    TTreeReadOptions strict;
    strict.DefaultLength = std::nullopt;
    const TFaultCase cases[] = {
        {"((A,B),C);",
         "Tree 1: the branch above leaf 'A' has no length (4 of 4 branches have "
         "none); give every branch a length, or a default length for those "
         "without one (--default-length X; Python: default_length=X).",
         "line 1, column 3"},
        {"(A:1,B:2);\n((A:1,B:1):0.5,C);",
         "Tree 2: the branch above leaf 'C' has no length (1 of 4 branches have none); give "
         "every branch a length, or a default length for those without one (--default-length "
         "X; Python: default_length=X).",
         "line 2, column 16"},
        {"((A:1,B:1),C:1);",
         "Tree 1: the branch above inner node above 'A' ... 'B' has no length (1 of 4 branches "
         "have none); give every branch a length, or a default length for those without one "
         "(--default-length X; Python: default_length=X).",
         "line 1, column 11"},
    };
    for (const TFaultCase& c : cases) {
        try {
            ReadNewickTrees(c.Text, strict);
            ADD_FAILURE() << "no failure for: " << c.Text;
        } catch (const TFormatError& error) {
            EXPECT_STREQ(error.what(), c.Message) << "text: " << c.Text;
            EXPECT_EQ(error.Places().front(), c.Place) << "text: " << c.Text;
        }
    }
    // The root needs no length; a single leaf has no branch.
    EXPECT_EQ(DescribeTree(ReadNewickTrees("(A:1,B:2)R;", strict)[0].get()), "([A]1,[B]2)[R]1");
    EXPECT_EQ(DescribeTree(ReadNewickTrees("A;", strict)[0].get()), "[A]1");
    TTreeReadOptions filled;
    filled.DefaultLength = 0.25;
    EXPECT_EQ(DescribeTree(ReadNewickTrees("((A:1,B),C:3);", filled)[0].get()),
              "(([A]1,[B]0.25)[]0.25,[C]3)[]1");
}

TEST(TreeFileReader, RepeatedLeafNamesAreRefused) {
    try {
        ReadNewickTrees("((A:1,B:1):1,(A:1,C:1):1);");
        FAIL();
    } catch (const TFormatError& error) {
        EXPECT_STREQ(error.what(), "Tree 1: the leaf name 'A' is given 2 times; leaves need "
                                   "names of their own (the alignment's rows are named by "
                                   "them).");
    }
    // The first leaf, in the order of the text, whose name repeats: Z before
    // A, which sorts first; its count and its place.
    try {
        ReadNewickTrees("((Z,B),(Z,A),(A,Z));");
        FAIL();
    } catch (const TFormatError& error) {
        EXPECT_TRUE(std::string(error.what())
                        .starts_with("Tree 1: the leaf name 'Z' is given 3 "
                                     "times;"))
            << error.what();
        EXPECT_EQ(error.Places().front(), "line 1, column 3");
    }
    // Inner labels may repeat (supports); unnamed leaves are not names.
    EXPECT_NO_THROW(ReadNewickTrees("((A,B)95,(C,D)95);"));
    EXPECT_NO_THROW(ReadNewickTrees("((,),(,));"));
}

// AliSim's [&model=...] after a node (behind its length or its label) gives
// the branch above it a model; other annotations, and the model's own braces
// and commas, are kept apart.
TEST(TreeFileReader, BranchModelAnnotations) {
    const TTreeList trees = ReadNewickTrees(
        "(A:0.1,(B:0.1,C:0.2[&model=HKY]),(D:0.3,E:0.1[&model=GTR{0.5/1.7/3.4/2.3/1.9}+F{0.2/"
        "0.3/0.4/0.1}+I{0.2}+G{0.5}]):0.2[&rate=2,model=K2P{4,1}]);\n"
        "(X[&model=JC]:1,Y:1[&height=3]);");
    std::vector<const TNode*> nodes;
    PreorderNodes(static_cast<const TNode*>(trees[0].get()), nodes);
    std::vector<std::string> models;
    for (const TNode* node : nodes)
        models.push_back(node->Name + "=" + node->BranchModel);
    EXPECT_EQ(models, (std::vector<std::string>{"=", "A=", "=", "B=", "C=HKY", "=K2P{4,1}", "D=",
                                                "E=GTR{0.5/1.7/3.4/2.3/1.9}+F{0.2/0.3/0.4/0.1}+"
                                                "I{0.2}+G{0.5}"}));
    EXPECT_EQ(trees[1]->Children[0]->BranchModel, "JC");
    EXPECT_EQ(trees[1]->Children[1]->BranchModel, "");

    const TFaultCase faults[] = {
        {"([&model=HKY](A,B),C);",
         "Tree 1: a [&model=...] annotation stands before '('; write it after the node, behind "
         "its branch length.",
         "line 1, column 2"},
        {"(A:1[&model=HKY][&model=JC],B);", "Tree 1: two [&model=...] annotations for one branch.",
         "line 1, column 17"},
        {"(A:1[&model=GTR,freqs=0.2/0.3/0.1/0.4],B);",
         "Tree 1: 'freqs=' of a [&model=...] annotation is not read; give the frequencies in the "
         "model string (+F{a/c/g/t}).",
         "line 1, column 5"},
        {"(A:1[&model=],B);", "Tree 1: [&model=] names no model.", "line 1, column 5"},
    };
    for (const TFaultCase& c : faults) {
        try {
            ReadNewickTrees(c.Text);
            ADD_FAILURE() << "no failure for: " << c.Text;
        } catch (const TFormatError& error) {
            EXPECT_STREQ(error.what(), c.Message) << "text: " << c.Text;
            EXPECT_EQ(error.Places().front(), c.Place) << "text: " << c.Text;
        }
    }
    // The readers that cannot honour them say so.
    EXPECT_THROW(RefuseBranchModels(trees, "the batch TREES command"), TFormatError);
    EXPECT_NO_THROW(RefuseBranchModels(ReadNewickTrees("(A[&rate=1]:1,B:1);"), "x"));
}

} // namespace

// codeml's branch marks: '#n' after a clade or a leaf, with or without a blank
// (PAML's files), and in a plain Newick file after a clade; a Newick label
// such as 'Human#1' stays a name.
TEST(TreeFileReader, BranchMarksAreRead) {
    struct TCase {
        const char* Text;
        const char* Marks; // "name:mark" of each marked node, preorder; inner nodes by first leaf
    };
    const TCase cases[] = {
        {"7 1\n((1,2) #1, ((3,4), 5), (6,7) );", "(1):1"},
        {"7 1\n((1,2) #1, ((3,4) #2, 5), (6,7) );", "(1):1 (3):2"},
        {"3 1\n((Human#1,Chimp),Gorilla);", "Human:1"},
        {"((A:0.1,B:0.2)#1:0.3,C:0.1);", "(A):1"},
        {"((Human#1:0.1,B:0.2):0.3,C:0.1);", ""},
    };
    for (const TCase& c : cases) {
        const TTreeList trees = ReadNewickTrees(c.Text);
        std::string marks;
        std::function<void(const TNode*)> walk = [&](const TNode* node) {
            if (node->Mark != 0) {
                const TNode* first = node;
                while (!first->Children.empty())
                    first = first->Children.front().get();
                marks += (marks.empty() ? "" : " ") +
                         (node->Children.empty() ? node->Name : "(" + first->Name + ")") + ":" +
                         std::to_string(node->Mark);
            }
            for (const auto& child : node->Children)
                walk(child.get());
        };
        walk(trees.front().get());
        EXPECT_EQ(marks, c.Marks) << c.Text;
    }
}
