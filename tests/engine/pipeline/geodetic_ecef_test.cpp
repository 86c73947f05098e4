// Geodetic <-> ECEF: closed-form points, round trips over the whole globe and a wide
// range of heights, failures, and which output fields the inverse writes.
#include "engine/pipeline/geodetic_ecef.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace vorex {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kA = kWgs84SemiMajorAxis;
constexpr double kB = kWgs84SemiMinorAxis;

GeodeticPoint makePoint(double latitude, double longitude, double height) {
    GeodeticPoint p;
    std::memset(&p, 0, sizeof p);
    p.latitude = latitude;
    p.longitude = longitude;
    p.height = height;
    p.hasHeight = 1;
    return p;
}

// Difference of two longitudes folded into (-pi, pi].
double longitudeDifference(double a, double b) { return std::remainder(a - b, 2.0 * kPi); }

// Independent form through the reduced latitude beta, tan(beta) = (b / a) tan(phi):
// X = (a cos(beta) + h cos(phi)) cos(lambda), Z = b sin(beta) + h sin(phi).
void ecefByReducedLatitude(double a, double b, double phi, double lambda, double h, double* x,
                           double* y, double* z) {
    const double beta = std::atan2(b * std::sin(phi), a * std::cos(phi));
    const double r = a * std::cos(beta) + h * std::cos(phi);
    *x = r * std::cos(lambda);
    *y = r * std::sin(lambda);
    *z = b * std::sin(beta) + h * std::sin(phi);
}

TEST(EcefFromGeodetic, ClosedFormPoints) {
    struct Case {
        double latitude, longitude, height;
        double x, y, z;
    };
    const Case cases[] = {
        {0.0, 0.0, 0.0, kA, 0.0, 0.0},
        {0.0, kPi / 2, 0.0, 0.0, kA, 0.0},
        {0.0, kPi, 100.0, -(kA + 100.0), 0.0, 0.0},
        {kPi / 2, 0.0, 0.0, 0.0, 0.0, kB},
        {-kPi / 2, 0.0, 250.0, 0.0, 0.0, -(kB + 250.0)},
    };
    for (const Case& c : cases) {
        const GeodeticPoint p = makePoint(c.latitude, c.longitude, c.height);
        double x, y, z;
        ASSERT_EQ(ecefFromGeodetic(kA, kB, &p, &x, &y, &z), kStatusOk);
        EXPECT_NEAR(x, c.x, 1e-8) << c.latitude << " " << c.longitude;
        EXPECT_NEAR(y, c.y, 1e-8) << c.latitude << " " << c.longitude;
        EXPECT_NEAR(z, c.z, 1e-8) << c.latitude << " " << c.longitude;
    }
}

TEST(EcefFromGeodetic, EquatorPointIsExactlyTheSemiMajorAxis) {
    const GeodeticPoint p = makePoint(0.0, 0.0, 0.0);
    double x, y, z;
    ASSERT_EQ(ecefFromGeodetic(kA, kB, &p, &x, &y, &z), kStatusOk);
    EXPECT_EQ(x, 6378137.0);
    EXPECT_EQ(y, 0.0);
    EXPECT_EQ(z, 0.0);
}

TEST(EcefFromGeodetic, AgreesWithReducedLatitudeForm) {
    // WGS-84 and the International 1924 ellipsoid.
    const double ellipsoids[][2] = {{kA, kB}, {6378388.0, 6356911.946127947}};
    for (const auto& e : ellipsoids) {
        for (double lat = -1.5; lat <= 1.5; lat += 0.25) {
            for (double lon = -3.0; lon <= 3.0; lon += 0.75) {
                for (double h : {-4000.0, 0.0, 1234.5, 2.0e7}) {
                    const GeodeticPoint p = makePoint(lat, lon, h);
                    double x, y, z, ex, ey, ez;
                    ASSERT_EQ(ecefFromGeodetic(e[0], e[1], &p, &x, &y, &z), kStatusOk);
                    ecefByReducedLatitude(e[0], e[1], lat, lon, h, &ex, &ey, &ez);
                    EXPECT_NEAR(x, ex, 1e-7);
                    EXPECT_NEAR(y, ey, 1e-7);
                    EXPECT_NEAR(z, ez, 1e-7);
                }
            }
        }
    }
}

TEST(EcefFromGeodetic, RefusesPointWithoutHeight) {
    GeodeticPoint p = makePoint(0.5, 0.5, 100.0);  // the height field holds a number
    p.hasHeight = 0;
    double x = -1.0, y = -2.0, z = -3.0;
    EXPECT_EQ(ecefFromGeodetic(kA, kB, &p, &x, &y, &z), kStatusEcefNoHeight);
    EXPECT_EQ(x, -1.0);
    EXPECT_EQ(y, -2.0);
    EXPECT_EQ(z, -3.0);
}

