// Grid files: header and values read back in every value type, byte order and storage
// order, from images and files; the header bit tables; grid items of CSIB method blocks;
// headers that do not describe their source are refused.
#include "engine/grid/grid_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "engine/base/platform.h"
#include "engine/base/temp_directory.h"
#include "engine/grid/grid_interpolation.h"
#include "engine/grid/grid_writer.h"
#include "grid_test_support.h"

namespace vorex {
namespace {

using vorex_test::gridBytes;
using vorex_test::GridPtr;
using vorex_test::latticeValues;
using vorex_test::loadFile;
using vorex_test::loadImage;

// Fixture that runs each test between platform startup and shutdown and compares the count of live
// allocations before and after. The grids are locals of the test body, so they are destroyed
// before TearDown counts; a grid kept as a fixture member would still be alive then and be
// reported as a leak.
class GridFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        platformStartup();
        // A fatal failure here makes gtest skip the test body, so no test tries to write into a
        // directory that does not exist; TearDown still runs.
        ASSERT_FALSE(scratch_.path().empty());
        // Taken after platformStartup, so blocks the platform itself holds are part of the
        // baseline. TearDown must therefore compare before it calls platformShutdown.
        liveAtStart_ = liveAllocationCount();
    }
    void TearDown() override {
        // Switches allocation failures off even when a fatal assertion left a test halfway, so the
        // setting cannot leak into the next test.
        setAllocationFailureAfter(0);
        EXPECT_EQ(liveAllocationCount(), liveAtStart_) << "leaked blocks";
        platformShutdown();
    }
    // Returns the path of the written file. The bytes pass through a std::string built from
    // iterators, so zero bytes are kept and do not end the content early.
    std::string writeFile(const std::string& name, const std::vector<uint8_t>& bytes) {
        return scratch_.write(name, std::string(bytes.begin(), bytes.end()));
    }

    TempDirectory scratch_;
    uint32_t liveAtStart_ = 0;
};

// Node values that tell every node apart and fit a signed byte; for the floating types a
// quarter is added, which every type holds exactly.
double nodeValue(int i, int j, bool fractional) {
    // For non-negative indices the result runs from -50 to 50. Node (6, 5) gives 42 + 65 = 107,
    // 107 % 101 = 6, so -44. On the 7 by 6 lattice used below no two nodes share a value, so a
    // swapped or mirrored axis shows up.
    return (i * 7 + j * 13) % 101 - 50 + (fractional ? 0.25 : 0.0);
}

// One element type: the bit stored in the header, the constant the loader turns it into, the bytes
// per element, and whether the type can hold the added quarter.
struct ValueTypeCase {
    uint8_t bits;
    uint32_t type;
    uint8_t size;
    bool fractional;
};

const ValueTypeCase kValueTypes[] = {
    {0x01, kGridInt8, 1, false},  {0x02, kGridInt16, 2, false}, {0x04, kGridInt32, 4, false},
    {0x08, kGridSingle, 4, true}, {0x10, kGridDouble, 8, true}, {0x20, kGridExtended, 10, true},
};

TEST_F(GridFiles, EveryValueTypeByteOrderAndStorageOrderReadsBack) {
    for (const ValueTypeCase& type : kValueTypes) {
        for (uint8_t big = 0; big < 2; ++big) {
            // The three bits of storage pick the layout: bit 0 column-major, bit 1 outer axis
            // ascending, bit 2 inner axis ascending.
            for (uint8_t storage = 0; storage < 8; ++storage) {
                // Arguments go Y before X: minimum, spacing, then count. Here Y runs from -2.0 to
                // -2.0 + 5 * 0.5 = 0.5 and X from 10.0 to 10.0 + 6 * 0.25 = 11.5, the maxima
                // expected below.
                GridDescription d = plainGridDescription(-2.0, 10.0, 0.5, 0.25, 6, 7);
                d.valueTypeBits = type.bits;
                d.bigEndian = big;
                d.options = (storage & 1) ? kGridOptionColumnMajor : 0;
                d.outerAscending = (storage & 2) ? 1 : 0;
                d.innerAscending = (storage & 4) ? 1 : 0;
                const std::vector<double> nodes = latticeValues(
                    d, [&](int i, int j) { return nodeValue(i, j, type.fractional); });
                const std::vector<uint8_t> image = gridBytes(d, nodes, 1);
                // 42 nodes plus 162 fixed bytes: a 146-byte header in front of the values and a
                // 16-byte trailer that only the image form has. For doubles that makes 162 + 336 =
                // 498.
                ASSERT_EQ(image.size(), 162u + 42u * type.size);
                const std::string path = writeFile("round.grd", gridBytes(d, nodes, 0));
                SCOPED_TRACE(::testing::Message() << "type bits " << int(type.bits) << " big "
                                                  << int(big) << " storage " << int(storage));
                for (int fromFile = 0; fromFile < 2; ++fromFile) {
                    GridPtr grid;
                    ASSERT_EQ(fromFile ? loadFile(path, &grid) : loadImage(image, &grid), 0);
                    EXPECT_EQ(grid->bigEndianSource, big);
                    EXPECT_EQ(grid->valueType, type.type);
                    EXPECT_EQ(grid->elementSize, type.size);
                    EXPECT_EQ(grid->countX, 7);
                    EXPECT_EQ(grid->countY, 6);
                    EXPECT_EQ(grid->maxX, 11.5);
                    EXPECT_EQ(grid->maxY, 0.5);
                    // The stored directions belong to the outer and inner axis, the loaded ones to
                    // X and Y. Column-major makes X the outer axis, otherwise X is the inner one.
                    // With storage 3 (column-major, outer ascending, inner descending) X is
                    // ascending and Y descending.
                    EXPECT_EQ(grid->xDescending, (storage & 1) ? !(storage & 2) : !(storage & 4));
                    EXPECT_EQ(grid->yDescending, (storage & 1) ? !(storage & 4) : !(storage & 2));
                    // Every node comes back at its own place (bilinear passes through nodes).
                    for (int j = 0; j < 6; ++j) {
                        for (int i = 0; i < 7; ++i) {
                            double value = 0;
                            // Y comes before X in this call. Both spacings are powers of two, so
                            // the node coordinates are exact and the results can be compared with
                            // equality rather than a tolerance.
                            ASSERT_EQ(interpolateGrid(grid.get(), -2.0 + 0.5 * j, 10.0 + 0.25 * i,
                                                      &value),
                                      0);
                            // The expected values are indexed row by row with j outermost,
                            // whatever storage order the bytes were written in.
                            ASSERT_EQ(value, nodes[j * 7 + i]) << "node " << i << "," << j;
                        }
                    }
                }
            }
        }
    }
}

