// Vincenty's forward and inverse geodesic problems, and the inverse for nearly antipodal
// points. Variable names follow the classic direct and inverse programs: t the reduced
// latitude's tangent, cu/su its cosine and sine, y the arc on the auxiliary sphere,
// sa/c2a the sine and squared cosine of the equatorial azimuth, cz the cosine of twice
// the arc from the node to the line's midpoint.
#include "engine/geometry/geodesic_vincenty.h"

#include <cmath>
#include <limits>

namespace vorex {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kHalfPi = kPi / 2.0;
constexpr double kTwoPi = 2.0 * kPi;
// Halvings of the start azimuth's interval [0, pi] in the nearly antipodal solution;
// enough to reach the resolution of a double.
constexpr int kAntipodalBisectionSteps = 64;
// The route over the pole is kept when it is at most this much longer (metres) than the
// geodesic found by the search below: both are then the same meridian within the series error.
constexpr double kPoleRouteTolerance = 1e-4;
// The search below accepts a line that reaches point 2's longitude within this much
// (radians): some twenty units in the last place of pi, a tenth of a micrometre along the
// parallel, where the longitude reached is itself uncertain by a few units; and only where
// the azimuth is settled to this much (radians) as well, which near a sphere, where the
// longitude reached hardly depends on the azimuth, takes the search on to the bracket's end.
constexpr double kAntipodalLongitudeTolerance = 1e-14;
constexpr double kAntipodalAzimuthTolerance = 1e-13;
// Margin (metres) on the estimate of the route over the pole below which the route itself
// is worked out.
constexpr double kPoleRouteEstimateMargin = 1e-3;

bool allFinite(double x, double y, double z) {
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
}

// Distance along the line from the quantities of the auxiliary sphere (metres).
double vincentyDistance(double a, double r, double c2a, double y, double sy, double cy, double cz,
                        double e) {
    double x = std::sqrt((1.0 / r / r - 1.0) * c2a + 1.0) + 1.0;
    x = (x - 2.0) / x;
    const double c = (x * x / 4.0 + 1.0) / (1.0 - x);
    const double d = (0.375 * x * x - 1.0) * x;
    return ((((4.0 * sy * sy - 3.0) * (1.0 - 2.0 * e) * cz * d / 6.0 - e * cy) * d / 4.0 + cz) *
                sy * d +
            y) *
           c * a * r;
}

// Nearly antipodal inverse problem. The points are brought into a standard position:
// longitude difference in [0, pi], point 1 the one farther from the equator, point 1 in
// the southern hemisphere. There the longitude difference reached by the geodesic from
// point 1 at azimuth alpha1 to its first northward crossing of point 2's parallel grows
// from 0 (alpha1 = 0) to pi (alpha1 = pi), and alpha1 is found by a bracketing search. The
// longitude and distance series are Vincenty's, as in the iteration above.
struct AntipodalLine {
    double sigma, sinSigma, cosSigma;  // arc between the points on the auxiliary sphere
    double cz, e;                      // cos(2 sigma_m) and cos(4 sigma_m)
    double c2a;                        // squared cosine of the equatorial azimuth
    double sinAlpha2, cosAlpha2;       // azimuth at point 2, direction of travel
    double longitude;                  // longitude difference reached on the ellipsoid
};

// An angle difference from atan2 in (-pi, pi], for a difference known to lie in
// [-pi/2, 3pi/2): point 1 lies in (-pi, 0] from the node, point 2 (travelling north) in
// [-pi/2, pi/2].
double aheadOfNode(double difference) {
    return difference < -kHalfPi ? difference + kTwoPi : difference;
}

void traceAntipodalLine(double f, double sbet1, double cbet1, double sbet2, double cbet2,
                        double alpha1, AntipodalLine* line) {
    const double salp1 = std::sin(alpha1);
    const double calp1 = std::cos(alpha1);
    const double sa = salp1 * cbet1;
    const double c2a = 1.0 - sa * sa;
    // cos^2 beta2 - cos^2 beta1, from the sines where the cosines are close.
    const double dCos2 =
        cbet1 < -sbet1 ? (cbet2 - cbet1) * (cbet2 + cbet1) : (sbet1 - sbet2) * (sbet1 + sbet2);
    const double calp2 = std::sqrt(std::fmax(0.0, calp1 * calp1 * cbet1 * cbet1 + dCos2)) / cbet2;
    // Arcs from the node on the auxiliary sphere: sigma_i has cosine and sine in proportion
    // to (x_i, sbet_i), the spherical longitude omega_i to (x_i, sa sbet_i). The arc and
    // longitude between the points are taken as differences of these directions.
    const double x1 = calp1 * cbet1;
    const double x2 = calp2 * cbet2;
    const double across = sbet2 * x1 - x2 * sbet1;  // sin(sigma2 - sigma1) times the norms
    const double along = x2 * x1 + sbet2 * sbet1;   // cos(sigma2 - sigma1) times the norms
    const double norms = std::sqrt((x1 * x1 + sbet1 * sbet1) * (x2 * x2 + sbet2 * sbet2));
    const double sigma = aheadOfNode(std::atan2(across, along));
    const double omega = aheadOfNode(std::atan2(sa * across, x2 * x1 + sa * sa * sbet2 * sbet1));
    const double sy = across / norms;
    const double cy = along / norms;
    const double cz = (x1 * x2 - sbet1 * sbet2) / norms;  // cos(sigma1 + sigma2)
    const double e = 2.0 * cz * cz - 1.0;
    const double c = ((-3.0 * c2a + 4.0) * f + 4.0) * c2a * f / 16.0;
    line->sigma = sigma;
    line->sinSigma = sy;
    line->cosSigma = cy;
    line->cz = cz;
    line->e = e;
    line->c2a = c2a;
    line->sinAlpha2 = sa / cbet2;
    line->cosAlpha2 = calp2;
    line->longitude = omega - (1.0 - c) * ((e * cy * c + cz) * sy * c + sigma) * sa * f;
}

// The start azimuth whose line reaches the longitude difference dLon: the sign change of
// longitude(alpha1) - dLon on [0, pi] (0 at alpha1 = 0, pi - dLon at pi), kept in a
// bracket that every step narrows. The search ends at an azimuth whose line reaches dLon
// within kAntipodalLongitudeTolerance and where the secant through the last two lines
// would move the azimuth by at most kAntipodalAzimuthTolerance; failing that, when the
// bracket has shrunk to the width of kAntipodalBisectionSteps halvings, at its midpoint.
// [out] line: the line at the azimuth returned.
// The points inside the bracket come from the secant through the last two lines traced
// while its steps shrink, or from false position on the bracket (Illinois form: the end
// kept twice running has its value halved) while the bracket shrinks, and from a halving
// otherwise, so that it settles in some five lines where plain bisection traces sixty.
double startAzimuth(double f, double sbet1, double cbet1, double sbet2, double cbet2, double dLon,
                    AntipodalLine* line) {
    const double finalWidth = std::ldexp(kPi, -kAntipodalBisectionSteps);
    double lo = 0.0, hi = kPi;
    double gLo = -dLon, gHi = kPi - dLon;
    double widthBefore = 4.0 * kPi, widthTwoBefore = 4.0 * kPi;
    int keptEnd = 0;  // -1: lo moved last, +1: hi moved last
    // The last two azimuths traced (at first the two ends) and their values.
    double xLast = kPi, gLast = gHi, xBefore = 0.0, gBefore = gLo;
    for (int step = 0; step < 4 * kAntipodalBisectionSteps; ++step) {
        const double width = hi - lo;
        if (width <= finalWidth) break;
        double x = 0.5 * (lo + hi);
        // The secant through the last two points where it falls inside the bracket and
        // either the bracket has halved over the last two steps or the secant moves less
        // than half as far as the step before; else false position on the bracket's ends
        // where the bracket has halved. After
        // twice the bisection's steps only halvings are taken, which then finish.
        if (step < 2 * kAntipodalBisectionSteps) {
            const double secant = xLast - gLast * (xLast - xBefore) / (gLast - gBefore);
            const double falsePosition = lo - gLo * width / (gHi - gLo);
            const bool shrinking = width <= 0.5 * widthTwoBefore;
            if (secant > lo && secant < hi &&
                (shrinking || std::fabs(secant - xLast) < 0.5 * std::fabs(xLast - xBefore))) {
                x = secant;
            } else if (shrinking && falsePosition > lo && falsePosition < hi) {
                x = falsePosition;
            }
        }
        widthTwoBefore = widthBefore;
        widthBefore = width;
        if (x <= lo || x >= hi) break;
        traceAntipodalLine(f, sbet1, cbet1, sbet2, cbet2, x, line);
        const double g = line->longitude - dLon;
        xBefore = xLast;
        gBefore = gLast;
        xLast = x;
        gLast = g;
        // Accepted where the secant's correction to the azimuth is negligible as well.
        if (std::fabs(g) <= kAntipodalLongitudeTolerance &&
            std::fabs(g * (xLast - xBefore)) <=
                kAntipodalAzimuthTolerance * std::fabs(gLast - gBefore)) {
            return x;
        }
        if (g < 0.0) {
            lo = x;
            gLo = g;
            if (keptEnd == -1) gHi *= 0.5;
            keptEnd = -1;
        } else {
            hi = x;
            gHi = g;
            if (keptEnd == 1) gLo *= 0.5;
            keptEnd = 1;
        }
    }
    const double alpha1 = 0.5 * (lo + hi);
    traceAntipodalLine(f, sbet1, cbet1, sbet2, cbet2, alpha1, line);
    return alpha1;
}

EngineStatus antipodalInverse(double a, double b, double latitude1, double longitude1,
                              double latitude2, double longitude2, double* azimuth12,
                              double* azimuth21, double* distance) {
    const double f = (a - b) / a;
    const double r = 1.0 - f;
    double dLon = std::remainder(longitude2 - longitude1, kTwoPi);
    const bool swapped = std::fabs(latitude1) < std::fabs(latitude2);
    // Travelled from point 2 to point 1, an eastward line runs westward: the picture is
    // mirrored in longitude once for each of the two.
    const bool westward = (dLon < 0.0) != swapped;
    dLon = std::fabs(dLon);
    const double t1 = r * std::tan(swapped ? latitude2 : latitude1);
    const double t2 = r * std::tan(swapped ? latitude1 : latitude2);
    double cbet1 = 1.0 / std::sqrt(t1 * t1 + 1.0);
    double sbet1 = t1 * cbet1;
    double cbet2 = 1.0 / std::sqrt(t2 * t2 + 1.0);
    double sbet2 = t2 * cbet2;
    // On the equator (both points) the two mirror-image lines are equally short: the
    // northern one is taken, as for the route over the pole.
    const bool mirrored = sbet1 >= 0.0;
    if (mirrored) {
        sbet1 = -sbet1;
        sbet2 = -sbet2;
    }
    if (sbet1 == 0.0) sbet1 = -0.0;  // both on the equator: start on the southern side

    AntipodalLine line{};
    const double alpha1 = startAzimuth(f, sbet1, cbet1, sbet2, cbet2, dLon, &line);
    const double s =
        vincentyDistance(a, r, line.c2a, line.sigma, line.sinSigma, line.cosSigma, line.cz, line.e);

    // Back from the standard position: forward azimuths at the start and the end of the
    // line as travelled, then the azimuths of the caller's points.
    double forward1 = alpha1;
    double forward2 = std::atan2(line.sinAlpha2, line.cosAlpha2);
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
    if (!allFinite(az12, az21, s)) return kStatusGeodesicNotFinite;
    *azimuth12 = az12;
    *azimuth21 = az21;
    *distance = s;
    return kStatusOk;
}

// Vincenty's inverse iteration on the longitude difference x on the auxiliary sphere,
// held in a record so that the inverse with fallback can leave it early and resume it.
struct LongitudeIteration {
    double f, r;                // flattening and 1 - f
    double cu1, su1, cu2, su2;  // cosines and sines of the reduced latitudes
    double S, B, F, dLon;       // cu1 cu2, S t2, B t1, and the longitude difference
    double x;                   // the iterate, and the one before it
    double previous;
    int evaluation;  // evaluations made
    double kept;     // the value kept for cycle detection, and when to keep next
    int nextKeep;
    double step;                                   // |x - xOld| of the last evaluation
    double sx, cx, T1, T2, sy, cy, y, c2a, cz, e;  // quantities of the last evaluation
};

enum class IterationEnd { kSettled, kNotConverged, kSlow };

inline void startLongitudeIteration(double a, double b, double latitude1, double longitude1,
                                    double latitude2, double longitude2, LongitudeIteration* it) {
    it->f = (a - b) / a;
    it->r = 1.0 - it->f;
    const double t1 = it->r * std::tan(latitude1);
    const double t2 = it->r * std::tan(latitude2);
    it->cu1 = 1.0 / std::sqrt(t1 * t1 + 1.0);
    it->su1 = it->cu1 * t1;
    it->cu2 = 1.0 / std::sqrt(t2 * t2 + 1.0);
    it->su2 = it->cu2 * t2;
    it->S = it->cu1 * it->cu2;
    it->B = it->S * t2;
    it->F = it->B * t1;
    it->dLon = longitude2 - longitude1;
    it->x = it->dLon;
    it->previous = std::numeric_limits<double>::quiet_NaN();
    it->evaluation = 0;
    it->kept = it->x;
    it->nextKeep = 2;
    it->step = 0.0;
}

// Evaluations until |x - xOld| <= kVincentyTolerance after one of the first
// kVincentyEvaluationLimit - 1 (kSettled), or until that limit (kNotConverged).
// Each value of x is a function of the previous one alone: once a value comes round
// again the iteration repeats itself for ever and cannot settle within the limit (the
// steps in between have all been tested). Values are kept at evaluations 1, 2, 4, 8, ...
// and each new one compared with the last kept (Brent's cycle detection); a value equal
// to the one two evaluations back (a cycle of two, the usual pattern of nearly antipodal
// points) ends it as well. With stopWhenSlow, the iteration also stops (kSlow) once a step
// is more than half the one before: it then settles late if at all, and the caller has a
// faster solution for such points; it may resume the iteration where it stopped.
inline IterationEnd iterateLongitude(LongitudeIteration* it, bool stopWhenSlow) {
    // Worked on in locals, and kept in the record when the iteration ends or stops.
    const double f = it->f, cu2 = it->cu2, su1cu2 = it->su1 * it->cu2;
    const double S = it->S, B = it->B, F = it->F, dLon = it->dLon;
    double x = it->x, previous = it->previous, kept = it->kept, step = it->step;
    int evaluation = it->evaluation, nextKeep = it->nextKeep;
    double sx = it->sx, cx = it->cx, T1 = it->T1, T2 = it->T2, sy = it->sy, cy = it->cy;
    double y = it->y, c2a = it->c2a, cz = it->cz, e = it->e;
    IterationEnd end = IterationEnd::kNotConverged;
    while (evaluation + 1 < kVincentyEvaluationLimit) {
        ++evaluation;
        sx = std::sin(x);
        cx = std::cos(x);
        T1 = cu2 * sx;
        T2 = B - su1cu2 * cx;
        sy = std::sqrt(T1 * T1 + T2 * T2);
        cy = S * cx + F;
        y = std::atan2(sy, cy);
        const double sa = sy > 0.0 ? S * sx / sy : 0.0;
        c2a = 1.0 - sa * sa;
        cz = 2.0 * F;
        if (c2a > 0.0) cz = -cz / c2a + cy;
        e = 2.0 * cz * cz - 1.0;
        const double c = ((-3.0 * c2a + 4.0) * f + 4.0) * c2a * f / 16.0;
        const double xOld = x;
        x = (1.0 - c) * ((e * cy * c + cz) * sy * c + y) * sa * f + dLon;
        const double stepBefore = step;
        step = std::fabs(x - xOld);
        if (step <= kVincentyTolerance) {
            end = IterationEnd::kSettled;
            break;
        }
        if (x == kept || x == previous) {
            evaluation = kVincentyEvaluationLimit - 1;
            break;
        }
        previous = xOld;
        if (evaluation == nextKeep) {
            kept = x;
            nextKeep *= 2;
        }
        if (stopWhenSlow && evaluation >= 2 && step > 0.5 * stepBefore) {
            end = IterationEnd::kSlow;
            break;
        }
    }
    it->x = x;
    it->previous = previous;
    it->kept = kept;
    it->step = step;
    it->evaluation = evaluation;
    it->nextKeep = nextKeep;
    it->sx = sx;
    it->cx = cx;
    it->T1 = T1;
    it->T2 = T2;
    it->sy = sy;
    it->cy = cy;
    it->y = y;
    it->c2a = c2a;
    it->cz = cz;
    it->e = e;
    return end;
}

// Azimuths and distance from a settled iteration.
inline EngineStatus finishInverse(double a, const LongitudeIteration& it, double* azimuth12,
                                  double* azimuth21, double* distance) {
    const double az12 = std::atan2(it.T1, it.T2);
    const double az21 = std::atan2(-it.cu1 * it.sx, -(it.B * it.cx - it.su1 * it.cu2));
    const double s = vincentyDistance(a, it.r, it.c2a, it.y, it.sy, it.cy, it.cz, it.e);
    if (!allFinite(az12, az21, s)) return kStatusGeodesicNotFinite;
    *azimuth12 = az12;
    *azimuth21 = az21;
    *distance = s;
    return kStatusOk;
}

// Length of the meridian from a point of reduced latitude beta (sine su, cosine cu) to the
// north or south pole, by the same distance series (on the meridian the equatorial
// azimuth is 0, the arc is the colatitude and 2 sigma_m lies a right angle past beta).
double meridianToPole(double a, double r, double su, double cu, bool north) {
    const double s = north ? su : -su;
    return vincentyDistance(a, r, 1.0, std::atan2(cu, s), cu, s, -s, 2.0 * s * s - 1.0);
}

}  // namespace

