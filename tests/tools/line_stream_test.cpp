// Buffered lines of the vorex tool: every line of a file comes back once, whatever its
// length and wherever the blocks of the input end, and a line too long to hold is cut and
// its rest skipped.
#include "tools/line_stream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using vorex_tool::LineReader;
using vorex_tool::LineWriter;

struct ReadLine {
    std::string text;
    bool tooLong;
};

std::vector<ReadLine> readAll(const std::string& contents) {
    std::FILE* file = std::tmpfile();
    EXPECT_NE(file, nullptr);
    std::fwrite(contents.data(), 1, contents.size(), file);
    std::fflush(file);
    std::rewind(file);
    LineReader reader(file);
    std::vector<ReadLine> lines;
    std::string_view line;
    bool tooLong = false;
    while (reader.next(&line, &tooLong)) lines.push_back({std::string(line), tooLong});
    EXPECT_FALSE(reader.failed());
    std::fclose(file);
    return lines;
}

TEST(LineReader, SplitsAtLineEndsAndKeepsALastLineWithoutOne) {
    const std::vector<ReadLine> lines = readAll("a b c\r\n\n# x\nlast");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].text, "a b c\r");
    EXPECT_EQ(lines[1].text, "");
    EXPECT_EQ(lines[2].text, "# x");
    EXPECT_EQ(lines[3].text, "last");
    for (const ReadLine& line : lines) EXPECT_FALSE(line.tooLong);
    EXPECT_TRUE(readAll("").empty());
    EXPECT_EQ(readAll("\n").size(), 1u);
}

// Many lines of varied length cross the reader's block boundaries at every offset.
TEST(LineReader, LinesAcrossBlockBoundariesComeBackWhole) {
    std::string contents;
    std::vector<std::string> expected;
    for (int i = 0; contents.size() < 3 * LineReader::kLongestLine + 1000; ++i) {
        std::string line = std::to_string(i) + std::string(static_cast<size_t>(i % 97), 'x');
        contents += line + "\n";
        expected.push_back(line);
    }
    const std::vector<ReadLine> lines = readAll(contents);
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].text, expected[i]) << i;
}

TEST(LineReader, ALineTooLongIsCutOnceAndTheNextLineFollows) {
    const std::string longest(LineReader::kLongestLine, 'y');
    const std::string tooLong(3 * LineReader::kLongestLine + 17, 'z');
    const std::vector<ReadLine> lines =
        readAll("first\n" + longest + "\n" + tooLong + "\nafter\n" + tooLong);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].text, "first");
    EXPECT_EQ(lines[1].text, longest);
    EXPECT_FALSE(lines[1].tooLong);
    EXPECT_TRUE(lines[2].tooLong);
    EXPECT_EQ(lines[2].text.size(), LineReader::kLongestLine);
    EXPECT_EQ(lines[3].text, "after");
    EXPECT_FALSE(lines[3].tooLong);
    EXPECT_TRUE(lines[4].tooLong);
}

TEST(LineWriter, WritesEverythingInOrderAcrossBlocks) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::string expected;
    {
        LineWriter out(file);
        for (int i = 0; i < 20000; ++i) {
            const std::string line =
                std::to_string(i) + std::string(static_cast<size_t>(i % 13), '-');
            if (i % 2 == 0) {
                out.writeLine(line);
            } else {
                char* at = out.reserve(line.size() + 1);
                for (char c : line) *at++ = c;
                *at++ = '\n';
                out.commit(at);
            }
            expected += line + "\n";
        }
        const std::string big(2 * LineWriter::kBlockSize + 5, 'b');
        out.writeLine(big);
        expected += big + "\n";
        EXPECT_TRUE(out.flush());
    }
    std::rewind(file);
    std::string written;
    char block[4096];
    size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) written.append(block, got);
    std::fclose(file);
    EXPECT_EQ(written, expected);
}

}  // namespace