TEST(GeodeticFromEcef, RoundTripsOverTheGlobe) {
    const double latitudes[] = {-kPi / 2, -1.55, -1.2,    -kPi / 4, -0.3, 0.0,
                                1e-9,     0.5,   kPi / 4, 1.3,      1.57, kPi / 2};
    const double longitudes[] = {-kPi, -2.0, -1e-12, 0.0, 1.0, kPi / 2, kPi};
    const double heights[] = {-10000.0, -0.001, 0.0, 8848.0, 1.0e5, 3.6e7};
    for (double lat : latitudes) {
        for (double lon : longitudes) {
            for (double h : heights) {
                const GeodeticPoint in = makePoint(lat, lon, h);
                double x, y, z;
                ASSERT_EQ(ecefFromGeodetic(kA, kB, &in, &x, &y, &z), kStatusOk);
                GeodeticPoint out = makePoint(0.0, 0.0, 0.0);
                out.hasHeight = 0;
                ASSERT_EQ(geodeticFromEcef(kA, kB, x, y, z, &out), kStatusOk);
                EXPECT_EQ(out.hasHeight, 1);
                EXPECT_NEAR(out.latitude, lat, 1e-14) << lat << " " << lon << " " << h;
                EXPECT_NEAR(out.height, h, 1e-7) << lat << " " << lon << " " << h;
                if (std::fabs(lat) < 1.5707) {  // longitude is not defined at the poles
                    EXPECT_NEAR(longitudeDifference(out.longitude, lon), 0.0, 1e-14)
                        << lat << " " << lon << " " << h;
                }
            }
        }
    }
}

// The latitude iteration written out literally: sin and atan2 in every round, the stopping
// test on successive latitudes, the latitude that went into the stopping round returned.
struct LiteralResult {
    bool settled;
    int rounds;
    double latitude, height;
};

LiteralResult literalGeodetic(double a, double b, double x, double y, double z) {
    const double e2 = 1.0 - (b * b) / (a * a);
    const double p = std::sqrt(x * x + y * y);
    double phi = kPi / 4, s = 0, n = 0;
    for (int i = 0; i < 100; ++i) {
        s = std::sin(phi);
        n = a / std::sqrt(1.0 - e2 * s * s);
        const double next = std::atan2(z + e2 * n * s, p);
        if (std::fabs(phi - next) < 1e-15) {
            const double h =
                std::fabs(phi) < kPi / 4 ? p / std::cos(phi) - n : z / s - (1.0 - e2) * n;
            return {true, i + 1, phi, h};
        }
        phi = next;
    }
    return {false, 100, 0.0, 0.0};
}

// The conversion finds the same latitude and height as the literal iteration over the
// globe, from deep below the surface to far above it, on two ellipsoids.
TEST(GeodeticFromEcef, AgreesWithTheLiteralIteration) {
    const double ellipsoids[][2] = {{kA, kB}, {6378388.0, 6356911.946127947}};
    double worstLatitude = 0.0, worstHeight = 0.0;
    for (const auto& e : ellipsoids) {
        for (double lat = -1.5707; lat <= 1.5707; lat += 0.0123) {
            for (double lon : {-3.1, -0.7, 0.0, 0.4, 2.9}) {
                for (double h : {-6.0e6, -5000.0, 0.0, 0.25, 1500.0, 4.0e5, 3.6e7}) {
                    const GeodeticPoint in = makePoint(lat, lon, h);
                    double x, y, z;
                    ASSERT_EQ(ecefFromGeodetic(e[0], e[1], &in, &x, &y, &z), kStatusOk);
                    const LiteralResult literal = literalGeodetic(e[0], e[1], x, y, z);
                    ASSERT_TRUE(literal.settled);
                    GeodeticPoint out = makePoint(0.0, 0.0, 0.0);
                    ASSERT_EQ(geodeticFromEcef(e[0], e[1], x, y, z, &out), kStatusOk);
                    worstLatitude =
                        std::fmax(worstLatitude, std::fabs(out.latitude - literal.latitude));
                    worstHeight = std::fmax(worstHeight, std::fabs(out.height - literal.height) /
                                                             std::fmax(1.0, std::fabs(h)));
                }
            }
        }
    }
    // Rounding may move the stopping test by one round near its threshold, so the two agree
    // to the iteration's tolerance (1e-15 rad, 6 nm); heights to rounding of the radius.
    EXPECT_LT(worstLatitude, 2e-15);
    EXPECT_LT(worstHeight, 1e-8);
}

