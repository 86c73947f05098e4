// Geodetic <-> ECEF on an ellipsoid (a, b). The inverse finds the latitude by fixed-point
// iteration on phi' = atan2(Z + e^2 N sin(phi), p) starting at pi/4; the height then comes
// from p / cos(phi) near the equator and from Z / sin(phi) near the poles.
// Angles in radians, lengths in metres.
#include "engine/pipeline/geodetic_ecef.h"

#include <cmath>

namespace vorex {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kHalfPi = 1.57079632679489661923;
constexpr double kLatitudeStart = 0.7853981633974483;      // pi/4
constexpr double kLatitudeStartSine = 0.7071067811865475;  // sin(kLatitudeStart), rounded
constexpr double kLatitudeTolerance = 1e-15;               // radians, on |phi| - |phi'|
constexpr int kLatitudeIterations = 100;
constexpr double kHeightFormulaSwitch = 0.7853981633974483;  // pi/4: below, use p / cos(phi)

// Distance from the polar axis, in units of e^2 a, beyond which Bowring's formula has a
// positive denominator and the rounds start from its refined value.
constexpr double kBowringAxisDistance = 4.0;
// Relative size of a Newton step on the fixed point after which the next would be below
// the rounding.
constexpr double kNewtonFinalStep = 1e-8;

// Bowring's latitude tan(phi) = (Z + e'^2 b sin^3 u) / (p - e^2 a cos^3 u), tan u = a Z / (b p),
// as w = p tan(phi): within some 1e-11 rad of the fixed point for points near the surface.
// Only p^2 enters, so that it does not wait on the root that gives p.
double bowringStart(double a, double b, double e2, double pp, double z) {
    const double ep2 = (a * a - b * b) / (b * b);
    const double az = a * z;
    // With cos u = b p / ru and sin u = a Z / ru, over ru^3 in both terms, and p taken out
    // of numerator and denominator: one division.
    const double ru2 = b * b * pp + az * az;
    const double ru3 = ru2 * std::sqrt(ru2);
    return (z * ru3 + ep2 * b * az * az * az) / (ru3 - e2 * a * b * b * b * pp);
}

// Smallest cosine of a known nearby latitude that nearStart takes (its tangent enters).
constexpr double kNearStartCosine = 1e-3;
// Largest slope of the fixed-point map at which nearStart is taken (points far below the
// surface have steeper ones; Bowring's start serves them).
constexpr double kNearStartSlope = 0.5;

// The fixed point from a known nearby direction (latitude phiN with sine sN and cosine cN,
// longitude with its sine and cosine, height hN), without a root or a division that waits on
// (X, Y, Z): one round of the latitude map g from wN = p tan(phiN), g(wN) = Z + e^2 N(phiN) sN,
// and the secant step of that round, w = g(wN) + gamma (g(wN) - wN) with
// gamma = g' / (1 - g'), g' = e^2 a p^2 / (p^2 + (1 - e^2) wN^2)^(3/2)
// = e^2 N cN^2 / ((N + hN) (1 - e^2 sN^2)) for p = (N + hN) cN. p itself is taken along the
// known meridian, X cos(lambdaN) + Y sin(lambdaN), short of it by p dlambda^2 / 2. For a
// direction some 1e-5 rad off (a datum shift of a few hundred metres) the start lies within
// some 1e-5 m of the fixed point, where one Newton step settles. false (nothing written)
// where the start does not apply.
bool nearStart(double a, double e2, double x, double y, double z, const GeodeticPoint* near,
               const GeodeticTrig* trig, double* w) {
    const double sN = trig->sinLatitude, cN = trig->cosLatitude;
    if (!(std::fabs(cN) >= kNearStartCosine)) return false;
    // All of this waits only on the known direction, not on the point.
    const double w2 = 1.0 - e2 * sN * sN;
    const double nN = a / std::sqrt(w2);
    const double tN = sN / cN;
    const double curvature = e2 * nN * cN * cN;
    const double base = (nN + near->height) * w2;
    if (!(base > 0.0) || !(curvature < kNearStartSlope * base)) return false;
    const double gamma = curvature / (base - curvature);
    const double rise = e2 * nN * sN;  // g(wN) - Z
    // What waits on the point: a few products and sums.
    const double along = x * trig->cosLongitude + y * trig->sinLongitude;
    const double next = z + rise;
    const double start = next + gamma * (next - along * tN);
    if (!std::isfinite(start)) return false;
    *w = start;
    return true;
}

// w = p tan(phi) at the fixed point of the latitude rounds, to rounding, from a start w
// (Bowring's or nearStart's) by Newton steps on g(w) - w with
// g'(w) = e^2 a p^2 / (p^2 + (1 - e^2) w^2)^(3/2) until a step is below 1e-8 of |(p, w)|
// (at most four). Newton's error after a step of size d is about |g''| d^2 / 2 <=
// 1.5 e^2 a d^2 / |(p, w)|^2, below 1e-18 of |(p, w)| after such a step: for points near
// the surface, where either start lies within 1e-11 of |(p, w)|, one step.
// *inverseRoot: 1 / sqrt(p^2 + (1 - e^2) w^2) at the returned w, to rounding.
double fixedPointFrom(double w, double a, double e2, double p, double pp, double z,
                      double* inverseRoot) {
    const double e2a = e2 * a;
    const double oneMinusE2 = 1.0 - e2;
    for (int i = 0; i < 4; ++i) {
        // (g - w) / (1 - g') with g - w = Z - w + e^2 a w / root and
        // 1 - g' = (d root - e^2 a p^2) / (d root), over one division.
        const double d = pp + oneMinusE2 * w * w;
        const double root = std::sqrt(d);
        const double inverse = 1.0 / root;  // beside the step's division, not after it
        const double step = ((z - w) * root + e2a * w) * d / (d * root - e2a * pp);
        const double before = w;
        w += step;
        if (std::fabs(step) < kNewtonFinalStep * (p + std::fabs(w))) {
            // The root at the new w from the old one: with d' = d (1 + q),
            // q = (1 - e^2) (w + w') step / d, 1 / sqrt(d') = (1 / root) (1 - q / 2 + 3 q^2 / 8)
            // to 5 q^3 / 16, where |q| < 3e-8: the omitted term is below 1e-22.
            const double q = oneMinusE2 * (before + w) * step * (inverse * inverse);
            *inverseRoot = inverse * (1.0 - q * (0.5 - 0.375 * q));
            return w;
        }
    }
    *inverseRoot = 1.0 / std::sqrt(pp + oneMinusE2 * w * w);
    return w;
}

// e^2 = 1 - b^2 / a^2 of WGS-84, folded at compile time (the same operations, rounded as at
// run time), and N at the starting latitude of the rounds: the point's own division and
// root are then not taken on every conversion to or from WGS-84.
constexpr double kWgs84EccentricitySquared =
    1.0 - (kWgs84SemiMinorAxis * kWgs84SemiMinorAxis) / (kWgs84SemiMajorAxis * kWgs84SemiMajorAxis);
const double kWgs84StartRadius =
    kWgs84SemiMajorAxis /
    std::sqrt(1.0 - kWgs84EccentricitySquared * kLatitudeStartSine * kLatitudeStartSine);

bool isWgs84(double a, double b) { return a == kWgs84SemiMajorAxis && b == kWgs84SemiMinorAxis; }

double eccentricitySquaredOf(double a, double b) {
    return isWgs84(a, b) ? kWgs84EccentricitySquared : 1.0 - (b * b) / (a * a);
}

// X, Y, Z of a point with a height from the sines and cosines of its latitude and longitude.
inline void ecefOf(double a, double b, double h, const GeodeticTrig& trig, double* x, double* y,
                   double* z) {
    const double e2 = eccentricitySquaredOf(a, b);
    const double sinPhi = trig.sinLatitude, cosPhi = trig.cosLatitude;
    const double n = a / std::sqrt(1.0 - e2 * sinPhi * sinPhi);
    *x = (n + h) * cosPhi * trig.cosLongitude;
    *y = (n + h) * cosPhi * trig.sinLongitude;
    *z = ((1.0 - e2) * n + h) * sinPhi;
}

}  // namespace

