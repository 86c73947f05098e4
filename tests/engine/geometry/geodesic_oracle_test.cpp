// Geodesics against GeographicLib's Geodesic (Karney's series, accurate to nanometres),
// used here only as an independent reference. Vincenty's direct and inverse problems on
// short, medium and long lines, the nearly antipodal inverse, and the accuracy of
// Robbins' normal sections by length. Normal-section azimuths are checked exactly: the
// normal section from P1 through P2 is the plane of P1's normal and P2, so its azimuth
// at P1 is that of the chord P1P2 in P1's horizon.
#include <gtest/gtest.h>

#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/GeodesicLine.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/geometry/geodesic_dispatch.h"
#include "engine/geometry/geodesic_robbins.h"
#include "engine/geometry/geodesic_vincenty.h"

namespace vorex {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;
constexpr double kArcsec = kDeg / 3600.0;
constexpr double kA = 6378137.0;
constexpr double kB = 6356752.3142;

const GeographicLib::Geodesic& oracle() {
    static const GeographicLib::Geodesic geodesic(kA, (kA - kB) / kA);
    return geodesic;
}

double angleGap(double x, double y) { return std::fabs(std::remainder(x - y, 2.0 * kPi)); }

// Azimuth at P1 of the chord to P2 in P1's horizon: the normal-section azimuth.
double chordAzimuth(double lat1, double lon1, double lat2, double lon2) {
    const double e2 = 1.0 - kB * kB / (kA * kA);
    auto ecef = [e2](double lat, double lon, double* p) {
        const double n = kA / std::sqrt(1.0 - e2 * std::sin(lat) * std::sin(lat));
        p[0] = n * std::cos(lat) * std::cos(lon);
        p[1] = n * std::cos(lat) * std::sin(lon);
        p[2] = n * (1.0 - e2) * std::sin(lat);
    };
    double p1[3], p2[3];
    ecef(lat1, lon1, p1);
    ecef(lat2, lon2, p2);
    const double d[3] = {p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2]};
    const double east = -std::sin(lon1) * d[0] + std::cos(lon1) * d[1];
    const double north = -std::sin(lat1) * std::cos(lon1) * d[0] -
                         std::sin(lat1) * std::sin(lon1) * d[1] + std::cos(lat1) * d[2];
    return std::atan2(east, north);
}

// Limits: the inverse's azimuths come from the longitude before the iteration's last
// step (within its 5e-14 rad tolerance), a fraction of a micrometre across the line;
// near the antipode the azimuth is ill-conditioned (the end point hardly moves with it).
struct Band {
    const char* name;
    double lengths[6];
    double acrossLimit;   // inverse azimuth error times length, metres
    double azimuthLimit;  // inverse azimuth and direct back azimuth, radians
};
const Band kBands[] = {
    {"short (1 m - 10 km)", {1.0, 10.0, 100.0, 1e3, 5e3, 10e3}, 1e-6, 1e-6},
    {"medium (10 - 1000 km)", {20e3, 50e3, 100e3, 300e3, 600e3, 1e6}, 1e-5, 1e-10},
    {"long (1000 - 19900 km)", {2e6, 5e6, 1e7, 1.5e7, 1.9e7, 1.99e7}, 2e-2, 1e-9},
};

// Worst differences from the oracle over a band of lengths, starting latitudes from
// -89 to 89 degrees and azimuths all round.
struct VincentyAgreement {
    double inverseDistance = 0, inverseAzimuth = 0, inverseAcross = 0;
    double directPosition = 0, directBackAzimuth = 0;
    int notConverged = 0;
};