TEST_F(GridFiles, HeaderFieldsInBothByteOrders) {
    for (uint8_t big = 0; big < 2; ++big) {
        GridDescription d = plainGridDescription(40.0, -120.0, 0.5, 0.75, 5, 9);
        // All 32 characters must come back, and EXPECT_STREQ also needs a terminator behind them
        // in the loaded grid.
        d.gridName = "A name of exactly thirty-two chs";
        // The last node lies at 40.0 + 4 * 0.5 = 42.0, so this bound is a quarter of a spacing
        // beyond it. A bound may stray by less than half a spacing;
        // BoundsThatDisagreeWithTheNodesAreRefused covers larger gaps.
        d.maxY = 42.125;  // used as stored, not checked against the counts
        d.keptValue1 = 1.5;
        d.keptValue2 = -2.5;
        d.noDataValue = -88.0;
        d.valueDivisor = 100.0;
        d.reservedWord = 0x1234;
        // Column-major is the one layout option left out, so the check that columnMajor stays 0
        // shows that the neighbouring bits do not spill into it.
        d.options = kGridOptionScaled | kGridOptionNoDataCheck | kGridOptionKept3 |
                    kGridOptionKept4 | kGridOptionNoLongitudeWrap | kGridOptionWgs84Referenced;
        d.bigEndian = big;
        const std::vector<uint8_t> image =
            gridBytes(d, latticeValues(d, [](int, int) { return 0.0; }), 1);
        GridPtr grid;
        ASSERT_EQ(loadImage(image, &grid), 0);
        EXPECT_STREQ(grid->gridName, "A name of exactly thirty-two chs");
        EXPECT_EQ(grid->fileName, nullptr);
        EXPECT_EQ(grid->reservedWord, 0x1234);
        EXPECT_EQ(grid->minY, 40.0);
        EXPECT_EQ(grid->maxY, 42.125);
        EXPECT_EQ(grid->minX, -120.0);
        EXPECT_EQ(grid->maxX, -114.0);
        EXPECT_EQ(grid->spacingY, 0.5);
        EXPECT_EQ(grid->spacingX, 0.75);
        EXPECT_EQ(grid->keptValue1, 1.5);
        EXPECT_EQ(grid->keptValue2, -2.5);
        EXPECT_EQ(grid->noDataValue, -88.0);
        EXPECT_EQ(grid->valueDivisor, 100.0);
        EXPECT_EQ(grid->scaled, 1);
        EXPECT_EQ(grid->noDataCheck, 1);
        EXPECT_EQ(grid->keptFlag3, 1);
        EXPECT_EQ(grid->keptFlag4, 1);
        EXPECT_EQ(grid->noLongitudeWrap, 1);
        EXPECT_EQ(grid->columnMajor, 0);
        EXPECT_EQ(grid->wgs84Referenced, 1);
        EXPECT_EQ(grid->fromFile, 0);
        EXPECT_EQ(grid->baseOffset, 0u);
    }
}

