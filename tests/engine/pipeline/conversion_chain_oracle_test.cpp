// The conversion chain end to end on a coordinate system read from a CSIB: a seven-parameter
// datum, Transverse Mercator (extended series) and a horizontal and a vertical site
// adjustment. Checked by round trips, against PROJ on the equivalent pipeline (ECEF,
// Helmert, inverse ECEF, Transverse Mercator) with the adjustments applied from their
// definitions, and against a published worked example.
#include <gtest/gtest.h>
#include <proj.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/pipeline/conversion_steps.h"
#include "engine/pipeline/coordinate_cache_impl.h"
#include "support/test_support.h"

namespace {

using namespace vorex;
using HALVIRAImpl::CCoordinateCacheImpl;

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;
constexpr double kArcSecondsPerRadian = 180.0 * 3600.0 / kPi;

// International 1924 ellipsoid.
constexpr double kLocalA = 6378388.0;
constexpr double kLocalB = 6378388.0 * (1.0 - 1.0 / 297.0);

// Local -> WGS-84 similarity (tX, tY, tZ m; rX, rY, rZ rad; scale factor).
constexpr double kHelmert[7] = {-87.0, -98.0, -121.0, 2.4e-6, -1.1e-6, 3.7e-6, 1.0 + 5.2e-6};

// Transverse Mercator zone 32 with the usual false easting.
constexpr double kCentralMeridian = 9.0 * kDeg;
constexpr double kScale = 0.9996;
constexpr double kFalseNorthing = 0.0, kFalseEasting = 500000.0;

// Site adjustments as stored in the CSIB (origins in false-origin terms).
constexpr double kHorizontal[6] = {5400000.0, 510000.0, 3.25, -1.5, 2.0e-5, 1.000015};
constexpr double kVertical[5] = {5400000.0, 510000.0, 0.42, 1.5e-6, -2.5e-6};

std::vector<uint8_t> chainCsib() {
    CsibDescription d;
    initCsibDescription(&d);
    d.version = 11.0;
    d.coordinateSystemName = "Chain test";
    d.datumType = 3;
    d.semiMajorAxis = kLocalA;
    d.semiMinorAxis = kLocalB;
    static const std::vector<uint8_t> datum = vorex_test::f64Bytes(
        {kHelmert[0], kHelmert[1], kHelmert[2], kHelmert[3], kHelmert[4], kHelmert[5], kHelmert[6]},
        0);
    d.datumBlock = vorex_test::csibBlock(datum);
    d.projectionType = 14;
    d.originLatitude = 0.0;
    d.centralMeridian = kCentralMeridian;
    d.falseNorthing = kFalseNorthing;
    d.falseEasting = kFalseEasting;
    d.projScale = kScale;
    d.gridScale = 1.0;
    static const std::vector<uint8_t> horizontal =
        vorex_test::f64Bytes({kHorizontal[0], kHorizontal[1], kHorizontal[2], kHorizontal[3],
                              kHorizontal[4], kHorizontal[5]},
                             0);
    static const std::vector<uint8_t> vertical = vorex_test::f64Bytes(
        {kVertical[0], kVertical[1], kVertical[2], kVertical[3], kVertical[4]}, 0);
    d.horizontalAdjustmentPresent = 1;
    d.horizontalAdjustmentBlock = vorex_test::csibBlock(horizontal);
    d.verticalAdjustmentPresent = 1;
    d.verticalAdjustmentBlock = vorex_test::csibBlock(vertical);
    return vorex_test::csibBytes(d);
}

// PROJ on the same chain up to the projection: (lat, lon, h) WGS-84 -> (east, north, local h).
class ProjChain {
  public:
    ProjChain() {
        context_ = proj_context_create();
        char text[1024];
        std::snprintf(text, sizeof text,
                      "+proj=pipeline "
                      "+step +proj=cart +a=6378137.0 +b=6356752.3142 "
                      "+step +inv +proj=helmert +x=%.17g +y=%.17g +z=%.17g +rx=%.17g "
                      "+ry=%.17g +rz=%.17g +s=%.17g +convention=coordinate_frame +exact "
                      "+step +inv +proj=cart +a=%.17g +b=%.17g "
                      "+step +proj=tmerc +lat_0=0 +lon_0=%.17g +k_0=%.17g +x_0=0 +y_0=0 "
                      "+a=%.17g +b=%.17g",
                      kHelmert[0], kHelmert[1], kHelmert[2], kHelmert[3] * kArcSecondsPerRadian,
                      kHelmert[4] * kArcSecondsPerRadian, kHelmert[5] * kArcSecondsPerRadian,
                      (kHelmert[6] - 1.0) * 1e6, kLocalA, kLocalB, kCentralMeridian / kDeg, kScale,
                      kLocalA, kLocalB);
        pipeline_ = proj_create(context_, text);
    }
    ~ProjChain() {
        proj_destroy(pipeline_);
        proj_context_destroy(context_);
    }
    bool ok() const { return pipeline_ != nullptr; }
    void forward(double lat, double lon, double h, double* east, double* north, double* height) {
        PJ_COORD c = proj_coord(lon, lat, h, 0.0);  // radians in, metres out
        c = proj_trans(pipeline_, PJ_FWD, c);
        *east = c.xyz.x;
        *north = c.xyz.y;
        *height = c.xyz.z;
    }

