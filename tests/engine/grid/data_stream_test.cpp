// Data streams: memory and file streams read, seek and read lines alike; tagged blocks.
#include "engine/grid/data_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/base/platform.h"
#include "engine/base/temp_directory.h"

namespace vorex {
namespace {

// Runs the stream functions on file and memory streams and checks the results, positions and bytes
// they leave. SetUp starts the platform before a test opens a stream, and TearDown resets the
// allocation failure setting before it shuts the platform down. Tests that compare the two kinds
// call openBoth, which puts one byte string behind file_ and memory_, repeat the same operations
// on each, and end with closeBoth. The others mostly open memory streams over local arrays to
// probe the ends of the data, null and closed streams, buffer ownership and malformed tagged
// blocks.
class DataStreams : public ::testing::Test {
  protected:
    void SetUp() override {
        platformStartup();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without a
        // scratch directory.
        ASSERT_FALSE(scratch_.path().empty());
    }
    void TearDown() override {
        // CloseFreesOnlyOwnedBuffers leaves this setting at 1; resetting it here keeps it out of
        // the next test, even when an ASSERT ends a test early.
        setAllocationFailureAfter(0);
        platformShutdown();
    }
    // A file stream and a memory stream over the same bytes.
    void openBoth(const std::string& bytes) {
        // The copy lives in the fixture because memory_ is opened on its pointer: bytes_ must not
        // be resized or reassigned while that stream is in use.
        bytes_.assign(bytes.begin(), bytes.end());
        const std::string path = scratch_.write("data.bin", bytes);
        // Binary mode keeps "\r\n" as two bytes, so file offsets match those in memory.
        file_ = openFileStream(path.c_str(), "rb");
        memory_ = openMemoryStream(bytes_.data(), static_cast<uint32_t>(bytes_.size()));
        ASSERT_TRUE(streamIsOpen(&file_));
        ASSERT_TRUE(streamIsOpen(&memory_));
    }
    void closeBoth() {
        EXPECT_EQ(streamClose(&file_), 0);
        EXPECT_EQ(streamClose(&memory_), 0);
    }

