// Datum, height, projection and orientation steps on hand-built records: the method tables
// are filled with small functions whose results are known in closed form.
#include "engine/pipeline/conversion_steps.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/datum/helmert.h"

namespace {

using namespace vorex;

constexpr double kPi = 3.14159265358979323846;

// ---------------------------------------------------------------- fake methods

// An affine "projection": north = k * latitude + northShift, east = k * longitude. The
// inverse records the grid point it was given. With fixedInverse set the inverse returns
// (fixedLatitude, fixedLongitude) instead.
struct FakeProjection {
    double k = 1.0e6;
    double northShift = 250.0;
    EngineStatus forwardStatus = kStatusOk;
    EngineStatus inverseStatus = kStatusOk;
    bool fixedInverse = false;
    double fixedLatitude = 0.0, fixedLongitude = 0.0;
    double inverseSawNorth = 0.0, inverseSawEast = 0.0;
};

FakeProjection* fakeProjection(CoordinateSystemRecord* record) {
    return static_cast<FakeProjection*>(record->projectionParams);
}

EngineStatus affineForward(CoordinateSystemRecord* record, const GeodeticPoint* in,
                           GridPoint* out) {
    const FakeProjection* p = fakeProjection(record);
    if (p->forwardStatus != kStatusOk) return p->forwardStatus;
    *out = GridPoint{};
    out->north = p->k * in->latitude + p->northShift;
    out->east = p->k * in->longitude;
    out->height = in->height;
    out->elevation = in->elevation;
    out->hasHeight = in->hasHeight;
    out->hasElevation = in->hasElevation;
    return kStatusOk;
}

EngineStatus affineInverse(CoordinateSystemRecord* record, const GridPoint* in,
                           GeodeticPoint* out) {
    FakeProjection* p = fakeProjection(record);
    if (p->inverseStatus != kStatusOk) return p->inverseStatus;
    p->inverseSawNorth = in->north;
    p->inverseSawEast = in->east;
    *out = GeodeticPoint{};
    out->latitude = p->fixedInverse ? p->fixedLatitude : (in->north - p->northShift) / p->k;
    out->longitude = p->fixedInverse ? p->fixedLongitude : in->east / p->k;
    out->height = in->height;
    out->hasHeight = in->hasHeight;
    return kStatusOk;
}

// Separation N = base + perLatitude * latitude + perHeight * height.
struct FakeVertical {
    int16_t referenced = 1;
    double base = 30.0;
    double perLatitude = 0.0;
    double perHeight = 0.0;
    EngineStatus status = kStatusOk;
    int calls = 0;
};

FakeVertical* fakeVertical(CoordinateSystemRecord* record) {
    return static_cast<FakeVertical*>(record->verticalParams);
}

int16_t fakeReferenced(CoordinateSystemRecord* record) { return fakeVertical(record)->referenced; }

EngineStatus fakeSeparation(CoordinateSystemRecord* record, const GeodeticPoint* point, double* n) {
    FakeVertical* v = fakeVertical(record);
    ++v->calls;
    if (v->status != kStatusOk) return v->status;
    *n = v->base + v->perLatitude * point->latitude + v->perHeight * point->height;
    return kStatusOk;
}

// A datum whose local latitudes are shiftLatitude larger and local heights dropHeight
// lower than WGS-84's; elevation and its flag pass through as the datum methods do.
struct FakeDatum {
    double shiftLatitude = 1e-5;
    double dropHeight = 5.0;
    bool losesHeight = false;
    int forwardCalls = 0, inverseCalls = 0;
};

FakeDatum* fakeDatum(CoordinateSystemRecord* record) {
    return static_cast<FakeDatum*>(record->datumParams);
}

EngineStatus shiftForward(CoordinateSystemRecord* record, const GeodeticPoint* in,
                          GeodeticPoint* out) {
    FakeDatum* d = fakeDatum(record);
    ++d->forwardCalls;
    *out = *in;
    out->latitude = in->latitude + d->shiftLatitude;
    out->height = in->height - d->dropHeight;
    if (d->losesHeight) out->hasHeight = 0;
    return kStatusOk;
}

EngineStatus shiftInverse(CoordinateSystemRecord* record, const GeodeticPoint* in,
                          GeodeticPoint* out) {
    FakeDatum* d = fakeDatum(record);
    ++d->inverseCalls;
    *out = *in;
    out->latitude = in->latitude - d->shiftLatitude;
    out->height = in->height + d->dropHeight;
    return kStatusOk;
}

GeodeticPoint geodetic(double latitude, double longitude) {
    GeodeticPoint point = {};
    point.latitude = latitude;
    point.longitude = longitude;
    return point;
}

GeodeticPoint withHeight(GeodeticPoint point, double height) {
    point.height = height;
    point.hasHeight = 1;
    return point;
}

GeodeticPoint withElevation(GeodeticPoint point, double elevation) {
    point.elevation = elevation;
    point.hasElevation = 1;
    return point;
}

// A zero-filled record on WGS-84 with datum type 0, grid scale 1 and unset scale origin.
class StepsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        record_.semiMajorAxis = kWgs84SemiMajorAxis;
        record_.semiMinorAxis = kWgs84SemiMinorAxis;
        record_.datumType = 0;
        ASSERT_EQ(kStatusOk, fillDatumTable(&record_));
        record_.gridScale = 1.0;
        record_.scaleOriginLatitude = kScaleOriginUnset;
        record_.scaleOriginLongitude = kScaleOriginUnset;
        for (uint8_t& flag : record_.conventionFlags) flag = 1;
    }

    void useAffineProjection(uint8_t type = 14) {
        record_.projectionType = type;
        record_.projectionParams = &projection_;
        record_.projection.forward = affineForward;
        record_.projection.inverse = affineInverse;
    }

    void useVerticalModel(int16_t referenced, double base, double perLatitude = 0.0) {
        record_.verticalType = 1;
        record_.verticalParams = &vertical_;
        record_.vertical.referencedToWgs84 = fakeReferenced;
        record_.vertical.separation = fakeSeparation;
        vertical_.referenced = referenced;
        vertical_.base = base;
        vertical_.perLatitude = perLatitude;
    }

    void useShiftDatum() {
        record_.datumParams = &datum_;
        record_.datum.forward = shiftForward;
        record_.datum.inverse = shiftInverse;
    }

    // Position set and elevation set as pure X translations (height changes at 0, 0).
    void useSitePair(double positionX, double elevationX) {
        const double position[7] = {positionX, 0, 0, 0, 0, 0, 1};
        const double elevation[7] = {elevationX, 0, 0, 0, 0, 0, 1};
        initHelmert(&positionSet_, position);
        initHelmert(&elevationSet_, elevation);
        record_.sitePositionSet = &positionSet_;
        record_.siteElevationSet = &elevationSet_;
        record_.siteHelmertPresent = 1;
    }

    CoordinateSystemRecord record_ = {};
    FakeProjection projection_;
    FakeVertical vertical_;
    FakeDatum datum_;
    HelmertParameters positionSet_ = {};
    HelmertParameters elevationSet_ = {};
};

