#include "base/TextFile.h"

#include "../TestSupport.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace vantor;
using namespace vantor::testing;

namespace {

TEST(TextFileTest, LinesReadWhole) {
    TTempDir dir;
    // Line ends of either kind, a NUL kept, an empty line, a line far longer
    // than any buffer, and a last line without its break.
    const std::string longLine(3'000'000, 'x');
    const std::string nul("a\0b", 3);
    WriteFile(dir.File("lines.txt"), "one\r\n\n" + nul + "\n" + longLine + "\r\nlast\r");
    const std::vector<std::string> expected = {"one", "", nul, longLine, "last"};
    EXPECT_EQ(ReadTextLines(dir.File("lines.txt")), expected);

    WriteFile(dir.File("empty.txt"), "");
    EXPECT_TRUE(ReadTextLines(dir.File("empty.txt")).empty());
    WriteFile(dir.File("break.txt"), "\n");
    EXPECT_EQ(ReadTextLines(dir.File("break.txt")), std::vector<std::string>{""});
}

TEST(TextFileTest, WriterKeepsEveryByteAcrossItsBuffer) {
    TTempDir dir;
    // Appends that end exactly at the buffer's end, cross it, exceed it alone,
    // and single characters between them.
    const std::vector<size_t> sizes = {1, 65535, 1, 0, 65536, 7, 200000, 65529, 80, 2, 131072, 3};
    std::string expected;
    {
        TAtomicFileWriter file(dir.File("out.txt"));
        char letter = 'a';
        for (size_t size : sizes) {
            const std::string text(size, letter);
            file += text;
            expected += text;
            file += '|';
            expected += '|';
            letter = letter == 'z' ? 'a' : static_cast<char>(letter + 1);
        }
        file.Commit();
    }
    EXPECT_EQ(ReadFile(dir.File("out.txt")), expected);
}

} // namespace