    TempDirectory scratch_;
    std::vector<uint8_t> bytes_;
    DataStream file_{};
    DataStream memory_{};
};

TEST_F(DataStreams, MemoryReadStopsAtLastWholeElement) {
    uint8_t bytes[10];
    for (int k = 0; k < 10; ++k) bytes[k] = static_cast<uint8_t>(k);
    DataStream stream = openMemoryStream(bytes, sizeof bytes);
    ASSERT_EQ(streamSeek(&stream, 6, 0), 0);
    uint8_t out[8] = {};
    // Four bytes remain after offset 6, so a request for four 2-byte elements yields two. The
    // result counts elements, not bytes.
    EXPECT_EQ(streamRead(&stream, out, 2, 4), 2u);
    EXPECT_EQ(streamTell(&stream), 10u);
    EXPECT_EQ(out[0], 6);
    EXPECT_EQ(out[3], 9);
    EXPECT_EQ(streamRead(&stream, out, 1, 1), 0u);
    EXPECT_EQ(streamTell(&stream), 10u);
    // A partial element is never copied.
    ASSERT_EQ(streamSeek(&stream, 7, 0), 0);
    std::memset(out, 0xAA, sizeof out);
    // Three bytes remain after offset 7: one element is read, the position stops at 9 rather than
    // 10, and out[2] keeps its 0xAA fill.
    EXPECT_EQ(streamRead(&stream, out, 2, 2), 1u);
    EXPECT_EQ(out[2], 0xAA);
    EXPECT_EQ(streamTell(&stream), 9u);
}

TEST_F(DataStreams, FileAndMemoryStreamsGiveTheSameResults) {
    // 19 bytes of text lines, then every byte value once at offsets 19 to 274, then a newline and
    // 20 characters without a closing one: 296 bytes in all.
    std::string bytes = "first line\r\nsecond\n";
    for (int k = 0; k < 256; ++k) bytes += static_cast<char>(k);
    bytes += "\nlast without newline";
    openBoth(bytes);
    DataStream* streams[2] = {&file_, &memory_};
    for (DataStream* s : streams) EXPECT_EQ(streamSize(s), bytes.size());

    // A script of operations run on both streams; every result must agree.
    struct Step {
        char op;  // r read, s seek, g getc, l line, t tell
        // For r these are element size and count, for s offset and origin (0 start, 1 current, 2
        // end); l takes its limit from a, and g and t ignore both.
        int32_t a, b;
    };
    // The script carries its position from step to step, so order matters. Near the end, seeking
    // to 20 leaves 276 bytes, which hold 34 whole 8-byte elements and put the position at 292.
    // Seeking to -21 from the end lands on offset 275, the newline before the last text, so the
    // line reads that follow meet an empty line, an unterminated line and then the end of the
    // data.
    const Step script[] = {
        {'l', 80, 0}, {'l', 4, 0},   {'l', 80, 0},  {'t', 0, 0},   {'g', 0, 0},  {'r', 4, 3},
        {'s', -2, 1}, {'r', 2, 1},   {'s', 255, 0}, {'g', 0, 0},   {'s', -3, 2}, {'r', 1, 3},
        {'r', 1, 1},  {'g', 0, 0},   {'s', 1, 2},   {'s', 0, 2},   {'s', -1, 0}, {'s', 0, 3},
        {'s', 20, 0}, {'r', 8, 100}, {'t', 0, 0},   {'s', -21, 2}, {'l', 80, 0}, {'l', 80, 0},
        {'l', 80, 0}, {'l', 80, 0},  {'t', 0, 0},
    };
    for (const Step& step : script) {
        std::vector<std::string> results;
        for (DataStream* s : streams) {
            std::string result;
            char line[128];
            std::memset(line, 0x55, sizeof line);
            // Sized for the largest read a step can ask for; zero and negative operands count as
            // 1, because seeks use them too.
            std::vector<uint8_t> data(static_cast<size_t>(step.a > 0 ? step.a : 1) *
                                      (step.b > 0 ? step.b : 1));
            switch (step.op) {
                case 'r': {
                    const uint32_t n = streamRead(s, data.data(), step.a, step.b);
                    // Only the n whole elements are compared, so whatever a stream may leave in
                    // the buffer beyond them does not count as a difference.
                    result = std::to_string(n) + ":" +
                             std::string(data.begin(), data.begin() + n * step.a);
                    break;
                }
                case 's':
                    result = std::to_string(streamSeek(s, step.a, step.b));
                    break;
                case 'g':
                    result = std::to_string(streamGetChar(s));
                    break;
                case 'l': {
                    const char* got = streamReadLine(s, line, step.a);
                    // The text is recorded even when the result is null, because a last line
                    // without a newline is stored although null is returned.
                    result = std::string(got == nullptr ? "null:" : "line:") + line;
                    break;
                }
                case 't':
                    break;
            }
            // The position is part of every result, so a step that returns the same value but
            // moves the streams differently still fails. For t it is the whole result.
            result += "@" + std::to_string(streamTell(s));
            results.push_back(result);
        }
        EXPECT_EQ(results[0], results[1])
            << "operation " << step.op << " " << step.a << " " << step.b;
    }
    closeBoth();
}

TEST_F(DataStreams, SeeksStayWithinTheData) {
    std::vector<uint8_t> bytes(146, 1);
    DataStream stream = openMemoryStream(bytes.data(), 146);
    EXPECT_EQ(streamSeek(&stream, 146, 0), 0);
    // The end itself (146) is a valid position, one past it is not. A refused seek returns 1 and
    // leaves the position where it was.
    EXPECT_EQ(streamSeek(&stream, 147, 0), 1);
    EXPECT_EQ(streamTell(&stream), 146u);
    EXPECT_EQ(streamSeek(&stream, -147, 1), 1);
    // Relative to the current 146, -147 would give -1 and is refused, while -46 gives 100.
    EXPECT_EQ(streamSeek(&stream, -46, 1), 0);
    EXPECT_EQ(streamTell(&stream), 100u);
    EXPECT_EQ(streamSeek(&stream, 0, 3), 1);
    EXPECT_EQ(streamSeek(&stream, 0, 2), 0);
    EXPECT_EQ(streamTell(&stream), 146u);
    EXPECT_EQ(streamGetChar(&stream), -1);
}

TEST_F(DataStreams, ByteFFIsAValueNotTheEnd) {
    const uint8_t bytes[2] = {0xFF, 0x00};
    DataStream stream = openMemoryStream(bytes, 2);
    // The byte must come back unsigned: widened from a signed char, 0xFF would be -1 and look like
    // the end of the data.
    EXPECT_EQ(streamGetChar(&stream), 255);
    EXPECT_EQ(streamGetChar(&stream), 0);
    EXPECT_EQ(streamGetChar(&stream), -1);
}

TEST_F(DataStreams, LineReaderOnMemory) {
    const char bytes[5] = {'a', 'b', '\n', 'c', 'd'};
    DataStream stream = openMemoryStream(bytes, 5);
    char line[81];
    std::memset(line, 'x', sizeof line);
    ASSERT_EQ(streamReadLine(&stream, line, 80), line);
    // Comparing four bytes includes the terminating NUL, which the 'x' fill would otherwise expose
    // as missing.
    EXPECT_EQ(std::memcmp(line, "ab\n", 4), 0);
    // Data that ends before a newline gives null, yet "cd" is stored and the position moves to the
    // end.
    EXPECT_EQ(streamReadLine(&stream, line, 80), nullptr);
    EXPECT_EQ(line[0], 'c');
    EXPECT_EQ(line[1], 'd');
    EXPECT_EQ(streamTell(&stream), 5u);
}

TEST_F(DataStreams, NullAndClosedStreamsFailQuietly) {
    uint8_t byte = 0;
    char line[4];
    EXPECT_FALSE(streamIsOpen(nullptr));
    EXPECT_EQ(streamRead(nullptr, &byte, 1, 1), 0u);
    EXPECT_EQ(streamWrite(nullptr, &byte, 1, 1), 0u);
    EXPECT_EQ(streamSeek(nullptr, 0, 0), 1);
    EXPECT_EQ(streamTell(nullptr), 0u);
    EXPECT_EQ(streamGetChar(nullptr), -1);
    EXPECT_EQ(streamReadLine(nullptr, line, 3), nullptr);
    EXPECT_EQ(streamClose(nullptr), 0);
    EXPECT_EQ(streamSize(nullptr), 0u);
    EXPECT_EQ(streamBuffer(nullptr), nullptr);
    DataStream missing = openFileStream(scratch_.file("absent.grd").c_str(), "rb");
    EXPECT_FALSE(streamIsOpen(&missing));
    EXPECT_EQ(streamRead(&missing, &byte, 1, 1), 0u);
}

TEST_F(DataStreams, CloseFreesOnlyOwnedBuffers) {
    std::vector<uint8_t> bytes = {1, 2, 3};
    const uint32_t before = liveAllocationCount();
    DataStream borrowed = openMemoryStream(bytes.data(), 3);
    EXPECT_EQ(streamClose(&borrowed), 0);
    EXPECT_FALSE(streamIsOpen(&borrowed));
    EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2, 3}));

    DataStream owned = createMemoryStream(8);
    ASSERT_TRUE(streamIsOpen(&owned));
    // One more live allocation than before: the buffer is all that an owning stream allocates,
    // since the DataStream itself is held by value.
    EXPECT_EQ(liveAllocationCount(), before + 1);
    for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(streamBuffer(&owned)[k], 0);
    EXPECT_EQ(streamClose(&owned), 0);
    EXPECT_EQ(liveAllocationCount(), before);

    // A length of zero gives a closed stream. Assigning to owned first provides an object whose
    // address can be taken.
    EXPECT_FALSE(streamIsOpen(&(owned = createMemoryStream(0))));
    setAllocationFailureAfter(1);
    owned = createMemoryStream(8);
    EXPECT_FALSE(streamIsOpen(&owned));
}

