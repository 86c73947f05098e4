// The CSIB writer and the field readers and writers under it: layout sizes per version
// gate, byte order, refusals and allocation failures.
#include "engine/base/csib_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/base/csib_reader.h"
#include "engine/base/platform.h"
#include "support/test_support.h"

namespace {

using namespace vorex;
using vorex_test::csibBlock;
using vorex_test::csibBytes;

// Ties initCsibDescription to the built-in block. The version is set to 1.2 first because the size
// and the bytes depend on it.
TEST(CsibWriter, DefaultDescriptionAtVersion12IsTheBuiltInDefault) {
    CsibDescription d;
    initCsibDescription(&d);
    d.version = 1.2;
    const std::vector<uint8_t> bytes = csibBytes(d);
    // The size has to match before the next line compares, since std::equal takes its length from
    // bytes alone and would otherwise run past the end of kDefaultCsib.
    ASSERT_EQ(bytes.size(), kDefaultCsibSize);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), kDefaultCsib));
}

TEST(CsibWriter, SizesFollowTheVersionGates) {
    // Sizes counted by hand from the layout, all texts empty.
    // Head to the vertical adjustment byte: 8 + 8 + 6 + 24 + 1 + 1 + 6 + 16 + 1 + 1 + 1 + 1.
    const uint32_t head = 74;
    // Site pair byte, range, flags, twelve empty wide names.
    const uint32_t tail = 1 + 32 + 7 + 24;
    // Projection header: two texts, five f64; from 1.4 three f64 and the flag; then
    // u8, u8, f64.
    const uint32_t projectionBefore14 = 2 + 40 + 10;
    // 52 + 25 = 77 bytes; the 25 are three f64 and one flag byte.
    const uint32_t projectionFrom14 = projectionBefore14 + 25;
    // Rows sit on both sides of the gates, so a gate moved by one version changes a size. At 1.0
    // the tail is absent and the block is 74 bytes; at 1.2 it is 74 + 64 = 138. The scale origin
    // flag adds nothing at 1.3 but 25 bytes at 1.4, giving 138 + 77 + 25 = 240. The last row uses
    // 20.0, the highest version the writer takes, and comes to 250.
    const struct {
        double version;
        uint8_t projectionType, scaleOriginFlag;
        uint32_t size;
    } cases[] = {
        {1.0, 0, 0, head},
        {1.0, 14, 0, head + projectionBefore14},
        {1.2, 0, 0, head + tail},
        {1.3, 14, 1, head + tail + projectionBefore14},
        {1.4, 14, 0, head + tail + projectionFrom14},
        {1.4, 14, 1, head + tail + projectionFrom14 + 25},
        {10.0, 0, 0, head + tail},
        {10.1, 0, 0, head + tail + 1},
        {10.2, 0, 0, head + tail + 1},
        {10.3, 0, 0, head + tail + 1 + 1 + 2},
        {11.0, 0, 0, head + tail + 1 + 1 + 2 + 6},
        {20.0, 14, 1, head + tail + 1 + 1 + 2 + 6 + projectionFrom14 + 25},
    };
    for (const auto& c : cases) {
        CsibDescription d;
        initCsibDescription(&d);
        d.version = c.version;
        d.projectionType = c.projectionType;
        d.scaleOriginFlag = c.scaleOriginFlag;
        // With the pair marked absent, the tail holds only its presence byte and no block.
        d.siteHelmertPresent = 0;
        EXPECT_EQ(csibBytes(d).size(), c.size) << "version " << c.version;
    }
}

TEST(CsibWriter, SectionsWriteTheirTextsAndBlocks) {
    CsibDescription d;
    initCsibDescription(&d);
    d.version = 1.2;
    // Each block has its own fill value, so a block written in the wrong place or cut short shows
    // up in the byte checks.
    const std::vector<uint8_t> datum(24, 0x11), projection(17, 0x22), vertical(5, 0x33);
    const std::vector<uint8_t> horizontal(48, 0x44), verticalAdj(40, 0x55), pair(112, 0x66);
    d.datumType = 1;
    d.datumBlock = csibBlock(datum);
    d.projectionType = 4;
    d.projectionName = "LCC";
    d.projectionBlock = csibBlock(projection);
    d.verticalType = 2;
    d.geoidName = "plane";
    d.verticalBlock = csibBlock(vertical);
    d.horizontalAdjustmentPresent = 1;
    d.horizontalAdjustmentBlock = csibBlock(horizontal);
    d.verticalAdjustmentPresent = 1;
    d.verticalAdjustmentBlock = csibBlock(verticalAdj);
    d.siteHelmertPresent = 1;
    d.siteHelmertBlock = csibBlock(pair);
    const std::vector<uint8_t> bytes = csibBytes(d);
    // Version 1.2: the projection header has no grid-scale fields.
    const uint32_t expected =
        138 + 24 + (5 + 40 + 10 + 17) + (9 + 5) + (2 + 48) + (2 + 40) + (2 + 112);
    // The sum is 454: the 138 bytes of a 1.2 block with empty texts, plus the texts and blocks set
    // above. The 5 in the projection term is "LCC" with its zero and one empty text.
    ASSERT_EQ(bytes.size(), expected);
    // The datum block follows the semi-minor axis at offset 70.
    EXPECT_EQ(bytes[70], 0x11);
    // The 24 datum bytes fill offsets 70 to 93, which moves the projection type from offset 70 to
    // 94.
    EXPECT_EQ(bytes[93], 0x11);
    EXPECT_EQ(bytes[94], 4);  // projection type
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[95])), "LCC");
}

