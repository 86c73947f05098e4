// Site calibration sub-objects: horizontal similarity, vertical plane and the site
// seven-parameter pair, loaded from their CSIB blocks.
#include "engine/site/site_adjustments.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/base/csib_writer.h"
#include "engine/base/platform.h"
#include "engine/datum/helmert.h"
#include "engine/pipeline/geodetic_ecef.h"
#include "support/test_support.h"

namespace {

using namespace vorex;

constexpr double kPi = 3.14159265358979323846;

// A zero-filled record as the CSIB reader leaves it before the site sections.
CoordinateSystemRecord emptyRecord(double version) {
    // Value-initialization leaves the object pointers null and the present flags 0. The free and
    // forward calls made before anything is loaded depend on that state.
    CoordinateSystemRecord record = {};
    record.version = version;
    // The site pair tests convert through ECEF on this ellipsoid.
    // ElevationFollowsThePositionSetOutcome passes the same two axes to its own conversions, so
    // changing them here means changing them there too.
    record.semiMajorAxis = kWgs84SemiMajorAxis;
    record.semiMinorAxis = kWgs84SemiMinorAxis;
    record.gridScale = 1.0;
    return record;
}

// Bytes with a few leading bytes ahead of the block, so the cursor does not start at 0.
struct PlacedBlock {
    // The cursor holds a raw pointer into bytes. Moving a PlacedBlock keeps the vector's buffer
    // and so the pointer, but a copy would carry a cursor that still points into the source's
    // buffer.
    std::vector<uint8_t> bytes;
    CsibCursor cursor;
};

// keepBytes must not exceed block.size(), because the range end is computed as begin() + keepBytes
// without a check. Passing one byte less than the block size is how the tests build a truncated
// block.
PlacedBlock placeBlock(const std::vector<uint8_t>& block, uint32_t keepBytes) {
    PlacedBlock placed;
    placed.bytes = {0xAA, 0xBB, 0xCC};
    placed.bytes.insert(placed.bytes.end(), block.begin(), block.begin() + keepBytes);
    // The size counts the three leading bytes as well, so the bytes left after offset 3 are
    // exactly keepBytes. A loader that ignored the cursor position would read 0xAA 0xBB 0xCC as
    // part of the first value.
    placed.cursor = {placed.bytes.data(), static_cast<uint32_t>(placed.bytes.size()), 3};
    return placed;
}

// Height and elevation get distinct nonzero values and their flags differ (0 and 1), so a
// transform that writes to any of them by mistake shows up in the comparisons.
GridPoint gridPoint(double north, double east) {
    GridPoint point = {};
    point.north = north;
    point.east = east;
    point.height = 12.5;
    point.elevation = -3.25;
    point.hasNorth = 1;
    point.hasEast = 1;
    point.hasHeight = 0;
    point.hasElevation = 1;
    return point;
}

// ---------------------------------------------------------------- horizontal adjustment

class HorizontalAdjustmentTest : public ::testing::Test {
  protected:
    // Runs even when an assertion ends the test early, so an attached object is still released. It
    // is harmless after a test that has already freed its object, because freeing an absent object
    // has no effect.
    void TearDown() override { freeHorizontalAdjustment(&record_); }

    // Replaces record_ outright, without freeing what it holds. A test that loads twice must call
    // freeHorizontalAdjustment first, or the pointer to the earlier object is lost. The return
    // type is void because the ASSERT macros need that.
    void load(std::initializer_list<double> values, double version = 1.0, uint8_t swap = 0) {
        record_ = emptyRecord(version);
        record_.swapBytes = swap;
        // The false origin has to be in the record before the load, since for versions after 1.0
        // the loader uses it to shift the stored origin. Tests therefore set falseNorthing_ and
        // falseEasting_ before calling load.
        record_.falseNorthing = falseNorthing_;
        record_.falseEasting = falseEasting_;
        block_ = placeBlock(vorex_test::f64Bytes(values, swap), kHorizontalAdjustmentBlockSize);
        ASSERT_EQ(kStatusOk, loadHorizontalAdjustment(&record_, &block_.cursor));
        ASSERT_EQ(1, record_.horizontalAdjustmentPresent);
    }