// The lowest method bit from 0x02 upwards decides the method. The window starts at 5 nodes,
// shrinks to the smaller count, and loses one more node if it is then even and larger than the
// order: counts 4 and 10 with order 2 give 4, then 3, while order 4 keeps 4.
TEST_F(GridFiles, MethodBitsOrderAndWindowSize) {
    struct Case {
        uint8_t methodBits;
        int16_t fileOrder;
        int32_t countX, countY;
        uint32_t method;
        int16_t order;
        uint16_t windowSize;
    };
    // Both bilinear methods replace the file's order with 2 before it is checked against counts
    // and window. That is why order 5 on four columns, or order 7 on a 2 by 3 grid, loads here,
    // whereas a spline with such an order is refused in OrderMustFitCountsAndWindow.
    const Case cases[] = {
        {0x00, 9, 10, 10, kGridBilinear, 2, 5},   // no bit: bilinear, order forced to 2
        {0x01, 3, 10, 10, kGridBilinear, 2, 5},   // bit 0 is not a method
        {0x02, 5, 4, 10, kGridBilinear, 2, 3},    // 4 is even and above the order
        {0x0C, 4, 4, 10, kGridSpline, 4, 4},      // 0x04 before 0x08; 4 kept for order 4
        {0x18, 3, 10, 10, kGridQuadratic, 3, 5},  // 0x08
        {0x30, 5, 10, 10, kGridQuadratic, 5, 5},  // 0x10 before 0x20
        {0x20, 7, 10, 10, kGridSmoothBilinear, 2, 5},
        {0x20, 7, 2, 3, kGridSmoothBilinear, 2, 2},  // 2 is even but not above the order
        {0x04, 3, 3, 3, kGridSpline, 3, 3},
    };
    for (const Case& c : cases) {
        // The case lists countX first, but the description takes countY first.
        GridDescription d = plainGridDescription(0, 0, 1, 1, c.countY, c.countX);
        d.methodBits = c.methodBits;
        d.order = c.fileOrder;
        GridPtr grid;
        ASSERT_EQ(loadImage(gridBytes(d, latticeValues(d, [](int, int) { return 1.0; }), 1), &grid),
                  0)
            << int(c.methodBits);
        EXPECT_EQ(grid->method, c.method) << int(c.methodBits);
        EXPECT_EQ(grid->order, c.order) << int(c.methodBits);
        EXPECT_EQ(grid->windowSize, c.windowSize) << int(c.methodBits);
        EXPECT_EQ(grid->halfWindow, c.windowSize / 2);
        // Buffers exist just for the methods that work with them: row results for spline and
        // quadratic, factors for the spline alone. A new method has to be added to these
        // expectations.
        EXPECT_EQ(grid->rowResults != nullptr,
                  c.method == kGridSpline || c.method == kGridQuadratic);
        EXPECT_EQ(grid->factors != nullptr, c.method == kGridSpline);
    }
}

TEST_F(GridFiles, ValueTypeBitsLowestFirst) {
    struct Case {
        uint8_t bits;
        EngineStatus status;
        uint32_t type;
    };
    // The lowest known bit wins: 0x18 has the single and double bits set and loads as single. Bits
    // 6 and 7 name no type, so 0xC0 is refused like 0x00, while 0x60 loads through its bit 0x20.
    const Case cases[] = {{0x00, kStatusBadDataFileFormat, 0},
                          {0xC0, kStatusBadDataFileFormat, 0},
                          {0x18, kStatusOk, kGridSingle},
                          {0x3F, kStatusOk, kGridInt8},
                          {0x60, kStatusOk, kGridExtended}};
    GridDescription d = plainGridDescription(0, 0, 1, 1, 3, 3);
    d.valueTypeBits = 0x01;  // written as bytes; the type byte is patched below
    std::vector<uint8_t> image = gridBytes(d, latticeValues(d, [](int, int) { return 1.0; }), 1);
    // The image was written with 9 one-byte values, so it is padded until even ten-byte elements
    // fit. Otherwise the wider types would fail for lack of bytes and not for their type bits. It
    // also shows that surplus bytes do not stop a load; the node values are meaningless for the
    // wider types and are not looked at.
    image.resize(162 + 9 * 10);  // room for the largest element type
    for (const Case& c : cases) {
        image[141] = c.bits;
        GridPtr grid;
        EXPECT_EQ(loadImage(image, &grid), c.status) << int(c.bits);
        if (c.status == kStatusOk) {
            EXPECT_EQ(grid->valueType, c.type);
        } else {
            EXPECT_EQ(grid.get(), nullptr);
        }
    }
}

TEST_F(GridFiles, MagicNeedsItsNul) {
    GridDescription d = plainGridDescription(0, 0, 1, 1, 3, 3);
    std::vector<uint8_t> image = gridBytes(d, latticeValues(d, [](int, int) { return 1.0; }), 1);
    GridPtr grid;
    // Byte 15 ends the magic text, so a match on the 15 visible characters alone is not enough.
    image[15] = ' ';
    EXPECT_EQ(loadImage(image, &grid), kStatusBadGridMagic);
    // Restored first, so the second refusal can come only from the changed letter.
    image[15] = 0;
    image[2] = 'k';
    EXPECT_EQ(loadImage(image, &grid), kStatusBadGridMagic);
    EXPECT_EQ(grid.get(), nullptr);
}

