// vantor-cli branches, end to end through the program itself.

#include "../TestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/wait.h>

using namespace vantor::testing;

namespace {

struct TResult {
    int Status;
    std::string Stdout;
    std::string Stderr;
};

TResult RunCli(const TTempDir& dir, const std::string& arguments) {
    const std::string out = dir.File("stdout.txt");
    const std::string err = dir.File("stderr.txt");
    const std::string command =
        std::string(VANTOR_CLI) + " " + arguments + " >" + out + " 2>" + err;
    int status = std::system(command.c_str());
    TResult result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(out), ReadFile(err)};
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return result;
}

TEST(BranchesCommandTest, WritesTheListingWithCrLf) {
    TTempDir dir;
    WriteFile(dir.File("t.tre"), "((A:1,B:2)X,C);\n");
    auto result = RunCli(dir, "branches " + dir.File("t.tre") + " " + dir.File("out.txt"));
    EXPECT_EQ(result.Status, 0) << result.Stderr;
    EXPECT_EQ(
        ReadFile(dir.File("out.txt")),
        "Branch#: All Descendent OTUs\r\n0: A B C \r\n1: A B \r\n2: A \r\n3: B \r\n4: C \r\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path), {}), 2)
        << "nothing but the tree and the listing";
}

TEST(BranchesCommandTest, TheExampleTree) {
    TTempDir dir;
    auto result = RunCli(dir, "branches " + std::string(VANTOR_SOURCE_DIR) +
                                  "/examples/primates.tre " + dir.File("out.txt"));
    ASSERT_EQ(result.Status, 0) << result.Stderr;
    const std::string listing = ReadFile(dir.File("out.txt"));
    EXPECT_TRUE(listing.starts_with("Branch#: All Descendent OTUs\r\n0: Human Chimpanzee "));
}

TEST(BranchesCommandTest, BadInputFailsAndWritesNothing) {
    struct TCase {
        const char* Tree; // nullptr: no tree file at all
        const char* Message;
    };
    const TCase cases[] = {
        {nullptr, "File not found"},
        {"(A:x,B);\n", "'x' is not a valid floating point value"},
        {"(A,B)\n", "The tree file holds no tree."},
        {"(A,B),C;\n", "Unexpected ',' at the root of the tree."},
    };
    for (const auto& each : cases) {
        TTempDir dir;
        if (each.Tree)
            WriteFile(dir.File("t.tre"), each.Tree);
        auto result = RunCli(dir, "branches " + dir.File("t.tre") + " " + dir.File("out.txt"));
        EXPECT_NE(result.Status, 0) << each.Message;
        EXPECT_EQ(result.Stderr, std::string(each.Message) + "\n");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path), {}),
                  each.Tree ? 1 : 0)
            << "no output for " << each.Message;
    }
}

TEST(BranchesCommandTest, OutputInAMissingDirectoryFails) {
    TTempDir dir;
    WriteFile(dir.File("t.tre"), "(A,B);\n");
    auto result = RunCli(dir, "branches " + dir.File("t.tre") + " " + dir.File("no/such/out.txt"));
    EXPECT_NE(result.Status, 0);
    EXPECT_EQ(result.Stderr, "File not found\n");
}

TEST(BranchesCommandTest, HelpListsTheCommands) {
    TTempDir dir;
    auto result = RunCli(dir, "--help");
    EXPECT_EQ(result.Status, 0);
    EXPECT_NE(result.Stdout.find("branches TREEFILE OUTFILE"), std::string::npos);
    EXPECT_NE(RunCli(dir, "nonsense").Status, 0);
    EXPECT_NE(RunCli(dir, "branches onlyone").Status, 0);
}

} // namespace