    CoordinateSystemRecord record_ = {};
    PlacedBlock block_;
    double falseNorthing_ = 0.0;
    double falseEasting_ = 0.0;
};

// One similarity with an input point and its expected image. With dN and dE measured from the
// origin, north = originNorth + tN + scale * (dN cos theta - dE sin theta) and east = originEast +
// tE + scale * (dN sin theta + dE cos theta). Theta is in radians and turns north towards east.
struct SimilarityCase {
    const char* what;
    double originNorth, originEast, tN, tE, theta, scale;
    double north, east;                  // input
    double expectedNorth, expectedEast;  // closed form
};

TEST_F(HorizontalAdjustmentTest, ClosedFormCases) {
    // For example, the first quarter turn has dN = 1 and dE = 0. The rotation turns that into 0
    // north and 1 east, and adding the origin and the translation (3, 4) gives 5000 + 0 + 3 = 5003
    // and 7000 + 1 + 4 = 7005.
    const SimilarityCase cases[] = {
        {"identity whatever the origin", 5000, -7000, 0, 0, 0, 1, 1234.5, -987.25, 1234.5, -987.25},
        {"pure translation", 5000, 7000, 12.5, -4.75, 0, 1, 100, 200, 112.5, 195.25},
        {"origin moved by the translation only", 5000, 7000, 3, 4, 0.7, 1.3, 5000, 7000, 5003,
         7004},
        {"quarter turn: north becomes east", 5000, 7000, 3, 4, kPi / 2, 1, 5001, 7000, 5003, 7005},
        {"quarter turn: east becomes south", 0, 0, 0, 0, kPi / 2, 1, 0, 2, -2, 0},
        {"scale about the origin", 1000, 1000, 0, 0, 0, 2, 1010, 990, 1020, 980},
        {"small clockwise rotation", 0, 0, 0, 0, 0.1, 1, 100, 0, 100 * std::cos(0.1),
         100 * std::sin(0.1)},
    };
    for (const SimilarityCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Releases the previous case's object before load overwrites the record. On the first pass
        // nothing is attached and the call does nothing.
        freeHorizontalAdjustment(&record_);
        load({c.originNorth, c.originEast, c.tN, c.tE, c.theta, c.scale});
        GridPoint point = gridPoint(c.north, c.east);
        horizontalAdjustmentForward(&record_, &point);
        EXPECT_NEAR(c.expectedNorth, point.north, 1e-9);
        EXPECT_NEAR(c.expectedEast, point.east, 1e-9);
        // Heights, elevations and flags are not touched.
        EXPECT_EQ(12.5, point.height);
        EXPECT_EQ(-3.25, point.elevation);
        EXPECT_EQ(0, point.hasHeight);
        EXPECT_EQ(1, point.hasElevation);
        // The inverse starts from the forward result still held in point, so it has to lead back
        // to the case's input.
        horizontalAdjustmentInverse(&record_, &point);
        EXPECT_NEAR(c.north, point.north, 1e-9);
        EXPECT_NEAR(c.east, point.east, 1e-9);
    }
}

TEST_F(HorizontalAdjustmentTest, RoundTripAwayFromTheOrigin) {
    load({512345.25, 6123456.5, -31.75, 18.125, -0.0123, 0.99987});
    // Covers a 5 by 5 grid of offsets around the origin, including the origin itself. The step of
    // 2500 is exact in a double, so the end value 5000 is reached.
    for (double dn = -5000; dn <= 5000; dn += 2500) {
        for (double de = -5000; de <= 5000; de += 2500) {
            GridPoint point = gridPoint(512345.25 + dn, 6123456.5 + de);
            horizontalAdjustmentForward(&record_, &point);
            horizontalAdjustmentInverse(&record_, &point);
            EXPECT_NEAR(512345.25 + dn, point.north, 1e-8);
            // The tolerance is wider than in the closed-form cases because neighbouring doubles
            // near 6.1 million are already about 1e-9 apart.
            EXPECT_NEAR(6123456.5 + de, point.east, 1e-8);
        }
    }
}

TEST_F(HorizontalAdjustmentTest, OriginInFalseOriginTermsAfterVersionOne) {
    // A quarter turn is used with these values because a pure translation gives the same result
    // wherever the origin lies. With rotation, an origin that is off by the false origin would
    // throw the point off by millions of metres.
    falseNorthing_ = 10000000.0;
    falseEasting_ = 500000.0;
    // Version 1.0: the stored origin is already normalized; the point at it moves by t only.
    load({1000, 2000, 1, 2, kPi / 2, 1}, 1.0);
    GridPoint point = gridPoint(1000, 2000);
    horizontalAdjustmentForward(&record_, &point);
    EXPECT_NEAR(1001, point.north, 1e-9);
    EXPECT_NEAR(2002, point.east, 1e-9);
    freeHorizontalAdjustment(&record_);

    // Version 1.1: the same stored origin lies at (1000 - FN, 2000 - FE) on the grid.
    load({1000, 2000, 1, 2, kPi / 2, 1}, 1.1);
    // The point sits on the shifted origin, (-9999000, -498000), so the rotation has no arm to act
    // on and the translation (1, 2) alone remains.
    point = gridPoint(1000 - 10000000.0, 2000 - 500000.0);
    horizontalAdjustmentForward(&record_, &point);
    EXPECT_NEAR(1001 - 10000000.0, point.north, 1e-7);
    EXPECT_NEAR(2002 - 500000.0, point.east, 1e-7);
}

TEST_F(HorizontalAdjustmentTest, WrittenBlockReadsBackInBothByteOrders) {
    const double values[6] = {100.5, -200.25, 3.5, -4.5, 0.25, 1.0001};
    // Starts as the input point and becomes the reference result once the forward call below has
    // run on it. The loop compares both byte orders against it.
    GridPoint expected = gridPoint(150, -180);
    {
        // Reference: the values as plain little-endian bytes.
        load({values[0], values[1], values[2], values[3], values[4], values[5]});
        horizontalAdjustmentForward(&record_, &expected);
        freeHorizontalAdjustment(&record_);
    }
    for (uint8_t swap : {0, 1}) {
        SCOPED_TRACE(swap);
        CsibOutput out;
        initCsibOutput(&out, swap);
        ASSERT_EQ(kStatusOk, writeHorizontalAdjustmentBlock(&out, values));
        // The written size must equal the size the loader expects, otherwise writer and reader
        // disagree about the block layout.
        ASSERT_EQ(kHorizontalAdjustmentBlockSize, out.size);
        // The bytes are copied out first so that the writer's buffer can be freed before the load.
        std::vector<uint8_t> bytes(out.bytes, out.bytes + out.size);
        freeCsibOutput(&out);

        record_ = emptyRecord(1.0);
        record_.swapBytes = swap;
        CsibCursor cursor = {bytes.data(), static_cast<uint32_t>(bytes.size()), 0};
        ASSERT_EQ(kStatusOk, loadHorizontalAdjustment(&record_, &cursor));
        GridPoint point = gridPoint(150, -180);
        horizontalAdjustmentForward(&record_, &point);
        // Exact equality is intended: if the six doubles survive writing and reading bit for bit,
        // the same arithmetic gives the same result in both byte orders.
        EXPECT_EQ(expected.north, point.north);
        EXPECT_EQ(expected.east, point.east);
        freeHorizontalAdjustment(&record_);
    }
}

TEST_F(HorizontalAdjustmentTest, ShortBlockAndZeroScaleAreRefused) {
    record_ = emptyRecord(1.1);
    const std::vector<uint8_t> full = vorex_test::f64Bytes({1, 2, 3, 4, 0.5, 1}, 0);
    // One byte short is the tightest truncation, so it catches a length check that is off by one
    // or that forgets the cursor offset.
    PlacedBlock shortBlock = placeBlock(full, kHorizontalAdjustmentBlockSize - 1);
    EXPECT_EQ(kStatusBadCsib, loadHorizontalAdjustment(&record_, &shortBlock.cursor));
    // A refused load must leave the record as if no adjustment existed, because TearDown later
    // passes this same record to the free function.
    EXPECT_EQ(nullptr, record_.horizontalAdjustment);
    EXPECT_EQ(0, record_.horizontalAdjustmentPresent);

    // A zero scale has no inverse.
    PlacedBlock zeroScale =
        placeBlock(vorex_test::f64Bytes({1, 2, 3, 4, 0.5, 0}, 0), kHorizontalAdjustmentBlockSize);
    EXPECT_EQ(kStatusBadCsib, loadHorizontalAdjustment(&record_, &zeroScale.cursor));
    EXPECT_EQ(0, record_.horizontalAdjustmentPresent);
}

TEST_F(HorizontalAdjustmentTest, AllocationFailureAndFreeingAbsentObject) {
    record_ = emptyRecord(1.1);
    PlacedBlock block =
        placeBlock(vorex_test::f64Bytes({1, 2, 3, 4, 0.5, 1}, 0), kHorizontalAdjustmentBlockSize);
    const uint32_t live = liveAllocationCount();
    // An argument of 1 makes the next engine allocation fail, and 0 switches the failure off
    // again. It must be off before the load further down, which has to succeed.
    setAllocationFailureAfter(1);
    EXPECT_EQ(kStatusOutOfMemory, loadHorizontalAdjustment(&record_, &block.cursor));
    setAllocationFailureAfter(0);
    // Comparing with the count taken before the load shows that the failed attempt left nothing
    // allocated.
    EXPECT_EQ(live, liveAllocationCount());
    EXPECT_EQ(0, record_.horizontalAdjustmentPresent);

    freeHorizontalAdjustment(&record_);  // nothing attached: no effect
    GridPoint point = gridPoint(1, 2);
    horizontalAdjustmentForward(&record_, &point);  // absent: point unchanged
    EXPECT_EQ(1, point.north);
    EXPECT_EQ(2, point.east);

    // Reuses the cursor from the failed load. The buffer holds a single block, so this succeeds
    // only if the failure left the cursor at the start of that block.
    ASSERT_EQ(kStatusOk, loadHorizontalAdjustment(&record_, &block.cursor));
    freeHorizontalAdjustment(&record_);
    EXPECT_EQ(nullptr, record_.horizontalAdjustment);
    EXPECT_EQ(0, record_.horizontalAdjustmentPresent);
    EXPECT_EQ(live, liveAllocationCount());
}

// ---------------------------------------------------------------- vertical adjustment

class VerticalAdjustmentTest : public ::testing::Test {
  protected:
    void TearDown() override { freeVerticalAdjustment(&record_); }