TEST_F(GridFiles, OrderMustFitCountsAndWindow) {
    struct Case {
        uint8_t methodBits;
        int16_t order;
        int32_t countX, countY;
        EngineStatus status;
    };
    // Two different refusals: an order larger than either count or than the window is too large,
    // while an order below the method's minimum is a malformed file. Both limits are inclusive, as
    // the last two cases show with order 5 in a window of 5 and order 5 on a 5 by 5 grid.
    const Case cases[] = {
        {0x04, 7, 6, 10, kStatusGridOrderTooLarge},   // beyond countX
        {0x04, 6, 10, 10, kStatusGridOrderTooLarge},  // beyond the 5 x 5 window
        {0x08, 4, 10, 3, kStatusGridOrderTooLarge},   // beyond countY
        {0x02, 2, 1, 5, kStatusGridOrderTooLarge},    // one node cannot hold a cell
        {0x04, 1, 10, 10, kStatusBadDataFileFormat},  // a spline needs two nodes
        {0x04, -3, 10, 10, kStatusBadDataFileFormat},
        {0x08, 2, 10, 10, kStatusBadDataFileFormat},  // a quadratic needs three
        {0x08, 5, 10, 10, kStatusOk},
        {0x04, 5, 5, 5, kStatusOk},
    };
    for (const Case& c : cases) {
        GridDescription d = plainGridDescription(0, 0, 1, 1, c.countY, c.countX);
        d.methodBits = c.methodBits;
        d.order = c.order;
        GridPtr grid;
        EXPECT_EQ(loadImage(gridBytes(d, latticeValues(d, [](int, int) { return 1.0; }), 1), &grid),
                  c.status)
            << int(c.methodBits) << " order " << c.order;
    }
}

TEST_F(GridFiles, ByteOrderDecidedByBothCounts) {
    // 32768 nodes along X in a little-endian file: in range, so little-endian.
    GridDescription d = plainGridDescription(0, 0, 1, 1, 3, 32768);
    d.valueTypeBits = 0x01;
    d.options = kGridOptionNoLongitudeWrap;
    // Taken modulo 50 so that each value fits the one-byte element type; at the far corner (32767
    // + 2) % 50 is 19.
    const std::vector<double> nodes = latticeValues(d, [](int i, int j) { return (i + j) % 50; });
    GridPtr grid;
    ASSERT_EQ(loadImage(gridBytes(d, nodes, 1), &grid), 0);
    EXPECT_EQ(grid->bigEndianSource, 0);
    EXPECT_EQ(grid->countX, 32768);
    double value = 0;
    // The far corner of the grid. Its column index 32767 is the largest a signed 16-bit integer
    // holds, although the count 32768 no longer fits one.
    ASSERT_EQ(interpolateGrid(grid.get(), 2.0, 32767.0, &value), 0);
    EXPECT_EQ(value, (32767 + 2) % 50);

    // Counts 256 and 512 written big-endian read as 65536 and 131072: a big-endian file.
    GridDescription b = plainGridDescription(0, 0, 1, 1, 256, 512);
    // Values i - j run from -255 to 511 here, too wide for one byte.
    b.valueTypeBits = 0x02;
    b.bigEndian = 1;
    const std::vector<uint8_t> image =
        gridBytes(b, latticeValues(b, [](int i, int j) { return i - j; }), 1);
    // Checks that the test image really has the ambiguous bytes before relying on them: countY
    // starts at byte 96. countX is stored as 00 00 02 00, which read little-endian is 131072.
    // Neither reading is within 32768, so the file is taken as big-endian.
    ASSERT_EQ(image[96], 0x00);
    ASSERT_EQ(image[98], 0x01);  // 256 big-endian: 00 00 01 00, i.e. 65536 read little-endian
    ASSERT_EQ(loadImage(image, &grid), 0);
    EXPECT_EQ(grid->bigEndianSource, 1);
    EXPECT_EQ(grid->countY, 256);
    EXPECT_EQ(grid->countX, 512);
    ASSERT_EQ(interpolateGrid(grid.get(), 200.0, 300.0, &value), 0);
    EXPECT_EQ(value, 100.0);
}

TEST_F(GridFiles, BigEndianImageBecomesLittleEndianCopyAndCallersBytesStay) {
    for (uint8_t bits : {0x02, 0x08, 0x10, 0x20}) {
        GridDescription d = plainGridDescription(-1, 5, 0.5, 0.5, 4, 5);
        d.valueTypeBits = bits;
        d.keptValue1 = 7.0;
        d.order = 3;
        const std::vector<double> nodes = latticeValues(d, [](int i, int j) { return i * 10 - j; });
        const std::vector<uint8_t> little = gridBytes(d, nodes, 1);
        d.bigEndian = 1;
        const std::vector<uint8_t> big = gridBytes(d, nodes, 1);
        // Guards against an empty test: if the writer ignored bigEndian, the comparison with the
        // little-endian bytes below would pass without a conversion.
        ASSERT_NE(little, big);
        const std::vector<uint8_t> callers = big;
        GridPtr grid;
        ASSERT_EQ(loadImage(big, &grid), 0);
        EXPECT_EQ(big, callers);  // the caller's block is only read
        void* copy = nullptr;
        // Selector 1 asks for the grid's own image copy. The block belongs to the grid, so the
        // pointer is good only while that grid is loaded.
        ASSERT_EQ(gridParameterAddress(grid.get(), 1, &copy), 0);
        ASSERT_NE(copy, nullptr);
        // Compares the entire image, header, values and trailer, with what the writer produces for
        // little-endian. A header field left unswapped fails here even if no other test reads it.
        EXPECT_EQ(std::memcmp(copy, little.data(), little.size()), 0) << int(bits);
        // Loading the copy finds it little-endian.
        const std::vector<uint8_t> again(static_cast<uint8_t*>(copy),
                                         static_cast<uint8_t*>(copy) + little.size());
        GridPtr second;
        ASSERT_EQ(loadImage(again, &second), 0);
        EXPECT_EQ(second->bigEndianSource, 0);
    }
}