EngineStatus ecefFromGeodeticKnownTrig(double a, double b, const GeodeticPoint* in,
                                       const GeodeticTrig* trig, double* x, double* y, double* z) {
    if (in->hasHeight == 0) return kStatusEcefNoHeight;
    ecefOf(a, b, in->height, *trig, x, y, z);
    return kStatusOk;
}

EngineStatus ecefFromGeodeticTrig(double a, double b, const GeodeticPoint* in, double* x, double* y,
                                  double* z, GeodeticTrig* trig) {
    if (in->hasHeight == 0) return kStatusEcefNoHeight;
    const GeodeticTrig known = {std::sin(in->latitude), std::cos(in->latitude),
                                std::sin(in->longitude), std::cos(in->longitude)};
    ecefOf(a, b, in->height, known, x, y, z);
    *trig = known;
    return kStatusOk;
}

EngineStatus ecefFromGeodetic(double a, double b, const GeodeticPoint* in, double* x, double* y,
                              double* z) {
    GeodeticTrig trig;
    return ecefFromGeodeticTrig(a, b, in, x, y, z, &trig);
}

namespace {

// The direction of (u, v) from the u axis, atan2(v, u) up to a turn, taken from a nearby
// known direction (its angle, sine and cosine) when the angle between the two is small.
double directionNear(double u, double v, double angle, double sinAngle, double cosAngle) {
    const double along = u * cosAngle + v * sinAngle;
    const double across = v * cosAngle - u * sinAngle;
    if (along > 0.0 && std::fabs(across) <= kSmallAngleTangent * along) {
        return angle + atanOfSmall(across / along);
    }
    return std::atan2(v, u);
}

// trig, when not null: the sines and cosines of the result's latitude and longitude from
// the vector they are the directions of, *trigKnown whether they were (written on success).
EngineStatus geodeticFromEcefWith(double a, double b, double x, double y, double z,
                                  const GeodeticPoint* near, const GeodeticTrig* nearTrig,
                                  GeodeticPoint* point, GeodeticTrig* trig, bool* trigKnown) {
    const double e2 = eccentricitySquaredOf(a, b);
    const double p = std::sqrt(x * x + y * y);
    // Within the evolute of the meridian ellipse, (a p)^(2/3) + (b z)^(2/3) < (a^2 - b^2)^(2/3),
    // several normals of the ellipsoid pass through the point (a region some 43 km across
    // about the centre): it has no one geodetic position. On the polar axis the pole's
    // normal is taken, as everywhere on the axis.
    // Either term alone passes the bound once a p or b |z| exceeds a^2 - b^2, so the cube
    // roots are taken only for points within twice that of the centre.
    const double focal = a * a - b * b;
    const bool nearCentre = a * p < 2.0 * focal && b * std::fabs(z) < 2.0 * focal;
    if (p != 0.0 && nearCentre &&
        std::cbrt(a * p * a * p) + std::cbrt(b * z * b * z) < std::cbrt(focal * focal)) {
        return kStatusOutsideDomain;
    }

    // The latitude iteration phi' = atan2(Z + e^2 N sin(phi), p) from pi/4 needs no
    // trigonometry after its first round: each new latitude is the direction of the vector
    // (p, w) with w = Z + e^2 N s. With s = w / |(p, w)| the next w is
    // Z + e^2 a w / sqrt(p^2 + (1 - e^2) w^2), and the difference of two successive
    // latitudes is the angle between two such vectors, whose tangent is
    // p (w' - w) / (p^2 + w w'). The round stops when that angle is below the tolerance (a
    // round that only mirrors the latitude across the equator is a large angle and goes on);
    // the result is the latitude that went into the stopping round, with its s and N.
    double s = kLatitudeStartSine;
    double n = isWgs84(a, b) ? kWgs84StartRadius : a / std::sqrt(1.0 - e2 * s * s);
    double w = z + e2 * n * s;
    double phi = kLatitudeStart;
    const double pp = x * x + y * y;  // not waiting on the root that gives p
    // The first round compares the direction of (p, w) with the starting latitude, the
    // direction of (1, 1).
    bool settled = p + w > 0.0 && std::fabs(w - p) < kLatitudeTolerance * (p + w);
    bool firstRoundSettled = settled;
    const double e2a = e2 * a;
    const double oneMinusE2 = 1.0 - e2;
    // sqrt(p^2 + (1 - e^2) w^2) of the stopping round, or its reciprocal when that is what
    // the round had: N = a |(p, w)| / that root.
    double root = 0.0, inverseRoot = 0.0;
    int round = 1;
    // Away from the polar axis and the centre the rounds start instead from the fixed point
    // itself, to rounding: Bowring's latitude refined by Newton steps on w = g(w),
    // g(w) = Z + e^2 a w / sqrt(p^2 + (1 - e^2) w^2). The first round from it then settles
    // on it, as the rounds from pi/4 settle within their tolerance of it; that round takes
    // its root from the start, which has it.
    if (!settled && p > kBowringAxisDistance * e2a && std::isfinite(p) && std::isfinite(z)) {
        double start = 0.0;
        if (near == nullptr || !nearStart(a, e2, x, y, z, near, nearTrig, &start)) {
            start = bowringStart(a, b, e2, pp, z);
        }
        w = fixedPointFrom(start, a, e2, p, pp, z, &inverseRoot);
        firstRoundSettled = false;
        const double wNext = z + e2a * w * inverseRoot;
        const double dot = pp + w * wNext;
        settled = dot > 0.0 && std::fabs(p * (wNext - w)) < kLatitudeTolerance * dot;
        if (!settled) {
            w = wNext;
            inverseRoot = 0.0;
        }
        round = 2;
    }
    for (int i = round; i < kLatitudeIterations && !settled; ++i) {
        root = std::sqrt(pp + oneMinusE2 * w * w);
        const double wNext = z + e2a * w / root;
        const double dot = pp + w * wNext;
        settled = dot > 0.0 && std::fabs(p * (wNext - w)) < kLatitudeTolerance * dot;
        if (!settled) w = wNext;
    }
    if (!settled) return kStatusEcefNotConverged;
    double r = 0.0;  // |(p, w)|: the latitude is the direction of (p, w)
    if (!firstRoundSettled) {
        r = std::sqrt(pp + w * w);
        s = w / r;
        // a / sqrt(1 - e^2 s^2) with s = w / r.
        n = inverseRoot > 0.0 ? a * r * inverseRoot
            : root > 0.0      ? a * r / root
                              : a / std::sqrt(1.0 - e2 * s * s);
        if (near == nullptr) {
            phi = std::atan2(w, p);
        } else {
            phi = directionNear(p, w, near->latitude, nearTrig->sinLatitude, nearTrig->cosLatitude);
            // atan2's range, [-pi/2, pi/2] here: rounding may carry a latitude near a pole
            // past it.
            if (!(std::fabs(phi) <= kHalfPi)) phi = std::atan2(w, p);
        }
    }

    double lambda = 0.0;
    if (x != 0.0 || y != 0.0) {
        if (near == nullptr) {
            lambda = std::atan2(y, x);
        } else {
            lambda = directionNear(x, y, near->longitude, nearTrig->sinLongitude,
                                   nearTrig->cosLongitude);
            // atan2's range, (-pi, pi]: a longitude near the antimeridian may cross it, and
            // one given beyond it is not in it.
            if (!(lambda > -kPi && lambda <= kPi)) lambda = std::atan2(y, x);
        }
    }
    // p / cos(phi) is |(p, w)| once phi is the direction of (p, w).
    const double h = std::fabs(phi) < kHeightFormulaSwitch ? (r != 0.0 ? r : p / std::cos(phi)) - n
                                                           : z / s - (1.0 - e2) * n;
    if (trig != nullptr) {
        // The latitude is the direction of (p, w) with |(p, w)| = r, the longitude that of
        // (X, Y) with |(X, Y)| = p; from atan2 or the small angle, both are those angles
        // to rounding. Unknown where the first round settled (no r) and on the axis.
        *trigKnown = r != 0.0 && p != 0.0;
        if (*trigKnown) {
            const double inverseP = 1.0 / p;
            *trig = GeodeticTrig{s, p / r, y * inverseP, x * inverseP};
        }
    }
    point->latitude = phi;
    point->longitude = lambda;
    point->height = h;
    point->hasHeight = 1;
    return kStatusOk;
}

}  // namespace

EngineStatus geodeticFromEcef(double a, double b, double x, double y, double z,
                              GeodeticPoint* point) {
    return geodeticFromEcefWith(a, b, x, y, z, nullptr, nullptr, point, nullptr, nullptr);
}

EngineStatus geodeticFromEcefNear(double a, double b, double x, double y, double z,
                                  const GeodeticPoint* near, const GeodeticTrig* nearTrig,
                                  GeodeticPoint* point) {
    return geodeticFromEcefWith(a, b, x, y, z, near, nearTrig, point, nullptr, nullptr);
}

EngineStatus geodeticFromEcefNearTrig(double a, double b, double x, double y, double z,
                                      const GeodeticPoint* near, const GeodeticTrig* nearTrig,
                                      GeodeticPoint* point, GeodeticTrig* trig, bool* trigKnown) {
    return geodeticFromEcefWith(a, b, x, y, z, near, nearTrig, point, trig, trigKnown);
}

}  // namespace vorex