// ---------------------------------------------------------------- projection steps

TEST_F(StepsTest, ProjectionStepsWithoutProjectionFail) {
    GeodeticPoint point = geodetic(0.5, 0.2);
    GridPoint grid = {};
    grid.north = 7.0;
    EXPECT_EQ(kStatusNoProjection, projectionForwardStep(&record_, &point, &grid));
    EXPECT_EQ(7.0, grid.north);
    GeodeticPoint out = geodetic(9.0, 9.0);
    EXPECT_EQ(kStatusNoProjection, projectionInverseStep(&record_, &grid, &out));
    EXPECT_EQ(9.0, out.latitude);
    EXPECT_EQ(7.0, grid.north);
}

TEST_F(StepsTest, GridScaleMultipliesForwardAndIsRemovedBeforeInverse) {
    useAffineProjection();
    record_.gridScale = 1.25;
    const GeodeticPoint in = withElevation(withHeight(geodetic(0.5, 0.2), 40.0), 12.0);
    GridPoint grid;
    ASSERT_EQ(kStatusOk, projectionForwardStep(&record_, &in, &grid));
    EXPECT_DOUBLE_EQ(1.25 * (1.0e6 * 0.5 + 250.0), grid.north);
    EXPECT_DOUBLE_EQ(1.25 * 1.0e6 * 0.2, grid.east);
    EXPECT_EQ(1, grid.hasNorth);
    EXPECT_EQ(1, grid.hasEast);
    EXPECT_EQ(40.0, grid.height);
    EXPECT_EQ(12.0, grid.elevation);

    GeodeticPoint back;
    ASSERT_EQ(kStatusOk, projectionInverseStep(&record_, &grid, &back));
    // The caller's point now holds the unscaled projection coordinates.
    EXPECT_DOUBLE_EQ(1.0e6 * 0.5 + 250.0, grid.north);
    EXPECT_DOUBLE_EQ(1.0e6 * 0.5 + 250.0, projection_.inverseSawNorth);
    EXPECT_DOUBLE_EQ(1.0e6 * 0.2, projection_.inverseSawEast);
    EXPECT_NEAR(0.5, back.latitude, 1e-15);
    EXPECT_NEAR(0.2, back.longitude, 1e-15);
}