TEST_F(GridFiles, GridAtAnOffsetInImageAndContainer) {
    GridDescription d = plainGridDescription(0, 0, 1, 1, 5, 5);
    const std::vector<double> nodes = latticeValues(d, [](int i, int j) { return i + 10 * j; });
    const std::vector<uint8_t> image = gridBytes(d, nodes, 1);
    // An odd offset puts the multi-byte header fields at odd addresses, for example countY at 37 +
    // 96 = 133, so the loader cannot count on aligned data.
    std::vector<uint8_t> block(37, 0xEE);
    block.insert(block.end(), image.begin(), image.end());
    GridPtr grid;
    ASSERT_EQ(loadImage(block, &grid, 37), 0);
    void* copy = nullptr;
    ASSERT_EQ(gridParameterAddress(grid.get(), 1, &copy), 0);
    EXPECT_EQ(std::memcmp(copy, image.data(), image.size()), 0);  // the copy starts at the header
    uint32_t size = 0;
    // The size covers the grid alone, without the 37 bytes in front of it.
    ASSERT_EQ(gridImageSize(grid.get(), &size), 0);
    EXPECT_EQ(size, image.size());
    double value = 0;
    ASSERT_EQ(interpolateGrid(grid.get(), 3.0, 4.0, &value), 0);
    EXPECT_EQ(value, 34.0);

    // A container file: the grid starts 1000 bytes in and is read from there on demand.
    std::vector<uint8_t> container(1000, 0x11);
    const std::vector<uint8_t> file = gridBytes(d, nodes, 0);
    container.insert(container.end(), file.begin(), file.end());
    // Loading into the same pointer replaces the image grid, so the address held in copy is stale
    // until a later call sets it again.
    ASSERT_EQ(loadFile(writeFile("container.bin", container), &grid, 1000), 0);
    EXPECT_EQ(grid->fromFile, 1);
    EXPECT_EQ(grid->baseOffset, 1000u);
    // Y is the upper bound and X lies halfway between nodes 2 and 3: 2.5 + 10 * 4 = 42.5.
    ASSERT_EQ(interpolateGrid(grid.get(), 4.0, 2.5, &value), 0);
    EXPECT_EQ(value, 42.5);
    // A file grid has no image copy to hand out, so selector 1 fails. Selector 0 gives the file
    // name, and selector 5 succeeds with a null address, so a caller must test the pointer as well
    // as the status.
    EXPECT_EQ(gridParameterAddress(grid.get(), 1, &copy), kStatusFileOpenFailed);
    ASSERT_EQ(gridParameterAddress(grid.get(), 0, &copy), 0);
    EXPECT_NE(std::string(static_cast<char*>(copy)).find("container.bin"), std::string::npos);
    ASSERT_EQ(gridParameterAddress(grid.get(), 5, &copy), 0);
    EXPECT_EQ(copy, nullptr);
}

// Patches a little-endian header field.
template <typename T>
void patch(std::vector<uint8_t>* image, uint32_t at, T value) {
    std::memcpy(image->data() + at, &value, sizeof value);
}

