// The inverse chain's sines and cosines of the local position, taken from the Transverse
// Mercator inverse and handed to the seven-parameter datum: over the projection's whole
// domain and past it, the projection step gives the trig-free step's status and point
// with sines and cosines equal to those of its latitude and longitude, and the datum
// gives what it gives from the point alone, to rounding.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/base/csib_reader.h"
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
                    ++failing;
                    continue;
                }
                ASSERT_EQ(plain.latitude, withTrig.latitude);
                ASSERT_EQ(plain.longitude, withTrig.longitude);
                ASSERT_EQ(plain.height, withTrig.height);
                ASSERT_TRUE(trigKnown);
                ++known;
                const double errors[4] = {trig.sinLatitude - std::sin(plain.latitude),
                                          trig.cosLatitude - std::cos(plain.latitude),
                                          trig.sinLongitude - std::sin(plain.longitude),
                                          trig.cosLongitude - std::cos(plain.longitude)};
                for (double e : errors) ASSERT_LE(std::fabs(e), 5e-16);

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

}  // namespace