TEST_F(StepsTest, ProjectionFailuresPassOnWithoutOutput) {
    useAffineProjection();
    projection_.forwardStatus = kStatusOutsideGridArea;
    projection_.inverseStatus = kStatusNotConverged;
    const GeodeticPoint in = geodetic(0.5, 0.2);
    GridPoint grid = {};
    grid.north = 3.0;
    EXPECT_EQ(kStatusOutsideGridArea, projectionForwardStep(&record_, &in, &grid));
    EXPECT_EQ(3.0, grid.north);
    GeodeticPoint out = geodetic(9.0, 9.0);
    EXPECT_EQ(kStatusNotConverged, projectionInverseStep(&record_, &grid, &out));
    EXPECT_EQ(9.0, out.latitude);
}

TEST_F(StepsTest, InverseWrapsLongitudeOnceAndRefusesLatitudeBeyondPole) {
    useAffineProjection();
    projection_.fixedInverse = true;
    struct Case {
        double latitude, longitude;
        EngineStatus status;
        double expectedLongitude;
    } const cases[] = {
        {0.3, 1.0, kStatusOk, 1.0},
        {0.3, kPi, kStatusOk, kPi},
        {0.3, -kPi, kStatusOk, -kPi},
        {0.3, 3.5, kStatusOk, 3.5 - 2 * kPi},
        {0.3, -3.5, kStatusOk, -3.5 + 2 * kPi},
        {0.3, 7.0, kStatusOk, 7.0 - 2 * kPi},  // one correction only
        {kPi / 2, 0.1, kStatusOk, 0.1},        // the poles pass
        {-kPi / 2, 0.1, kStatusOk, 0.1},
        {std::nextafter(kPi / 2, 2.0), 0.1, kStatusLatitudeBeyondPole, 0.1},
        {-1.6, 3.5, kStatusLatitudeBeyondPole, 3.5 - 2 * kPi},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.latitude << " " << c.longitude);
        projection_.fixedLatitude = c.latitude;
        projection_.fixedLongitude = c.longitude;
        GridPoint grid = {};
        GeodeticPoint out = geodetic(9.0, 9.0);
        EXPECT_EQ(c.status, projectionInverseStep(&record_, &grid, &out));
        // Written even when the latitude is refused.
        EXPECT_EQ(c.latitude, out.latitude);
        EXPECT_DOUBLE_EQ(c.expectedLongitude, out.longitude);
    }
}

// ---------------------------------------------------------------- orientation steps

TEST_F(StepsTest, ScaleOriginOffsetIsZeroUnlessEveryConditionHolds) {
    useAffineProjection();
    struct Case {
        const char* what;
        double gridScale;
        uint8_t flag;
        double latitude, longitude;
    } const cases[] = {
        {"grid scale exactly 1", 1.0, 1, 0.4, 0.1},
        {"flag clear", 2.0, 0, 0.4, 0.1},
        {"latitude unset", 2.0, 1, kScaleOriginUnset, 0.1},
        {"longitude unset", 2.0, 1, 0.4, kScaleOriginUnset},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        record_.gridScale = c.gridScale;
        record_.scaleOriginFlag = c.flag;
        record_.scaleOriginLatitude = c.latitude;
        record_.scaleOriginLongitude = c.longitude;
        double dNorth = 5.0, dEast = 5.0;
        EXPECT_EQ(kStatusOk, scaleOriginOffset(&record_, &dNorth, &dEast));
        EXPECT_EQ(0.0, dNorth);
        EXPECT_EQ(0.0, dEast);
    }
}