TEST_F(GridFiles, HeadersThatLieAreRefused) {
    GridDescription d = plainGridDescription(0, 0, 1, 1, 4, 4);
    d.options = kGridOptionNoLongitudeWrap;
    // The valid 4 by 4 image that each case starts from: 146 + 16 * 8 + 16 = 290 bytes.
    const std::vector<uint8_t> good =
        gridBytes(d, latticeValues(d, [](int i, int j) { return i * j; }), 1);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>*)> change;
        EngineStatus status;
    };
    const Case cases[] = {
        {"countX 40000", [](auto* b) { patch<int32_t>(b, 100, 40000); }, kStatusBadDataFileFormat},
        {"countX 32769", [](auto* b) { patch<int32_t>(b, 100, 32769); }, kStatusBadDataFileFormat},
        {"countX 0", [](auto* b) { patch<int32_t>(b, 100, 0); }, kStatusBadDataFileFormat},
        {"countY -1", [](auto* b) { patch<int32_t>(b, 96, -1); }, kStatusBadDataFileFormat},
        {"both counts huge (read big-endian, still huge)",
         [](auto* b) {
             // Stored as 00 00 FF 7F. Read the other way round this is 0x0000FF7F = 65407, still
             // above 32768, so neither byte order rescues the header.
             patch<int32_t>(b, 96, 0x7FFF0000);
             patch<int32_t>(b, 100, 0x7FFF0000);
         },
         kStatusBadDataFileFormat},
        {"product beyond 32 bits",
         [](auto* b) {
             // Each count is just within its limit, but 32768 * 32768 * 10 = 10737418240 bytes
             // exceeds 32 bits and would wrap to 2147483648. The size has to be computed in a
             // wider type.
             patch<int32_t>(b, 96, 32768);
             patch<int32_t>(b, 100, 32768);
             (*b)[141] = 0x20;
         },
         kStatusBadDataFileFormat},
        {"more nodes than bytes", [](auto* b) { patch<int32_t>(b, 96, 5); },
         kStatusBadDataFileFormat},
        {"image one byte short", [](auto* b) { b->pop_back(); }, kStatusBadDataFileFormat},
        {"header cut short", [](auto* b) { b->resize(140); }, kStatusFileReadFailed},
        {"spacingX 0", [](auto* b) { patch<double>(b, 88, 0.0); }, kStatusBadDataFileFormat},
        {"spacingY -1", [](auto* b) { patch<double>(b, 80, -1.0); }, kStatusBadDataFileFormat},
        {"spacingX NaN", [nan](auto* b) { patch<double>(b, 88, nan); }, kStatusBadDataFileFormat},
        {"spacingY infinite", [inf](auto* b) { patch<double>(b, 80, inf); },
         kStatusBadDataFileFormat},
        {"minX NaN", [nan](auto* b) { patch<double>(b, 64, nan); }, kStatusBadDataFileFormat},
        {"maxY infinite", [inf](auto* b) { patch<double>(b, 56, inf); }, kStatusBadDataFileFormat},
        {"scaled by zero",
         [](auto* b) {
             (*b)[138] |= kGridOptionScaled;
             // A zero divisor matters only together with the scaled bit set in the line above; the
             // last case stores the same zero without the bit and loads.
             patch<double>(b, 128, 0.0);
         },
         kStatusBadDataFileFormat},
        {"divisor ignored when not scaled", [](auto* b) { patch<double>(b, 128, 0.0); }, kStatusOk},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so the changes do not add up.
        std::vector<uint8_t> image = good;
        c.change(&image);
        GridPtr grid;
        EXPECT_EQ(loadImage(image, &grid), c.status) << c.what;
        EXPECT_EQ(grid.get() != nullptr, c.status == kStatusOk) << c.what;
        // The same header as a file, which has no image trailer.
        std::vector<uint8_t> file = image;
        // Dropping the last 16 bytes turns the image into file form, 274 bytes for an unchanged
        // size. A case that shortened the image stays short by the same amount: 289 becomes 273,
        // one byte less than the values need, and 140 becomes 124, still less than a header.
        file.resize(file.size() >= 16 ? file.size() - 16 : 0);
        EXPECT_EQ(loadFile(writeFile("lying.grd", file), &grid), c.status) << c.what;
    }
}

TEST_F(GridFiles, SourcesThatCannotBeOpenedOrReached) {
    GridDescription d = plainGridDescription(0, 0, 1, 1, 3, 3);
    const std::vector<uint8_t> image =
        gridBytes(d, latticeValues(d, [](int, int) { return 2.0; }), 1);
    // Starts as a non-null pointer that is no grid, so the later null checks prove that a failed
    // load writes its output. It must never be dereferenced or released.
    GridFile* grid = reinterpret_cast<GridFile*>(&d);  // overwritten with null on failure
    EXPECT_EQ(loadGrid(&grid, 0, nullptr, 0, "name", 0), kStatusFileOpenFailed);
    EXPECT_EQ(grid, nullptr);
    // The second argument selects the source: with 1 the name is required and the image passed
    // alongside does not stand in for it; with 0, as above, the name does not stand in for the
    // image.
    EXPECT_EQ(loadGrid(&grid, 1, image.data(), 0, nullptr, 0), kStatusFileOpenFailed);
    EXPECT_EQ(loadGrid(&grid, 1, nullptr, 0, scratch_.file("missing.grd").c_str(), 0),
              kStatusFileOpenFailed);
    const std::string path =
        writeFile("short.grd", gridBytes(d, latticeValues(d, [](int, int) { return 2.0; }), 0));
    // An offset past the end is a seek failure for a file but a read failure for an image.
    EXPECT_EQ(loadGrid(&grid, 1, nullptr, 0, path.c_str(), 1000), kStatusFileSeekFailed);
    // The offset is 5 beyond the size. Subtracting it from the size in unsigned 32-bit arithmetic
    // would give 4294967291 remaining bytes, so the two must be compared first.
    EXPECT_EQ(loadGrid(&grid, 0, image.data(), static_cast<uint32_t>(image.size()), nullptr,
                       static_cast<uint32_t>(image.size()) + 5),
              kStatusFileReadFailed);
    EXPECT_EQ(grid, nullptr);
    EXPECT_EQ(loadGrid(nullptr, 0, image.data(), static_cast<uint32_t>(image.size()), nullptr, 0),
              kStatusMissingOutput);
}