EngineStatus vincentyDirect(double a, double b, double latitude1, double longitude1, double azimuth,
                            double distance, double* latitude2, double* longitude2,
                            double* backAzimuth) {
    const double f = (a - b) / a;
    const double r = 1.0 - f;
    double t = r * std::sin(latitude1) / std::cos(latitude1);
    const double sAz = std::sin(azimuth);
    const double cAz = std::cos(azimuth);
    double betaZ = 0.0;
    if (cAz != 0.0) betaZ = 2.0 * std::atan2(t, cAz);
    const double cu = 1.0 / std::sqrt(t * t + 1.0);
    const double su = t * cu;
    const double sa = cu * sAz;
    const double c2a = 1.0 - sa * sa;
    double x = std::sqrt((1.0 / r / r - 1.0) * c2a + 1.0) + 1.0;
    x = (x - 2.0) / x;
    double c = (x * x / 4.0 + 1.0) / (1.0 - x);
    const double d = (0.375 * x * x - 1.0) * x;
    t = distance / r / a / c;
    double y = t;

    double sy = 0.0, cy = 0.0, cz = 0.0, e = 0.0;
    bool settled = false;
    for (int evaluation = 1; evaluation < kVincentyEvaluationLimit; ++evaluation) {
        sy = std::sin(y);
        cy = std::cos(y);
        cz = std::cos(betaZ + y);
        e = 2.0 * cz * cz - 1.0;
        const double yOld = y;
        y = (((4.0 * sy * sy - 3.0) * (2.0 * e - 1.0) * cz * d / 6.0 + e * cy) * d / 4.0 - cz) *
                sy * d +
            t;
        if (std::fabs(y - yOld) <= kVincentyTolerance) {
            settled = true;
            break;
        }
    }
    if (!settled) return kStatusGeodesicNotConverged;

    const double betaZ2 = cu * cy * cAz - su * sy;
    const double lat2 =
        std::atan2(su * cy + cu * sy * cAz, r * std::sqrt(sa * sa + betaZ2 * betaZ2));
    if (lat2 > kHalfPi || lat2 < -kHalfPi) return kStatusGeodesicLatitudeBeyondPole;

    c = ((-3.0 * c2a + 4.0) * f + 4.0) * c2a * f / 16.0;
    double lon2 = longitude1 + std::atan2(sy * sAz, cu * cy - su * sy * cAz) -
                  (1.0 - c) * ((e * cy * c + cz) * sy * c + y) * sa * f;
    if (lon2 > kPi) {
        lon2 -= kTwoPi;
    } else if (lon2 < -kPi) {
        lon2 += kTwoPi;
    }
    // A line of many turns (or a start far outside one turn) is still outside after one
    // turn's correction: the rest by whole turns.
    if (lon2 > kPi || lon2 < -kPi) lon2 = std::remainder(lon2, kTwoPi);
    const double back = std::atan2(-sa, -betaZ2);
    if (!allFinite(lat2, lon2, back)) return kStatusGeodesicNotFinite;
    *latitude2 = lat2;
    *longitude2 = lon2;
    *backAzimuth = back;
    return kStatusOk;
}