TEST_F(StepsTest, GridScaleActsAboutTheProjectedScaleOrigin) {
    useAffineProjection();
    record_.gridScale = 2.0;
    record_.scaleOriginFlag = 1;
    record_.scaleOriginLatitude = 0.4;
    record_.scaleOriginLongitude = 0.1;
    record_.falseNorthing = 1000.0;
    record_.falseEasting = 2000.0;
    const double originNorth = 1.0e6 * 0.4 + 250.0;  // unscaled projected scale origin
    const double originEast = 1.0e6 * 0.1;

    double dNorth, dEast;
    ASSERT_EQ(kStatusOk, scaleOriginOffset(&record_, &dNorth, &dEast));
    EXPECT_DOUBLE_EQ(originNorth, dNorth);
    EXPECT_DOUBLE_EQ(originEast, dEast);

    // A point p projected lands on origin + 2 (p - origin), then the false origin.
    const double pNorth = originNorth + 30.0, pEast = originEast - 40.0;
    double north = 2.0 * pNorth, east = 2.0 * pEast;  // normalized
    ASSERT_EQ(kStatusOk, normalizedToOrientated(&record_, &north, &east));
    EXPECT_NEAR(originNorth + 60.0 + 1000.0, north, 1e-9);
    EXPECT_NEAR(originEast - 80.0 + 2000.0, east, 1e-9);

    // With the flag clear the same grid scale acts about the natural origin.
    record_.scaleOriginFlag = 0;
    north = 2.0 * pNorth;
    east = 2.0 * pEast;
    ASSERT_EQ(kStatusOk, normalizedToOrientated(&record_, &north, &east));
    EXPECT_DOUBLE_EQ(2.0 * pNorth + 1000.0, north);
    EXPECT_DOUBLE_EQ(2.0 * pEast + 2000.0, east);
}

TEST_F(StepsTest, UnprojectableScaleOriginLeavesOffsetsAtZero) {
    record_.gridScale = 2.0;
    record_.scaleOriginFlag = 1;
    record_.scaleOriginLatitude = 0.4;
    record_.scaleOriginLongitude = 0.1;
    double dNorth = 5.0, dEast = 5.0;
    EXPECT_EQ(kStatusNoProjection, scaleOriginOffset(&record_, &dNorth, &dEast));
    EXPECT_EQ(0.0, dNorth);
    EXPECT_EQ(0.0, dEast);

    useAffineProjection();
    projection_.forwardStatus = kStatusOutsideGridArea;
    EXPECT_EQ(kStatusOutsideGridArea, scaleOriginOffset(&record_, &dNorth, &dEast));
    EXPECT_EQ(0.0, dNorth);
    double north = 10.0, east = 20.0;
    EXPECT_EQ(kStatusOk, normalizedToOrientated(&record_, &north, &east));
    EXPECT_EQ(10.0, north);
    EXPECT_EQ(20.0, east);
    EXPECT_EQ(kStatusOk, orientatedToNormalized(&record_, &north, &east));
    EXPECT_EQ(10.0, north);
    EXPECT_EQ(20.0, east);
}

TEST_F(StepsTest, AxisFlagsInAllFourCombinations) {
    record_.falseNorthing = 1000.0;
    record_.falseEasting = 2000.0;
    record_.orientationOffsetNorth = 10.0;
    record_.orientationOffsetEast = 20.0;
    struct Case {
        uint8_t south, west;
        double north, east;  // orientated of normalized (100, 200)
    } const cases[] = {
        {1, 1, 100 - 10 + 1000, 200 - 20 + 2000},  {2, 1, -100 - 10 + 1000, 200 - 20 + 2000},
        {1, 2, 100 - 10 + 1000, -200 - 20 + 2000}, {2, 2, -100 - 10 + 1000, -200 - 20 + 2000},
        {3, 0, 100 - 10 + 1000, 200 - 20 + 2000},  // only the value 2 turns an axis
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.south) << " " << int(c.west));
        record_.conventionFlags[kConventionSouthAxis] = c.south;
        record_.conventionFlags[kConventionWestAxis] = c.west;
        double north = 100.0, east = 200.0;
        EXPECT_EQ(kStatusOk, normalizedToOrientated(&record_, &north, &east));
        EXPECT_DOUBLE_EQ(c.north, north);
        EXPECT_DOUBLE_EQ(c.east, east);
        EXPECT_EQ(kStatusOk, orientatedToNormalized(&record_, &north, &east));
        EXPECT_DOUBLE_EQ(100.0, north);
        EXPECT_DOUBLE_EQ(200.0, east);
    }
}

