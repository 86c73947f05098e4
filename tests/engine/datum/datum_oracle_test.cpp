// The ECEF conversion, the seven-parameter similarity and datum types 1 and 3 against
// independent libraries. Our rotation R = R3(rZ) R2(rY) R1(rX) is the coordinate frame
// one, so PROJ's helmert runs with +convention=coordinate_frame and +exact (its exact
// matrix is the same product). PROJ's cartesian inverse is a one-step closed form whose
// error grows with height (about 1 mm at 400 km), so the exact ECEF -> geodetic
// comparison is made with GeographicLib's Geocentric, and PROJ's only near the surface.
#include <gtest/gtest.h>
#include <proj.h>

#include <GeographicLib/Geocentric.hpp>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/datum/datum_blocks.h"
#include "engine/datum/datum_methods.h"
#include "engine/datum/helmert.h"
#include "engine/pipeline/geodetic_ecef.h"

namespace vorex {
namespace {

constexpr double kPi = 3.14159265358979323846;
// Radians in one arc-second, about 4.848e-6.
constexpr double kArcSecond = kPi / (180.0 * 3600.0);
constexpr double kA = kWgs84SemiMajorAxis, kB = kWgs84SemiMinorAxis;
constexpr double kAiryA = 6377563.396, kAiryB = 6356256.909;
constexpr double kIntlA = 6378388.0, kIntlB = 6378388.0 * (1.0 - 1.0 / 297.0);

// Owns one PROJ transformation from construction to destruction. proj_create gives a null pointer
// for a definition it cannot use and the constructor does not report it, so each test asserts ok()
// before it calls run().
class Proj {
  public:
    explicit Proj(const std::string& definition)
        : pj_(proj_create(PJ_DEFAULT_CTX, definition.c_str())) {}
    ~Proj() {
        if (pj_ != nullptr) proj_destroy(pj_);
    }
    bool ok() const { return pj_ != nullptr; }
    // Follows PROJ's coordinate order: longitude, latitude (radians) and height on the geodetic
    // side, X, Y, Z on the ECEF side. The result is a union, which callers read as xyz, lpz or v
    // according to what the direction yields.
    PJ_COORD run(PJ_DIRECTION direction, double u, double v, double w) const {
        return proj_trans(pj_, direction, proj_coord(u, v, w, 0.0));
    }