VincentyAgreement vincentyAgreement(const Band& band) {
    VincentyAgreement worst;
    for (double length : band.lengths) {
        for (double lat = -89.0; lat <= 89.0; lat += 4.0) {
            for (double az = 0.0; az < 360.0; az += 11.25) {
                double lat2 = 0, lon2 = 0, az2 = 0;
                oracle().Direct(lat, 10.0, az, length, lat2, lon2, az2);
                double az12 = 0, az21 = 0, s = 0;
                if (vincentyInverse(kA, kB, lat * kDeg, 10.0 * kDeg, lat2 * kDeg, lon2 * kDeg,
                                    &az12, &az21, &s) != kStatusOk) {
                    ++worst.notConverged;
                } else {
                    worst.inverseDistance = std::max(worst.inverseDistance, std::fabs(s - length));
                    const double gap =
                        std::max(angleGap(az12, az * kDeg), angleGap(az21, (az2 + 180.0) * kDeg));
                    worst.inverseAzimuth = std::max(worst.inverseAzimuth, gap);
                    worst.inverseAcross = std::max(worst.inverseAcross, gap * length);
                }
                double vLat = 0, vLon = 0, back = 0;
                if (vincentyDirect(kA, kB, lat * kDeg, 10.0 * kDeg, az * kDeg, length, &vLat, &vLon,
                                   &back) != kStatusOk) {
                    ++worst.notConverged;
                    continue;
                }
                double offset = 0;
                oracle().Inverse(lat2, lon2, vLat / kDeg, vLon / kDeg, offset);
                worst.directPosition = std::max(worst.directPosition, offset);
                worst.directBackAzimuth =
                    std::max(worst.directBackAzimuth, angleGap(back, (az2 + 180.0) * kDeg));
            }
        }
    }
    return worst;
}

TEST(VincentyOracle, SubMillimetreOnShortMediumAndLongLines) {
    std::printf(
        "Vincenty vs GeographicLib   inverse: |ds| m  az arcsec  az x length m   "
        "direct: pos m  back az arcsec\n");
    for (const Band& band : kBands) {
        const VincentyAgreement worst = vincentyAgreement(band);
        std::printf("  %-24s %13.2e %10.2e %14.2e %15.2e %15.2e\n", band.name,
                    worst.inverseDistance, worst.inverseAzimuth / kArcsec, worst.inverseAcross,
                    worst.directPosition, worst.directBackAzimuth / kArcsec);
        EXPECT_EQ(0, worst.notConverged) << band.name;
        EXPECT_LT(worst.inverseDistance, 0.2e-3) << band.name;
        EXPECT_LT(worst.directPosition, 0.2e-3) << band.name;
        EXPECT_LT(worst.inverseAcross, band.acrossLimit) << band.name;
        EXPECT_LT(worst.inverseAzimuth, band.azimuthLimit) << band.name;
        EXPECT_LT(worst.directBackAzimuth, band.azimuthLimit) << band.name;
    }
}