EngineStatus vincentyInverse(double a, double b, double latitude1, double longitude1,
                             double latitude2, double longitude2, double* azimuth12,
                             double* azimuth21, double* distance) {
    LongitudeIteration it{};
    startLongitudeIteration(a, b, latitude1, longitude1, latitude2, longitude2, &it);
    if (iterateLongitude(&it, false) != IterationEnd::kSettled) return kStatusGeodesicNotConverged;
    return finishInverse(a, it, azimuth12, azimuth21, distance);
}

EngineStatus vincentyInverseWithFallback(double a, double b, double latitude1, double longitude1,
                                         double latitude2, double longitude2, double* azimuth12,
                                         double* azimuth21, double* distance) {
    LongitudeIteration it{};
    startLongitudeIteration(a, b, latitude1, longitude1, latitude2, longitude2, &it);
    // On a prolate ellipsoid (b > a) the line along the equator between nearly antipodal
    // points is the shortest and the iteration settles on it, slowly: there it runs in full.
    IterationEnd end = iterateLongitude(&it, it.f > 0.0);
    if (end == IterationEnd::kSettled &&
        finishInverse(a, it, azimuth12, azimuth21, distance) == kStatusOk) {
        return kStatusOk;
    }

    double az12 = 0.0, az21 = 0.0, s = 0.0;
    const EngineStatus bisected =
        antipodalInverse(a, b, latitude1, longitude1, latitude2, longitude2, &az12, &az21, &s);

    // The route over the pole on point 2's meridian; it is taken when it is as short as
    // the geodesic found above, that is when the points lie on opposite meridians. Its
    // length is first estimated along the meridians themselves (within a micrometre of
    // the two inverse problems below), and the route is only worked out where it may win.
    const bool north = latitude1 + latitude2 >= 0.0;
    const double poleLatitude = north ? kHalfPi : -kHalfPi;
    if (bisected == kStatusOk && meridianToPole(a, it.r, it.su1, it.cu1, north) +
                                         meridianToPole(a, it.r, it.su2, it.cu2, north) >
                                     s + kPoleRouteTolerance + kPoleRouteEstimateMargin) {
        *azimuth12 = az12;
        *azimuth21 = az21;
        *distance = s;
        return kStatusOk;
    }
    // Where the route over the pole may be the answer, the iteration left early (slow,
    // not yet failed) is run to its end: if it settles after all, its line is the answer.
    if (end == IterationEnd::kSlow) {
        end = iterateLongitude(&it, false);
        if (end == IterationEnd::kSettled &&
            finishInverse(a, it, azimuth12, azimuth21, distance) == kStatusOk) {
            return kStatusOk;
        }
    }
    double poleAz12 = 0.0, poleAz21 = 0.0, d1 = 0.0, d2 = 0.0, ignored = 0.0;
    EngineStatus viaPole = vincentyInverse(a, b, latitude1, longitude1, poleLatitude, longitude2,
                                           &poleAz12, &ignored, &d1);
    if (viaPole == kStatusOk) {
        viaPole = vincentyInverse(a, b, poleLatitude, longitude2, latitude2, longitude2, &ignored,
                                  &poleAz21, &d2);
    }
    if (viaPole == kStatusOk && (bisected != kStatusOk || d1 + d2 <= s + kPoleRouteTolerance)) {
        az12 = poleAz12;
        az21 = poleAz21;
        s = d1 + d2;
    } else if (bisected != kStatusOk) {
        return bisected;
    }
    *azimuth12 = az12;
    *azimuth21 = az21;
    *distance = s;
    return kStatusOk;
}

}  // namespace vorex