  private:
    PJ* pj_;
};

// Seventeen significant digits identify a double uniquely, so a definition string loses nothing of
// the value. The six decimals of std::to_string would cut the flattening difference of the
// Molodensky test, -1.41927e-5, to -0.000014.
std::string number(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

std::string ellipsoid(double a, double b) { return " +a=" + number(a) + " +b=" + number(b); }

GeodeticPoint makePoint(double latitude, double longitude, double height) {
    GeodeticPoint p;
    std::memset(&p, 0, sizeof p);
    p.latitude = latitude;
    p.longitude = longitude;
    p.height = height;
    p.hasHeight = 1;
    return p;
}

// Latitudes and longitudes over the globe, heights from the sea floor to orbit.
std::vector<GeodeticPoint> globeSamples() {
    std::vector<GeodeticPoint> points;
    // The steps give 25 latitudes from -89.9 to 85.3 and 16 longitudes from -179.5 to 167.0
    // degrees, each at five heights, so 2000 points. Starting off the pole keeps the longitude
    // defined at every sample, which the longitude comparisons need.
    for (double latDeg = -89.9; latDeg <= 89.9; latDeg += 7.3) {
        for (double lonDeg = -179.5; lonDeg <= 180.0; lonDeg += 23.1) {
            for (double h : {-10000.0, 0.0, 350.25, 9000.0, 4.0e5}) {
                points.push_back(makePoint(latDeg * kPi / 180.0, lonDeg * kPi / 180.0, h));
            }
        }
    }
    points.push_back(makePoint(kPi / 4, 0.3, 10.0));
    points.push_back(makePoint(1e-10, -1e-10, 0.0));
    return points;
}

// PROJ takes the rotations in arc-seconds and the scale in parts per million.
std::string helmertDefinition(const double seven[7]) {
    // The seven values are three translations in metres, three rotations in radians and the scale
    // as a factor near 1. For kNationalSet the scale 1 - 20.489e-6 becomes -20.489 ppm and the
    // first rotation comes back as -0.15.
    return "+proj=helmert +x=" + number(seven[0]) + " +y=" + number(seven[1]) +
           " +z=" + number(seven[2]) + " +rx=" + number(seven[3] / kArcSecond) +
           " +ry=" + number(seven[4] / kArcSecond) + " +rz=" + number(seven[5] / kArcSecond) +
           " +s=" + number((seven[6] - 1.0) * 1e6) + " +convention=coordinate_frame +exact";
}

// Seven-parameter sets: a real-size national one and one with large rotations, where
// the exact matrix matters.
const double kNationalSet[7] = {
    446.448,        -125.157, 542.06, -0.15 * kArcSecond, -0.247 * kArcSecond, -0.842 * kArcSecond,
    1.0 - 20.489e-6};
// The largest angle, 2400 arc-seconds, is 0.01164 rad. Replacing its cosine by 1 would shift a
// point at the Earth's surface by up to about 430 m, while for the 0.842 arc-seconds of the
// national set the same shortcut costs only some 0.05 mm.
const double kLargeRotationSet[7] = {
    -120.0,       75.5, 300.0, 900.0 * kArcSecond, -1500.0 * kArcSecond, 2400.0 * kArcSecond,
    1.0 + 35.0e-6};

// Our forward result X, Y, Z is fed to our own inverse and to the libraries' inverses, so that all
// of them start from the same doubles. The worst differences are gathered over the samples and
// judged once per ellipsoid.
TEST(EcefOracle, AgreesWithProjAndGeographicLib) {
    for (const double* axes : {(const double[]){kA, kB}, (const double[]){kAiryA, kAiryB}}) {
        const Proj cart("+proj=cart" + ellipsoid(axes[0], axes[1]));
        ASSERT_TRUE(cart.ok());
        const GeographicLib::Geocentric exact(axes[0], (axes[0] - axes[1]) / axes[0]);
        double worstXyz = 0.0, worstAngle = 0.0, worstHeight = 0.0;
        double worstProjAngle = 0.0, worstProjHeight = 0.0;
        for (const GeodeticPoint& p : globeSamples()) {
            double x, y, z;
            ASSERT_EQ(ecefFromGeodetic(axes[0], axes[1], &p, &x, &y, &z), kStatusOk);
            const PJ_COORD c = cart.run(PJ_FWD, p.longitude, p.latitude, p.height);
            worstXyz = std::fmax(worstXyz, std::fabs(x - c.xyz.x));
            worstXyz = std::fmax(worstXyz, std::fabs(y - c.xyz.y));
            worstXyz = std::fmax(worstXyz, std::fabs(z - c.xyz.z));

            GeodeticPoint back = makePoint(0, 0, 0);
            ASSERT_EQ(geodeticFromEcef(axes[0], axes[1], x, y, z, &back), kStatusOk);
            double latDeg, lonDeg, h;
            exact.Reverse(x, y, z, latDeg, lonDeg, h);
            worstAngle = std::fmax(worstAngle, std::fabs(back.latitude - latDeg * kPi / 180.0));
            // remainder takes the difference to the nearest multiple of 2 pi: longitudes of pi and
            // -pi name the same meridian and give 0 here, where a plain difference would give
            // 6.28. Latitudes cannot wrap and need no such step.
            worstAngle = std::fmax(
                worstAngle,
                std::fabs(std::remainder(back.longitude - lonDeg * kPi / 180.0, 2 * kPi)));
            worstHeight = std::fmax(worstHeight, std::fabs(back.height - h));

            if (std::fabs(p.height) <= 10000.0) {
                const PJ_COORD g = cart.run(PJ_INV, x, y, z);
                worstProjAngle = std::fmax(worstProjAngle, std::fabs(back.latitude - g.lpz.phi));
                worstProjAngle = std::fmax(
                    worstProjAngle, std::fabs(std::remainder(back.longitude - g.lpz.lam, 2 * kPi)));
                worstProjHeight = std::fmax(worstProjHeight, std::fabs(back.height - g.lpz.z));
            }
        }
        std::printf(
            "ECEF (a=%.3f): forward vs PROJ |dXYZ| <= %.3g m; inverse vs GeographicLib "
            "|dlat|,|dlon| <= %.3g rad, |dh| <= %.3g m; vs PROJ (|h| <= 10 km) %.3g rad, "
            "%.3g m\n",
            axes[0], worstXyz, worstAngle, worstHeight, worstProjAngle, worstProjHeight);
        // On the ground 1e-14 rad is about 0.06 micrometres and 1e-12 rad about 6 micrometres. The
        // limits against PROJ's inverse are the wider ones because they have to leave room for its
        // approximation.
        EXPECT_LT(worstXyz, 1e-8);
        EXPECT_LT(worstAngle, 1e-14);
        EXPECT_LT(worstHeight, 1e-8);
        EXPECT_LT(worstProjAngle, 1e-12);
        EXPECT_LT(worstProjHeight, 2e-6);
    }
}

// Each vector goes separately through helmertApply and helmertReverse, and each result is held
// against PROJ's. A round trip would not do: a wrong sign or rotation order used consistently in
// both directions would cancel out in it.
TEST(HelmertOracle, AgreesWithProjCoordinateFrameExact) {
    // Two general points, then one on the X axis and one on the polar axis. With two coordinates
    // zero, the rotated part is a multiple of a single matrix column.
    const double vectors[][3] = {{3909833.018, -147097.1376, 5020322.4536},
                                 {-2.7e6, 4.1e6, -3.9e6},
                                 {6378137.0, 0.0, 0.0},
                                 {0.0, 0.0, -6356752.3142}};
    for (const double* seven : {kNationalSet, kLargeRotationSet}) {
        HelmertParameters params;
        initHelmert(&params, seven);
        const Proj frame(helmertDefinition(seven));
        ASSERT_TRUE(frame.ok());
        double worst = 0.0;
        for (const auto& v : vectors) {
            double there[3], back[3];
            helmertApply(&params, v, there);
            helmertReverse(&params, v, back);
            const PJ_COORD f = frame.run(PJ_FWD, v[0], v[1], v[2]);
            const PJ_COORD r = frame.run(PJ_INV, v[0], v[1], v[2]);
            for (int i = 0; i < 3; ++i) {
                worst = std::fmax(worst, std::fabs(there[i] - f.v[i]));
                worst = std::fmax(worst, std::fabs(back[i] - r.v[i]));
            }
        }
        std::printf("Helmert vs PROJ helmert (rZ=%.1f\"): |d| <= %.3g m\n", seven[5] / kArcSecond,
                    worst);
        EXPECT_LT(worst, 1e-8);
    }
}

// Builds the ellipsoid part of a record without reading a CSIB; the derived fields are computed
// from the axes so that they agree. The rest stays zero, including swapBytes, which a caller with
// a big-endian block has to set.
CoordinateSystemRecord makeRecord(uint8_t datumType, double a, double b) {
    CoordinateSystemRecord record;
    std::memset(&record, 0, sizeof record);
    record.semiMajorAxis = a;
    record.semiMinorAxis = b;
    record.flattening = (a - b) / a;
    record.eccentricity = std::sqrt(1.0 - (b * b) / (a * a));
    record.eccentricitySquared = record.eccentricity * record.eccentricity;
    record.datumType = datumType;
    return record;
}

// fillDatumTable has to run first, since it sets the datum entries, load among them, that the last
// step calls. The tests free the block as soon as this returns, so a loaded datum must not keep
// pointers into its bytes.
void loadBlock(CoordinateSystemRecord* record, const CsibOutput* block) {
    ASSERT_EQ(fillDatumTable(record), kStatusOk);
    const CsibCursor cursor = {block->bytes, block->size, 0};
    ASSERT_EQ(record->datum.load(record, &cursor), kStatusOk);
}

// The datum's inverse leads from local to WGS-84 and is therefore compared with the pipeline run
// forwards; the datum's forward is compared with PJ_INV. Comparing the same-named directions would
// set opposite shifts against each other.
TEST(HelmertDatumOracle, AgreesWithProjPipeline) {
    for (const double* seven : {kNationalSet, kLargeRotationSet}) {
        CoordinateSystemRecord record = makeRecord(3, kAiryA, kAiryB);
        CsibOutput block;
        initCsibOutput(&block, 0);
        ASSERT_EQ(writeSevenParameterBlock(&block, seven), kStatusOk);
        loadBlock(&record, &block);
        freeCsibOutput(&block);

        // Local geodetic -> local ECEF -> similarity -> WGS-84 geodetic.
        const Proj pipeline("+proj=pipeline +step +proj=cart" + ellipsoid(kAiryA, kAiryB) +
                            " +step " + helmertDefinition(seven) + " +step +inv +proj=cart" +
                            ellipsoid(kA, kB));
        ASSERT_TRUE(pipeline.ok());
        double worstAngle = 0.0, worstHeight = 0.0;
        for (const GeodeticPoint& local : globeSamples()) {
            if (std::fabs(local.height) > 10000.0) continue;  // PROJ's inverse step is approximate
            GeodeticPoint wgs, back;
            ASSERT_EQ(record.datum.inverse(&record, &local, &wgs), kStatusOk);
            const PJ_COORD w = pipeline.run(PJ_FWD, local.longitude, local.latitude, local.height);
            worstAngle = std::fmax(worstAngle, std::fabs(wgs.latitude - w.lpz.phi));
            worstAngle = std::fmax(worstAngle,
                                   std::fabs(std::remainder(wgs.longitude - w.lpz.lam, 2 * kPi)));
            worstHeight = std::fmax(worstHeight, std::fabs(wgs.height - w.lpz.z));

            // The way back starts from our own WGS-84 result, and PROJ is given the same point, so
            // the two are compared on equal input and the first step's difference does not enter
            // the second.
            ASSERT_EQ(record.datum.forward(&record, &wgs, &back), kStatusOk);
            const PJ_COORD l = pipeline.run(PJ_INV, wgs.longitude, wgs.latitude, wgs.height);
            worstAngle = std::fmax(worstAngle, std::fabs(back.latitude - l.lpz.phi));
            worstAngle = std::fmax(worstAngle,
                                   std::fabs(std::remainder(back.longitude - l.lpz.lam, 2 * kPi)));
            worstHeight = std::fmax(worstHeight, std::fabs(back.height - l.lpz.z));
        }
        std::printf(
            "Datum type 3 vs PROJ pipeline (rZ=%.1f\"): |dlat|,|dlon| <= %.3g rad, "
            "|dh| <= %.3g m\n",
            seven[5] / kArcSecond, worstAngle, worstHeight);
        // These limits follow PROJ's cartesian inverse, not the datum: the next test holds the
        // same datum to 1e-14 rad and 2e-8 m.
        EXPECT_LT(worstAngle, 1e-12);
        EXPECT_LT(worstHeight, 2e-6);
        record.datum.release(&record);
    }
}

// PROJ does only the similarity here, so no approximate inverse is involved. The same sample p
// serves twice, as a local position for the inverse and as a WGS-84 position for the forward
// direction; neither result depends on the other.
TEST(HelmertDatumOracle, AgreesWithGeographicLibAroundProjHelmert) {
    // The exact geodetic <-> ECEF of GeographicLib around PROJ's similarity, at every height.
    const GeographicLib::Geocentric local(kAiryA, (kAiryA - kAiryB) / kAiryA);
    const GeographicLib::Geocentric wgs84(kA, (kA - kB) / kA);
    for (const double* seven : {kNationalSet, kLargeRotationSet}) {
        CoordinateSystemRecord record = makeRecord(3, kAiryA, kAiryB);
        CsibOutput block;
        initCsibOutput(&block, 1);  // big-endian block, read with swapBytes = 1
        ASSERT_EQ(writeSevenParameterBlock(&block, seven), kStatusOk);
        // Must precede loadBlock: makeRecord leaves the flag 0, and load would then take the
        // big-endian doubles in the wrong byte order.
        record.swapBytes = 1;
        loadBlock(&record, &block);
        freeCsibOutput(&block);
        const Proj helmert(helmertDefinition(seven));
        ASSERT_TRUE(helmert.ok());

        double worstAngle = 0.0, worstHeight = 0.0;
        for (const GeodeticPoint& p : globeSamples()) {
            const double latDeg = p.latitude * 180.0 / kPi, lonDeg = p.longitude * 180.0 / kPi;
            double x, y, z, lat, lon, h;

            GeodeticPoint wgs;
            ASSERT_EQ(record.datum.inverse(&record, &p, &wgs), kStatusOk);
            local.Forward(latDeg, lonDeg, p.height, x, y, z);
            const PJ_COORD f = helmert.run(PJ_FWD, x, y, z);
            wgs84.Reverse(f.xyz.x, f.xyz.y, f.xyz.z, lat, lon, h);
            worstAngle = std::fmax(worstAngle, std::fabs(wgs.latitude - lat * kPi / 180.0));
            worstAngle = std::fmax(
                worstAngle, std::fabs(std::remainder(wgs.longitude - lon * kPi / 180.0, 2 * kPi)));
            worstHeight = std::fmax(worstHeight, std::fabs(wgs.height - h));

            GeodeticPoint loc;
            ASSERT_EQ(record.datum.forward(&record, &p, &loc), kStatusOk);
            wgs84.Forward(latDeg, lonDeg, p.height, x, y, z);
            const PJ_COORD r = helmert.run(PJ_INV, x, y, z);
            local.Reverse(r.xyz.x, r.xyz.y, r.xyz.z, lat, lon, h);
            worstAngle = std::fmax(worstAngle, std::fabs(loc.latitude - lat * kPi / 180.0));
            worstAngle = std::fmax(
                worstAngle, std::fabs(std::remainder(loc.longitude - lon * kPi / 180.0, 2 * kPi)));
            worstHeight = std::fmax(worstHeight, std::fabs(loc.height - h));
        }
        std::printf(
            "Datum type 3 vs GeographicLib + PROJ helmert (rZ=%.1f\"): |dlat|,|dlon| <= %.3g rad, "
            "|dh| <= %.3g m\n",
            seven[5] / kArcSecond, worstAngle, worstHeight);
        EXPECT_LT(worstAngle, 1e-14);
        EXPECT_LT(worstHeight, 2e-8);
        record.datum.release(&record);
    }
}

// Checks the local to WGS-84 direction twice per point: with a height against PROJ's full
// Molodensky formulas, and without one against the abridged ones. Whether the point has a height
// is all that chooses between them.
TEST(MolodenskyDatumOracle, InverseAgreesWithProjMolodensky) {
    const double shifts[3] = {-87.0, -98.0, -121.0};
    CoordinateSystemRecord record = makeRecord(1, kIntlA, kIntlB);
    CsibOutput block;
    initCsibOutput(&block, 0);
    ASSERT_EQ(writeMolodenskyBlock(&block, shifts), kStatusOk);
    loadBlock(&record, &block);
    freeCsibOutput(&block);

    // PROJ wants the differences target minus source: da = 6378137 - 6378388 = -251 m, and df =
    // 0.00335281 - 0.00336700 = -1.41927e-5. With the signs reversed the ellipsoid change would be
    // applied backwards.
    const std::string common = "+proj=molodensky" + ellipsoid(kIntlA, kIntlB) +
                               " +dx=-87 +dy=-98 +dz=-121 +da=" + number(6378137.0 - kIntlA) +
                               " +df=" + number(0.003352810664747 - record.flattening);
    const Proj full(common);
    const Proj abridged(common + " +abridged");
    ASSERT_TRUE(full.ok());
    ASSERT_TRUE(abridged.ok());

    double worstFull = 0.0, worstHeight = 0.0, worstAbridged = 0.0;
    for (const GeodeticPoint& local : globeSamples()) {
        // Exact comparison works because globeSamples stores these very literals.
        if (local.height != 0.0 && local.height != 350.25) continue;  // surface heights
        GeodeticPoint wgs;
        ASSERT_EQ(record.datum.inverse(&record, &local, &wgs), kStatusOk);
        const PJ_COORD f = full.run(PJ_FWD, local.longitude, local.latitude, local.height);
        worstFull = std::fmax(worstFull, std::fabs(wgs.latitude - f.lpz.phi));
        worstFull = std::fmax(worstFull, std::fabs(wgs.longitude - f.lpz.lam));
        worstHeight = std::fmax(worstHeight, std::fabs(wgs.height - f.lpz.z));

        // Only the flag is cleared and the height value stays, so a leftover height must not enter
        // the result. The abridged formulas for latitude and longitude do not contain the height,
        // so PROJ can be given 0.
        GeodeticPoint noHeight = local;
        noHeight.hasHeight = 0;
        ASSERT_EQ(record.datum.inverse(&record, &noHeight, &wgs), kStatusOk);
        const PJ_COORD a = abridged.run(PJ_FWD, local.longitude, local.latitude, 0.0);
        worstAbridged = std::fmax(worstAbridged, std::fabs(wgs.latitude - a.lpz.phi));
        worstAbridged = std::fmax(worstAbridged, std::fabs(wgs.longitude - a.lpz.lam));
    }
    std::printf(
        "Molodensky inverse vs PROJ molodensky: full |d| <= %.3g rad, |dh| <= %.3g m; "
        "abridged |d| <= %.3g rad\n",
        worstFull, worstHeight, worstAbridged);
    EXPECT_LT(worstFull, 1e-13);
    EXPECT_LT(worstHeight, 1e-6);
    EXPECT_LT(worstAbridged, 1e-13);
    record.datum.release(&record);
}

}  // namespace
}  // namespace vorex