// The pairs where Vincenty's longitude iteration does not settle. The route over the
// pole (the earlier answer for all of them) is up to 36 km longer than the geodesic; the
// fallback must give the geodesic.
TEST(VincentyOracle, NearlyAntipodalFallbackIsTheGeodesic) {
    int pairs = 0;
    double worstDistance = 0, worstAzimuth = 0, worstPolarExcess = 0;
    for (double lat1 = -60.0; lat1 <= 60.0; lat1 += 5.0) {
        for (double dLat = -0.6; dLat <= 0.6; dLat += 0.05) {
            for (double dLon = 179.3; dLon <= 180.7; dLon += 0.02) {
                const double lat2 = -lat1 + dLat;
                const double lon1 = -30.0;
                const double lon2 = lon1 + dLon > 180.0 ? lon1 + dLon - 360.0 : lon1 + dLon;
                double az12 = 0, az21 = 0, s = 0;
                if (vincentyInverse(kA, kB, lat1 * kDeg, lon1 * kDeg, lat2 * kDeg, lon2 * kDeg,
                                    &az12, &az21, &s) == kStatusOk) {
                    continue;
                }
                ++pairs;
                ASSERT_EQ(kStatusOk,
                          vincentyInverseWithFallback(kA, kB, lat1 * kDeg, lon1 * kDeg, lat2 * kDeg,
                                                      lon2 * kDeg, &az12, &az21, &s));
                double s12 = 0, gAz1 = 0, gAz2 = 0;
                oracle().Inverse(lat1, lon1, lat2, lon2, s12, gAz1, gAz2);
                worstDistance = std::max(worstDistance, std::fabs(s - s12));
                // Exactly antipodal pairs have two meridian geodesics, pairs on the
                // equator two mirror images; compare azimuths elsewhere.
                const bool twoGeodesics = std::fabs(s12 - 20003931.4586) < 1e-3 ||
                                          (lat1 == 0.0 && std::fabs(lat2) < 1e-12);
                if (!twoGeodesics) {
                    worstAzimuth = std::max({worstAzimuth, angleGap(az12, gAz1 * kDeg),
                                             angleGap(az21, (gAz2 + 180.0) * kDeg)});
                }
                const double pole = lat1 + lat2 >= 0.0 ? 90.0 : -90.0;
                double leg1 = 0, leg2 = 0, ignored = 0;
                ASSERT_EQ(kStatusOk, vincentyInverse(kA, kB, lat1 * kDeg, lon1 * kDeg, pole * kDeg,
                                                     lon2 * kDeg, &ignored, &ignored, &leg1));
                ASSERT_EQ(kStatusOk, vincentyInverse(kA, kB, pole * kDeg, lon2 * kDeg, lat2 * kDeg,
                                                     lon2 * kDeg, &ignored, &ignored, &leg2));
                worstPolarExcess = std::max(worstPolarExcess, leg1 + leg2 - s12);
            }
        }
    }
    std::printf(
        "Nearly antipodal, %d non-converging pairs: fallback |ds| %.2e m, azimuths "
        "%.2e arcsec; route over the pole up to %.0f m too long\n",
        pairs, worstDistance, worstAzimuth / kArcsec, worstPolarExcess);
    EXPECT_GT(pairs, 1000);
    EXPECT_LT(worstDistance, 0.2e-3);
    EXPECT_LT(worstAzimuth, 0.01 * kArcsec);
}

// Robbins' normal sections by length: inverse distance against the geodesic distance,
// and for the direct problem the reach (geodesic distance to the end point) and the
// azimuth of the end point's normal section. Lines that stay below 80 degrees of latitude.
TEST(RobbinsOracle, AccuracyByLength) {
    const double lengths[] = {1e3,   10e3,  100e3, 200e3, 300e3, 500e3, 600e3,
                              800e3, 1.0e6, 1.2e6, 1.5e6, 2.0e6, 2.5e6, 3.0e6};
    double withinMillimetreInverse = 0, withinMetreInverse = 0;
    double withinMillimetreDirect = 0, withinMetreDirect = 0;
    bool inverseMm = true, inverseM = true, directMm = true, directM = true;
    std::printf(
        "Robbins vs GeographicLib (lines below 80 deg)  inverse |ds| m   direct reach m"
        "   direct across m\n");
    for (double length : lengths) {
        double inverse = 0, reach = 0, across = 0;
        for (double lat = -79.0; lat <= 79.0; lat += 2.0) {
            for (double az = 0.0; az < 360.0; az += 15.0) {
                const GeographicLib::GeodesicLine line = oracle().Line(lat, 10.0, az);
                double highest = 0;
                for (int k = 0; k <= 20; ++k) {
                    double la = 0, lo = 0;
                    line.Position(length * k / 20.0, la, lo);
                    highest = std::max(highest, std::fabs(la));
                }
                if (highest > 80.0) continue;
                double lat2 = 0, lon2 = 0;
                line.Position(length, lat2, lon2);
                double az12 = 0, az21 = 0, s = 0;
                robbinsInverse(lat * kDeg, 10.0 * kDeg, lat2 * kDeg, lon2 * kDeg, kA, kB, &az12,
                               &az21, &s);
                inverse = std::max(inverse, std::isfinite(s) ? std::fabs(s - length) : INFINITY);
                double rLat = 0, rLon = 0;
                robbinsDirect(lat * kDeg, 10.0 * kDeg, az * kDeg, length, kA, kB, &rLat, &rLon);
                double reached = 0;
                oracle().Inverse(lat, 10.0, rLat / kDeg, rLon / kDeg, reached);
                reach = std::max(reach,
                                 std::isfinite(reached) ? std::fabs(reached - length) : INFINITY);
                const double sectionAz = chordAzimuth(lat * kDeg, 10.0 * kDeg, rLat, rLon);
                across = std::max(across, angleGap(sectionAz, az * kDeg) * length);
            }
        }
        std::printf("  %8.0f km %40.2e %16.2e %17.2e\n", length / 1e3, inverse, reach, across);
        const double direct = std::max(reach, across);
        inverseMm = inverseMm && inverse <= 1e-3;
        inverseM = inverseM && inverse <= 1.0;
        directMm = directMm && direct <= 1e-3;
        directM = directM && direct <= 1.0;
        if (inverseMm) withinMillimetreInverse = length;
        if (inverseM) withinMetreInverse = length;
        if (directMm) withinMillimetreDirect = length;
        if (directM) withinMetreDirect = length;
    }
    std::printf(
        "Robbins within 1 mm up to %.0f km (inverse), %.0f km (direct); within 1 m up "
        "to %.0f km (inverse), %.0f km (direct)\n",
        withinMillimetreInverse / 1e3, withinMillimetreDirect / 1e3, withinMetreInverse / 1e3,
        withinMetreDirect / 1e3);
    EXPECT_GE(withinMillimetreInverse, 1.0e6);
    EXPECT_GE(withinMillimetreDirect, 500e3);
    EXPECT_GE(withinMetreInverse, 2.0e6);
    EXPECT_GE(withinMetreDirect, 2.0e6);
}