TEST_F(StepsTest, OrientationRoundTripWithScaleOriginAndEveryFlagCombination) {
    useAffineProjection();
    record_.gridScale = 0.9996;
    record_.scaleOriginFlag = 1;
    record_.scaleOriginLatitude = 0.7;
    record_.scaleOriginLongitude = -0.05;
    record_.falseNorthing = 10000000.0;
    record_.falseEasting = 500000.0;
    record_.orientationOffsetNorth = -123.25;
    record_.orientationOffsetEast = 456.5;
    for (uint8_t south : {1, 2}) {
        for (uint8_t west : {1, 2}) {
            record_.conventionFlags[kConventionSouthAxis] = south;
            record_.conventionFlags[kConventionWestAxis] = west;
            double north = 6543210.75, east = -98765.5;
            ASSERT_EQ(kStatusOk, normalizedToOrientated(&record_, &north, &east));
            ASSERT_EQ(kStatusOk, orientatedToNormalized(&record_, &north, &east));
            EXPECT_NEAR(6543210.75, north, 1e-8);
            EXPECT_NEAR(-98765.5, east, 1e-8);
        }
    }
}

// ---------------------------------------------------------------- datum and height steps

TEST_F(StepsTest, WithoutVerticalModelElevationIsLocalHeight) {
    GeodeticPoint in = withHeight(geodetic(0.6, 0.1), 123.5);
    GeodeticPoint out;
    ASSERT_EQ(kStatusOk, datumForward(&record_, &in, &out));
    EXPECT_EQ(123.5, out.height);
    EXPECT_EQ(123.5, out.elevation);
    EXPECT_EQ(1, out.hasElevation);
    EXPECT_EQ(0, in.hasElevation);

    // The topocentric plane derives elevations itself.
    record_.projectionType = 10;
    ASSERT_EQ(kStatusOk, datumForward(&record_, &in, &out));
    EXPECT_EQ(0, out.hasElevation);

    // Elevation only: the datum sees no height and none is made up.
    record_.projectionType = 14;
    in = withElevation(geodetic(0.6, 0.1), 80.0);
    ASSERT_EQ(kStatusOk, datumForward(&record_, &in, &out));
    EXPECT_EQ(0, out.hasHeight);
    EXPECT_EQ(1, out.hasElevation);
    EXPECT_EQ(80.0, out.elevation);
}

TEST_F(StepsTest, WgsReferencedSeparationCompletesHeightsAndElevations) {
    useVerticalModel(1, 30.0);
    GeodeticPoint in = withHeight(geodetic(0.6, 0.1), 100.0);
    GeodeticPoint out;
    ASSERT_EQ(kStatusOk, datumForward(&record_, &in, &out));
    EXPECT_EQ(1, in.hasElevation);  // completed in place
    EXPECT_DOUBLE_EQ(70.0, in.elevation);
    EXPECT_DOUBLE_EQ(70.0, out.elevation);
    EXPECT_DOUBLE_EQ(100.0, out.height);

    in = withElevation(geodetic(0.6, 0.1), 70.0);
    ASSERT_EQ(kStatusOk, datumForward(&record_, &in, &out));
    EXPECT_EQ(1, in.hasHeight);
    EXPECT_DOUBLE_EQ(100.0, in.height);
    EXPECT_DOUBLE_EQ(100.0, out.height);
    EXPECT_DOUBLE_EQ(70.0, out.elevation);
}

TEST_F(StepsTest, HeightOperationsNeedASeparation) {
    record_.verticalType = 3;  // a model whose table has no separation entry
    GeodeticPoint point = withElevation(withHeight(geodetic(0.6, 0.1), 10.0), 5.0);
    EXPECT_EQ(kStatusNoSeparation, heightFromElevation(&record_, &point));
    EXPECT_EQ(kStatusNoSeparation, elevationFromHeight(&record_, &point));
    GeodeticPoint elevationOnly = withElevation(geodetic(0.6, 0.1), 5.0);
    GeodeticPoint out;
    EXPECT_EQ(kStatusNoSeparation, datumForward(&record_, &elevationOnly, &out));
    EXPECT_EQ(kStatusNoSeparation, datumInverse(&record_, &elevationOnly, &out));
}