// Expected bytes are copied from host values and reversed only when swapBytes is 1, so the test
// does not depend on the byte order of the host.
TEST(CsibWriter, ReversedByteOrderReversesValuesAndWideUnits) {
    for (uint8_t swap : {0, 1}) {
        CsibDescription d;
        initCsibDescription(&d);
        d.version = 1.2;
        d.swapBytes = swap;
        d.validSouth = -0.25;
        // The two halves of the unit differ, so a missed swap is visible. The name adds one unit
        // to the 138 bytes, hence 140.
        d.wideNames[kWideCoordinateSystem] = u"\u0102";
        const std::vector<uint8_t> bytes = csibBytes(d);
        ASSERT_EQ(bytes.size(), 140u);
        uint8_t version[8], south[8], unit[2];
        const double v = 1.2, s = -0.25;
        const char16_t u = 0x0102;
        std::memcpy(version, &v, 8);
        std::memcpy(south, &s, 8);
        std::memcpy(unit, &u, 2);
        if (swap == 1) {
            std::reverse(version, version + 8);
            std::reverse(south, south + 8);
            std::reverse(unit, unit + 2);
        }
        EXPECT_EQ(std::memcmp(&bytes[8], version, 8), 0);
        EXPECT_EQ(std::memcmp(&bytes[75], south, 8), 0);  // after the site pair byte
        EXPECT_EQ(std::memcmp(&bytes[114], unit, 2), 0);  // after the flags
        // Bytes 116 and 117 are the zero unit that ends the wide name, the same in either byte
        // order.
        EXPECT_EQ(bytes[116], 0);
        EXPECT_EQ(bytes[117], 0);
    }
}

TEST(CsibWriter, RefusesDescriptionsTheReaderCouldNotTake) {
    const uint32_t live = liveAllocationCount();
    const std::vector<uint8_t> short47(47, 0);
    // NaN is in the list because every ordered comparison with it is false, so a test for "too low
    // or too high" alone would let it through.
    for (double version : {0.5, 0.999, 20.001, 21.0, std::nan("")}) {
        CsibDescription d;
        initCsibDescription(&d);
        d.version = version;
        CsibOutput out;
        initCsibOutput(&out, 0);
        EXPECT_EQ(writeCsib(&d, &out), kStatusBadCsibVersion) << version;
        // The version is refused before anything is written.
        EXPECT_EQ(out.size, 0u);
        freeCsibOutput(&out);
    }
    CsibDescription d;
    initCsibDescription(&d);
    d.horizontalAdjustmentPresent = 1;
    // One byte short of the 48 that the sections test writes successfully.
    d.horizontalAdjustmentBlock = csibBlock(short47);
    EXPECT_TRUE(csibBytes(d).empty());
    initCsibDescription(&d);
    d.siteHelmertPresent = 1;  // no block
    EXPECT_TRUE(csibBytes(d).empty());
    // The description still claims a pair without a block, but a section that the version leaves
    // out is not checked.
    d.version = 1.0;  // the pair is not written at 1.0
    EXPECT_FALSE(csibBytes(d).empty());
    initCsibDescription(&d);
    // A size with no data behind it is refused.
    d.datumBlock = CsibBlock{nullptr, 24};
    EXPECT_TRUE(csibBytes(d).empty());
    EXPECT_EQ(writeCsib(nullptr, nullptr), kStatusMissingOutput);
    EXPECT_EQ(liveAllocationCount(), live);
}

// Both outcomes are allowed for each ordinal, because a write may need fewer allocations than the
// ordinal asks for.
TEST(CsibWriter, AllocationFailureIsKeptAndLeaksNothing) {
    const uint32_t live = liveAllocationCount();
    const std::string longName(5000, 'x');
    CsibDescription d;
    initCsibDescription(&d);
    d.coordinateSystemName = longName.c_str();
    for (uint32_t ordinal = 1; ordinal <= 3; ++ordinal) {
        CsibOutput out;
        initCsibOutput(&out, 0);
        setAllocationFailureAfter(ordinal);
        const EngineStatus status = writeCsib(&d, &out);
        // Switched off before the checks, so the refusal of writeU8 below comes from the status
        // kept in the output and not from another failed allocation.
        setAllocationFailureAfter(0);
        if (status == kStatusOk) {
            EXPECT_EQ(out.size, 148u + 5000u);
        } else {
            EXPECT_EQ(status, kStatusOutOfMemory);
            EXPECT_EQ(out.status, kStatusOutOfMemory);
            // Later writes do nothing.
            const uint32_t size = out.size;
            EXPECT_EQ(writeU8(&out, 1), kStatusOutOfMemory);
            EXPECT_EQ(out.size, size);
        }
        freeCsibOutput(&out);
        EXPECT_EQ(liveAllocationCount(), live);
    }
}