// Near a known direction (as after a datum shift: WGS-84 geodetic -> ECEF -> a small
// similarity -> geodetic on another ellipsoid) the conversion takes latitude and longitude
// from that direction; they must stay those of the literal iteration and of atan2, within
// atan2's range, over the globe and every height, including hints a turn away, across the
// antimeridian, at the poles and far off (where atan2 itself is taken).
TEST(GeodeticFromEcef, NearAKnownDirectionAgreesWithTheLiteralIteration) {
    const double localA = 6378388.0, localB = 6356911.946127947;
    const double shift[3] = {-87.0, -98.0, -121.0};
    const double rotation = 3.7e-6;  // about Z, radians
    double worstLatitude = 0.0, worstLongitude = 0.0, worstHeight = 0.0;
    int checked = 0;
    for (double lat = -kPi / 2; lat <= kPi / 2 + 1e-12; lat += kPi / 256) {
        for (double lon : {-kPi, -3.1, -0.7, 0.0, 0.4, 2.9, kPi, 1.5 * kPi, -2.0 * kPi + 0.2}) {
            for (double h : {-6.0e6, -5000.0, 0.0, 1500.0, 4.0e5, 3.6e7}) {
                for (double hintOffset : {0.0, 1.0}) {
                    const double latitude = std::fmin(lat, kPi / 2);
                    GeodeticPoint in = makePoint(latitude, lon, h);
                    double x0, y0, z0;
                    GeodeticTrig trig;
                    ASSERT_EQ(ecefFromGeodeticTrig(kA, kB, &in, &x0, &y0, &z0, &trig), kStatusOk);
                    EXPECT_EQ(trig.sinLatitude, std::sin(latitude));
                    EXPECT_EQ(trig.cosLongitude, std::cos(lon));
                    const double x = x0 + rotation * y0 + shift[0];
                    const double y = y0 - rotation * x0 + shift[1];
                    const double z = z0 + shift[2];
                    // A hint a radian off in longitude (and its sines) is no near direction.
                    in.longitude += hintOffset;
                    trig.sinLongitude = std::sin(in.longitude);
                    trig.cosLongitude = std::cos(in.longitude);

                    GeodeticPoint plain = makePoint(0.0, 0.0, 0.0);
                    GeodeticPoint near = makePoint(0.0, 0.0, 0.0);
                    const EngineStatus plainStatus =
                        geodeticFromEcef(localA, localB, x, y, z, &plain);
                    ASSERT_EQ(geodeticFromEcefNear(localA, localB, x, y, z, &in, &trig, &near),
                              plainStatus);
                    if (plainStatus != kStatusOk) continue;
                    const LiteralResult literal = literalGeodetic(localA, localB, x, y, z);
                    ASSERT_TRUE(literal.settled);
                    const double longitude = (x == 0.0 && y == 0.0) ? 0.0 : std::atan2(y, x);
                    EXPECT_TRUE(near.longitude > -kPi && near.longitude <= kPi) << near.longitude;
                    EXPECT_LE(std::fabs(near.latitude), kPi / 2);
                    worstLatitude =
                        std::fmax(worstLatitude, std::fabs(near.latitude - literal.latitude));
                    worstLongitude =
                        std::fmax(worstLongitude, std::fabs(near.longitude - longitude));
                    worstHeight = std::fmax(worstHeight, std::fabs(near.height - literal.height) /
                                                             std::fmax(1.0, std::fabs(h)));
                    ++checked;
                }
            }
        }
    }
    EXPECT_GT(checked, 10000);
    // The literal iteration's tolerance (1e-15 rad), and atan2's rounding in longitude.
    EXPECT_LT(worstLatitude, 2e-15);
    EXPECT_LT(worstLongitude, 1e-15);
    EXPECT_LT(worstHeight, 1e-8);
}

// The same statuses, and nothing written on failure.
TEST(GeodeticFromEcef, NearAKnownDirectionFailsAsWithout) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const GeodeticPoint hint = makePoint(0.5, 0.5, 0.0);
    const GeodeticTrig trig = {std::sin(0.5), std::cos(0.5), std::sin(0.5), std::cos(0.5)};
    const double cases[][3] = {{nan, 1.0, 1.0}, {1000.0, 1000.0, 1000.0}};
    for (const auto& c : cases) {
        GeodeticPoint plain, near;
        std::memset(&plain, 0x5A, sizeof plain);
        std::memset(&near, 0x5A, sizeof near);
        const GeodeticPoint before = near;
        const EngineStatus status = geodeticFromEcef(kA, kB, c[0], c[1], c[2], &plain);
        EXPECT_NE(status, kStatusOk);
        EXPECT_EQ(geodeticFromEcefNear(kA, kB, c[0], c[1], c[2], &hint, &trig, &near), status);
        EXPECT_EQ(0, std::memcmp(&near, &before, sizeof near));
    }
}

TEST(GeodeticFromEcef, EquatorPointGivesZeroLatitudeAndHeight) {
    GeodeticPoint out = makePoint(9.0, 9.0, 9.0);
    ASSERT_EQ(geodeticFromEcef(kA, kB, 6378137.0, 0.0, 0.0, &out), kStatusOk);
    EXPECT_NEAR(out.latitude, 0.0, 1e-15);
    EXPECT_EQ(out.longitude, 0.0);
    EXPECT_NEAR(out.height, 0.0, 1e-9);
}