TEST_F(StepsTest, SeparationFailuresPassOn) {
    useVerticalModel(1, 30.0);
    vertical_.status = kStatusOutsideGrid;
    GeodeticPoint elevationOnly = withElevation(geodetic(0.6, 0.1), 5.0);
    GeodeticPoint heightOnly = withHeight(geodetic(0.6, 0.1), 5.0);
    GeodeticPoint out = geodetic(9.0, 9.0);
    EXPECT_EQ(kStatusOutsideGrid, datumForward(&record_, &elevationOnly, &out));
    EXPECT_EQ(kStatusOutsideGrid, datumForward(&record_, &heightOnly, &out));
    EXPECT_EQ(kStatusOutsideGrid, datumInverse(&record_, &elevationOnly, &out));
    EXPECT_EQ(9.0, out.latitude);
    EXPECT_EQ(kStatusOutsideGrid, heightFromElevation(&record_, &elevationOnly));
    EXPECT_EQ(0, elevationOnly.hasHeight);
}

TEST_F(StepsTest, DatumInverseRules) {
    // A height wins, and the result never carries an elevation.
    GeodeticPoint both = withElevation(withHeight(geodetic(0.6, 0.1), 50.0), 20.0);
    GeodeticPoint out;
    ASSERT_EQ(kStatusOk, datumInverse(&record_, &both, &out));
    EXPECT_EQ(50.0, out.height);
    EXPECT_EQ(0, out.hasElevation);
    EXPECT_EQ(1, both.hasElevation);  // input untouched

    const GeodeticPoint neither = geodetic(0.6, 0.1);
    EXPECT_EQ(kStatusNoHeightOrElevation, datumInverse(&record_, &neither, &out));

    // Without a vertical model the elevation is taken as the local height.
    const GeodeticPoint elevationOnly = withElevation(geodetic(0.6, 0.1), 20.0);
    ASSERT_EQ(kStatusOk, datumInverse(&record_, &elevationOnly, &out));
    EXPECT_EQ(20.0, out.height);
    EXPECT_EQ(1, out.hasHeight);
    EXPECT_EQ(0, out.hasElevation);
}

TEST_F(StepsTest, DatumInverseFromElevationWithWgsReferencedSeparation) {
    useShiftDatum();
    useVerticalModel(1, 30.0, 100.0);  // N depends on the WGS-84 latitude
    const GeodeticPoint local = withElevation(geodetic(0.6, 0.1), 20.0);
    GeodeticPoint out;
    ASSERT_EQ(kStatusOk, datumInverse(&record_, &local, &out));
    const double n = 30.0 + 100.0 * (0.6 - 1e-5);
    EXPECT_EQ(out.elevation + n, out.height);  // exactly, by construction
    EXPECT_EQ(20.0, out.elevation);
    EXPECT_DOUBLE_EQ(0.6 - 1e-5, out.latitude);
    EXPECT_LE(datum_.inverseCalls, 10);
    EXPECT_GE(datum_.inverseCalls, 2);
}