TEST_F(GridFiles, EveryAllocationFailureIsReportedWithoutLeaks) {
    GridDescription d = plainGridDescription(0, 0, 1, 1, 5, 5);
    // A spline grid needs both the row results and the factors, which gives the load more
    // allocations to fail at than a bilinear grid has.
    d.methodBits = 0x04;
    d.order = 3;
    const std::vector<uint8_t> image =
        gridBytes(d, latticeValues(d, [](int, int) { return 2.0; }), 1);
    bool loaded = false;
    // Makes a later allocation fail on each pass until the load gets through untouched, which ends
    // the loop. The limit of 40 only stops a load that never succeeds; the final check then
    // reports it. If loading comes to need 39 or more allocations, raise the limit.
    for (uint32_t failAt = 1; failAt < 40 && !loaded; ++failAt) {
        const uint32_t live = liveAllocationCount();
        setAllocationFailureAfter(failAt);
        GridFile* grid = nullptr;
        const EngineStatus status =
            loadGrid(&grid, 0, image.data(), static_cast<uint32_t>(image.size()), "embedded", 0);
        // Switched off before anything else runs, so that neither the release nor the test's own
        // checks meet an injected failure.
        setAllocationFailureAfter(0);
        if (status == kStatusOk) {
            loaded = true;
            releaseGrid(&grid);
        } else {
            EXPECT_TRUE(status == kStatusOutOfMemory || status == kStatusGridOutOfMemory)
                << failAt << ": " << status;
            EXPECT_EQ(grid, nullptr);
        }
        // Holds on both paths: after a failed load everything allocated so far is freed, and after
        // the successful one releaseGrid has freed the grid.
        EXPECT_EQ(liveAllocationCount(), live) << failAt;
    }
    EXPECT_TRUE(loaded);
}

TEST_F(GridFiles, GridItemsOfMethodBlocks) {
    GridDescription d = plainGridDescription(0, 0, 1, 1, 3, 4);
    const std::vector<double> nodes = latticeValues(d, [](int i, int j) { return i - j; });
    const std::vector<uint8_t> image = gridBytes(d, nodes, 1);
    const std::string path = writeFile("geoid.grd", gridBytes(d, nodes, 0));
    CoordinateSystemRecord record{};
    // Reads record by reference, so the changes to gridFilesExternal and version further down
    // steer the next call. The pointer is reset on failure too, which empties it instead of
    // leaving the previous grid in place.
    auto load = [&](const std::vector<uint8_t>& item, GridPtr* grid) {
        GridFile* loaded = nullptr;
        const EngineStatus status =
            loadCsibGrid(&loaded, &record, item.data(), static_cast<uint32_t>(item.size()), 0);
        grid->reset(loaded);
        return status;
    };
    auto withName = [&](const std::string& name, const std::vector<uint8_t>& tail) {
        std::vector<uint8_t> item(name.begin(), name.end());
        item.push_back(0);
        item.insert(item.end(), tail.begin(), tail.end());
        return item;
    };
    // Item bytes that follow the grid item in the block.
    const std::vector<uint8_t> following = {0xAB, 0xCD, 0xEF};
    GridPtr grid;
    uint32_t size = 0;

    // External file: the item is the name.
    record.gridFilesExternal = 1;
    record.version = 1.0;
    std::vector<uint8_t> item = withName(path, following);
    ASSERT_EQ(load(item, &grid), 0);
    EXPECT_EQ(grid->fromFile, 1);
    EXPECT_STREQ(grid->fileName, path.c_str());
    // The second argument repeats whether grids are external. With 1 only the name and its
    // terminator count, with 0 the image is included.
    ASSERT_EQ(gridBlockSize(grid.get(), 1, &size), 0);
    EXPECT_EQ(size, path.size() + 1);

    // Embedded, version 1.1 and later: the name, then the image.
    record.gridFilesExternal = 0;
    record.version = 1.1;
    std::vector<uint8_t> tail = image;
    tail.insert(tail.end(), following.begin(), following.end());
    item = withName("geoid.grd", tail);
    ASSERT_EQ(load(item, &grid), 0);
    EXPECT_EQ(grid->fromFile, 0);
    EXPECT_STREQ(grid->fileName, "geoid.grd");
    ASSERT_EQ(gridBlockSize(grid.get(), 0, &size), 0);
    // Name, terminator and image: 9 + 1 + 258 = 268 bytes for this 3 by 4 grid of doubles.
    EXPECT_EQ(size, item.size() - following.size());
    double value = 0;
    ASSERT_EQ(interpolateGrid(grid.get(), 2.0, 3.0, &value), 0);
    EXPECT_EQ(value, 1.0);

    // An empty name still takes its terminator's byte.
    item = withName("", tail);
    ASSERT_EQ(load(item, &grid), 0);
    ASSERT_EQ(gridBlockSize(grid.get(), 0, &size), 0);
    EXPECT_EQ(size, image.size() + 1);

    // Before version 1.1: the image alone.
    record.version = 1.0;
    // The version decides whether a name is expected, since nothing in the bytes marks one; the
    // same tail under version 1.1 would have its first bytes taken for a name.
    ASSERT_EQ(load(tail, &grid), 0);
    EXPECT_EQ(grid->fileName, nullptr);
    ASSERT_EQ(gridBlockSize(grid.get(), 0, &size), 0);
    EXPECT_EQ(size, image.size());

    // A name that runs to the end of the block, or an image cut by the block's end.
    record.version = 1.2;
    // No terminator anywhere in the item, so the search for the name's end must stop at the block
    // size. This is a fault of the block and gives kStatusBadCsib, unlike the cut image below,
    // which is reported as a bad data file.
    item.assign(path.begin(), path.end());
    EXPECT_EQ(load(item, &grid), kStatusBadCsib);
    record.gridFilesExternal = 1;
    EXPECT_EQ(load(item, &grid), kStatusBadCsib);
    record.gridFilesExternal = 0;
    item = withName("cut", std::vector<uint8_t>(image.begin(), image.end() - 1));
    EXPECT_EQ(load(item, &grid), kStatusBadDataFileFormat);
    EXPECT_EQ(grid.get(), nullptr);
}