    // Unlike the horizontal fixture's load, this one frees the previous plane itself, so tests may
    // call it repeatedly.
    void load(std::initializer_list<double> values, double version = 1.0, uint8_t swap = 0) {
        freeVerticalAdjustment(&record_);
        record_ = emptyRecord(version);
        record_.swapBytes = swap;
        // The false origin is nonzero even for version 1.0 loads. There the stored origin must be
        // used as it is, so these values must have no influence on the plane.
        record_.falseNorthing = 20000.0;
        record_.falseEasting = 30000.0;
        block_ = placeBlock(vorex_test::f64Bytes(values, swap), kVerticalAdjustmentBlockSize);
        ASSERT_EQ(kStatusOk, loadVerticalAdjustment(&record_, &block_.cursor));
        ASSERT_EQ(1, record_.verticalAdjustmentPresent);
    }

    CoordinateSystemRecord record_ = {};
    PlacedBlock block_;
};

TEST_F(VerticalAdjustmentTest, PlaneValues) {
    // The forward step adds c + sN * (north - originNorth) + sE * (east - originEast) to the
    // elevation. The origin is (1000, 2000) in these cases. For "both slopes" that is -1 + 0.001 *
    // 200 + (-0.002) * (-500) = 0.2, which takes -3.25 to -3.05.
    struct Case {
        const char* what;
        double c, sN, sE, north, east, expectedAdded;
    } const cases[] = {
        {"no correction", 0, 0, 0, 1500, -2500, 0},
        {"origin gets only the constant", 0.75, 0.3, -0.2, 1000, 2000, 0.75},
        {"100 m north with 1e-4 slope", 0.5, 0.0001, 0.0, 1100, 2000, 0.51},
        {"both slopes", -1.0, 0.001, -0.002, 1200, 1500, -1.0 + 0.2 + 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        load({1000, 2000, c.c, c.sN, c.sE});
        GridPoint point = gridPoint(c.north, c.east);
        point.hasElevation = 0;  // applied whatever the flag says
        verticalAdjustmentForward(&record_, &point);
        EXPECT_NEAR(-3.25 + c.expectedAdded, point.elevation, 1e-12);
        EXPECT_EQ(c.north, point.north);
        EXPECT_EQ(c.east, point.east);
        EXPECT_EQ(12.5, point.height);
        EXPECT_EQ(0, point.hasElevation);
        verticalAdjustmentInverse(&record_, &point);
        EXPECT_NEAR(-3.25, point.elevation, 1e-12);
    }
}

TEST_F(VerticalAdjustmentTest, OriginInFalseOriginTermsAfterVersionOne) {
    // With false origin (20000, 30000) the stored origin (1000, 2000) is at (-19000, -28000).
    load({1000, 2000, 0.5, 0.001, 0.002}, 1.1);
    // Both slopes are nonzero so that a misplaced origin is visible. If the false origin were not
    // subtracted, the offsets of -20000 and -30000 would add -20 and -60 m instead of nothing.
    GridPoint point = gridPoint(-19000, -28000);
    verticalAdjustmentForward(&record_, &point);
    EXPECT_NEAR(-3.25 + 0.5, point.elevation, 1e-9);

    load({1000, 2000, 0.5, 0.001, 0.002}, 1.0);
    point = gridPoint(1000, 2000);
    verticalAdjustmentForward(&record_, &point);
    EXPECT_NEAR(-3.25 + 0.5, point.elevation, 1e-12);
}

TEST_F(VerticalAdjustmentTest, WrittenBlockReadsBackInBothByteOrders) {
    const double values[5] = {1000, 2000, 0.5, 0.001, -0.002};
    for (uint8_t swap : {0, 1}) {
        SCOPED_TRACE(swap);
        CsibOutput out;
        initCsibOutput(&out, swap);
        ASSERT_EQ(kStatusOk, writeVerticalAdjustmentBlock(&out, values));
        ASSERT_EQ(kVerticalAdjustmentBlockSize, out.size);
        std::vector<uint8_t> bytes(out.bytes, out.bytes + out.size);
        freeCsibOutput(&out);

        record_ = emptyRecord(1.0);
        record_.swapBytes = swap;
        CsibCursor cursor = {bytes.data(), static_cast<uint32_t>(bytes.size()), 0};
        ASSERT_EQ(kStatusOk, loadVerticalAdjustment(&record_, &cursor));
        GridPoint point = gridPoint(1100, 2100);
        verticalAdjustmentForward(&record_, &point);
        // The point is 100 m north and 100 m east of the origin, so the slopes contribute 0.001 *
        // 100 = 0.1 and -0.002 * 100 = -0.2. With the constant, the elevation becomes -2.85.
        EXPECT_NEAR(-3.25 + 0.5 + 0.1 - 0.2, point.elevation, 1e-12);
        freeVerticalAdjustment(&record_);
    }
}

TEST_F(VerticalAdjustmentTest, ShortBlockAllocationFailureAndAbsentObject) {
    record_ = emptyRecord(1.1);
    const std::vector<uint8_t> full = vorex_test::f64Bytes({1, 2, 3, 4, 5}, 0);
    PlacedBlock shortBlock = placeBlock(full, kVerticalAdjustmentBlockSize - 1);
    EXPECT_EQ(kStatusBadCsib, loadVerticalAdjustment(&record_, &shortBlock.cursor));
    EXPECT_EQ(0, record_.verticalAdjustmentPresent);

    PlacedBlock block = placeBlock(full, kVerticalAdjustmentBlockSize);
    const uint32_t live = liveAllocationCount();
    setAllocationFailureAfter(1);
    EXPECT_EQ(kStatusOutOfMemory, loadVerticalAdjustment(&record_, &block.cursor));
    setAllocationFailureAfter(0);
    EXPECT_EQ(live, liveAllocationCount());
    EXPECT_EQ(nullptr, record_.verticalAdjustment);

    freeVerticalAdjustment(&record_);
    // With no plane attached, the forward call must leave the elevation as it was.
    GridPoint point = gridPoint(1, 2);
    verticalAdjustmentForward(&record_, &point);
    EXPECT_EQ(-3.25, point.elevation);
}

// ---------------------------------------------------------------- site seven-parameter pair

GeodeticPoint geodetic(double latitude, double longitude, double height, double elevation) {
    GeodeticPoint point = {};
    point.latitude = latitude;
    point.longitude = longitude;
    point.height = height;
    point.elevation = elevation;
    point.hasHeight = 1;
    point.hasElevation = 1;
    return point;
}

class SiteHelmertPairTest : public ::testing::Test {
  protected:
    void TearDown() override { freeSiteHelmertPair(&record_); }

    // Loads the position set and the elevation set (seven values each).
    void load(std::initializer_list<double> position, std::initializer_list<double> elevation,
              uint8_t swap = 0) {
        // The earlier sets are not freed here, so a test can call load once. A second call would
        // need freeSiteHelmertPair before it.
        record_ = emptyRecord(11.0);
        record_.swapBytes = swap;
        // The position set comes first in the block and the elevation set second. In each, the
        // order is three translations, three rotations and the scale factor, where 1 means no
        // change of scale.
        std::vector<double> values(position);
        values.insert(values.end(), elevation.begin(), elevation.end());
        ASSERT_EQ(14u, values.size());
        std::vector<uint8_t> bytes;
        for (double v : values) {
            const std::vector<uint8_t> one = vorex_test::f64Bytes({v}, swap);
            bytes.insert(bytes.end(), one.begin(), one.end());
        }
        block_ = placeBlock(bytes, kSiteHelmertPairBlockSize);
        ASSERT_EQ(kStatusOk, loadSiteHelmertPair(&record_, &block_.cursor));
        ASSERT_EQ(1, record_.siteHelmertPresent);
    }

    CoordinateSystemRecord record_ = {};
    PlacedBlock block_;
};

TEST_F(SiteHelmertPairTest, IdentitySetsLeaveThePointUnchanged) {
    load({0, 0, 0, 0, 0, 0, 1}, {0, 0, 0, 0, 0, 0, 1});
    const GeodeticPoint in = geodetic(0.8, -1.9, 123.4, 98.7);
    // The first pass runs forward and the second inverse, both from the same untouched input.
    for (int inverse = 0; inverse < 2; ++inverse) {
        GeodeticPoint point = in;
        ASSERT_EQ(kStatusOk, inverse ? siteHelmertPairInverse(&record_, &point)
                                     : siteHelmertPairForward(&record_, &point));
        // An angle of 1e-11 radians is about 0.06 mm on the ground, which leaves room for rounding
        // in the conversion to ECEF and back.
        EXPECT_NEAR(in.latitude, point.latitude, 1e-11);
        EXPECT_NEAR(in.longitude, point.longitude, 1e-11);
        EXPECT_NEAR(in.height, point.height, 1e-6);
        EXPECT_NEAR(in.elevation, point.elevation, 1e-6);
    }
}

TEST_F(SiteHelmertPairTest, TranslationsOnTheEquatorMoveHeightAndElevation) {
    // At latitude 0, longitude 0 a shift along X is a pure height change.
    load({10, 0, 0, 0, 0, 0, 1}, {-3, 0, 0, 0, 0, 0, 1}, 1);
    GeodeticPoint point = geodetic(0, 0, 50, 40);
    ASSERT_EQ(kStatusOk, siteHelmertPairForward(&record_, &point));
    EXPECT_NEAR(0, point.latitude, 1e-12);
    EXPECT_NEAR(0, point.longitude, 1e-12);
    // The two sets act separately: the position set raises the height by 10 and the elevation set
    // lowers the elevation by 3. An exchange of the sets would give 47 and 50. The swapped byte
    // order also tests decoding.
    EXPECT_NEAR(60, point.height, 1e-6);
    EXPECT_NEAR(37, point.elevation, 1e-6);
    ASSERT_EQ(kStatusOk, siteHelmertPairInverse(&record_, &point));
    EXPECT_NEAR(50, point.height, 1e-6);
    EXPECT_NEAR(40, point.elevation, 1e-6);
}

TEST_F(SiteHelmertPairTest, InverseUndoesForwardWithDifferentSets) {
    // Different sets: reversing them in the wrong steps would miss by tens of metres. The
    // elevation step works at the site position both ways, so it undoes itself only to
    // about d^2 / (2R) for a horizontal shift d of the elevation set: keep d to metres.
    load({120.5, -45.25, 80.0, 2e-6, -3e-6, 1.5e-5, 1.0000125},
         {-2.0, 3.5, -4.0, 0, 0, 1e-7, 0.99998});
    const GeodeticPoint points[] = {
        geodetic(0.9, 0.2, 250.0, 205.0),
        geodetic(-0.6, 2.8, -30.0, 10.0),
        geodetic(0.05, -1.2, 1500.0, 1480.0),
    };
    for (const GeodeticPoint& in : points) {
        GeodeticPoint point = in;
        ASSERT_EQ(kStatusOk, siteHelmertPairForward(&record_, &point));
        // Guards against an empty success: if forward did nothing, the round trip below would pass
        // as well.
        EXPECT_GT(std::fabs(point.height - in.height) + std::fabs(point.elevation - in.elevation),
                  1.0);
        ASSERT_EQ(kStatusOk, siteHelmertPairInverse(&record_, &point));
        EXPECT_NEAR(in.latitude, point.latitude, 1e-11);
        EXPECT_NEAR(in.longitude, point.longitude, 1e-11);
        EXPECT_NEAR(in.height, point.height, 1e-5);
        // The elevation set's translation is about 5.7 m long, so the expected residue is at most
        // about 5.7^2 / (2 * 6.4e6) = 2.5e-6 m from it, inside this tolerance. Larger shifts in
        // the set would need a looser one.
        EXPECT_NEAR(in.elevation, point.elevation, 1e-5);
    }
}

TEST_F(SiteHelmertPairTest, ElevationFollowsThePositionSetOutcome) {
    // Forward: the elevation set acts at the already moved position. Independently: move
    // the position, then the elevation as a height there.
    load({0, 0, 0, 0, 0, 1e-4, 1}, {5, 6, 7, 0, 0, 0, 1});
    GeodeticPoint point = geodetic(0.7, 0.3, 100, 60);
    ASSERT_EQ(kStatusOk, siteHelmertPairForward(&record_, &point));
    // A rotation about Z only turns the longitude: rZ clockwise seen from the north.
    HelmertParameters elevationSet;
    const double seven[7] = {5, 6, 7, 0, 0, 0, 1};
    initHelmert(&elevationSet, seven);
    // Takes the latitude and longitude that the position set produced, then puts the original
    // elevation of 60 in place of the height. The forward call has already overwritten
    // point.elevation, so the value must be given again.
    GeodeticPoint asHeight = point;
    asHeight.height = 60;
    double x[3], moved[3];
    ASSERT_EQ(kStatusOk, ecefFromGeodetic(kWgs84SemiMajorAxis, kWgs84SemiMinorAxis, &asHeight,
                                          &x[0], &x[1], &x[2]));
    helmertApply(&elevationSet, x, moved);
    ASSERT_EQ(kStatusOk, geodeticFromEcef(kWgs84SemiMajorAxis, kWgs84SemiMinorAxis, moved[0],
                                          moved[1], moved[2], &asHeight));
    // Applying the elevation set at the old longitude would change the result by roughly 0.3 mm,
    // far more than this tolerance, so the order of the two steps is really tested.
    EXPECT_NEAR(asHeight.height, point.elevation, 1e-9);
    // The elevation set also shifts its point sideways by some metres, but that part must be
    // dropped. The latitude and height follow from the position set alone, and a rotation about Z
    // changes neither.
    EXPECT_NEAR(0.7, point.latitude, 1e-12);
    EXPECT_NEAR(100, point.height, 1e-6);
    // The longitude moves by the rotation itself. The absolute value means that the size of the
    // turn is checked here and not its direction.
    EXPECT_NEAR(1e-4, std::fabs(point.longitude - 0.3), 1e-12);
}

TEST_F(SiteHelmertPairTest, HeightAndElevationRequiredInBothDirections) {
    load({1, 2, 3, 0, 0, 0, 1}, {1, 2, 3, 0, 0, 0, 1});
    for (int inverse = 0; inverse < 2; ++inverse) {
        // The height value is present and just its flag is cleared, so the refusal must come from
        // the flag.
        GeodeticPoint noHeight = geodetic(0.5, 0.5, 10, 20);
        noHeight.hasHeight = 0;
        GeodeticPoint noElevation = geodetic(0.5, 0.5, 10, 20);
        noElevation.hasElevation = 0;
        auto run = [&](GeodeticPoint* p) {
            return inverse ? siteHelmertPairInverse(&record_, p)
                           : siteHelmertPairForward(&record_, p);
        };
        EXPECT_EQ(kStatusSitePairNoHeight, run(&noHeight));
        EXPECT_EQ(kStatusSitePairNoElevation, run(&noElevation));
        // Both flags must be checked before the position set is applied. Otherwise the height
        // would already have moved from 10 by the time the missing elevation was noticed.
        EXPECT_EQ(10, noElevation.height);  // unchanged on failure
    }
}

TEST_F(SiteHelmertPairTest, ShortBlockAndAllocationFailures) {
    record_ = emptyRecord(11.0);
    // Zero bytes are enough here, since the test loads and frees the sets without applying them to
    // a point.
    const std::vector<uint8_t> bytes(kSiteHelmertPairBlockSize, 0);
    PlacedBlock shortBlock = placeBlock(bytes, kSiteHelmertPairBlockSize - 1);
    EXPECT_EQ(kStatusBadCsib, loadSiteHelmertPair(&record_, &shortBlock.cursor));
    EXPECT_EQ(0, record_.siteHelmertPresent);

    PlacedBlock block = placeBlock(bytes, kSiteHelmertPairBlockSize);
    const uint32_t live = liveAllocationCount();
    // The load makes at least two allocations. When the second fails, the first must be released
    // again, which the live count and the two null pointers confirm.
    for (uint32_t failAt : {1u, 2u}) {
        SCOPED_TRACE(failAt);
        setAllocationFailureAfter(failAt);
        EXPECT_EQ(kStatusOutOfMemory, loadSiteHelmertPair(&record_, &block.cursor));
        setAllocationFailureAfter(0);
        EXPECT_EQ(live, liveAllocationCount());
        EXPECT_EQ(nullptr, record_.sitePositionSet);
        EXPECT_EQ(nullptr, record_.siteElevationSet);
        EXPECT_EQ(0, record_.siteHelmertPresent);
    }
    freeSiteHelmertPair(&record_);  // nothing attached
    // The same cursor has been through two failed loads. This load finds a full block only because
    // those failures did not move it on.
    ASSERT_EQ(kStatusOk, loadSiteHelmertPair(&record_, &block.cursor));
    freeSiteHelmertPair(&record_);
    EXPECT_EQ(0, record_.siteHelmertPresent);
    EXPECT_EQ(live, liveAllocationCount());
}

// ---------------------------------------------------------------- through the CSIB reader

TEST(SiteSectionsInCsib, ReaderLoadsAllThreeInBothByteOrders) {
    // Takes the three blocks through the whole chain: encoded bytes go into a description, the
    // description becomes a CSIB file image, and the reader builds one record from it that holds
    // all three objects.
    for (uint8_t swap : {0, 1}) {
        SCOPED_TRACE(swap);
        const std::vector<uint8_t> horizontal =
            vorex_test::f64Bytes({100, 200, 3, 4, kPi / 2, 1}, swap);
        const std::vector<uint8_t> vertical = vorex_test::f64Bytes({100, 200, 0.5, 0.01, 0}, swap);
        const std::vector<uint8_t> pair =
            vorex_test::f64Bytes({10, 0, 0, 0, 0, 0, 1, -3, 0, 0, 0, 0, 0, 1}, swap);
        CsibDescription description;
        initCsibDescription(&description);
        // The blocks are already encoded with this byte order, so the flag must match it for the
        // reader to decode them.
        description.swapBytes = swap;
        description.horizontalAdjustmentPresent = 1;
        description.horizontalAdjustmentBlock = vorex_test::csibBlock(horizontal);
        description.verticalAdjustmentPresent = 1;
        description.verticalAdjustmentBlock = vorex_test::csibBlock(vertical);
        description.siteHelmertPresent = 1;
        description.siteHelmertBlock = vorex_test::csibBlock(pair);
        const std::vector<uint8_t> bytes = vorex_test::csibBytes(description);
        ASSERT_FALSE(bytes.empty());

        vorex_test::RecordPtr record;
        ASSERT_EQ(kStatusOk, vorex_test::readRecord(bytes, &record));
        ASSERT_EQ(1, record->horizontalAdjustmentPresent);
        ASSERT_EQ(1, record->verticalAdjustmentPresent);
        ASSERT_EQ(1, record->siteHelmertPresent);

        GridPoint grid = gridPoint(101, 200);  // 1 m north of the origin
        horizontalAdjustmentForward(record.get(), &grid);
        // One metre north becomes one metre east under the quarter turn: 100 + 0 + 3 = 103 and 200
        // + 1 + 4 = 205.
        EXPECT_NEAR(103, grid.north, 1e-9);
        EXPECT_NEAR(205, grid.east, 1e-9);
        // Starts from a fresh point so that the horizontal result does not feed into the plane.
        // Ten metres north at slope 0.01 adds 0.1 to the constant 0.5.
        grid = gridPoint(110, 200);
        verticalAdjustmentForward(record.get(), &grid);
        EXPECT_NEAR(-3.25 + 0.5 + 0.1, grid.elevation, 1e-12);
        GeodeticPoint point = geodetic(0, 0, 50, 40);
        ASSERT_EQ(kStatusOk, siteHelmertPairForward(record.get(), &point));
        // Uses the same sets and point as the equator test, so 50 + 10 and 40 - 3 are expected
        // again, this time after a pass through the full reader.
        EXPECT_NEAR(60, point.height, 1e-6);
        EXPECT_NEAR(37, point.elevation, 1e-6);
    }
}

}  // namespace