TEST_F(StepsTest, LocallyReferencedSeparationGoesThroughTheDatum) {
    useShiftDatum();
    useVerticalModel(0, 30.0, 100.0);  // N at the local latitude, on local heights
    const double localLatitude = 0.6 + 1e-5;
    const double n = 30.0 + 100.0 * localLatitude;

    // WGS-84 height h: local height h - 5 must lie N above the elevation.
    GeodeticPoint wgs = withElevation(geodetic(0.6, 0.1), 20.0);
    ASSERT_EQ(kStatusOk, heightFromElevation(&record_, &wgs));
    EXPECT_EQ(1, wgs.hasHeight);
    EXPECT_NEAR(20.0 + n + 5.0, wgs.height, 1e-6);

    GeodeticPoint heightOnly = withHeight(geodetic(0.6, 0.1), 200.0);
    ASSERT_EQ(kStatusOk, elevationFromHeight(&record_, &heightOnly));
    EXPECT_EQ(1, heightOnly.hasElevation);
    EXPECT_NEAR(200.0 - 5.0 - n, heightOnly.elevation, 1e-12);

    // datumForward from an elevation: the height is found first, the elevation kept.
    GeodeticPoint in = withElevation(geodetic(0.6, 0.1), 20.0);
    GeodeticPoint out;
    ASSERT_EQ(kStatusOk, datumForward(&record_, &in, &out));
    EXPECT_NEAR(20.0 + n, out.height, 1e-6);
    EXPECT_EQ(20.0, out.elevation);

    // datumInverse from a local elevation: N at the local point, one datum inversion.
    datum_.inverseCalls = 0;
    const GeodeticPoint local = withElevation(geodetic(localLatitude, 0.1), 20.0);
    ASSERT_EQ(kStatusOk, datumInverse(&record_, &local, &out));
    EXPECT_NEAR(20.0 + n + 5.0, out.height, 1e-12);
    EXPECT_EQ(1, datum_.inverseCalls);
    EXPECT_EQ(0, out.hasElevation);
}

TEST_F(StepsTest, LocallyReferencedHeightFailures) {
    useShiftDatum();
    useVerticalModel(0, 30.0);
    datum_.losesHeight = true;
    GeodeticPoint point = withElevation(geodetic(0.6, 0.1), 20.0);
    EXPECT_EQ(kStatusNoHeightOrElevation, heightFromElevation(&record_, &point));
    EXPECT_EQ(0, point.hasHeight);
    point = withHeight(geodetic(0.6, 0.1), 20.0);
    EXPECT_EQ(kStatusNoHeightOrElevation, elevationFromHeight(&record_, &point));
    EXPECT_EQ(0, point.hasElevation);

    // A separation that grows twice as fast as the height never settles.
    datum_.losesHeight = false;
    vertical_.perHeight = 2.0;
    datum_.forwardCalls = 0;
    point = withElevation(geodetic(0.6, 0.1), 20.0);
    EXPECT_EQ(kStatusHeightNotSettled, heightFromElevation(&record_, &point));
    EXPECT_EQ(10, datum_.forwardCalls);
    EXPECT_EQ(0, point.hasHeight);
}

TEST_F(StepsTest, SitePairFollowsTheDatumForwardAndPrecedesItsInverse) {
    useSitePair(10.0, -3.0);
    // Without a vertical model: elevation = local height 50, then the pair: +10 and -3.
    GeodeticPoint in = withHeight(geodetic(0.0, 0.0), 50.0);
    GeodeticPoint site;
    ASSERT_EQ(kStatusOk, datumForward(&record_, &in, &site));
    EXPECT_NEAR(60.0, site.height, 1e-6);
    EXPECT_NEAR(47.0, site.elevation, 1e-6);

    GeodeticPoint wgs;
    ASSERT_EQ(kStatusOk, datumInverse(&record_, &site, &wgs));
    EXPECT_NEAR(50.0, wgs.height, 1e-6);
    EXPECT_EQ(0, wgs.hasElevation);

    // From an elevation without a vertical model the pair is not applied.
    const GeodeticPoint elevationOnly = withElevation(geodetic(0.0, 0.0), 47.0);
    ASSERT_EQ(kStatusOk, datumInverse(&record_, &elevationOnly, &wgs));
    EXPECT_EQ(47.0, wgs.height);

    // The topocentric plane leaves the elevation to the projection: the pair cannot run.
    record_.projectionType = 10;
    EXPECT_EQ(kStatusSitePairNoElevation, datumForward(&record_, &in, &site));
}

TEST_F(StepsTest, SitePairInsideTheWgsReferencedElevationIteration) {
    useSitePair(10.0, -3.0);
    useVerticalModel(1, 30.0);
    // Site elevation 47 is local elevation 50; WGS-84 height = 50 + N.
    const GeodeticPoint site = withElevation(geodetic(0.0, 0.0), 47.0);
    GeodeticPoint wgs;
    ASSERT_EQ(kStatusOk, datumInverse(&record_, &site, &wgs));
    EXPECT_NEAR(50.0, wgs.elevation, 1e-6);
    EXPECT_EQ(wgs.elevation + 30.0, wgs.height);
    EXPECT_NEAR(0.0, wgs.latitude, 1e-12);
}

}  // namespace
