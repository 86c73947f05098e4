// The sines and cosines of the local position handed between the steps of the chain. Inverse:
// taken from the Transverse Mercator inverse and handed to the seven-parameter datum; over
// the projection's whole domain and past it, the projection step gives the trig-free step's
// status and point with sines and cosines equal to those of its latitude and longitude, and
// the datum gives what it gives from the point alone, to rounding. Forward: taken from the
// datum's ECEF inversion and handed to the Transverse Mercator, over the globe and heights
// from deep below to far above the surface, the same way round; a site pair, which moves
// the point after the datum, leaves them unknown.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/base/csib_reader.h"
#include "engine/datum/helmert.h"
#include "engine/pipeline/conversion_steps.h"
#include "support/test_support.h"

namespace {

using namespace vorex;

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;

struct Loaded {
    CoordinateSystemRecord* record = nullptr;
    explicit Loaded(const std::vector<uint8_t>& csib) {
        EXPECT_EQ(kStatusOk, readCsib(&record, csib.data(), static_cast<uint32_t>(csib.size())));
    }
    ~Loaded() { releaseRecord(&record); }
};

// trig holds the sines and cosines of p's latitude and longitude, to rounding.
bool trigOf(const GeodeticPoint& p, const GeodeticTrig& trig) {
    const double errors[4] = {trig.sinLatitude - std::sin(p.latitude),
                              trig.cosLatitude - std::cos(p.latitude),
                              trig.sinLongitude - std::sin(p.longitude),
                              trig.cosLongitude - std::cos(p.longitude)};
    for (double e : errors) {
        if (!(std::fabs(e) <= 5e-16)) return false;
    }
    return true;
}

// Seven parameters and the Transverse Mercator, with origin latitude and central meridian.
std::vector<uint8_t> system(double originLatitude, double centralMeridian, double gridScale) {
    const std::vector<uint8_t> seven = vorex_test::f64Bytes(
        {598.1, 73.7, 418.2, 0.202 / 206264.8, 0.045 / 206264.8, -2.455 / 206264.8, 1.0000067}, 0);
    CsibDescription d;
    initCsibDescription(&d);
    d.datumType = 3;
    d.semiMajorAxis = 6377397.155;
    d.semiMinorAxis = 6356078.962818;
    d.datumBlock = vorex_test::csibBlock(seven);
    d.projectionType = 14;
    d.originLatitude = originLatitude;
    d.centralMeridian = centralMeridian;
    d.projScale = 0.9996;
    d.gridScale = gridScale;
    return vorex_test::csibBytes(d);
}

TEST(InverseTrig, ProjectionAndDatumStepsMatchTheirTrigFreeForms) {
    struct Case {
        double originLatitude, centralMeridian, gridScale;
    } cases[] = {
        {0.0, 9.0 * kDeg, 1.0},           {-35.0 * kDeg, -57.0 * kDeg, 0.99995},
        {49.0 * kDeg, 177.0 * kDeg, 1.0},  // longitudes past the antimeridian, wrapped
        {0.0, -179.5 * kDeg, 1.0},        {90.0 * kDeg, 0.0, 1.0},  // origin at a pole
    };
    const double a = 6377397.155;
    double worstAngle = 0.0, worstLength = 0.0;
    int known = 0, failing = 0;
    for (const Case& c : cases) {
        Loaded loaded(system(c.originLatitude, c.centralMeridian, c.gridScale));
        ASSERT_NE(nullptr, loaded.record);
        CoordinateSystemRecord* record = loaded.record;
        // Northings from beyond one pole to beyond the other, eastings to past the limit.
        for (int i = 0; i <= 80; ++i) {
            for (int j = -25; j <= 25; ++j) {
                GridPoint grid = {};
                grid.north = -2.02e7 + 4.04e7 * i / 80.0;
                grid.east = 0.3 * a * j / 25.0;
                grid.height = 150.0 + j;
                grid.hasHeight = 1;
                SCOPED_TRACE(::testing::Message()
                             << "origin " << c.originLatitude << " meridian " << c.centralMeridian
                             << " north " << grid.north << " east " << grid.east);
                GridPoint plainGrid = grid, trigGrid = grid;
                GeodeticPoint plain = {}, withTrig = {};
                GeodeticTrig trig = {};
                bool trigKnown = false;
                const EngineStatus plainStatus = projectionInverseStep(record, &plainGrid, &plain);
                const EngineStatus trigStatus =
                    projectionInverseStepTrig(record, &trigGrid, &withTrig, &trig, &trigKnown);
                ASSERT_EQ(plainStatus, trigStatus);
                if (plainStatus != kStatusOk) {
                    // Whatever either step leaves in the point on failure, the other does too
                    // (nothing, but where it is written with the beyond-the-pole status).
                    ASSERT_EQ(0, std::memcmp(&plain, &withTrig, sizeof plain));
                    ++failing;
                    continue;
                }
                ASSERT_EQ(plain.latitude, withTrig.latitude);
                ASSERT_EQ(plain.longitude, withTrig.longitude);
                ASSERT_EQ(plain.height, withTrig.height);
                ASSERT_TRUE(trigKnown);
                ++known;
                ASSERT_TRUE(trigOf(plain, trig));

                GeodeticPoint wgsPlain = {}, wgsTrig = {};
                const EngineStatus datumStatus = datumInverse(record, &plain, &wgsPlain);
                ASSERT_EQ(datumStatus, datumInverseTrig(record, &plain, &trig, &wgsTrig));
                if (datumStatus != kStatusOk) continue;
                EXPECT_EQ(wgsPlain.hasHeight, wgsTrig.hasHeight);
                EXPECT_EQ(wgsPlain.hasElevation, wgsTrig.hasElevation);
                worstAngle = std::fmax(worstAngle, std::fabs(wgsPlain.latitude - wgsTrig.latitude));
                worstAngle = std::fmax(
                    worstAngle,
                    std::fabs(std::remainder(wgsPlain.longitude - wgsTrig.longitude, 2.0 * kPi)));
                worstLength = std::fmax(worstLength, std::fabs(wgsPlain.height - wgsTrig.height));
            }
        }
    }
    // A few ulps of the angles (a nanometre on the ground) and of the height.
    EXPECT_LE(worstAngle, 2e-15);
    EXPECT_LE(worstLength, 2e-8);
    // The sweep reaches both the domain and what lies outside it.
    EXPECT_GT(known, 4000);
    EXPECT_GT(failing, 1000);
}

// Without a height, or with a site pair or another datum, the datum step is datumInverse's.
TEST(InverseTrig, DatumStepWithoutHeightIsTheTrigFreeStep) {
    Loaded loaded(system(0.0, 9.0 * kDeg, 1.0));
    ASSERT_NE(nullptr, loaded.record);
    GeodeticPoint local = {};
    local.latitude = 0.8;
    local.longitude = 0.15;
    const GeodeticTrig wrong = {0.0, 1.0, 0.0, 1.0};  // not the point's: must not be used
    GeodeticPoint out = {};
    EXPECT_EQ(kStatusNoHeightOrElevation, datumInverseTrig(loaded.record, &local, &wrong, &out));
    local.elevation = 310.0;
    local.hasElevation = 1;
    GeodeticPoint expected = {};
    ASSERT_EQ(kStatusOk, datumInverse(loaded.record, &local, &expected));
    ASSERT_EQ(kStatusOk, datumInverseTrig(loaded.record, &local, &wrong, &out));
    EXPECT_EQ(expected.latitude, out.latitude);
    EXPECT_EQ(expected.longitude, out.longitude);
    EXPECT_EQ(expected.height, out.height);
}

GeodeticPoint wgs84(double latitude, double longitude, double height) {
    GeodeticPoint p = {};
    p.latitude = latitude;
    p.longitude = longitude;
    p.height = height;
    p.hasHeight = 1;
    return p;
}

TEST(ForwardTrig, DatumAndProjectionStepsMatchTheirTrigFreeForms) {
    double worstGrid = 0.0;
    int known = 0, projected = 0;
    for (double meridian : {9.0 * kDeg, -179.0 * kDeg}) {
        Loaded loaded(system(0.0, meridian, 1.0));
        ASSERT_NE(nullptr, loaded.record);
        CoordinateSystemRecord* record = loaded.record;
        for (int i = 0; i <= 90; ++i) {
            for (int j = -12; j <= 12; ++j) {
                for (double h : {-6.0e6, -4000.0, 250.0, 8.0e5, 3.6e7}) {
                    const double latitude = -kPi / 2 + kPi * i / 90.0;
                    const double longitude = meridian + 1.5 * kDeg * j;
                    SCOPED_TRACE(::testing::Message() << "lat " << latitude << " lon "
                                                      << longitude << " h " << h);
                    GeodeticPoint plainIn = wgs84(latitude, longitude, h), trigIn = plainIn;
                    GeodeticPoint plain = {}, withTrig = {};
                    GeodeticTrig trig = {};
                    bool trigKnown = false;
                    const EngineStatus status = datumForward(record, &plainIn, &plain);
                    ASSERT_EQ(status,
                              datumForwardTrig(record, &trigIn, &withTrig, &trig, &trigKnown));
                    if (status != kStatusOk) {
                        ASSERT_EQ(0, std::memcmp(&plain, &withTrig, sizeof plain));
                        continue;
                    }
                    ASSERT_EQ(plain.latitude, withTrig.latitude);
                    ASSERT_EQ(plain.longitude, withTrig.longitude);
                    ASSERT_EQ(plain.height, withTrig.height);
                    ASSERT_EQ(plain.elevation, withTrig.elevation);
                    if (!trigKnown) continue;
                    ++known;
                    ASSERT_TRUE(trigOf(plain, trig));

                    GridPoint gridPlain = {}, gridTrig = {};
                    const EngineStatus projection =
                        projectionForwardStep(record, &plain, &gridPlain);
                    ASSERT_EQ(projection,
                              projectionForwardStepTrig(record, &plain, &trig, &gridTrig));
                    if (projection != kStatusOk) continue;
                    ++projected;
                    EXPECT_EQ(gridPlain.height, gridTrig.height);
                    worstGrid = std::fmax(worstGrid, std::fabs(gridPlain.north - gridTrig.north));
                    worstGrid = std::fmax(worstGrid, std::fabs(gridPlain.east - gridTrig.east));
                }
            }
        }
    }
    // The sines and cosines known almost everywhere (not where the first round settles or
    // on the axis), and the grid within two units in the last place of a northing of 1e7 m.
    EXPECT_GT(known, 20000);
    EXPECT_GT(projected, 10000);
    EXPECT_LE(worstGrid, 4e-9);
}

TEST(ForwardTrig, SitePairLeavesTheSinesAndCosinesUnknown) {
    Loaded loaded(system(0.0, 9.0 * kDeg, 1.0));
    ASSERT_NE(nullptr, loaded.record);
    CoordinateSystemRecord* record = loaded.record;
    HelmertParameters position = {}, elevation = {};
    const double shift[7] = {250.0, -40.0, 12.0, 0, 0, 0, 1};
    const double none[7] = {0, 0, 0, 0, 0, 0, 1};
    initHelmert(&position, shift);
    initHelmert(&elevation, none);
    HelmertParameters* const keptPosition = record->sitePositionSet;
    HelmertParameters* const keptElevation = record->siteElevationSet;
    record->sitePositionSet = &position;
    record->siteElevationSet = &elevation;
    record->siteHelmertPresent = 1;

    GeodeticPoint in = wgs84(0.8, 0.17, 300.0), trigIn = in;
    GeodeticPoint plain = {}, withTrig = {};
    GeodeticTrig trig = {};
    bool trigKnown = true;
    EXPECT_EQ(kStatusOk, datumForward(record, &in, &plain));
    EXPECT_EQ(kStatusOk, datumForwardTrig(record, &trigIn, &withTrig, &trig, &trigKnown));
    EXPECT_FALSE(trigKnown);
    EXPECT_EQ(plain.latitude, withTrig.latitude);
    EXPECT_EQ(plain.longitude, withTrig.longitude);

    record->siteHelmertPresent = 0;
    record->sitePositionSet = keptPosition;
    record->siteElevationSet = keptElevation;
}

}  // namespace