// The correction between the geodesic and the normal-section azimuth, against the exact
// normal-section azimuth of the geodesic's end point.
TEST(NormalSectionOracle, CorrectionMatchesTheExactAngle) {
    std::printf("Normal-section correction    length   worst error rad   largest angle rad\n");
    for (double length : {10e3, 100e3, 500e3, 1e6}) {
        double worst = 0, largest = 0;
        for (double lat = -80.0; lat <= 80.0; lat += 5.0) {
            for (double az = 0.0; az < 360.0; az += 15.0) {
                double lat2 = 0, lon2 = 0;
                oracle().Direct(lat, 0.0, az, length, lat2, lon2);
                const double section = chordAzimuth(lat * kDeg, 0.0, lat2 * kDeg, lon2 * kDeg);
                const double exact = std::remainder(section - az * kDeg, 2.0 * kPi);
                const double ours = normalSectionCorrection(section, lat * kDeg, length, kA, kB);
                worst = std::max(worst, std::fabs(ours - exact));
                largest = std::max(largest, std::fabs(exact));
            }
        }
        std::printf("  %29.0f km %17.2e %19.2e\n", length / 1e3, worst, largest);
        EXPECT_LT(worst, 0.05 * largest + 1e-12) << length;
    }
}

// Through the dispatch the Vincenty route's azimuths are normal-section azimuths.
TEST(GeodesicDispatchOracle, VincentyRouteGivesNormalSectionAzimuths) {
    double worst = 0;
    for (double lat = -70.0; lat <= 70.0; lat += 10.0) {
        for (double az = 5.0; az < 360.0; az += 30.0) {
            const double length = 200e3;
            double lat2 = 0, lon2 = 0, az2 = 0;
            oracle().Direct(lat, 0.0, az, length, lat2, lon2, az2);
            double az12 = 0, az21 = 0, s = 0;
            ASSERT_EQ(kStatusOk, geodesicInverse(kGeodesicVincenty, kA, kB, lat * kDeg, 0.0,
                                                 lat2 * kDeg, lon2 * kDeg, &az12, &az21, &s));
            worst = std::max(
                worst, angleGap(az12, chordAzimuth(lat * kDeg, 0.0, lat2 * kDeg, lon2 * kDeg)));
            worst = std::max(
                worst, angleGap(az21, chordAzimuth(lat2 * kDeg, lon2 * kDeg, lat * kDeg, 0.0)));
        }
    }
    std::printf("Dispatch, Vincenty route at 200 km: normal-section azimuths to %.2e rad\n", worst);
    // The second-order correction's own error at this length (see the test above).
    EXPECT_LT(worst, 5e-9);
}

}  // namespace
}  // namespace vorex
