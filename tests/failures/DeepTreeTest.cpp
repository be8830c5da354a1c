// Deep and wide trees: a caterpillar and a star of 100,000 leaves are read,
// walked, listed, simulated, written and drawn on a small stack, so that any
// walk whose stack use grows with the depth of the tree fails here.
//
// The branch listing of a caterpillar is quadratic by definition (node i lists
// every leaf below it: about 5e9 labels for 100,000 leaves), so the caterpillar's
// listing file is made at 2,000 leaves; its stack safety at 100,000 is shown by
// the walks the listing uses (PreorderNodes, DescendantLabels) on the deep tree.
// The same holds for the node block of the alignment files, left off here.

#include "../TestSupport.h"
#include "trees/NewickReader.h"

#include "base/TextFile.h"
#include "trees/DrawTree.h"
#include "trees/TreeQueries.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vantor;
using namespace vantor::testing;

namespace fs = std::filesystem;

namespace {

const int32_t Leaves = 100000;

// (L1,(L2,(L3,...(L99999,L100000)...)));
std::string Caterpillar(int32_t leaves) {
    std::string text;
    for (int32_t i = 1; i < leaves; ++i)
        text += "(L" + std::to_string(i) + ":0.01,";
    text += "L" + std::to_string(leaves) + ":0.01";
    text.append(static_cast<size_t>(leaves - 1), ')');
    return text + ";\n";
}

// (L1,L2,...,L100000);
std::string Star(int32_t leaves) {
    std::string text = "(";
    for (int32_t i = 1; i <= leaves; ++i)
        text += (i > 1 ? ",L" : "L") + std::to_string(i) + ":0.1";
    return text + ");\n";
}

// A stack far smaller than one frame per level of a 100,000-deep tree would need.
#if defined(__SANITIZE_ADDRESS__)
const size_t SmallStack = 1024 * 1024; // sanitized frames are larger
#else
const size_t SmallStack = 256 * 1024;
#endif

void OnSmallStack(const std::function<void()>& work) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, SmallStack);
    pthread_t thread;
    auto run = [](void* argument) -> void* {
        (*static_cast<const std::function<void()>*>(argument))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&work)),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

class TCountingCanvas : public TCanvas {
public:
    int64_t Lines = 0;
    void MoveTo(int32_t, int32_t) override {}
    void LineTo(int32_t, int32_t) override { ++Lines; }
    void TextOut(int32_t, int32_t, const std::string&) override {}
    int32_t TextWidth(const std::string& text) override {
        return static_cast<int32_t>(text.size()) * 6;
    }
    int32_t TextHeight(const std::string&) override { return 12; }
    void SetPenColor(TColor) override {}
    void SetPenStyle(TPenStyle) override {}
    void SetPenWidth(int32_t) override {}
    void SetBrushStyle(TBrushStyle) override {}
};

// Runs vantor-cli with dir current and a stack limit of `stack` bytes.
int RunCli(const TTempDir& dir, const std::vector<std::string>& arguments, rlim_t stack) {
    std::vector<const char*> argv{VANTOR_CLI};
    for (const auto& argument : arguments)
        argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const rlimit limit{stack, stack};
        if (setrlimit(RLIMIT_STACK, &limit) != 0 || chdir(dir.Path.c_str()) != 0)
            _exit(120);
        execv(VANTOR_CLI, const_cast<char* const*>(argv.data()));
        _exit(121);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class DeepTreeTest : public ::testing::TestWithParam<const char*> {
protected:
    size_t NodeCount(int32_t leaves) const {
        const bool caterpillar = std::string(GetParam()) == "caterpillar";
        return static_cast<size_t>(caterpillar ? 2 * leaves - 1 : leaves + 1);
    }
    std::string Text() const {
        return std::string(GetParam()) == "caterpillar" ? Caterpillar(Leaves) : Star(Leaves);
    }
};

TEST_P(DeepTreeTest, ReadWalkedAndDrawnOnASmallStack) {
    TTempDir dir;
    WriteFile(dir.File("t.tre"), Text());
    OnSmallStack([&] {
        auto root = ReadClassicTreeFile(dir.File("t.tre"));
        std::vector<TNode*> nodes;
        PreorderNodes(root.get(), nodes);
        EXPECT_EQ(nodes.size(), NodeCount(Leaves));
        EXPECT_EQ(LeafCount(root.get()), Leaves);
        std::string labels;
        DescendantLabels(root.get(), labels, "");
        EXPECT_TRUE(labels.starts_with("L1 L2 L3 "));
        EXPECT_GT(TreeHeight(root.get()), 0.0);
        EXPECT_EQ(LongestLabel(root.get()), "L100000");
        EXPECT_EQ(NumberNodes(root.get()), nodes.size());
        EXPECT_EQ(nodes.back()->Index, nodes.size() - 1);

        TCountingCanvas canvas;
        TDrawRecs recs;
        int32_t index = 0;
        DrawTree(canvas, index, 0, 0, 400, root.get(), 100.0, true, true, recs);
        EXPECT_EQ(index, static_cast<int32_t>(nodes.size()));
        EXPECT_EQ(recs.back().Node, root.get()) << "the root's record comes last";

        LadderizeRight(root.get());
        LadderizeLeft(root.get());
        EXPECT_EQ(LeafCount(root.get()), Leaves);
        root.reset(); // the destructor too
    });
}

TEST_P(DeepTreeTest, SimulatedListedAndDrawnByTheProgramOnASmallStack) {
    TTempDir dir;
    const bool caterpillar = std::string(GetParam()) == "caterpillar";
    WriteFile(dir.File("t.tre"), Text());
    WriteFile(dir.File("run.batch"),
              "TREE t.tre;\nOUTPUT NREPS=2 DIR=out FORMAT=FAS;\n"
              "GENE 1 NSITES=10 / 0: MODEL=HKY KAPPA=2 RATE=1 GAMMAALPHA=0.5;\n"
              "EXECUTE;\n");
    const rlim_t stack = 1024 * 1024;
    ASSERT_EQ(RunCli(dir, {"batch", "run.batch", "--seed", "3"}, stack), 0);
    const std::string fasta = ReadFile(dir.File("out/SimOutput2.fas"));
    EXPECT_TRUE(fasta.starts_with(">L1\r\n")) << fasta.substr(0, 40);
    EXPECT_NE(fasta.find("\r\n>L100000\r\n"), std::string::npos);

    // The listing: the star at full size, the caterpillar at 2,000 leaves.
    if (caterpillar)
        WriteFile(dir.File("t.tre"), Caterpillar(2000));
    ASSERT_EQ(RunCli(dir, {"branches", "t.tre", "list.txt"}, stack), 0);
    const auto lines = ReadTextLines(dir.File("list.txt"));
    const int32_t listed = caterpillar ? 2000 : Leaves;
    ASSERT_EQ(lines.size(), 1 + NodeCount(listed));
    EXPECT_TRUE(lines[1].starts_with("0: L1 L2 "));
    EXPECT_EQ(lines.back(),
              std::to_string(lines.size() - 2) + ": L" + std::to_string(listed) + " ");

#ifdef VANTOR_WITH_DRAW
    WriteFile(dir.File("t.tre"), Text());
    ASSERT_EQ(RunCli(dir, {"draw", "t.tre", "tree.bmp"}, 4 * stack), 0);
    EXPECT_GT(fs::file_size(dir.Path / "tree.bmp"), 1000u);
#endif
}

INSTANTIATE_TEST_SUITE_P(Trees, DeepTreeTest, ::testing::Values("caterpillar", "star"));

} // namespace
