// Reading data files: whole-block reads, seeks, size and position, bytes and lines.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "engine/base/platform.h"
#include "engine/base/temp_directory.h"

namespace vorex {
namespace {

class PlatformFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        platformStartup();
        ASSERT_FALSE(scratch_.path().empty());
    }
    void TearDown() override {
        if (file_ != nullptr) {
            EXPECT_EQ(closeFile(file_), 0);
        }
        platformShutdown();
    }
    // Opens a file holding bytes, by its absolute name.
    FileHandle open(const std::string& bytes) {
        const std::string path = scratch_.write("data.bin", bytes);
        file_ = openDataFile(path.c_str(), "rb");
        return file_;
    }

    TempDirectory scratch_;
    FileHandle file_ = nullptr;
};

TEST_F(PlatformFiles, LastLineWithoutLineFeedIsNotALine) {
    FileHandle file = open("ab\ncd");
    ASSERT_NE(file, nullptr);
    char buffer[81];
    ASSERT_EQ(readLine(buffer, 80, file), buffer);
    EXPECT_STREQ(buffer, "ab\n");
    EXPECT_EQ(readLine(buffer, 80, file), nullptr);
    EXPECT_STREQ(buffer, "cd");  // what was read is terminated, never left open-ended
    EXPECT_EQ(readLine(buffer, 80, file), nullptr);
}

TEST_F(PlatformFiles, LongLineComesInPiecesOfN) {
    FileHandle file = open("abcdef\n");
    ASSERT_NE(file, nullptr);
    char buffer[5];
    std::memset(buffer, 'x', sizeof buffer);
    ASSERT_EQ(readLine(buffer, 4, file), buffer);
    EXPECT_STREQ(buffer, "abcd");
    ASSERT_EQ(readLine(buffer, 4, file), buffer);
    EXPECT_STREQ(buffer, "ef\n");
    EXPECT_EQ(readLine(buffer, 4, file), nullptr);
}

TEST_F(PlatformFiles, LineKeepsCarriageReturnsAndStopsAtLineFeedOnly) {
    FileHandle file = open("a\rb\r\n\n\r");
    ASSERT_NE(file, nullptr);
    char buffer[81];
    ASSERT_EQ(readLine(buffer, 80, file), buffer);
    EXPECT_STREQ(buffer, "a\rb\r\n");
    ASSERT_EQ(readLine(buffer, 80, file), buffer);
    EXPECT_STREQ(buffer, "\n");
    EXPECT_EQ(readLine(buffer, 80, file), nullptr);  // a lone CR at the end is no line
}

TEST_F(PlatformFiles, LineLimitsOfZeroAndBelow) {
    FileHandle file = open("xy\n");
    ASSERT_NE(file, nullptr);
    char buffer[2] = {'q', 'q'};
    ASSERT_EQ(readLine(buffer, 0, file), buffer);  // n bytes (none) stored at once
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(readLine(buffer, -1, file), nullptr);
    EXPECT_EQ(readByte(file), 'x');  // neither call consumed anything
}

TEST_F(PlatformFiles, BytesRunFrom0To255ThenMinusOneAtTheEnd) {
    FileHandle file = open(std::string("\xFF\x00\x7F\x80", 4));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(readByte(file), 255);
    EXPECT_EQ(readByte(file), 0);
    EXPECT_EQ(readByte(file), 127);
    EXPECT_EQ(readByte(file), 128);
    EXPECT_EQ(readByte(file), -1);
    EXPECT_EQ(readByte(file), -1);
}

TEST_F(PlatformFiles, SeekSizeAndPosition) {
    FileHandle file = open("0123456789");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(fileSize(file), 10u);
    EXPECT_EQ(filePosition(file), 0u);
    EXPECT_EQ(seekFile(file, 4, 0), 0);
    EXPECT_EQ(readByte(file), '4');
    EXPECT_EQ(seekFile(file, 2, 1), 0);
    EXPECT_EQ(filePosition(file), 7u);
    EXPECT_EQ(fileSize(file), 10u);
    EXPECT_EQ(filePosition(file), 7u);  // asking for the size does not move the file
    EXPECT_EQ(seekFile(file, -3, 2), 0);
    EXPECT_EQ(readByte(file), '7');
    EXPECT_EQ(seekFile(file, 0, 3), 1);  // no such origin
    EXPECT_EQ(seekFile(file, 0, -1), 1);
    EXPECT_EQ(filePosition(file), 8u);
    EXPECT_EQ(seekFile(file, -1, 0), 1);  // before the start
    EXPECT_EQ(filePosition(file), 8u);
    // After the end was met, a seek makes the file readable again.
    EXPECT_EQ(seekFile(file, 0, 2), 0);
    EXPECT_EQ(readByte(file), -1);
    EXPECT_EQ(seekFile(file, 0, 0), 0);
    EXPECT_EQ(readByte(file), '0');
}