  private:
    PJ_CONTEXT* context_ = nullptr;
    PJ* pipeline_ = nullptr;
};

// The site adjustments from their definitions, on normalized coordinates.
void horizontalAdjustment(double* north, double* east) {
    const double n0 = kHorizontal[0] - kFalseNorthing, e0 = kHorizontal[1] - kFalseEasting;
    const double n = *north - n0, e = *east - e0;
    const double th = kHorizontal[4], s = kHorizontal[5];
    const double e2 = e * std::cos(-th) - n * std::sin(-th);
    const double n2 = e * std::sin(-th) + n * std::cos(-th);
    *north = s * n2 + kHorizontal[2] + n0;
    *east = s * e2 + kHorizontal[3] + e0;
}
double verticalCorrection(double north, double east) {
    const double n0 = kVertical[0] - kFalseNorthing, e0 = kVertical[1] - kFalseEasting;
    return kVertical[2] + (north - n0) * kVertical[3] + (east - e0) * kVertical[4];
}

class ConversionChain : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::vector<uint8_t> bytes = chainCsib();
        ASSERT_FALSE(bytes.empty());
        ASSERT_EQ(vorex_test::readRecord(bytes, &record), kStatusOk);
        ASSERT_EQ(record->datumType, 3);
        ASSERT_EQ(record->projectionType, 14);
        ASSERT_EQ(record->horizontalAdjustmentPresent, 1);
        ASSERT_EQ(record->verticalAdjustmentPresent, 1);
    }

    EngineStatus convert(CoordinateTypes from, const double in[3], CoordinateTypes to,
                         double out[3]) {
        CCoordinateCacheImpl cache;
        cache.SetRecord(record.get());
        EngineStatus status = cache.SetCoordinate(from, in[0], in[1], in[2]);
        if (status != kStatusOk) return status;
        return cache.GetCoordinate(to, &out[0], &out[1], &out[2]);
    }

    vorex_test::RecordPtr record;
};

struct Sample {
    double lat, lon, h;
};

// Latitudes across the zone's range, longitudes from the central meridian to 6 degrees off.
std::vector<Sample> samples() {
    std::vector<Sample> points;
    for (double latDeg = 30.0; latDeg <= 70.0; latDeg += 5.0) {
        for (double dLonDeg : {-6.0, -4.5, -3.0, -1.5, 0.0, 0.75, 2.0, 3.0, 4.5, 6.0}) {
            points.push_back(
                {latDeg * kDeg + 1.234e-6, kCentralMeridian + dLonDeg * kDeg, 250.0 + latDeg});
        }
    }
    return points;
}

