// Geodesic forward and inverse problems by Vincenty and Robbins, the normal-section
// correction, the angle operations and the method dispatch, against closed forms:
// meridian arcs from Helmert's series, lines on the equator, the sphere, and round trips.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/geometry/geodesic_dispatch.h"
#include "engine/geometry/geodesic_robbins.h"
#include "engine/geometry/geodesic_vincenty.h"

namespace vorex {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;
constexpr double kDeg = kPi / 180.0;
constexpr double kA = 6378137.0;
constexpr double kB = 6356752.3142;

// Meridian arc from the equator to `latitude` by Helmert's series in the third
// flattening n (error of order n^5, far below a micrometre on the Earth).
double meridianArc(double latitude, double a = kA, double b = kB) {
    const double n = (a - b) / (a + b);
    const double n2 = n * n, n3 = n2 * n, n4 = n3 * n;
    return a / (1.0 + n) *
           ((1.0 + n2 / 4.0 + n4 / 64.0) * latitude -
            1.5 * (n - n3 / 8.0) * std::sin(2 * latitude) +
            15.0 / 16.0 * (n2 - n4 / 4.0) * std::sin(4 * latitude) -
            35.0 / 48.0 * n3 * std::sin(6 * latitude) +
            315.0 / 512.0 * n4 * std::sin(8 * latitude));
}

double angleGap(double x, double y) { return std::fabs(std::remainder(x - y, kTwoPi)); }

// ---------------------------------------------------------------- Vincenty

TEST(VincentyInverse, MeridianArcsMatchHelmertsSeries) {
    const double cases[][2] = {{0.0, 1.0},    {0.0, 45.0},    {-30.0, 60.0}, {10.0, 89.0},
                               {-89.5, 89.5}, {52.0, 52.001}, {0.0, 90.0}};
    for (const auto& c : cases) {
        double az12 = 0, az21 = 0, s = 0;
        ASSERT_EQ(kStatusOk,
                  vincentyInverse(kA, kB, c[0] * kDeg, 0.3, c[1] * kDeg, 0.3, &az12, &az21, &s));
        EXPECT_NEAR(meridianArc(c[1] * kDeg) - meridianArc(c[0] * kDeg), s, 1e-4)
            << c[0] << " " << c[1];
        EXPECT_NEAR(0.0, angleGap(az12, 0.0), 1e-12);
        EXPECT_NEAR(0.0, angleGap(az21, kPi), 1e-12);
    }
}

TEST(VincentyDirect, NorthAlongTheMeridianReachesTheArcLength) {
    for (double lat2 : {5.0, 40.0, 75.0}) {
        const double s = meridianArc(lat2 * kDeg) - meridianArc(-10.0 * kDeg);
        double lat = 0, lon = 0, back = 0;
        ASSERT_EQ(kStatusOk, vincentyDirect(kA, kB, -10.0 * kDeg, 1.0, 0.0, s, &lat, &lon, &back));
        EXPECT_NEAR(lat2 * kDeg, lat, 1e-11);  // 1e-11 rad is 0.06 mm
        EXPECT_NEAR(1.0, lon, 1e-14);
        EXPECT_NEAR(0.0, angleGap(back, kPi), 1e-12);
    }
}

TEST(Vincenty, OnTheEquatorTheLineIsTheEquatorialArc) {
    // Up to (1 - f) pi of longitude the equator itself is the geodesic: s = a * dLon.
    for (double dLonDeg : {0.001, 1.0, 60.0, 150.0, 179.0}) {
        double az12 = 0, az21 = 0, s = 0;
        ASSERT_EQ(kStatusOk,
                  vincentyInverse(kA, kB, 0.0, -0.2, 0.0, -0.2 + dLonDeg * kDeg, &az12, &az21, &s));
        EXPECT_NEAR(kA * dLonDeg * kDeg, s, 1e-6) << dLonDeg;
        EXPECT_NEAR(kPi / 2, az12, 1e-12);
        EXPECT_NEAR(-kPi / 2, az21, 1e-12);
        double lat = 0, lon = 0, back = 0;
        ASSERT_EQ(kStatusOk, vincentyDirect(kA, kB, 0.0, -0.2, -kPi / 2, s, &lat, &lon, &back));
        EXPECT_NEAR(0.0, lat, 1e-15);
        EXPECT_NEAR(0.0, angleGap(lon, -0.2 - dLonDeg * kDeg), 1e-13);
        EXPECT_NEAR(kPi / 2, back, 1e-12);
    }
}

TEST(VincentyDirect, LinesOfManyTurnsEndInsideOneTurnOfLongitude) {
    // Along the equator the end longitude is the start's plus s / a, whatever the turns.
    for (double turns : {1.25, 2.5, 3.75, 1000.3}) {
        const double s = turns * kTwoPi * kA;
        double lat = 0, lon = 0, back = 0;
        ASSERT_EQ(kStatusOk, vincentyDirect(kA, kB, 0.0, 0.3, kPi / 2, s, &lat, &lon, &back));
        EXPECT_LE(std::fabs(lon), kPi) << turns;
        EXPECT_NEAR(0.0, angleGap(lon, 0.3 + s / kA), 1e-9 * turns) << turns;
    }
    // Any line, however long: a longitude in one turn.
    for (double az : {0.3, 1.2, 2.5}) {
        double lat = 0, lon = 0, back = 0;
        if (vincentyDirect(kA, kB, 0.5, 0.1, az, 1e12, &lat, &lon, &back) == kStatusOk) {
            EXPECT_LE(std::fabs(lon), kPi) << az;
        }
    }
}

// Great-circle distance and initial bearing on a sphere of radius r.
void sphereInverse(double r, double lat1, double lon1, double lat2, double lon2, double* s,
                   double* az12) {
    const double dLon = lon2 - lon1;
    const double hav = std::sin((lat2 - lat1) / 2) * std::sin((lat2 - lat1) / 2) +
                       std::cos(lat1) * std::cos(lat2) * std::sin(dLon / 2) * std::sin(dLon / 2);
    *s = 2.0 * r * std::asin(std::sqrt(hav));
    *az12 = std::atan2(
        std::sin(dLon) * std::cos(lat2),
        std::cos(lat1) * std::sin(lat2) - std::sin(lat1) * std::cos(lat2) * std::cos(dLon));
}

TEST(Geodesics, OnASphereBothMethodsGiveTheGreatCircle) {
    const double r = 6371000.0;
    const double cases[][4] = {{10, 20, 11, 21.5}, {-45, 0, -40, 7},   {60, -170, 61, 175},
                               {0, 0, 0.5, 0.5},   {-5, 100, 30, 140}, {80, 0, 85, 80}};
    for (const auto& c : cases) {
        double sExpected = 0, azExpected = 0;
        sphereInverse(r, c[0] * kDeg, c[1] * kDeg, c[2] * kDeg, c[3] * kDeg, &sExpected,
                      &azExpected);
        double az12 = 0, az21 = 0, s = 0;
        ASSERT_EQ(kStatusOk, vincentyInverse(r, r, c[0] * kDeg, c[1] * kDeg, c[2] * kDeg,
                                             c[3] * kDeg, &az12, &az21, &s));
        EXPECT_NEAR(sExpected, s, 1e-6);
        EXPECT_NEAR(0.0, angleGap(az12, azExpected), 1e-12);
        robbinsInverse(c[0] * kDeg, c[1] * kDeg, c[2] * kDeg, c[3] * kDeg, r, r, &az12, &az21, &s);
        EXPECT_NEAR(sExpected, s, 1e-6);
        EXPECT_NEAR(0.0, angleGap(az12, azExpected), 1e-12);
    }
}

struct Line {
    double lat1, lon1, az, s;  // degrees, metres
};
const Line kLines[] = {
    {0.0, 0.0, 45.0, 1.0},      {51.5, -0.1, 108.0, 343.0e3}, {-33.9, 151.2, 250.0, 2.0e6},
    {-89.0, 30.0, 10.0, 5.0e5}, {70.0, 25.0, 300.0, 7.5e6},   {12.0, -70.0, 179.0, 1.0e7},
    {-20.0, 45.0, 89.9, 1.5e7}, {35.0, 139.0, 0.5, 1.9e7},    {0.0, 0.0, 90.0, 1.99e7},
};

TEST(Vincenty, DirectThenInverseReturnsTheLine) {
    for (const Line& line : kLines) {
        double lat2 = 0, lon2 = 0, back = 0;
        ASSERT_EQ(kStatusOk, vincentyDirect(kA, kB, line.lat1 * kDeg, line.lon1 * kDeg,
                                            line.az * kDeg, line.s, &lat2, &lon2, &back));
        EXPECT_LE(std::fabs(lon2), kPi);
        EXPECT_LE(std::fabs(back), kPi);
        double az12 = 0, az21 = 0, s = 0;
        ASSERT_EQ(kStatusOk, vincentyInverse(kA, kB, line.lat1 * kDeg, line.lon1 * kDeg, lat2, lon2,
                                             &az12, &az21, &s));
        EXPECT_NEAR(line.s, s, 1e-6 + line.s * 1e-13) << line.s;
        // Azimuths to 1e-11 rad, or 0.1 micrometre across a short line.
        const double azTolerance = std::fmax(1e-11, 1e-7 / line.s);
        EXPECT_NEAR(0.0, angleGap(az12, line.az * kDeg), azTolerance) << line.s;
        EXPECT_NEAR(0.0, angleGap(az21, back), azTolerance) << line.s;
    }
}

TEST(VincentyInverse, IdenticalPointsAreZeroApart) {
    // Exactly 0 on the equator; elsewhere the two products that cancel in the arc's
    // sine round differently, which leaves well under a nanometre.
    double az12 = 1, az21 = 1, s = 1;
    ASSERT_EQ(kStatusOk, vincentyInverse(kA, kB, 0.0, 0.4, 0.0, 0.4, &az12, &az21, &s));
    EXPECT_EQ(0.0, s);
    for (double lat : {0.7, -1.2, kPi / 2}) {
        ASSERT_EQ(kStatusOk, vincentyInverse(kA, kB, lat, 0.4, lat, 0.4, &az12, &az21, &s));
        EXPECT_NEAR(0.0, s, 1e-9);
    }
}

TEST(VincentyInverse, NearlyAntipodalPointsDoNotConverge) {
    double az12 = 7, az21 = 7, s = 7;
    EXPECT_EQ(kStatusGeodesicNotConverged,
              vincentyInverse(kA, kB, 0.0, 0.0, 0.0, 179.7 * kDeg, &az12, &az21, &s));
    EXPECT_EQ(7.0, az12);  // nothing written
    EXPECT_EQ(7.0, s);
}

TEST(VincentyInverseWithFallback, ExactlyAntipodalOnTheEquatorGoesOverTheNorthPole) {
    double az12 = 0, az21 = 0, s = 0;
    ASSERT_EQ(kStatusOk,
              vincentyInverseWithFallback(kA, kB, 0.0, -0.5, 0.0, -0.5 + kPi, &az12, &az21, &s));
    EXPECT_NEAR(2.0 * meridianArc(kPi / 2), s, 1e-4);
    EXPECT_NEAR(0.0, angleGap(az12, 0.0), 1e-12);  // leaves northward
    EXPECT_NEAR(0.0, angleGap(az21, 0.0), 1e-12);  // and arrives from the north
    // South of the equator on both sides the southern pole is the nearer one.
    ASSERT_EQ(kStatusOk,
              vincentyInverseWithFallback(kA, kB, -0.1, 0.0, 0.1 - 1e-9, kPi, &az12, &az21, &s));
    EXPECT_NEAR(0.0, angleGap(az12, kPi), 1e-12);
}

// Regression: the route over the pole was reported for every non-converging pair, up to
// 36 km too long with azimuths wrong by up to 90 degrees. The geodesic found instead must
// lead back to point 2 by the direct problem and be shorter than the polar route.
TEST(VincentyInverseWithFallback, NearlyAntipodalGeodesicLeadsToTheOtherPoint) {
    const double cases[][4] = {{0.0, 0.0, 0.0, 179.5},
                               {0.0, 10.0, 0.0, -170.3},
                               {-20.0, -30.0, 20.05, 149.37},
                               {40.0, 0.0, -40.2, 179.6},
                               {-3.0, 0.0, 2.9, -179.45}};
    for (const auto& c : cases) {
        double az12 = 0, az21 = 0, s = 0;
        ASSERT_EQ(kStatusGeodesicNotConverged,
                  vincentyInverse(kA, kB, c[0] * kDeg, c[1] * kDeg, c[2] * kDeg, c[3] * kDeg, &az12,
                                  &az21, &s))
            << c[0] << " " << c[3];
        ASSERT_EQ(kStatusOk,
                  vincentyInverseWithFallback(kA, kB, c[0] * kDeg, c[1] * kDeg, c[2] * kDeg,
                                              c[3] * kDeg, &az12, &az21, &s));
        const double polar = meridianArc(kPi / 2) - meridianArc(c[0] * kDeg) +
                             meridianArc(kPi / 2) - meridianArc(c[2] * kDeg);
        const double polarSouth = meridianArc(kPi / 2) + meridianArc(c[0] * kDeg) +
                                  meridianArc(kPi / 2) + meridianArc(c[2] * kDeg);
        EXPECT_LT(s, std::fmin(polar, polarSouth) - 100.0);
        double lat2 = 0, lon2 = 0, back = 0;
        ASSERT_EQ(kStatusOk,
                  vincentyDirect(kA, kB, c[0] * kDeg, c[1] * kDeg, az12, s, &lat2, &lon2, &back));
        // Near the antipode the end point moves little with the azimuth; the distance
        // along the line and the arrival azimuth are checked as well.
        EXPECT_NEAR(c[2] * kDeg, lat2, 1e-10);
        EXPECT_NEAR(0.0, angleGap(lon2, c[3] * kDeg), 1e-10);
        EXPECT_NEAR(0.0, angleGap(back, az21), 1e-7);
    }
}

// Over a sweep of nearly antipodal pairs (all latitudes, both ways round) every pair the
// iteration cannot solve gets a line from the fallback that leads to point 2 by the direct
// problem and arrives with the reported azimuth.
TEST(VincentyInverseWithFallback, EveryNonConvergingPairOfASweepIsSolved) {
    int solved = 0;
    for (int i = 0; i < 600; ++i) {
        const double lat1 = (-85.0 + 170.0 * ((i * 211) % 600) / 600.0) * kDeg;
        const double lat2 = -lat1 + (((i * 31) % 41) - 20) * 0.005 * kDeg;
        const double dl = ((i % 2) ? -1.0 : 1.0) * (179.2 + 0.8 * ((i * 53) % 100) / 100.0) * kDeg;
        double az12 = 0, az21 = 0, s = 0;
        if (vincentyInverse(kA, kB, lat1, 0.2, lat2, 0.2 + dl, &az12, &az21, &s) == kStatusOk) {
            continue;
        }
        ASSERT_EQ(kStatusOk,
                  vincentyInverseWithFallback(kA, kB, lat1, 0.2, lat2, 0.2 + dl, &az12, &az21, &s));
        double lat = 0, lon = 0, back = 0;
        ASSERT_EQ(kStatusOk, vincentyDirect(kA, kB, lat1, 0.2, az12, s, &lat, &lon, &back));
        EXPECT_NEAR(lat2, lat, 1e-10) << i;
        EXPECT_NEAR(0.0, angleGap(lon, 0.2 + dl), 1e-10) << i;
        EXPECT_NEAR(0.0, angleGap(back, az21), 1e-7) << i;
        ++solved;
    }
    EXPECT_GT(solved, 200);
}

TEST(VincentyDirect, FailuresWriteNothing) {
    double lat = 7, lon = 7, back = 7;
    EXPECT_EQ(kStatusGeodesicNotConverged,
              vincentyDirect(kA, kB, 0.1, 0.1, 0.3, std::nan(""), &lat, &lon, &back));
    EXPECT_EQ(kStatusGeodesicNotFinite,
              vincentyDirect(kA, kB, 0.1, INFINITY, 0.3, 1000.0, &lat, &lon, &back));
    EXPECT_EQ(7.0, lat);
    EXPECT_EQ(7.0, lon);
    EXPECT_EQ(7.0, back);
}

// ---------------------------------------------------------------- normal sections

TEST(NormalSectionCorrection, VanishesAlongTheMeridianAndKeepsOneTermOnTheEquator) {
    EXPECT_EQ(0.0, normalSectionCorrection(0.0, 0.8, 200e3, kA, kB));
    EXPECT_NEAR(0.0, normalSectionCorrection(kPi, 0.8, 200e3, kA, kB), 1e-22);
    const double ep2 = (kA * kA - kB * kB) / (kB * kB);
    for (double az : {0.3, 1.0, 2.5, 4.0}) {
        const double sigma = 150e3 / kA;
        EXPECT_NEAR(ep2 / 6.0 * sigma * sigma * std::sin(az) * std::cos(az),
                    normalSectionCorrection(az, 0.0, 150e3, kA, kB), 1e-20);
    }
}

// ---------------------------------------------------------------- Robbins

TEST(RobbinsInverse, ShortMeridianArcsMatchHelmertsSeries) {
    for (double lat1 : {-60.0, 0.0, 33.0, 80.0}) {
        for (double length : {1.0, 1e3, 50e3, 300e3}) {
            const double lat2 = lat1 + length / 111e3;
            double az12 = 0, az21 = 0, s = 0;
            robbinsInverse(lat1 * kDeg, -1.0, lat2 * kDeg, -1.0, kA, kB, &az12, &az21, &s);
            EXPECT_NEAR(meridianArc(lat2 * kDeg) - meridianArc(lat1 * kDeg), s, 1e-6)
                << lat1 << " " << length;
            EXPECT_NEAR(0.0, angleGap(az12, 0.0), 1e-12);
            EXPECT_NEAR(kPi, az21, 1e-12);
        }
    }
}

TEST(RobbinsInverse, IdenticalPointsGiveZeros) {
    double az12 = 1, az21 = 1, s = 1;
    robbinsInverse(0.5, 3.0, 0.5, 3.0 - kTwoPi, kA, kB, &az12, &az21,
                   &s);  // same after normalizing
    EXPECT_EQ(0.0, az12);
    EXPECT_EQ(0.0, az21);
    EXPECT_EQ(0.0, s);
}

TEST(RobbinsInverse, AzimuthsLieInTheFullCircle) {
    double az12 = 0, az21 = 0, s = 0;
    robbinsInverse(0.5, 0.1, 0.49, 0.09, kA, kB, &az12, &az21, &s);  // south-west
    EXPECT_GT(az12, kPi);
    EXPECT_LT(az12, 1.5 * kPi);
    EXPECT_GT(az21, 0.0);
    EXPECT_LT(az21, kPi / 2);
}

TEST(RobbinsInverse, OverMoreThanAQuarterOfLongitudeSplitsAtTheMiddle) {
    const double lat1 = 10 * kDeg, lon1 = 170 * kDeg, lat2 = 20 * kDeg, lon2 = -60 * kDeg;
    // 130 degrees eastward over the antimeridian: the middle is at 15 N, 125 W.
    const double midLat = 15 * kDeg, midLon = -125 * kDeg;
    double a1 = 0, b1 = 0, s1 = 0, a2 = 0, b2 = 0, s2 = 0;
    robbinsInverse(lat1, lon1, midLat, midLon, kA, kB, &a1, &b1, &s1);
    robbinsInverse(midLat, midLon, lat2, lon2, kA, kB, &a2, &b2, &s2);
    double az12 = 0, az21 = 0, s = 0;
    robbinsInverse(lat1, lon1, lat2, lon2, kA, kB, &az12, &az21, &s);
    EXPECT_NEAR(s1 + s2, s, 1e-6);
    EXPECT_NEAR(circularMean(a1, a2), az12, 1e-12);
    EXPECT_NEAR(circularMean(b1, b2), az21, 1e-12);
}

TEST(RobbinsInverse, SplitAzimuthsAroundNorthStayInTheFullCircle) {
    // Northward over 60 degrees of latitude: both halves leave a little either side of
    // north, and the mean is reported in [0, 2 pi).
    double az12 = 0, az21 = 0, s = 0;
    robbinsInverse(-20 * kDeg, 0.0, 40 * kDeg, -1 * kDeg, kA, kB, &az12, &az21, &s);
    EXPECT_GE(az12, 0.0);
    EXPECT_LT(az12, kTwoPi);
    EXPECT_NEAR(0.0, angleGap(az12, 0.0), 2 * kDeg);
}

TEST(RobbinsDirect, ZeroDistanceReturnsTheStartAsGiven) {
    double lat = 0, lon = 0;
    robbinsDirect(100 * kDeg, 4.0, 0.3, 0.0, kA, kB, &lat, &lon);
    EXPECT_EQ(100 * kDeg, lat);
    EXPECT_EQ(4.0, lon);
}

TEST(RobbinsDirect, LongLinesAreWalkedInLegsWithTheSameAzimuth) {
    const double az = 70 * kDeg;
    double lat = 0, lon = 0;
    robbinsDirect(-10 * kDeg, 0.2, az, 5e6, kA, kB, &lat, &lon);
    robbinsDirect(lat, lon, az, 5e6, kA, kB, &lat, &lon);
    robbinsDirect(lat, lon, az, 2e6, kA, kB, &lat, &lon);
    double lat12 = 0, lon12 = 0;
    robbinsDirect(-10 * kDeg, 0.2, az, 12e6, kA, kB, &lat12, &lon12);
    EXPECT_DOUBLE_EQ(lat, lat12);
    EXPECT_DOUBLE_EQ(lon, lon12);
}

TEST(Robbins, DirectThenInverseReturnsTheLine) {
    const double cases[][3] = {{0.0, 45.0, 1.0},
                               {51.5, 108.0, 100e3},
                               {-33.9, 250.0, 300e3},
                               {75.0, 300.0, 50e3},
                               {-5.0, 179.0, 200e3}};
    for (const auto& c : cases) {
        double lat2 = 0, lon2 = 0;
        robbinsDirect(c[0] * kDeg, 3.1, c[1] * kDeg, c[2], kA, kB, &lat2, &lon2);
        EXPECT_LE(std::fabs(lon2), kPi);
        double az12 = 0, az21 = 0, s = 0;
        robbinsInverse(c[0] * kDeg, 3.1, lat2, lon2, kA, kB, &az12, &az21, &s);
        EXPECT_NEAR(c[2], s, 1e-6 + c[2] * 3e-11);
        EXPECT_NEAR(0.0, angleGap(az12, c[1] * kDeg), 1e-9);
    }
}

// ---------------------------------------------------------------- angle operations

TEST(AngleOperations, NormalizeReduceAndAverage) {
    EXPECT_NEAR(-80 * kDeg, normalizedLatitude(100 * kDeg), 1e-15);
    EXPECT_NEAR(80 * kDeg, normalizedLatitude(-100 * kDeg), 1e-15);
    EXPECT_NEAR(10 * kDeg, normalizedLatitude(190 * kDeg), 1e-14);
    EXPECT_EQ(0.3, normalizedLatitude(0.3));
    EXPECT_EQ(kPi, normalizedLongitude(kPi));
    EXPECT_NEAR(-kPi, normalizedLongitude(-kPi), 1e-15);
    EXPECT_NEAR(-kPi / 2, normalizedLongitude(1.5 * kPi), 1e-15);
    EXPECT_NEAR(0.5, normalizedLongitude(0.5 - 3 * kTwoPi), 1e-14);
    EXPECT_NEAR(20 * kDeg, shortestLongitudeDifference(170 * kDeg, -170 * kDeg), 1e-14);
    EXPECT_NEAR(-20 * kDeg, shortestLongitudeDifference(-170 * kDeg, 170 * kDeg), 1e-14);
    EXPECT_NEAR(-30 * kDeg, shortestLongitudeDifference(40 * kDeg, 10 * kDeg), 1e-14);
    EXPECT_NEAR(0.0, circularMean(350 * kDeg, 10 * kDeg), 1e-14);
    EXPECT_NEAR(0.0, circularMean(10 * kDeg, 350 * kDeg), 1e-14);
    EXPECT_NEAR(100 * kDeg, circularMean(80 * kDeg, 120 * kDeg), 1e-14);
}

TEST(AzimuthIntoFullCircle, KeepsBothEndsAndWrapsTheRest) {
    EXPECT_EQ(kTwoPi, azimuthIntoFullCircle(kTwoPi));
    EXPECT_EQ(0.0, azimuthIntoFullCircle(0.0));
    EXPECT_NEAR(kTwoPi - 0.1, azimuthIntoFullCircle(-0.1), 1e-15);
    EXPECT_NEAR(7.0 - kTwoPi, azimuthIntoFullCircle(7.0), 1e-15);
    EXPECT_NEAR(2 * kTwoPi - 7.0, azimuthIntoFullCircle(-7.0), 1e-14);
}

// ---------------------------------------------------------------- dispatch

TEST(GeodesicDispatch, VincentyAzimuthsAreNormalSectionAzimuths) {
    const double lat1 = 0.6, lon1 = 0.2, az = 1.1, s = 250e3;
    double lat2 = 0, lon2 = 0, back = 0;
    ASSERT_EQ(kStatusOk,
              geodesicForward(kGeodesicVincenty, kA, kB, lat1, lon1, az, s, &lat2, &lon2, &back));
    // The end point is that of the geodesic leaving at the corrected azimuth.
    double gLat = 0, gLon = 0, gBack = 0;
    ASSERT_EQ(kStatusOk,
              vincentyDirect(kA, kB, lat1, lon1, az - normalSectionCorrection(az, lat1, s, kA, kB),
                             s, &gLat, &gLon, &gBack));
    EXPECT_EQ(gLat, lat2);
    EXPECT_EQ(gLon, lon2);
    EXPECT_GE(back, 0.0);
    EXPECT_LE(back, kTwoPi);
    // Robbins works on normal sections directly: both methods agree at this length to
    // well below a millimetre across the line.
    double rLat = 0, rLon = 0, rBack = 0;
    ASSERT_EQ(kStatusOk,
              geodesicForward(kGeodesicRobbins, kA, kB, lat1, lon1, az, s, &rLat, &rLon, &rBack));
    EXPECT_NEAR(lat2, rLat, 1e-10);
    EXPECT_NEAR(lon2, rLon, 1e-10);
    EXPECT_NEAR(0.0, angleGap(back, rBack), 1e-9);
    // And the inverse gives the forward azimuth back.
    double az12 = 0, az21 = 0, d = 0;
    ASSERT_EQ(kStatusOk,
              geodesicInverse(kGeodesicVincenty, kA, kB, lat1, lon1, lat2, lon2, &az12, &az21, &d));
    EXPECT_NEAR(az, az12, 1e-12);
    EXPECT_NEAR(back, az21, 1e-12);
    EXPECT_NEAR(s, d, 1e-6);
    ASSERT_EQ(kStatusOk,
              geodesicInverse(kGeodesicRobbins, kA, kB, lat1, lon1, lat2, lon2, &az12, &az21, &d));
    EXPECT_NEAR(az, az12, 1e-9);
    EXPECT_NEAR(s, d, 1e-3);
}

TEST(GeodesicDispatch, AzimuthsComeOutInTheFullCircle) {
    // Westward lines: Vincenty's azimuths are negative before the reduction.
    double lat2 = 0, lon2 = 0, back = 0;
    ASSERT_EQ(kStatusOk,
              geodesicForward(kGeodesicVincenty, kA, kB, 0.2, 0.0, 1.0, 1e5, &lat2, &lon2, &back));
    double az12 = 0, az21 = 0, s = 0;
    ASSERT_EQ(kStatusOk,
              geodesicInverse(kGeodesicVincenty, kA, kB, lat2, lon2, 0.2, 0.0, &az12, &az21, &s));
    EXPECT_GT(az12, kPi);
    EXPECT_LE(az12, kTwoPi);
    EXPECT_NEAR(back, az12, 1e-12);
    EXPECT_NEAR(1.0, az21, 1e-12);
}

TEST(GeodesicDispatch, UnknownMethodAndFailuresWriteNothing) {
    double x = 7, y = 7, z = 7;
    EXPECT_EQ(kStatusNoStartingCoordinate,
              geodesicForward(2, kA, kB, 0.1, 0.1, 0.1, 10.0, &x, &y, &z));
    EXPECT_EQ(kStatusNoStartingCoordinate,
              geodesicInverse(-1, kA, kB, 0.1, 0.1, 0.2, 0.2, &x, &y, &z));
    EXPECT_EQ(kStatusGeodesicNotConverged,
              geodesicForward(kGeodesicVincenty, kA, kB, 0.1, 0.1, 0.1, std::nan(""), &x, &y, &z));
    EXPECT_EQ(kStatusGeodesicNotFinite,
              geodesicInverse(kGeodesicVincenty, kA, kB, std::nan(""), 0.1, 0.2, 0.2, &x, &y, &z));
    EXPECT_EQ(7.0, x);
    EXPECT_EQ(7.0, y);
    EXPECT_EQ(7.0, z);
}

// A negative distance is travelled backwards: both methods give the end point and back
// azimuth of the same line with the reverse azimuth (the back azimuth points to the start).
TEST(GeodesicDispatch, NegativeDistancesRunTheReverseWay) {
    for (int32_t method : {kGeodesicVincenty, kGeodesicRobbins}) {
        double lat2 = 0, lon2 = 0, back = 0, latR = 0, lonR = 0, backR = 0;
        ASSERT_EQ(kStatusOk, geodesicForward(method, kA, kB, 0.8, 0.2, 30.0 * kPi / 180.0, -50e3,
                                             &lat2, &lon2, &back));
        ASSERT_EQ(kStatusOk, geodesicForward(method, kA, kB, 0.8, 0.2, 210.0 * kPi / 180.0, 50e3,
                                             &latR, &lonR, &backR));
        EXPECT_NEAR(lat2, latR, 1e-14) << method;
        EXPECT_NEAR(lon2, lonR, 1e-14) << method;
        EXPECT_NEAR(back, backR, 1e-14) << method;
        EXPECT_NEAR(back, 30.0 * kPi / 180.0, 0.01) << method;  // towards the start
        EXPECT_LT(lat2, 0.8) << method;
    }
}

TEST(GeodesicDispatch, RobbinsForwardBackAzimuthIsTheInverseOne) {
    double lat2 = 0, lon2 = 0, back = 0;
    ASSERT_EQ(kStatusOk,
              geodesicForward(kGeodesicRobbins, kA, kB, -0.4, 2.0, 4.0, 80e3, &lat2, &lon2, &back));
    double az12 = 0, az21 = 0, s = 0;
    robbinsInverse(-0.4, 2.0, lat2, lon2, kA, kB, &az12, &az21, &s);
    EXPECT_EQ(az21, back);
    // Robbins never fails: an unusable input shows as a non-finite result.
    EXPECT_EQ(kStatusOk, geodesicInverse(kGeodesicRobbins, kA, kB, std::nan(""), 0.0, 0.1, 0.1,
                                         &az12, &az21, &s));
    EXPECT_FALSE(std::isfinite(s));
}

}  // namespace
}  // namespace vorex