TEST_F(DataStreams, WritesGoOnlyToWritableBuffers) {
    std::vector<uint8_t> bytes(5, 0);
    DataStream readOnly = openMemoryStream(bytes.data(), 5);
    const uint8_t source[4] = {9, 8, 7, 6};
    EXPECT_EQ(streamWrite(&readOnly, source, 1, 4), 0u);
    EXPECT_EQ(bytes, std::vector<uint8_t>(5, 0));

    DataStream writable = openWritableMemoryStream(bytes.data(), 5);
    ASSERT_EQ(streamSeek(&writable, 2, 0), 0);
    // Three bytes remain after offset 2, so only the pair 9, 8 is written; the last byte stays 0
    // and the position stops at 4.
    EXPECT_EQ(streamWrite(&writable, source, 2, 2), 1u);  // one whole element fits
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0, 0, 9, 8, 0}));
    EXPECT_EQ(streamTell(&writable), 4u);
}

TEST_F(DataStreams, TaggedBlocksInBothByteOrders) {
    // The header takes six bytes, a two-byte word and a four-byte length, and the content follows
    // it.
    const uint8_t little[9] = {0x0F, 0x00, 3, 0, 0, 0, 'a', 'b', 'c'};
    DataStream stream = openTaggedStream(little, sizeof little);
    ASSERT_TRUE(streamIsOpen(&stream));
    EXPECT_EQ(streamSize(&stream), 3u);
    EXPECT_EQ(streamGetChar(&stream), 'a');

    // The word reads as 3840 in a big-endian writer's block: the length is reversed.
    const uint8_t big[10] = {0x00, 0x0F, 0, 0, 0, 4, 'w', 'x', 'y', 'z'};
    stream = openTaggedStream(big, sizeof big);
    ASSERT_TRUE(streamIsOpen(&stream));
    EXPECT_EQ(streamSize(&stream), 4u);
    // The stream points into the caller's block just past the header, so the block has to outlive
    // the stream.
    EXPECT_EQ(streamBuffer(&stream), big + 6);

    // A block that announces more than it holds, or has no room for its header, is refused.
    EXPECT_FALSE(streamIsOpen(&(stream = openTaggedStream(little, 8))));
    EXPECT_FALSE(streamIsOpen(&(stream = openTaggedStream(little, 5))));
    // In 32 bits, this length plus the six header bytes wraps round to 5, so a size check done by
    // that addition would accept the block.
    const uint8_t huge[6] = {0x0F, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_FALSE(streamIsOpen(&(stream = openTaggedStream(huge, 6))));
    EXPECT_FALSE(streamIsOpen(&(stream = openTaggedStream(nullptr, 9))));
}

TEST_F(DataStreams, TaggedFormRoundTripsFromFileAndMemory) {
    openBoth("grid bytes\n\x01\x02");
    for (DataStream* s : {&file_, &memory_}) {
        // Starting at offset 5 shows that the tagged form covers the whole content, not just what
        // follows the position: 13 bytes become 19.
        ASSERT_EQ(streamSeek(s, 5, 0), 0);
        EXPECT_EQ(streamTaggedSize(s), bytes_.size() + 6);
        std::vector<uint8_t> tagged(streamTaggedSize(s));
        ASSERT_EQ(streamWriteTagged(s, tagged.data(), static_cast<uint32_t>(tagged.size())),
                  bytes_.size());
        EXPECT_EQ(streamTell(s), 5u);  // the position is kept
        DataStream back = openTaggedStream(tagged.data(), static_cast<uint32_t>(tagged.size()));
        ASSERT_TRUE(streamIsOpen(&back));
        std::vector<uint8_t> content(streamSize(&back));
        EXPECT_EQ(streamReadAll(&back, content.data(), static_cast<uint32_t>(content.size())),
                  bytes_.size());
        EXPECT_EQ(content, bytes_);
        // Too little room: nothing copied.
        EXPECT_EQ(streamReadAll(s, content.data(), static_cast<uint32_t>(content.size() - 1)), 0u);
        // Room for the header alone is not enough; the call reports 0 instead of writing part of
        // the content.
        EXPECT_EQ(streamWriteTagged(s, tagged.data(), 6), 0u);
    }
    closeBoth();
}

}  // namespace
}  // namespace vorex