// Horizontal closure (metres) of forward then inverse Transverse Mercator alone, on the
// local point the chain reaches: the series is not an exact inverse of itself, and its
// misclosure grows with the eighth power of the distance from the central meridian.
double projectionClosure(CoordinateSystemRecord* record, double lat, double lon) {
    GeodeticPoint local = {};
    local.latitude = lat;
    local.longitude = lon;
    GridPoint grid;
    GeodeticPoint back;
    if (projectionForwardStep(record, &local, &grid) != kStatusOk) return 1e30;
    if (projectionInverseStep(record, &grid, &back) != kStatusOk) return 1e30;
    return std::hypot((back.latitude - lat) * kLocalA,
                      (back.longitude - lon) * kLocalA * std::cos(lat));
}

// Closure that the series itself allows, by distance from the central meridian.
double seriesAllowance(double dLonDeg) {
    const double d = std::fabs(dLonDeg);
    if (d <= 2.0) return 5e-8;
    if (d <= 3.0) return 2e-6;
    if (d <= 4.5) return 1e-4;
    return 1e-3;
}

TEST_F(ConversionChain, RoundTripThroughOrientatedGridCloses) {
    for (const Sample& s : samples()) {
        const double dLonDeg = (s.lon - kCentralMeridian) / kDeg;
        SCOPED_TRACE(s.lat / kDeg);
        SCOPED_TRACE(dLonDeg);
        const double wgs[3] = {s.lat, s.lon, s.h};
        double grid[3], back[3];
        ASSERT_EQ(convert(hvrWGS84LLH, wgs, hvrOrientatedNEH, grid), kStatusOk);
        ASSERT_EQ(convert(hvrOrientatedNEH, grid, hvrWGS84LLH, back), kStatusOk);
        // The datum output, where the projection is evaluated (local coordinates of the
        // chain are the adjusted ones).
        GeodeticPoint point = {}, local;
        point.latitude = s.lat;
        point.longitude = s.lon;
        point.height = s.h;
        point.hasHeight = 1;
        ASSERT_EQ(datumForward(record.get(), &point, &local), kStatusOk);
        const double closure =
            std::hypot((back[0] - s.lat) * kLocalA, (back[1] - s.lon) * kLocalA * std::cos(s.lat));
        // The datum, the adjustments and the orientation add nothing measurable to the
        // projection's own misclosure; heights close to the rounding of ECEF arithmetic.
        // (The datum maps the misclosure with its own tiny scale and rotation.)
        EXPECT_LT(
            closure,
            projectionClosure(record.get(), local.latitude, local.longitude) * (1.0 + 1e-4) + 1e-8);
        EXPECT_LT(closure, seriesAllowance(dLonDeg));
        EXPECT_NEAR(back[2], s.h, 1e-8);
    }
}

TEST_F(ConversionChain, ElevationRoundTripThroughOrientatedNee) {
    for (const Sample& s : samples()) {
        const double dLonDeg = (s.lon - kCentralMeridian) / kDeg;
        SCOPED_TRACE(s.lat / kDeg);
        SCOPED_TRACE(dLonDeg);
        const double wgs[3] = {s.lat, s.lon, s.h};
        double grid[3], back[3], lle[3];
        ASSERT_EQ(convert(hvrWGS84LLH, wgs, hvrOrientatedNEE, grid), kStatusOk);
        ASSERT_EQ(convert(hvrOrientatedNEE, grid, hvrWGS84LLH, back), kStatusOk);
        EXPECT_LT(
            std::hypot((back[0] - s.lat) * kLocalA, (back[1] - s.lon) * kLocalA * std::cos(s.lat)),
            seriesAllowance(dLonDeg));
        EXPECT_NEAR(back[2], s.h, 1e-8);
        // WGS-84 LLE carries the same adjusted elevation, and comes back to the height.
        ASSERT_EQ(convert(hvrWGS84LLH, wgs, hvrWGS84LLE, lle), kStatusOk);
        EXPECT_NEAR(lle[2], grid[2], 1e-9);
        ASSERT_EQ(convert(hvrWGS84LLE, lle, hvrWGS84LLH, back), kStatusOk);
        EXPECT_NEAR(back[2], s.h, 1e-4);  // the iteration stops below 0.1 mm
    }
}