TEST(GeodeticFromEcef, PolarAxisGivesPoleAndZeroLongitude) {
    const double zs[] = {kB, kB + 1000.0, -(kB + 1000.0), 10.0, -3.0e7};
    for (double z : zs) {
        GeodeticPoint out = makePoint(9.0, 9.0, 9.0);
        ASSERT_EQ(geodeticFromEcef(kA, kB, 0.0, 0.0, z, &out), kStatusOk);
        EXPECT_EQ(out.longitude, 0.0);
        EXPECT_NEAR(out.latitude, z > 0 ? kPi / 2 : -kPi / 2, 1e-15);
        EXPECT_NEAR(out.height, std::fabs(z) - kB, 1e-8) << z;
    }
}

TEST(GeodeticFromEcef, EarthCentreSettlesAtThePoleBelowTheSurface) {
    GeodeticPoint out = makePoint(9.0, 9.0, 9.0);
    ASSERT_EQ(geodeticFromEcef(kA, kB, 0.0, 0.0, 0.0, &out), kStatusOk);
    EXPECT_NEAR(out.latitude, kPi / 2, 1e-15);
    EXPECT_EQ(out.longitude, 0.0);
    EXPECT_NEAR(out.height, -kB, 1e-8);
}

TEST(GeodeticFromEcef, LatitudeOfFortyFiveDegreesRoundTrips) {
    // The height formula changes at |phi| = pi/4; both sides of it must agree.
    for (double lat : {kPi / 4 - 1e-12, kPi / 4, kPi / 4 + 1e-12, -kPi / 4}) {
        const GeodeticPoint in = makePoint(lat, 0.7, 432.1);
        double x, y, z;
        ASSERT_EQ(ecefFromGeodetic(kA, kB, &in, &x, &y, &z), kStatusOk);
        GeodeticPoint out = makePoint(0.0, 0.0, 0.0);
        ASSERT_EQ(geodeticFromEcef(kA, kB, x, y, z, &out), kStatusOk);
        EXPECT_NEAR(out.latitude, lat, 1e-15);
        EXPECT_NEAR(out.height, 432.1, 1e-8);
    }
}

TEST(GeodeticFromEcef, FirstRoundMirroredAcrossTheEquatorIsNotSettled) {
    // From the pi/4 start, this point's first round gives exactly -pi/4: equal absolute
    // values, yet the latitude is near -45.4 degrees, not +45.
    const double e2 = 1.0 - (kB * kB) / (kA * kA);
    const double s = std::sin(kPi / 4);
    const double n = kA / std::sqrt(1.0 - e2 * s * s);
    const double p = 4.5e6;
    const double z = -p - e2 * n * s;
    GeodeticPoint out = makePoint(0.0, 0.0, 0.0);
    ASSERT_EQ(geodeticFromEcef(kA, kB, p, 0.0, z, &out), kStatusOk);
    EXPECT_LT(out.latitude, -0.79);
    double x, y, zBack;
    ASSERT_EQ(ecefFromGeodetic(kA, kB, &out, &x, &y, &zBack), kStatusOk);
    EXPECT_NEAR(x, p, 1e-7);
    EXPECT_NEAR(y, 0.0, 1e-7);
    EXPECT_NEAR(zBack, z, 1e-7);
}

TEST(GeodeticFromEcef, WritesOnlyPositionHeightAndHeightFlag) {
    GeodeticPoint out;
    std::memset(&out, 0xA5, sizeof out);
    out.elevation = 17.25;
    out.hasElevation = 7;
    out.hasHeight = 0;
    GeodeticPoint before = out;
    ASSERT_EQ(geodeticFromEcef(kA, kB, 4.0e6, 3.0e6, 3.5e6, &out), kStatusOk);
    EXPECT_EQ(out.hasHeight, 1);
    EXPECT_EQ(out.elevation, 17.25);
    EXPECT_EQ(out.hasElevation, 7);
    EXPECT_EQ(0, std::memcmp(out.reserved, before.reserved, sizeof out.reserved));
    EXPECT_EQ(out.reservedWord, before.reservedWord);
}

TEST(GeodeticFromEcef, UnsettledLatitudeFailsAndWritesNothing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    GeodeticPoint out;
    std::memset(&out, 0x5A, sizeof out);
    const GeodeticPoint before = out;
    EXPECT_EQ(geodeticFromEcef(kA, kB, nan, 1.0, 1.0, &out), kStatusEcefNotConverged);
    EXPECT_EQ(0, std::memcmp(&out, &before, sizeof out));
}

}  // namespace
}  // namespace vorex
