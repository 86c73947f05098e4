// The forward chain's sines and cosines of the local position, taken from the
// seven-parameter datum's ECEF inversion and handed to the Transverse Mercator: over the
// globe and heights from deep below to far above the surface, the datum step gives the
// trig-free step's status and point with sines and cosines equal to those of its latitude
// and longitude, and the projection gives what it gives from the point alone, to rounding.
// A site pair, which moves the point after the datum, leaves the sines and cosines unknown.
#include <gtest/gtest.h>

#include <cmath>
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

std::vector<uint8_t> system(double centralMeridian) {
    const std::vector<uint8_t> seven = vorex_test::f64Bytes(
        {598.1, 73.7, 418.2, 0.202 / 206264.8, 0.045 / 206264.8, -2.455 / 206264.8, 1.0000067}, 0);
    CsibDescription d;
    initCsibDescription(&d);
    d.datumType = 3;
    d.semiMajorAxis = 6377397.155;
    d.semiMinorAxis = 6356078.962818;
    d.datumBlock = vorex_test::csibBlock(seven);
    d.projectionType = 14;
    d.centralMeridian = centralMeridian;
    d.projScale = 0.9996;
    return vorex_test::csibBytes(d);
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
        Loaded loaded(system(meridian));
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
                    if (status != kStatusOk) continue;
                    ASSERT_EQ(plain.latitude, withTrig.latitude);
                    ASSERT_EQ(plain.longitude, withTrig.longitude);
                    ASSERT_EQ(plain.height, withTrig.height);
                    ASSERT_EQ(plain.elevation, withTrig.elevation);
                    if (!trigKnown) continue;
                    ++known;
                    const double errors[4] = {trig.sinLatitude - std::sin(plain.latitude),
                                              trig.cosLatitude - std::cos(plain.latitude),
                                              trig.sinLongitude - std::sin(plain.longitude),
                                              trig.cosLongitude - std::cos(plain.longitude)};
                    for (double e : errors) ASSERT_LE(std::fabs(e), 5e-16);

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
    Loaded loaded(system(9.0 * kDeg));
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
