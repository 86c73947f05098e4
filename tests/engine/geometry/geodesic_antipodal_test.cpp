// Vincenty's inverse and the inverse with fallback against literal transcriptions: the
// longitude iteration exactly as the classic program states it (no early stop of any
// kind), and the nearly antipodal solution as first built (the iteration run to its
// limit, then plain bisection on the start azimuth, each line traced from its own four
// angles, and the route over the pole where it is as short). Statuses must be equal and
// results within 0.01 mm over sweeps of nearly antipodal pairs on oblate and prolate
// ellipsoids: both hemispheres, the equator, exact antipodes, opposite meridians, and pairs
// the iteration settles on only after many steps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "engine/geometry/geodesic_vincenty.h"

namespace vorex {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;
constexpr double kDeg = kPi / 180.0;
constexpr double kA = 6378137.0;

struct Solution {
    EngineStatus status = kStatusOk;
    double az12 = 7.0, az21 = 7.0, s = 7.0;  // 7: not written
    int evaluations = 0;                     // of the longitude iteration
};

double vincentyDistanceLiteral(double a, double r, double c2a, double y, double sy, double cy,
                               double cz, double e) {
    double x = std::sqrt((1.0 / r / r - 1.0) * c2a + 1.0) + 1.0;
    x = (x - 2.0) / x;
    const double c = (x * x / 4.0 + 1.0) / (1.0 - x);
    const double d = (0.375 * x * x - 1.0) * x;
    return ((((4.0 * sy * sy - 3.0) * (1.0 - 2.0 * e) * cz * d / 6.0 - e * cy) * d / 4.0 + cz) *
                sy * d +
            y) *
           c * a * r;
}

// The inverse iteration, step by step as stated: at most 100 evaluations, ending when
// |x - xold| <= 5e-14 after one of the first 99.
Solution literalInverse(double a, double b, double lat1, double lon1, double lat2, double lon2) {
    Solution out;
    const double f = (a - b) / a, r = 1.0 - f;
    const double t1 = r * std::tan(lat1), t2 = r * std::tan(lat2);
    const double cu1 = 1.0 / std::sqrt(t1 * t1 + 1.0), su1 = cu1 * t1;
    const double cu2 = 1.0 / std::sqrt(t2 * t2 + 1.0);
    const double S = cu1 * cu2, B = S * t2, F = B * t1;
    const double dLon = lon2 - lon1;
    double x = dLon;
    double sx = 0, cx = 0, T1 = 0, T2 = 0, sy = 0, cy = 0, y = 0, c2a = 0, cz = 0, e = 0;
    for (int evaluation = 1;; ++evaluation) {
        if (evaluation == 100) {
            out.status = kStatusGeodesicNotConverged;
            out.evaluations = evaluation;
            return out;
        }
        sx = std::sin(x);
        cx = std::cos(x);
        T1 = cu2 * sx;
        T2 = B - su1 * cu2 * cx;
        sy = std::sqrt(T1 * T1 + T2 * T2);
        cy = S * cx + F;
        y = std::atan2(sy, cy);
        const double sa = sy > 0 ? S * sx / sy : 0.0;
        c2a = 1.0 - sa * sa;
        cz = 2.0 * F;
        if (c2a > 0) cz = -cz / c2a + cy;
        e = 2.0 * cz * cz - 1.0;
        const double c = ((-3.0 * c2a + 4.0) * f + 4.0) * c2a * f / 16.0;
        const double xold = x;
        x = (1.0 - c) * ((e * cy * c + cz) * sy * c + y) * sa * f + dLon;
        if (std::fabs(x - xold) <= 5e-14) {
            out.evaluations = evaluation;
            break;
        }
    }
    const double az12 = std::atan2(T1, T2);
    const double az21 = std::atan2(-cu1 * sx, -(B * cx - su1 * cu2));
    const double s = vincentyDistanceLiteral(a, r, c2a, y, sy, cy, cz, e);
    if (!std::isfinite(az12) || !std::isfinite(az21) || !std::isfinite(s)) {
        out.status = kStatusGeodesicNotFinite;
        return out;
    }
    out.az12 = az12;
    out.az21 = az21;
    out.s = s;
    return out;
}

// Longitude difference reached by the line from point 1 (southern, the farther from the
// equator) at azimuth alpha1 at its first northward crossing of point 2's parallel, with
// the arc and the quantities of the distance series; each angle from its own atan2.
struct Line {
    double longitude, sigma, sy, cy, cz, e, c2a, salp2, calp2;
};

Line traceLiteral(double f, double sbet1, double cbet1, double sbet2, double cbet2, double alpha1) {
    const double salp1 = std::sin(alpha1), calp1 = std::cos(alpha1);
    const double sa = salp1 * cbet1, c2a = 1.0 - sa * sa;
    const double dCos2 =
        cbet1 < -sbet1 ? (cbet2 - cbet1) * (cbet2 + cbet1) : (sbet1 - sbet2) * (sbet1 + sbet2);
    const double calp2 = std::sqrt(std::fmax(0.0, calp1 * calp1 * cbet1 * cbet1 + dCos2)) / cbet2;
    const double sigma1 = std::atan2(sbet1, calp1 * cbet1);
    const double sigma2 = std::atan2(sbet2, calp2 * cbet2);
    const double omega1 = std::atan2(sa * sbet1, calp1 * cbet1);
    const double omega2 = std::atan2(sa * sbet2, calp2 * cbet2);
    Line line{};
    line.sigma = sigma2 - sigma1;
    line.sy = std::sin(line.sigma);
    line.cy = std::cos(line.sigma);
    line.cz = std::cos(sigma1 + sigma2);
    line.e = 2.0 * line.cz * line.cz - 1.0;
    line.c2a = c2a;
    line.salp2 = sa / cbet2;
    line.calp2 = calp2;
    const double c = ((-3.0 * c2a + 4.0) * f + 4.0) * c2a * f / 16.0;
    line.longitude =
        omega2 - omega1 -
        (1.0 - c) * ((line.e * line.cy * c + line.cz) * line.sy * c + line.sigma) * sa * f;
    return line;
}

// Nearly antipodal geodesic by 64 halvings of [0, pi] on the start azimuth, in the standard
// position (longitude difference in [0, pi], point 1 the farther from the equator and
// southern; on the equator the northern of the two mirror images).
Solution bisectedAntipodal(double a, double b, double lat1, double lon1, double lat2, double lon2) {
    Solution out;
    const double f = (a - b) / a, r = 1.0 - f;
    double dLon = std::remainder(lon2 - lon1, kTwoPi);
    const bool swapped = std::fabs(lat1) < std::fabs(lat2);
    const bool westward = (dLon < 0.0) != swapped;
    dLon = std::fabs(dLon);
    const double t1 = r * std::tan(swapped ? lat2 : lat1);
    const double t2 = r * std::tan(swapped ? lat1 : lat2);
    const double cbet1 = 1.0 / std::sqrt(t1 * t1 + 1.0), cbet2 = 1.0 / std::sqrt(t2 * t2 + 1.0);
    double sbet1 = t1 * cbet1, sbet2 = t2 * cbet2;
    const bool mirrored = sbet1 >= 0.0;
    if (mirrored) {
        sbet1 = -sbet1;
        sbet2 = -sbet2;
    }
    if (sbet1 == 0.0) sbet1 = -0.0;
    double lo = 0.0, hi = kPi;
    for (int step = 0; step < 64; ++step) {
        const double mid = 0.5 * (lo + hi);
        if (traceLiteral(f, sbet1, cbet1, sbet2, cbet2, mid).longitude < dLon) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    const double alpha1 = 0.5 * (lo + hi);
    const Line line = traceLiteral(f, sbet1, cbet1, sbet2, cbet2, alpha1);
    const double s =
        vincentyDistanceLiteral(a, r, line.c2a, line.sigma, line.sy, line.cy, line.cz, line.e);
    double forward1 = alpha1, forward2 = std::atan2(line.salp2, line.calp2);
    if (mirrored) {
        forward1 = kPi - forward1;
        forward2 = kPi - forward2;
    }
    double az12 = swapped ? forward2 + kPi : forward1;
    double az21 = swapped ? forward1 : forward2 + kPi;
    if (westward) {
        az12 = -az12;
        az21 = -az21;
    }
    az12 = std::atan2(std::sin(az12), std::cos(az12));
    az21 = std::atan2(std::sin(az21), std::cos(az21));
    if (!std::isfinite(az12) || !std::isfinite(az21) || !std::isfinite(s)) {
        out.status = kStatusGeodesicNotFinite;
        return out;
    }
    out.az12 = az12;
    out.az21 = az21;
    out.s = s;
    return out;
}

// The inverse; where it does not settle the bisected geodesic, or the route over the pole
// on point 2's meridian where that is at most 0.1 mm longer.
Solution literalFallback(double a, double b, double lat1, double lon1, double lat2, double lon2) {
    const Solution direct = literalInverse(a, b, lat1, lon1, lat2, lon2);
    if (direct.status == kStatusOk) return direct;
    Solution out = bisectedAntipodal(a, b, lat1, lon1, lat2, lon2);
    out.evaluations = direct.evaluations;
    const double pole = lat1 + lat2 >= 0.0 ? kPi / 2 : -kPi / 2;
    const Solution leg1 = literalInverse(a, b, lat1, lon1, pole, lon2);
    const Solution leg2 = literalInverse(a, b, pole, lon2, lat2, lon2);
    const bool viaPole = leg1.status == kStatusOk && leg2.status == kStatusOk;
    if (viaPole && (out.status != kStatusOk || leg1.s + leg2.s <= out.s + 1e-4)) {
        out.status = kStatusOk;
        out.az12 = leg1.az12;
        out.az21 = leg2.az21;
        out.s = leg1.s + leg2.s;
    }
    return out;
}

Solution engineInverse(double a, double b, double lat1, double lon1, double lat2, double lon2,
                       bool withFallback) {
    Solution out;
    out.status = withFallback
                     ? vincentyInverseWithFallback(a, b, lat1, lon1, lat2, lon2, &out.az12,
                                                   &out.az21, &out.s)
                     : vincentyInverse(a, b, lat1, lon1, lat2, lon2, &out.az12, &out.az21, &out.s);
    return out;
}

double angleGap(double x, double y) { return std::fabs(std::remainder(x - y, kTwoPi)); }

struct Pair {
    double lat1, lon1, lat2, lon2;  // radians
};

// Nearly antipodal pairs: point 2 within a degree (or much less) of point 1's antipode,
// both ways round, and the special families: on the equator, exactly antipodal, on
// opposite meridians and within a microdegree of them.
std::vector<Pair> nearlyAntipodalPairs(int count) {
    uint64_t state = 0x9e3779b97f4a7c15ull;
    auto uniform = [&state]() {  // in [-1, 1)
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(state >> 11) * 0x1.0p-52 - 1.0;
    };
    const double spreads[] = {1.0, 0.1, 1e-3, 1e-6};
    std::vector<Pair> pairs;
    for (int i = 0; i < count; ++i) {
        double lat1 = 89.0 * uniform();
        const double lon1 = 180.0 * uniform();
        double lat2 = -lat1 + spreads[i % 4] * uniform();
        double dLon = 180.0 - spreads[(i / 4) % 4] * uniform();
        switch (i % 11) {
            case 0:
                lat1 = 0.0;
                lat2 = spreads[i % 4] * spreads[i % 4] * uniform();
                break;
            case 1:
                lat2 = -lat1;
                break;
            case 2:
                dLon = 180.0;
                break;
            case 3:
                lat1 = 0.0;
                lat2 = 0.0;
                break;
            default:
                break;
        }
        if (i % 2) dLon = -dLon;
        pairs.push_back({lat1 * kDeg, lon1 * kDeg, lat2 * kDeg, (lon1 + dLon) * kDeg});
    }
    return pairs;
}

// Inputs that are not numbers, infinite or beyond the poles.
const Pair kBadPairs[] = {
    {NAN, 0.0, 0.1, 3.0},       {0.1, NAN, -0.1, 3.0},     {0.1, 0.0, NAN, 3.0},
    {0.1, 0.0, -0.1, NAN},      {INFINITY, 0.0, 0.1, 3.0}, {0.1, -INFINITY, -0.1, 3.0},
    {0.1, 0.0, -0.1, INFINITY}, {2.0, 0.0, -1.9, 3.1},     {kPi / 2, 0.0, -kPi / 2, kPi},
};

TEST(VincentyInverseIteration, MatchesTheLiteralIterationExactly) {
    // The early ends for values that come round again change no status and no result: the
    // same iterates, the same outputs bit for bit, over the whole sphere of pairs and the
    // nearly antipodal ones.
    std::vector<Pair> pairs = nearlyAntipodalPairs(1500);
    for (int i = 0; i < 1500; ++i) {
        const double u = (i * 0.618033988749895) - std::floor(i * 0.618033988749895);
        const double v = (i * 0.414213562373095) - std::floor(i * 0.414213562373095);
        pairs.push_back({(-89.9 + 179.8 * u) * kDeg, 0.3, (89.9 - 179.8 * v) * kDeg,
                         (0.3 + 359.0 * (u + v) - 180.0) * kDeg});
    }
    pairs.insert(pairs.end(), std::begin(kBadPairs), std::end(kBadPairs));
    const double minorAxes[] = {6356752.3142, 6399593.6259};
    for (double b : minorAxes) {
        for (const Pair& p : pairs) {
            const Solution want = literalInverse(kA, b, p.lat1, p.lon1, p.lat2, p.lon2);
            const Solution got = engineInverse(kA, b, p.lat1, p.lon1, p.lat2, p.lon2, false);
            ASSERT_EQ(want.status, got.status)
                << p.lat1 << " " << p.lon1 << " " << p.lat2 << " " << p.lon2 << " b " << b;
            EXPECT_EQ(want.az12, got.az12);
            EXPECT_EQ(want.az21, got.az21);
            EXPECT_EQ(want.s, got.s);
        }
    }
}

TEST(VincentyInverseWithFallback, MatchesTheLiteralSolutionOnNearlyAntipodalPairs) {
    struct Ellipsoid {
        const char* name;
        double b;
        double azimuthLimit;  // radians
    };
    // Close to a sphere the start azimuth is ill-conditioned (the longitude reached changes
    // by the flattening's order over the whole range of azimuths): there a few units in the
    // last place of the longitude move it by some 1e-9 rad, which shifts the far point by
    // micrometres.
    const Ellipsoid ellipsoids[] = {{"WGS 84", 6356752.3142, 1e-9},
                                    {"flattening 1/150", kA * (1.0 - 1.0 / 150.0), 1e-9},
                                    {"flattening 1/50000", kA * (1.0 - 1.0 / 50000.0), 1e-8},
                                    {"prolate", 6399593.6259, 1e-8}};
    const std::vector<Pair> pairs = nearlyAntipodalPairs(2000);
    for (const Ellipsoid& ellipsoid : ellipsoids) {
        int fallbacks = 0, slowlySettled = 0;
        double worstDistance = 0.0, worstAzimuth = 0.0;
        for (const Pair& p : pairs) {
            const Solution want = literalFallback(kA, ellipsoid.b, p.lat1, p.lon1, p.lat2, p.lon2);
            const Solution got =
                engineInverse(kA, ellipsoid.b, p.lat1, p.lon1, p.lat2, p.lon2, true);
            ASSERT_EQ(want.status, got.status) << ellipsoid.name << " " << p.lat1 << " " << p.lat2;
            ASSERT_EQ(kStatusOk, got.status);
            if (want.evaluations >= 100) ++fallbacks;
            if (want.evaluations > 30 && want.evaluations < 100) ++slowlySettled;
            worstDistance = std::fmax(worstDistance, std::fabs(want.s - got.s));
            worstAzimuth = std::fmax(worstAzimuth, std::fmax(angleGap(want.az12, got.az12),
                                                             angleGap(want.az21, got.az21)));
            EXPECT_NEAR(want.s, got.s, 1e-5) << ellipsoid.name << " " << p.lat1 << " " << p.lon1
                                             << " " << p.lat2 << " " << p.lon2;
            EXPECT_LT(angleGap(want.az12, got.az12), ellipsoid.azimuthLimit) << ellipsoid.name;
            EXPECT_LT(angleGap(want.az21, got.az21), ellipsoid.azimuthLimit) << ellipsoid.name;
        }
        std::printf("%s: %d fallbacks, %d settled after 30 steps; |ds| %.1e m, azimuths %.1e rad\n",
                    ellipsoid.name, fallbacks, slowlySettled, worstDistance, worstAzimuth);
        // The sweep must reach both kinds of pairs the early end of the iteration concerns.
        EXPECT_GT(fallbacks, 20) << ellipsoid.name;
        EXPECT_GT(slowlySettled, 5) << ellipsoid.name;
    }
}

TEST(VincentyInverseWithFallback, BadInputKeepsItsStatusAndWritesNothing) {
    for (const Pair& p : kBadPairs) {
        const Solution want = literalFallback(kA, 6356752.3142, p.lat1, p.lon1, p.lat2, p.lon2);
        const Solution got = engineInverse(kA, 6356752.3142, p.lat1, p.lon1, p.lat2, p.lon2, true);
        ASSERT_EQ(want.status, got.status)
            << p.lat1 << " " << p.lon1 << " " << p.lat2 << " " << p.lon2;
        if (got.status != kStatusOk) {
            EXPECT_EQ(7.0, got.az12);
            EXPECT_EQ(7.0, got.az21);
            EXPECT_EQ(7.0, got.s);
        } else {
            EXPECT_NEAR(want.s, got.s, 1e-5);
        }
    }
}

}  // namespace
}  // namespace vorex