TEST(CsibWriter, LongTextsRoundTripThroughGrowth) {
    // Longer than 65535, so a length held in 16 bits would be caught.
    const std::string longName(70000, 'n');
    CsibDescription d;
    initCsibDescription(&d);
    d.zoneName = longName.c_str();
    d.furtherTexts[kFurtherGeoid] = "last";
    vorex_test::RecordPtr r;
    ASSERT_EQ(vorex_test::readRecord(csibBytes(d), &r), kStatusOk);
    EXPECT_EQ(std::string(r->zone.name), longName);
    EXPECT_STREQ(r->geoid.further, "last");
}

TEST(CsibFields, ReadersRefuseFieldsPastTheEndAndLeaveTheCursor) {
    const uint8_t bytes[] = {'a', 'b', 0, 'c', 'd', 0x41, 0x00, 0x00};
    // The cursor covers 5 of the 8 bytes. A reader that ignored the size would find the zero at
    // index 6 and wrongly accept the second text.
    CsibCursor cursor = {bytes, 5, 0};
    char* text = nullptr;
    ASSERT_EQ(readText(&cursor, &text), kStatusOk);
    EXPECT_STREQ(text, "ab");
    EXPECT_EQ(cursor.offset, 3u);
    // The text that readText returns belongs to the caller.
    freeMemory(text);
    text = nullptr;
    EXPECT_EQ(readText(&cursor, &text), kStatusBadCsib);  // "cd" has no terminator in 5 bytes
    EXPECT_EQ(cursor.offset, 3u);
    EXPECT_EQ(text, nullptr);

    double value = 1.0;
    EXPECT_EQ(readF64(&cursor, 0, &value), kStatusBadCsib);
    // Adding the 8 bytes of the field to this offset in 32 bits wraps round to 7, so the bounds
    // check must not rely on that sum.
    EXPECT_EQ(peekF64(&cursor, 0xFFFFFFFFu, 0, &value), kStatusBadCsib);
    EXPECT_EQ(value, 1.0);
    EXPECT_EQ(csibSkip(&cursor, 3), kStatusBadCsib);
    // Succeeds only because the refused skip of 3 left the cursor at 3; it now stands exactly at
    // the end.
    EXPECT_EQ(csibSkip(&cursor, 2), kStatusOk);
    uint8_t u8 = 7;
    EXPECT_EQ(readU8(&cursor, &u8), kStatusBadCsib);
    EXPECT_EQ(u8, 7);
    cursor.offset = 9;
    // With the offset beyond the size, a plain unsigned 5 - 9 would give a huge count instead of
    // 0.
    EXPECT_EQ(csibRemaining(&cursor), 0u);
}

TEST(CsibFields, WideTextsEndAtAWholeZeroUnit) {
    // Units 41 00 | 00 41 | 00 00: the zero byte pair at offset 1 straddles two units.
    const uint8_t bytes[] = {0x41, 0x00, 0x00, 0x41, 0x00, 0x00};
    CsibCursor cursor = {bytes, 6, 0};
    uint32_t length = 0;
    ASSERT_EQ(wideTextLength(&cursor, &length), kStatusOk);
    // The length is in bytes, without the terminator: two units make 4.
    EXPECT_EQ(length, 4u);
    for (uint8_t swap : {0, 1}) {
        cursor.offset = 0;
        char16_t* text = nullptr;
        ASSERT_EQ(readWideText(&cursor, swap, &text), kStatusOk);
        EXPECT_EQ(cursor.offset, 6u);
        char16_t units[2];
        std::memcpy(units, bytes, 4);
        for (char16_t& unit : units) {
            // The shift promotes to int, and the cast drops the bits above 16, so 0x0041 becomes
            // 0x4100.
            if (swap == 1) unit = static_cast<char16_t>((unit >> 8) | (unit << 8));
        }
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text[0], units[0]);
        EXPECT_EQ(text[1], units[1]);
        EXPECT_EQ(text[2], 0);
        freeMemory(text);
    }
    // Cut after five bytes the terminator is incomplete.
    cursor = {bytes, 5, 0};
    char16_t* text = nullptr;
    EXPECT_EQ(readWideText(&cursor, 0, &text), kStatusBadCsib);
    // A refused read leaves the cursor at the start of the text, with nothing handed out to free.
    EXPECT_EQ(cursor.offset, 0u);
    EXPECT_EQ(text, nullptr);
    // An empty wide text is absent.
    cursor = {bytes + 4, 2, 0};
    ASSERT_EQ(readWideText(&cursor, 0, &text), kStatusOk);
    EXPECT_EQ(text, nullptr);
    // The terminator is consumed even though no text is returned, so the next field starts in the
    // right place.
    EXPECT_EQ(cursor.offset, 2u);
}

}  // namespace