TEST_F(ConversionChain, AgreesWithProjOnTheEquivalentPipeline) {
    ProjChain proj;
    ASSERT_TRUE(proj.ok());
    double worst = 0.0, worstHeight = 0.0;
    for (const Sample& s : samples()) {
        SCOPED_TRACE(s.lat / kDeg);
        SCOPED_TRACE((s.lon - kCentralMeridian) / kDeg);
        const double wgs[3] = {s.lat, s.lon, s.h};
        double neh[3], nee[3];
        ASSERT_EQ(convert(hvrWGS84LLH, wgs, hvrOrientatedNEH, neh), kStatusOk);
        ASSERT_EQ(convert(hvrWGS84LLH, wgs, hvrOrientatedNEE, nee), kStatusOk);

        double east, north, height;
        proj.forward(s.lat, s.lon, s.h, &east, &north, &height);
        horizontalAdjustment(&north, &east);
        const double elevation = height + verticalCorrection(north, east);
        north += kFalseNorthing;
        east += kFalseEasting;

        const double d = std::hypot(neh[0] - north, neh[1] - east);
        worst = std::max(worst, d);
        worstHeight = std::max(worstHeight, std::fabs(neh[2] - height));
        EXPECT_LT(d, 1e-3);
        EXPECT_NEAR(neh[2], height, 1e-3);
        EXPECT_NEAR(nee[2], elevation, 1e-3);
        EXPECT_EQ(nee[0], neh[0]);
        EXPECT_EQ(nee[1], neh[1]);
    }
    std::printf("against PROJ: worst horizontal %.3e m, worst height %.3e m\n", worst, worstHeight);
}

TEST_F(ConversionChain, WithinThreeDegreesAgreementIsSubMillimetre) {
    ProjChain proj;
    ASSERT_TRUE(proj.ok());
    for (const Sample& s : samples()) {
        if (std::fabs(s.lon - kCentralMeridian) > 3.0 * kDeg + 1e-12) continue;
        const double wgs[3] = {s.lat, s.lon, s.h};
        double neh[3];
        ASSERT_EQ(convert(hvrWGS84LLH, wgs, hvrOrientatedNEH, neh), kStatusOk);
        double east, north, height;
        proj.forward(s.lat, s.lon, s.h, &east, &north, &height);
        horizontalAdjustment(&north, &east);
        EXPECT_NEAR(neh[0], north + kFalseNorthing, 1e-4);
        EXPECT_NEAR(neh[1], east + kFalseEasting, 1e-4);
    }
}

// Worked example for the Transverse Mercator on the Clarke 1866 ellipsoid
// (a = 6378206.4 m, e^2 = 0.00676866; phi = 40 deg 30 min N, lambda = 73 deg 30 min W,
// central meridian 75 deg W, k0 = 0.9996): x = 127106.5 m, y = 4484124.4 m, as published
// to a tenth of a metre. Datum type 0 makes WGS-84 and local coordinates one.
TEST(ConversionChainWorkedExample, TransverseMercatorOnClarke1866) {
    CsibDescription d;
    initCsibDescription(&d);
    const double a = 6378206.4;
    d.semiMajorAxis = a;
    d.semiMinorAxis = a * std::sqrt(1.0 - 0.00676866);
    d.projectionType = 14;
    d.centralMeridian = -75.0 * kDeg;
    d.projScale = 0.9996;
    vorex_test::RecordPtr record;
    ASSERT_EQ(vorex_test::readRecord(vorex_test::csibBytes(d), &record), kStatusOk);

    CCoordinateCacheImpl cache;
    cache.SetRecord(record.get());
    ASSERT_EQ(cache.SetCoordinate(hvrWGS84LLH, 40.5 * kDeg, -73.5 * kDeg, 0.0), kStatusOk);
    double v[3];
    ASSERT_EQ(cache.GetCoordinate(hvrOrientatedNEH, &v[0], &v[1], &v[2]), kStatusOk);
    EXPECT_NEAR(v[0], 4484124.4, 0.05);
    EXPECT_NEAR(v[1], 127106.5, 0.05);
    EXPECT_NEAR(v[2], 0.0, 1e-9);
}

}  // namespace