TEST_F(PlatformFiles, ReadsAllOrReportsNothing) {
    FileHandle file = open("abcdefgh");
    ASSERT_NE(file, nullptr);
    char buffer[16] = {};
    EXPECT_EQ(readFile(file, buffer, 2, 3), 3u);
    EXPECT_EQ(std::string(buffer, 6), "abcdef");
    EXPECT_EQ(readFile(file, buffer, 1, 4), 0u);  // only two bytes were left
    EXPECT_EQ(readFile(file, buffer, 0, 5), 5u);  // no bytes asked, all of them read
    EXPECT_EQ(seekFile(file, 0, 0), 0);
    // A block size that overflows 32 bits is refused before anything is read.
    EXPECT_EQ(readFile(file, buffer, 0x10000, 0x10000), 0u);
    EXPECT_EQ(filePosition(file), 0u);
    EXPECT_EQ(readFile(file, buffer, 8, 1), 1u);
}

TEST_F(PlatformFiles, DataFilesAreReadOnly) {
    FileHandle file = open("abc");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(writeFile(file, "xyz", 1, 3), 0u);
    EXPECT_EQ(seekFile(file, 0, 0), 0);
    EXPECT_EQ(readByte(file), 'a');
}

TEST_F(PlatformFiles, InvalidHandleFailsEverywhere) {
    char buffer[8];
    EXPECT_EQ(readFile(nullptr, buffer, 1, 1), 0u);
    EXPECT_EQ(writeFile(nullptr, buffer, 1, 1), 0u);
    EXPECT_EQ(seekFile(nullptr, 0, 0), 1);
    EXPECT_EQ(fileSize(nullptr), 0u);
    EXPECT_EQ(filePosition(nullptr), 0u);
    EXPECT_EQ(readByte(nullptr), -1);
    EXPECT_EQ(readLine(buffer, 7, nullptr), nullptr);
    EXPECT_EQ(closeFile(nullptr), -1);
}

// A view holds the file's bytes in place, whatever the handle does afterwards, and tells
// whether the file still holds a range once it has been cut short.
TEST_F(PlatformFiles, ViewsHoldTheWholeFileAndSeeItCutShort) {
    std::string bytes(70000, '\0');
    for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<char>(k * 7 + k / 256);
    FileHandle file = open(bytes);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(seekFile(file, 100, 0), 0);
    FileView view;
    ASSERT_TRUE(openFileView(file, &view));
    ASSERT_EQ(view.size, bytes.size());
    EXPECT_EQ(std::memcmp(view.bytes, bytes.data(), bytes.size()), 0);
    EXPECT_EQ(filePosition(file), 100u);  // the handle's position is not the view's business
    EXPECT_TRUE(fileViewHolds(file, &view, view.size));
    EXPECT_FALSE(fileViewHolds(file, &view, view.size + 1u));  // beyond the view
#ifndef _WIN32
    // Windows refuses to shorten a mapped file; elsewhere the view has to notice it.
    std::filesystem::resize_file(scratch_.file("data.bin"), 4096);
    EXPECT_TRUE(fileViewHolds(file, &view, 4096));
    EXPECT_FALSE(fileViewHolds(file, &view, 4097));
#endif
    closeFileView(&view);
    EXPECT_EQ(view.bytes, nullptr);
    EXPECT_EQ(view.size, 0u);
    closeFileView(&view);  // an empty view does nothing
    EXPECT_FALSE(fileViewHolds(file, &view, 0));
}

TEST_F(PlatformFiles, NoViewOfAnEmptyFileOrWithoutAFile) {
    FileView view{reinterpret_cast<const uint8_t*>("x"), 1};
    EXPECT_FALSE(openFileView(nullptr, &view));
    EXPECT_EQ(view.bytes, nullptr);
    FileHandle file = open("");
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(openFileView(file, &view));
    EXPECT_EQ(view.bytes, nullptr);
    EXPECT_FALSE(openFileView(file, nullptr));
}

}  // namespace
}  // namespace vorex