TEST_F(GridFiles, SizesAndAddressesNeedTheirOutputs) {
    GridDescription d = plainGridDescription(0, 0, 1, 1, 3, 5);
    d.valueTypeBits = 0x20;
    GridPtr grid;
    ASSERT_EQ(loadImage(gridBytes(d, latticeValues(d, [](int, int) { return 2.0; }), 1), &grid), 0);
    uint32_t size = 0;
    ASSERT_EQ(gridImageSize(grid.get(), &size), 0);
    EXPECT_EQ(size, 15u * 10u + 162u);
    EXPECT_EQ(gridImageSize(grid.get(), nullptr), kStatusMissingOutput);
    EXPECT_EQ(gridBlockSize(grid.get(), 0, nullptr), kStatusMissingOutput);
    EXPECT_EQ(gridParameterAddress(grid.get(), 0, nullptr), kStatusMissingOutput);
    GridFile* none = nullptr;
    // Releasing a null grid, or through a null pointer, must do nothing, so cleanup code can call
    // it without checking.
    releaseGrid(&none);
    releaseGrid(nullptr);
}

TEST_F(GridFiles, TenByteElementsConvertExactly) {
    struct Case {
        uint8_t bytes[10];
        double value;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Bytes are little-endian: eight of significand with an explicit leading bit, then sign and a
    // 15-bit exponent biased by 16383. In the second case 0xC000 means negative with exponent 1,
    // and 0xA0 on top is 1.25, so -1.25 * 2 = -2.5. In the subnormal case 0x3BCD is 15309, and
    // 15309 - 16383 = -1074.
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}, 1.0},
        {{0, 0, 0, 0, 0, 0, 0, 0xA0, 0x00, 0xC0}, -2.5},
        {{0x35, 0xC2, 0x68, 0x21, 0xA2, 0xDA, 0x0F, 0xC9, 0x00, 0x40}, M_PI},  // rounds to pi
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0.0},
        {{0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x7F}, inf},
        {{0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0xFF}, -inf},
        {{0, 0, 0, 0, 0, 0, 0, 0x80, 0xFE, 0x7F}, inf},        // beyond the double range
        {{0, 0, 0, 0, 0, 0, 0, 0x80, 0x01, 0x00}, 0.0},        // below it
        {{0, 0, 0, 0, 0, 0, 0, 0x80, 0xCD, 0x3B}, 0x1p-1074},  // smallest subnormal double
        {{0, 0, 0, 0, 0, 0, 0, 0x80, 0xFE, 0x43}, 0x1p1023},
    };
    for (const Case& c : cases) EXPECT_EQ(extendedToDouble(c.bytes), c.value) << c.value;
    uint8_t nanBytes[10] = {1, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0x7F};
    // NaN is unequal to itself, so it cannot go into the table that is compared with EXPECT_EQ.
    EXPECT_TRUE(std::isnan(extendedToDouble(nanBytes)));

    // Every double survives the trip through ten bytes.
    const double values[] = {
        1.0, -2.5, 0.1, M_PI, 1e300, -1e-300, 0x1p-1074, 0x1.fffffffffffffp1023, -0.0, inf};
    for (double value : values) {
        uint8_t element[10];
        doubleToExtended(value, element);
        EXPECT_EQ(extendedToDouble(element), value);
        // Needed for -0.0, which compares equal to 0.0 and would pass the check above with its
        // sign lost.
        EXPECT_EQ(std::signbit(extendedToDouble(element)), std::signbit(value));
    }
    uint8_t element[10];
    doubleToExtended(-2.5, element);
    // A round trip alone would also accept two functions that agree on a wrong layout; comparing
    // bytes pins it down. The index relies on -2.5 staying the second entry of cases.
    EXPECT_EQ(std::memcmp(element, cases[1].bytes, 10), 0);
}

}  // namespace
}  // namespace vorex
