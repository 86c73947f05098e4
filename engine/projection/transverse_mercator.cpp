// Transverse Mercator, extended series (projection type 14). Forward and point scale
// follow the classical Gauss-Krueger power series in the longitude difference; the
// meridian distance is the series in the second eccentricity over the reduced latitude.
#include "engine/projection/transverse_mercator.h"

#include <cmath>

#include "engine/base/platform.h"
#include "engine/pipeline/geodetic_ecef.h"
#include "engine/projection/projection_common.h"
#include "engine/projection/projection_methods.h"

namespace vorex {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kHalfPi = 1.57079632679489661923;
// pi - kPi and pi/2 - kHalfPi.
constexpr double kPiRoundingError = 1.2246467991473532e-16;
constexpr double kHalfPiRoundingError = 6.123233995736766e-17;
// Below this, 1 - x^2 counts as zero in the pole distance.
constexpr double kPoleCosineSquaredFloor = 1e-12;
// Below this cosine of the reduced latitude the series ratio A / s is replaced by its limit.
constexpr double kPoleCosineFloor = 1e-8;
// (2k + 1) / (2k) for k = 1 .. 4; the third multiplier is this literal, not 7/6.
constexpr double kSeriesRatio1 = 1.5;
constexpr double kSeriesRatio2 = 1.25;
constexpr double kSeriesRatio3 = 1.1666666666667;
constexpr double kSeriesRatio4 = 1.125;
// Smallest cosine of a latitude whose known sine and cosine the forward takes (twice the
// cosine below which its pole distance leaves the tracked colatitude for the sine alone).
constexpr double kKnownTrigCosineFloor = 2e-3;
// Footpoint Newton iteration on the sine of the reduced latitude.
constexpr int kFootpointIterationLimit = 10;
constexpr double kFootpointTolerance = 1.6e-16;
// How far past a pole (metres of northing) rounding may carry a point projected at the pole.
constexpr double kPoleOvershoot = 1e-3;
// Eastings whose magnitude exceeds this many semi-major axes (times the scale) lie beyond
// every point within the longitude limit (on the sphere the limit's easting is
// atanh(sin 14 deg) = 0.2456 axes); the inverse series are not evaluated there.
constexpr double kEastingLimitAxes = 0.27;

const TransverseMercatorParameters* paramsOf(const CoordinateSystemRecord* record) {
    return static_cast<const TransverseMercatorParameters*>(record->projectionParams);
}

// Sine of the reduced latitude from the geodetic latitude: sin phi / sqrt(1 + eps2 cos^2 phi).
double reducedSine(double eps2, double latitude) {
    const double c = std::cos(latitude);
    return std::sin(latitude) / std::sqrt(1.0 + eps2 * c * c);
}

// Below this 1 - x^2 the reduced colatitude of a sine x is not carried along a Newton step
// but taken from atan2 (within 0.06 degrees of a pole, where the pole distance's own
// floor on 1 - x^2 also lies).
constexpr double kTrackedCosineSquaredFloor = 1e-6;
// Largest sine of the angle between two successive footpoint iterates that is turned into
// the angle by the first two terms of the arc sine (the third is below 1e-21).
constexpr double kTrackedStepSine = 1e-4;
// Largest turn of the rectifying latitude at the footpoint start whose sine and cosine are
// taken from their series to the seventh and sixth powers (the next terms are below
// 3e-21); n is about 0.0017 on the earth's ellipsoids, the turn below n.
constexpr double kSmallCorrection = 0.01;

// phi - beta for a latitude phi (sine s, cosine c, or any common multiple of the two) and its
// reduced latitude beta with tan(beta) = tan(phi) / q: the arc tangent of
// (q - 1) s c / (q c^2 + s^2), a small angle.
double reducedLatitudeOffset(double q, double s, double c) {
    const double u = (q - 1.0) * s * c / (q * c * c + s * s);
    return std::fabs(u) <= kSmallAngleTangent ? atanOfSmall(u) : std::atan(u);
}

// The pole distance series b (A + sum s q_k c_k) gathered by powers of x: every s q_k is
// a multiple of A plus s times a polynomial in x (q1 = A / s + x, q(k+1) = r_k q_k +
// x^(2k+1)), so that the series is b (A (1 + K1) + s x (K1 + K3 x^2 + K5 x^4 + K7 x^6 +
// K9 x^8)) without the division by s, at the poles as elsewhere (where the products s q_k
// are formed directly).
struct PoleSeries {
    double k1, k3, k5, k7, k9;
};

PoleSeries poleSeriesOf(const TransverseMercatorParameters* params) {
    PoleSeries series;
    series.k9 = params->c5;
    series.k7 = params->c4 + kSeriesRatio4 * series.k9;
    series.k5 = params->c3 + kSeriesRatio3 * series.k7;
    series.k3 = params->c2 + kSeriesRatio2 * series.k5;
    series.k1 = params->c1 + kSeriesRatio1 * series.k3;
    return series;
}

// s x (K1 + K3 x^2 + ... + K9 x^8), the part of the series in x; the polynomial in x^2 over
// its pairs of terms and x^4, so that two products wait on x^4 rather than four on one another.
double poleSeriesPolynomialPart(const PoleSeries& series, double x, double s) {
    const double x2 = x * x, x4 = x2 * x2;
    const double polynomial =
        (series.k1 + x2 * series.k3) + x4 * ((series.k5 + x2 * series.k7) + x4 * series.k9);
    return s * x * polynomial;
}

// s x (K1 + K3 x^2 + ... + K9 x^8) + A K1: the series less its leading A, over b.
double poleSeriesRemainder(const PoleSeries& series, double x, double s, double colatitude) {
    return poleSeriesPolynomialPart(series, x, s) + colatitude * series.k1;
}

// The sine x of a reduced latitude with its cosine s = sqrt(1 - x^2), and the latitude
// and its colatitude (the angle of the pole distance series) as the start's angles and the
// angle turned northwards since: the small steps of the iteration, below the resolution of
// a double near 2, are summed on their own. excess: the start's colatitude less d / b,
// the pole distance in units of b, kept apart from both because the misfit of a step is
// their difference, a small angle that the rounding of either would swamp. tracked: the
// angles are known without atan2. When tracked, after the iteration: xBefore and sBefore,
// the iterate before the last step (the radius |(x a, s b)| of the two differs by some
// 1e-18 of itself after a step below the tolerance), and inverseS, 1 / s.
struct ReducedLatitude {
    double x, s, latitude, colatitude, excess, turned;
    double xBefore, sBefore, inverseS;
    bool tracked;
};

// Sine and cosine of |angle| <= pi/4 by their series to the 17th and 16th powers (the next
// terms are below 1e-19 and 3e-18 there), as angle + sineTail and 1 + cosineTail +
// cosineLow, cosineLow being the rounding of angle^2 in the leading term. Each tail is
// summed in pairs of terms over the second and fourth powers of the angle squared so that
// few products wait on one another.
inline void sinCosOfQuarterTurn(double angle, double* sineTail, double* cosineTail,
                                double* cosineLow) {
    const double y = angle * angle, y2 = y * y, y4 = y2 * y2;
    const double sin0 = -1.0 / 6.0 + y * (1.0 / 120.0);
    const double sin1 = -1.0 / 5040.0 + y * (1.0 / 362880.0);
    const double sin2 = -1.0 / 39916800.0 + y * (1.0 / 6227020800.0);
    const double sin3 = -1.0 / 1307674368000.0 + y * (1.0 / 355687428096000.0);
    *sineTail = (angle * y) * ((sin0 + y2 * sin1) + y4 * (sin2 + y2 * sin3));
    const double cos0 = -0.5 + y * (1.0 / 24.0);
    const double cos1 = -1.0 / 720.0 + y * (1.0 / 40320.0);
    const double cos2 = -1.0 / 3628800.0 + y * (1.0 / 479001600.0);
    const double cos3 = -1.0 / 87178291200.0 + y * (1.0 / 20922789888000.0);
    *cosineTail = y * ((cos0 + y2 * cos1) + y4 * (cos2 + y2 * cos3));
    // angle^2 - y exactly, from the angle's two halves (Dekker).
    constexpr double kSplit = 134217729.0;  // 2^27 + 1
    const double scaled = kSplit * angle;
    const double high = scaled - (scaled - angle), low = angle - high;
    *cosineLow = -0.5 * (((high * high - y) + 2.0 * high * low) + low * low);
}

// The inverse's quotients of a record's constants (axes a and b, scale k0, the pole distance
// series' K1), formed once when the record is loaded rather than on every point, where
// their divisions would queue before the point's own; and the footpoint start's series
// coefficients, which depend on n and eps2 alone.
struct InverseTerms {
    double a, b, k0;
    double inverseScale, bOverA, aOverB, inverseB, n, fromRectifying;
    // sum c_k sin(2 k mu) = sin(2 mu) (p0 + p1 C + p2 C^2 + p3 C^3 + p4 C^4), C = cos(2 mu).
    double p0, p1, p2, p3, p4;
};

InverseTerms inverseTermsOf(double a, double b, double k0, double eps2,
                            const PoleSeries& series) {
    InverseTerms terms;
    terms.a = a;
    terms.b = b;
    terms.k0 = k0;
    terms.inverseScale = 1.0 / k0;
    terms.bOverA = b / a;
    terms.aOverB = a / b;
    terms.inverseB = 1.0 / b;
    terms.n = (a - b) / (a + b);
    terms.fromRectifying = series.k1 / (1.0 + series.k1);
    // The series of the rectifying latitude in n to the fifth power, with the periodic part
    // of the pole distance series' first omitted term, -C(1/2, 6) eps2^6 times the integral
    // of cos^12 over the reduced colatitude pi/2 - mu (see footpointStart); as Chebyshev
    // polynomials of the second kind in cos(2 mu), gathered by its powers.
    const double n = terms.n;
    const double n2 = n * n, n3 = n2 * n, n4 = n2 * n2, n5 = n4 * n;
    const double eps4 = eps2 * eps2, eps12 = eps4 * eps4 * eps4;
    const double omitted = (21.0 / 1024.0) * eps12 * (1.0 / 4096.0);
    const double c1 = (n / 2.0 - 9.0 * n3 / 32.0 + 205.0 * n5 * (1.0 / 1536.0)) + 792.0 * omitted;
    const double c2 = (5.0 * n2 / 16.0 - 37.0 * n4 * (1.0 / 96.0)) - 247.5 * omitted;
    const double c3 = (29.0 * n3 * (1.0 / 96.0) - 75.0 * n5 / 128.0) + (220.0 / 3.0) * omitted;
    const double c4 = 539.0 * n4 * (1.0 / 1536.0) - 16.5 * omitted;
    const double c5 = 3467.0 * n5 * (1.0 / 7680.0) + 2.4 * omitted;
    terms.p0 = c1 - c3 + c5;
    terms.p1 = 2.0 * c2 - 4.0 * c4;
    terms.p2 = 4.0 * c3 - 12.0 * c5;
    terms.p3 = 8.0 * c4;
    terms.p4 = 16.0 * c5;
    return terms;
}

// Start of the footpoint iteration: the reduced latitude beta whose distance from the pole
// is d (dOverB: d / b), from the rectifying latitude mu by its series in
// n = (a - b) / (a + b) to the fifth power and the pole distance series' first omitted term
// (eps2 its second eccentricity squared), within some 6e-17 rad of the footpoint, with its
// sine and cosine those of mu turned by the series' small correction. mu's colatitude is
// pi d over the whole meridian of the pole distance series, pi b (1 + K1) (terms: the
// record's quotients, K1's among them), and its sine and cosine come without a library call.
ReducedLatitude footpointStart(const InverseTerms& terms, double d, double dOverB) {
    // mu's colatitude is d / b less its multiple K1 / (1 + K1), a small part whose rounding
    // is far below that of the colatitude: (d / b) / (1 + K1) itself would round twice.
    const double fromRectifying = terms.fromRectifying;
    // d / b to within a unit or two: enough for the start, and it does not wait on the
    // division.
    const double nearDOverB = d * terms.inverseB;
    const double rectifyingPart = nearDOverB * fromRectifying;
    const double colatitudeMu = nearDOverB - rectifyingPart;
    // colatitudeMu + its rounding error is nearDOverB - rectifyingPart exactly.
    const double colatitudeRounding = (nearDOverB - colatitudeMu) - rectifyingPart;
    const double mu = kHalfPi - colatitudeMu;
    // sin(mu) and cos(mu) from the series of the quarter turn about the equator, or about
    // the nearer pole (mu's colatitude, or its supplement, taken as the angle there).
    const bool nearNorth = colatitudeMu < 0.25 * kPi;
    const bool nearSouth = colatitudeMu > 0.75 * kPi;
    const double angle = nearNorth ? colatitudeMu : (nearSouth ? kPi - colatitudeMu : mu);
    double sineTail, cosineTail, cosineLow;
    sinCosOfQuarterTurn(angle, &sineTail, &cosineTail, &cosineLow);
    // Each as a leading part and a small rest, so that the turn below rounds them once (the
    // rest's low part joins it there, sine and cosine being near enough without it first).
    const double smLead = nearNorth ? 1.0 : (nearSouth ? -1.0 : angle);
    const double smRest = nearNorth ? cosineTail : (nearSouth ? -cosineTail : sineTail);
    const double smLow = nearNorth ? cosineLow : (nearSouth ? -cosineLow : 0.0);
    const double cmLead = nearNorth || nearSouth ? angle : 1.0;
    const double cmRest = nearNorth || nearSouth ? sineTail : cosineTail;
    const double cmLow = nearNorth || nearSouth ? 0.0 : cosineLow;
    const double sm = smLead + smRest, cm = cmLead + cmRest;
    // The series inverts the whole meridian arc; the pole distance series stops at eps2^5,
    // and its footpoint lies north of that by the periodic part of the next term,
    // -C(1/2, 6) eps2^6 times the integral of cos^12 over the reduced colatitude pi/2 - mu
    // (up to 5e-16 rad, beside the step tolerance of 1.6e-16; its part proportional to the
    // colatitude is in the meridian that mu is taken over), whose multiple angles of mu
    // (those of the colatitude alternate in sign) join those of the series. With it, a
    // footpoint settles after one step. The coefficients are the record's (terms).
    const double p0 = terms.p0, p1 = terms.p1, p2 = terms.p2, p3 = terms.p3, p4 = terms.p4;
    const double sin2mu = 2.0 * sm * cm, cos2mu = cm * cm - sm * sm;
    const double cos2muSquared = cos2mu * cos2mu;
    const double delta =
        sin2mu * (((p0 + p1 * cos2mu) + cos2muSquared * (p2 + p3 * cos2mu)) +
                  (cos2muSquared * cos2muSquared) * p4);
    // mu was taken from d / b near enough, and rounded; the start turns its sine and cosine
    // by the series' correction and by what mu's angle on the quarter turn misses of
    // pi/2 - dOverB / (1 + K1), so that they are those of the start's latitude. The
    // quarter turn's angle is exact but for the rounding of mu's colatitude and the
    // constant taken for pi or pi/2.
    const double missedConstant =
        nearNorth ? 0.0 : (nearSouth ? kPiRoundingError : kHalfPiRoundingError);
    const double missed =
        ((nearDOverB - dOverB) * (1.0 - fromRectifying) - colatitudeRounding) + missedConstant;
    const double turn = delta + missed;
    ReducedLatitude start;
    if (std::fabs(turn) <= kSmallCorrection) {
        // The series of sine and cosine of the turn to its seventh and sixth powers.
        const double d2 = turn * turn, d4 = d2 * d2;
        const double sinTurn =
            turn * ((1.0 - d2 * (1.0 / 6.0)) + d4 * (1.0 / 120.0 - d2 * (1.0 / 5040.0)));
        const double versedTurn = d2 * ((0.5 - d2 * (1.0 / 24.0)) + d4 * (1.0 / 720.0));
        start.x = smLead + ((smRest + smLow) + (cm * sinTurn - sm * versedTurn));
        start.s = cmLead + ((cmRest + cmLow) - (sm * sinTurn + cm * versedTurn));
    } else {
        start.x = std::sin(mu + turn);
        start.s = std::cos(mu + turn);
    }
    start.tracked = start.s * start.s >= kTrackedCosineSquaredFloor;
    start.excess = -(dOverB * fromRectifying) - delta;
    start.colatitude = dOverB + start.excess;
    start.latitude = (kHalfPi - dOverB) - (start.excess - kHalfPiRoundingError);
    start.turned = 0.0;
    return start;
}

// (1 + u)^(-1/2) for |u| <= kSmallRootArgument by its series to the seventh power (the next
// term is below 2e-18), summed in pairs of terms over u^2 and u^4.
constexpr double kSmallRootArgument = 0.0075;
inline double inverseRootOfNearOne(double u) {
    const double u2 = u * u, u4 = u2 * u2;
    return ((1.0 - u * 0.5) + u2 * (0.375 - u * 0.3125)) +
           u4 * ((35.0 / 128.0 - u * (63.0 / 256.0)) + u2 * (231.0 / 1024.0 - u * (429.0 / 2048.0)));
}

// The footpoint iteration, carrying the reduced latitude of each iterate along from the
// start: the angle of a step is the arc sine of x' s - x s' (the sine of the angle between
// the two unit vectors (x, s) and (x', s')), for the small steps of Newton's iteration. A
// large step, or an iterate near a pole, drops to atan2 from there on. false when an
// iterate leaves the domain of the sine.
bool footpointOf(const TransverseMercatorParameters* params, const InverseTerms& terms, double d,
                 ReducedLatitude* footpoint) {
    const double b = terms.b;
    const double eps2 = params->eps2;
    const PoleSeries series = poleSeriesOf(params);
    const double dOverB = d / b;
    // With the eccentricity of the earth's ellipsoids, the root of r below is the cosine
    // s over a short series in eps2 x^2.
    const bool smallEccentricity = std::fabs(eps2) <= kSmallRootArgument;
    ReducedLatitude it = footpointStart(terms, d, dOverB);
    double x = it.x;
    bool settledTracked = false;
    for (int i = 0; i < kFootpointIterationLimit; ++i) {
        // Taken beside the misfit, for a last step below the tolerance.
        const double inverseS = it.tracked ? 1.0 / it.s : 0.0;
        // (F - d) / b; with the colatitude known, its leading difference A - d / b and
        // A K1 first, which do not wait on the iterate's sine.
        const double misfit =
            it.tracked ? ((it.excess - it.turned) + (it.colatitude - it.turned) * series.k1) +
                             poleSeriesPolynomialPart(series, x, it.s)
                       : (transverseMercatorPoleDistance(params, b, x) - d) / b;
        const double x2 = x * x;
        const double r = (1.0 - x2) / (eps2 * x2 + 1.0);
        if (r < 0.0) return false;
        const double root = it.tracked && smallEccentricity
                                ? it.s * inverseRootOfNearOne(eps2 * x2)
                                : std::sqrt(r);
        const double dx = root * misfit;
        const double next = x + dx;
        if (it.tracked) {
            if (std::fabs(dx) < kFootpointTolerance) {
                // A step below the tolerance turns the reduced latitude by dx / s and its
                // cosine by -x dx / s, and 1 / s by x dx / s^3, to some 1e-20 of each (s
                // being 1e-3 at least).
                const double xOverS = x * inverseS;
                it.xBefore = x;
                it.sBefore = it.s;
                it.inverseS = inverseS + dx * (xOverS * inverseS * inverseS);
                it.turned += dx * inverseS;
                it.s -= dx * xOverS;
                settledTracked = true;
            } else {
                const double cosSquared = 1.0 - next * next;
                const double sNext =
                    cosSquared >= kTrackedCosineSquaredFloor ? std::sqrt(cosSquared) : 0.0;
                const double stepSine = next * it.s - x * sNext;
                it.tracked = sNext != 0.0 && std::fabs(stepSine) <= kTrackedStepSine;
                it.turned += stepSine + stepSine * stepSine * stepSine * (1.0 / 6.0);
                it.s = sNext;
            }
        }
        x = next;
        if (std::fabs(dx) < kFootpointTolerance) break;
    }
    // The last step may itself leave the domain of the sine.
    if (!(std::fabs(x) <= 1.0)) return false;
    if (it.tracked && !settledTracked) {
        it.xBefore = x;
        it.sBefore = it.s;
        it.inverseS = 1.0 / it.s;
    }
    it.x = x;
    *footpoint = it;
    return true;
}

}  // namespace

void computeTransverseMercatorParameters(double a, double b, double originLatitude,
                                         TransverseMercatorParameters* params) {
    const double eps2 = (a * a - b * b) / (b * b);
    const double eps4 = eps2 * eps2;
    const double eps6 = eps4 * eps2;
    const double eps8 = eps6 * eps2;
    const double eps10 = eps8 * eps2;
    params->eps2 = eps2;
    params->c1 = eps2 / 4.0;
    params->c2 = -eps4 / 32.0;
    params->c3 = eps6 / 96.0;
    params->c4 = -5.0 * eps8 / 1024.0;
    params->c5 = 7.0 * eps10 / 2560.0;
    const double t0 = reducedSine(eps2, originLatitude);
    params->poleToOrigin = transverseMercatorPoleDistance(params, b, std::fabs(t0));
    params->poleToNorthOrigin = transverseMercatorPoleDistance(params, b, t0);
    params->poleToSouthOrigin = transverseMercatorPoleDistance(params, b, -t0);
}

double transverseMercatorPoleDistance(const TransverseMercatorParameters* params, double b,
                                      double x) {
    const double cosSquared = 1.0 - x * x;
    const double s = cosSquared >= kPoleCosineSquaredFloor ? std::sqrt(cosSquared) : 0.0;
    const double colatitude = std::atan2(s, x);  // reduced colatitude, 0 .. pi

    // The series is b (A + sum s q_k c_k). Away from the poles q1 = A / s + x; at the poles
    // the products s q_k are formed directly (s q1 = A + s x), which keeps the full
    // meridian at the south pole, where A / s has no finite limit.
    double sq1, sq2, sq3, sq4, sq5;
    const double x2 = x * x;
    double p = x2 * x;
    if (s > kPoleCosineFloor) {
        const double q1 = colatitude / s + x;
        const double q2 = kSeriesRatio1 * q1 + p;
        p *= x2;
        const double q3 = kSeriesRatio2 * q2 + p;
        p *= x2;
        const double q4 = kSeriesRatio3 * q3 + p;
        p *= x2;
        const double q5 = kSeriesRatio4 * q4 + p;
        sq1 = s * q1;
        sq2 = s * q2;
        sq3 = s * q3;
        sq4 = s * q4;
        sq5 = s * q5;
    } else {
        sq1 = colatitude + s * x;
        sq2 = kSeriesRatio1 * sq1 + s * p;
        p *= x2;
        sq3 = kSeriesRatio2 * sq2 + s * p;
        p *= x2;
        sq4 = kSeriesRatio3 * sq3 + s * p;
        p *= x2;
        sq5 = kSeriesRatio4 * sq4 + s * p;
    }
    return b * (colatitude + sq1 * params->c1 + sq2 * params->c2 + sq3 * params->c3 +
                sq4 * params->c4 + sq5 * params->c5);
}

bool transverseMercatorFootpoint(const TransverseMercatorParameters* params, double a, double b,
                                 double d, double* footpoint) {
    ReducedLatitude it;
    const InverseTerms terms = inverseTermsOf(a, b, 1.0, params->eps2, poleSeriesOf(params));
    if (!footpointOf(params, terms, d, &it)) return false;
    *footpoint = it.x;
    return true;
}

namespace {

// The forward; with trig, the sines and cosines of the latitude from it.
EngineStatus forwardOf(const CoordinateSystemRecord* record,
                       const TransverseMercatorParameters* params, const GeodeticPoint* in,
                       const GeodeticTrig* trig, GridPoint* out) {
    const double a = record->semiMajorAxis;
    const double b = record->semiMinorAxis;
    const double e2 = record->eccentricitySquared;
    const double k0 = record->projScale;
    const double phi = in->latitude;
    if (!std::isfinite(phi) || !std::isfinite(in->longitude) || std::fabs(phi) > kHalfPi) {
        return kStatusOutsideProjectionDomain;
    }
    const double dl = wrapLongitudeDifference(in->longitude - record->centralMeridian);
    if (std::fabs(dl) > kTransverseMercatorLongitudeLimit) return kStatusOutsideProjectionDomain;

    // Within some 0.1 degree of a pole the pole distance comes from the sine alone, where a
    // change of it in the last place moves the northing by micrometres: there the sine is
    // taken from the latitude, as without trig.
    const bool knownTrig = trig != nullptr && std::fabs(trig->cosLatitude) >= kKnownTrigCosineFloor;
    const double s = knownTrig ? trig->sinLatitude : std::sin(phi);
    const double c = knownTrig ? trig->cosLatitude : std::cos(phi);
    const double t = s / c;
    const double n2 = params->eps2 * c * c;  // eta^2
    const double nu = a / std::sqrt(1.0 - e2 * s * s);

    // Pole distance of the reduced latitude beta, sin(beta) = |s| / sqrt(1 + eta^2); away
    // from the poles its colatitude comes from |phi| and the small angle between the two,
    // tan(beta) = tan|phi| / sqrt(1 + eps2).
    // Its cosine sqrt(1 - x^2) is c sqrt(1 + eps2) / sqrt(1 + eta^2).
    const double inverseRoot = 1.0 / std::sqrt(1.0 + n2);
    const double x = std::fabs(s) * inverseRoot;
    const double cosSquared = 1.0 - x * x;
    double f;
    if (cosSquared >= kTrackedCosineSquaredFloor) {
        const double q = std::sqrt(1.0 + params->eps2);
        const double beta = std::fabs(phi) - reducedLatitudeOffset(q, std::fabs(s), c);
        const double colatitude = kHalfPi - beta;
        f = b * (colatitude +
                 poleSeriesRemainder(poleSeriesOf(params), x, c * q * inverseRoot, colatitude));
    } else {
        f = transverseMercatorPoleDistance(params, b, x);
    }
    const double md = phi >= 0.0 ? params->poleToNorthOrigin - f : f - params->poleToSouthOrigin;

    const double t2 = t * t, t4 = t2 * t2, t6 = t4 * t2;
    const double n4 = n2 * n2, n6 = n4 * n2, n8 = n6 * n2, n10 = n8 * n2, n12 = n10 * n2;

    const double p5 = 5.0 - 18.0 * t2 + t4 + 14.0 * n2 - 58.0 * t2 * n2 + 13.0 * n4 -
                      64.0 * t2 * n4 + 4.0 * n6 - 24.0 * t2 * n6;
    const double p7 = 61.0 - 479.0 * t2 + 179.0 * t4 - t6 + 331.0 * n2 - 3298.0 * t2 * n2 +
                      1771.0 * t4 * n2 + 715.0 * n4 - 8655.0 * t2 * n4 + 6080.0 * t4 * n4 +
                      769.0 * n6 - 10964.0 * t2 * n6 + 9480.0 * t4 * n6 + 412.0 * n8 -
                      6760.0 * t2 * n8 + 6912.0 * t4 * n8 + 88.0 * n10 - 1632.0 * t2 * n10 +
                      1920.0 * t4 * n10;
    const double q4 = 5.0 - t2 + 9.0 * n2 + 4.0 * n4;
    const double q6 = 61.0 - 58.0 * t2 + t4 + 270.0 * n2 - 330.0 * t2 * n2 + 445.0 * n4 -
                      680.0 * t2 * n4 + 324.0 * n6 - 600.0 * t2 * n6 + 88.0 * n8 - 192.0 * t2 * n8;
    const double q8 = 1385.0 - 3111.0 * t2 + 543.0 * t4 - t6 + 10899.0 * n2 - 32802.0 * t2 * n2 +
                      9219.0 * t4 * n2 + 34419.0 * n4 - 129087.0 * t2 * n4 + 49644.0 * t4 * n4 +
                      56385.0 * n6 - 252084.0 * t2 * n6 + 121800.0 * t4 * n6 + 50856.0 * n8 -
                      263088.0 * t2 * n8 + 151872.0 * t4 * n8 + 24048.0 * n10 -
                      140928.0 * t2 * n10 + 94080.0 * t4 * n10 + 4672.0 * n12 - 30528.0 * t2 * n12 +
                      23040.0 * t4 * n12;

    const double lc = dl * c;  // longitude difference times cos phi
    const double lc2 = lc * lc, lc3 = lc2 * lc, lc4 = lc2 * lc2, lc5 = lc4 * lc, lc6 = lc4 * lc2,
                 lc7 = lc6 * lc, lc8 = lc4 * lc4;

    const double east = k0 * nu *
                        (lc + lc3 * (1.0 - t2 + n2) * (1.0 / 6.0) + lc5 * p5 * (1.0 / 120.0) +
                         lc7 * p7 * (1.0 / 5040.0));
    // dl^(2j) s c^(2j-1) = t (dl c)^(2j)
    const double north = k0 * (md + nu * t *
                                        (lc2 / 2.0 + lc4 * q4 * (1.0 / 24.0) +
                                         lc6 * q6 * (1.0 / 720.0) + lc8 * q8 * (1.0 / 40320.0)));

    out->north = north;
    out->east = east;
    out->height = in->height;
    out->elevation = in->elevation;
    out->hasHeight = in->hasHeight;
    out->hasElevation = in->hasElevation;
    return kStatusOk;
}

}  // namespace

EngineStatus transverseMercatorForwardWith(const CoordinateSystemRecord* record,
                                           const TransverseMercatorParameters* params,
                                           const GeodeticPoint* in, GridPoint* out) {
    return forwardOf(record, params, in, nullptr, out);
}

EngineStatus transverseMercatorForwardKnownTrig(const CoordinateSystemRecord* record,
                                                const GeodeticPoint* in, const GeodeticTrig* trig,
                                                GridPoint* out) {
    return forwardOf(record, paramsOf(record), in, trig, out);
}

namespace {

// The sine and cosine of a central meridian, kept beside the parameter block of a loaded
// record.
struct MeridianTrig {
    double meridian, sine, cosine;
};

// The inverse; with trig, also the sines and cosines of the result's latitude and
// longitude (meridianTrig: those of the central meridian, or null), from those of the footpoint
// latitude and of the central meridian turned by the two series' small angles.
template <bool kTrig>
EngineStatus inverseOf(const CoordinateSystemRecord* record,
                       const TransverseMercatorParameters* params, const MeridianTrig* meridianTrig,
                       const InverseTerms* loadedTerms, const GridPoint* in, GeodeticPoint* out,
                       GeodeticTrig* trig) {
    const double a = record->semiMajorAxis;
    const double b = record->semiMinorAxis;
    const double e2 = record->eccentricitySquared;
    const double k0 = record->projScale;
    const double phi0 = record->originLatitude;
    const double eps2 = params->eps2;

    if (!std::isfinite(in->north) || !std::isfinite(in->east) ||
        std::fabs(in->east) > kEastingLimitAxes * k0 * a) {
        return kStatusOutsideProjectionDomain;
    }
    // The record's quotients: those formed at load while the record still has the axes
    // and scale they were formed from.
    const InverseTerms terms =
        loadedTerms != nullptr && loadedTerms->a == a && loadedTerms->b == b &&
                loadedTerms->k0 == k0
            ? *loadedTerms
            : inverseTermsOf(a, b, k0, params->eps2, poleSeriesOf(params));
    const double inverseScale = terms.inverseScale;
    const double east = in->east * inverseScale;
    double north = in->north * inverseScale;
    // The origin's pole distance taken towards the point (+1) or away from it (-1). Kept
    // as its own sign: with the origin at a pole the distance is zero and its sign bit
    // says nothing.
    double side = 1.0;
    if (north < 0.0) {
        north = -north;
        side = -side;
    }
    if (phi0 < 0.0) side = -side;
    const double m = side * params->poleToOrigin;
    // Distance of the footpoint parallel from the pole, in the frame where the origin lies
    // north of the equator. A northing past either pole has no footpoint; taking the
    // magnitude alone would mirror it back onto the meridian as a false latitude.
    const double fromPole = side > 0.0 ? m - north : north - m;
    // The whole meridian, pole to pole, is the sum of the origin's distances from the north
    // pole and from the south pole.
    const double meridian = params->poleToNorthOrigin + params->poleToSouthOrigin;
    if (fromPole < -kPoleOvershoot || fromPole > meridian + kPoleOvershoot) {
        return kStatusBadCsib;
    }
    const double d = std::fabs(north - m);

    ReducedLatitude foot;
    if (!footpointOf(params, terms, d, &foot)) return kStatusBadCsib;

    // Footpoint latitude atan2(x a, sqrt(1 - x^2) b) with its sine and cosine. With the
    // reduced colatitude known it is the reduced latitude plus the small angle between the
    // two, and the sine and cosine follow from the direction (x a, sqrt(1 - x^2) b).
    // nu = a / sqrt(w), w = 1 - e^2 sin^2(phiF), and rho = (1 - e^2) a / w^(3/2) enter only
    // as E' / nu and nu / rho = w / (1 - e^2): E'^(2j) / (rho nu^(2j-1)) = (nu / rho) u^(2j).
    const double x = foot.x;
    double phiF, s, c, t, eastOverNu, nuOverRho, inverseCos;
    if (foot.tracked) {
        // With R = |(x a, sqrt(1 - x^2) b)|, sin(phiF) = x a / R and w = b^2 / R^2 (as
        // a^2 (1 - e^2) = b^2), so that E' / nu = E b / (a R), nu / rho = a^2 / R^2 and
        // 1 / cos(phiF) = R / (sqrt(1 - x^2) b): none waits on a root or a division after R.
        // R is that of the iterate before the last step, so that its root and division do
        // not wait on the step; so is 1 / sqrt(1 - x^2), carried along it.
        const double xa = x * a, rb = foot.s * b;
        const double xaBefore = foot.xBefore * a, rbBefore = foot.sBefore * b;
        const double radius = std::sqrt(xaBefore * xaBefore + rbBefore * rbBefore);
        const double inverseRadius = 1.0 / radius;
        const double inverseRb = foot.inverseS * terms.inverseB;
        s = xa * inverseRadius;
        c = rb * inverseRadius;
        t = xa * inverseRb;
        inverseCos = radius * inverseRb;
        eastOverNu = (east * terms.bOverA) * inverseRadius;
        const double aOverRadius = a * inverseRadius;
        nuOverRho = aOverRadius * aOverRadius;
        // The offset's ratio is of the same degree in its sine and cosine: the direction
        // (x a, sqrt(1 - x^2) b) gives it without waiting on R.
        phiF = (foot.latitude + foot.turned) + reducedLatitudeOffset(terms.aOverB, xa, rb);
    } else {
        phiF = std::atan2(x * a, std::sqrt(1.0 - x * x) * b);
        s = std::sin(phiF);
        c = std::cos(phiF);
        t = s / c;
        const double w = 1.0 - e2 * s * s;
        eastOverNu = east * (std::sqrt(w) / a);
        nuOverRho = w / (1.0 - e2);
        inverseCos = 1.0 / c;
    }
    if (phi0 < 0.0) {
        phiF = -phiF;
        s = -s;
        t = -t;
    }

    const double n2 = eps2 * c * c;

    // The coefficients as polynomials in t^2 whose coefficients are polynomials in n2,
    // each summed in pairs over n2, n4 and n8 (and t2, t4), so that few additions wait on
    // one another; the same terms as the series written out.
    const double t2 = t * t, t4 = t2 * t2, t6 = t4 * t2;
    const double n4 = n2 * n2, n8 = n4 * n4;

    const double r6 = ((61.0 + 46.0 * n2) + n4 * (-3.0 + 100.0 * n2) + n8 * 88.0) +
                      t2 * (((90.0 - 252.0 * n2) + n4 * (-66.0 + 84.0 * n2) - n8 * 192.0) +
                            t2 * ((45.0 - 90.0 * n2) + n4 * 225.0));
    const double s5 = ((5.0 + 6.0 * n2) + n4 * (-3.0 - 4.0 * n2)) +
                      (t2 * ((28.0 + 8.0 * n2) + n4 * (4.0 + 24.0 * n2)) + t4 * 24.0);
    const double s7 =
        (((61.0 + 107.0 * n2) + n4 * (43.0 + 97.0 * n2) + n8 * (188.0 - 88.0 * n2)) +
         t2 * ((662.0 + 440.0 * n2) + n4 * (234.0 - 772.0 * n2) + n8 * (-2392.0 - 1632.0 * n2))) +
        (t4 * ((1320.0 + 336.0 * n2) + n4 * (192.0 - 408.0 * n2) + n8 * (1536.0 + 1920.0 * n2)) +
         t6 * 720.0);

    const double u = eastOverNu;  // E' / nu
    const double u2 = u * u, u3 = u2 * u, u4 = u2 * u2, u5 = u4 * u, u6 = u4 * u2, u7 = u6 * u,
                 u8 = u4 * u4;

    const double dLatitude =
        t * nuOverRho *
        ((u2 / 2.0 - u4 * ((5.0 + 3.0 * t2) + (n2 - 4.0 * n4 - 9.0 * t2 * n2)) * (1.0 / 24.0)) +
         (u6 * r6 * (1.0 / 720.0) -
          u8 * ((1385.0 + 3633.0 * t2) + t4 * (4095.0 + 1575.0 * t2)) * (1.0 / 40320.0)));
    const double latitude = phiF - dLatitude;
    const double dLongitude = ((u - u3 * (1.0 + 2.0 * t2 + n2) * (1.0 / 6.0)) +
                               (u5 * s5 * (1.0 / 120.0) - u7 * s7 * (1.0 / 5040.0))) *
                              inverseCos;
    const double longitude = record->centralMeridian + dLongitude;

    // The series give a longitude however far out the easting lies; beyond the limit it is
    // not the projection's.
    if (!(std::fabs(longitude - record->centralMeridian) <= kTransverseMercatorLongitudeLimit)) {
        return kStatusOutsideProjectionDomain;
    }
    if (kTrig) {
        // sin(phiF - dLatitude) and sin(meridian + dLongitude) by the angle sums.
        GeodeticTrig known;
        if (std::fabs(dLatitude) <= kSmallAngle) {
            double sd, cd;
            sinCosOfSmall(dLatitude, &sd, &cd);
            known.sinLatitude = s * cd - c * sd;
            known.cosLatitude = c * cd + s * sd;
        } else {
            known.sinLatitude = std::sin(latitude);
            known.cosLatitude = std::cos(latitude);
        }
        if (meridianTrig != nullptr && meridianTrig->meridian == record->centralMeridian &&
            std::fabs(dLongitude) <= kSmallAngle) {
            double sd, cd;
            sinCosOfSmall(dLongitude, &sd, &cd);
            known.sinLongitude = meridianTrig->sine * cd + meridianTrig->cosine * sd;
            known.cosLongitude = meridianTrig->cosine * cd - meridianTrig->sine * sd;
        } else {
            known.sinLongitude = std::sin(longitude);
            known.cosLongitude = std::cos(longitude);
        }
        *trig = known;
    }
    out->latitude = latitude;
    out->longitude = longitude;
    out->height = in->height;
    out->elevation = in->elevation;
    out->hasHeight = in->hasHeight;
    out->hasElevation = in->hasElevation;
    return kStatusOk;
}

// The parameter block of a loaded record, followed by its central meridian's trig.
struct LoadedParameters {
    TransverseMercatorParameters params;
    MeridianTrig meridian;
    InverseTerms terms;
};

}  // namespace

EngineStatus transverseMercatorInverseWith(const CoordinateSystemRecord* record,
                                           const TransverseMercatorParameters* params,
                                           const GridPoint* in, GeodeticPoint* out) {
    return inverseOf<false>(record, params, nullptr, nullptr, in, out, nullptr);
}

EngineStatus transverseMercatorInverseTrig(const CoordinateSystemRecord* record,
                                           const GridPoint* in, GeodeticPoint* out,
                                           GeodeticTrig* trig) {
    const auto* loaded = static_cast<const LoadedParameters*>(record->projectionParams);
    return inverseOf<true>(record, &loaded->params, &loaded->meridian, &loaded->terms, in, out,
                           trig);
}

EngineStatus transverseMercatorPointScaleAt(const CoordinateSystemRecord* record,
                                            const GeodeticPoint* point, double* k) {
    const double a = record->semiMajorAxis;
    const double b = record->semiMinorAxis;
    const double phi = point->latitude;
    const double dl = wrapLongitudeDifference(point->longitude - record->centralMeridian);
    if (!(std::fabs(dl) <= kTransverseMercatorLongitudeLimit)) {
        return kStatusOutsideProjectionDomain;
    }
    const double c = std::cos(phi);
    const double t = std::tan(phi);
    const double n2 = c * c * (a * a - b * b) / (b * b);
    const double t2 = t * t, t4 = t2 * t2;
    const double n4 = n2 * n2, n6 = n4 * n2;
    const double lc2 = dl * dl * c * c, lc4 = lc2 * lc2, lc6 = lc4 * lc2;
    *k = record->projScale * (1.0 + lc2 * (1.0 + n2) / 2.0 +
                              lc4 *
                                  (5.0 - 4.0 * t2 + 14.0 * n2 + 13.0 * n4 - 28.0 * t2 * n2 +
                                   4.0 * n6 - 48.0 * t2 * n4 - 24.0 * t2 * n6) /
                                  24.0 +
                              lc6 * (61.0 - 148.0 * t2 + 16.0 * t4) / 720.0);
    return kStatusOk;
}

EngineStatus transverseMercatorConvergenceAt(const CoordinateSystemRecord* record,
                                             const GeodeticPoint* point, double* gamma) {
    const double a = record->semiMajorAxis;
    const double b = record->semiMinorAxis;
    const double phi = point->latitude;
    const double dl = wrapLongitudeDifference(point->longitude - record->centralMeridian);
    if (!(std::fabs(dl) <= kTransverseMercatorLongitudeLimit)) {
        return kStatusOutsideProjectionDomain;
    }
    const double s = std::sin(phi);
    const double c = std::cos(phi);
    const double t = std::tan(phi);
    const double n2 = c * c * (a * a - b * b) / (b * b);
    const double t2 = t * t, t4 = t2 * t2;
    const double n4 = n2 * n2, n6 = n4 * n2, n8 = n6 * n2;
    const double lc2 = dl * dl * c * c, lc4 = lc2 * lc2, lc6 = lc4 * lc2;
    *gamma = s * dl *
             (1.0 + lc2 * (1.0 + 3.0 * n2 + 2.0 * n4) / 3.0 +
              lc4 *
                  (2.0 - t2 + 15.0 * n2 + 35.0 * n4 - 15.0 * t2 * n2 + 33.0 * n6 - 50.0 * t2 * n4 +
                   11.0 * n8 - 60.0 * t2 * n6 - 24.0 * t2 * n8) /
                  15.0 +
              lc6 * (17.0 - 26.0 * t2 + 2.0 * t4) / 315.0);
    return kStatusOk;
}

EngineStatus writeTransverseMercatorBlock(CsibOutput* out) { return out->status; }

namespace {

// --- table entries --------------------------------------------------------------------

EngineStatus tmLoad(CoordinateSystemRecord* record, const CsibCursor* /*block: none*/) {
    auto* loaded = static_cast<LoadedParameters*>(allocateMemory(sizeof(LoadedParameters)));
    if (loaded == nullptr) return kStatusOutOfMemory;
    computeTransverseMercatorParameters(record->semiMajorAxis, record->semiMinorAxis,
                                        record->originLatitude, &loaded->params);
    const double meridian = record->centralMeridian;
    loaded->meridian = MeridianTrig{meridian, std::sin(meridian), std::cos(meridian)};
    loaded->terms = inverseTermsOf(record->semiMajorAxis, record->semiMinorAxis, record->projScale,
                                   loaded->params.eps2, poleSeriesOf(&loaded->params));
    record->projectionParams = loaded;
    return kStatusOk;
}

void tmRelease(CoordinateSystemRecord* record) {
    freeMemory(record->projectionParams);
    record->projectionParams = nullptr;
}

EngineStatus tmStore(CoordinateSystemRecord*, CsibOutput* out) {
    return writeTransverseMercatorBlock(out);
}

EngineStatus tmForward(CoordinateSystemRecord* record, const GeodeticPoint* in, GridPoint* out) {
    return transverseMercatorForwardWith(record, paramsOf(record), in, out);
}

EngineStatus tmInverse(CoordinateSystemRecord* record, const GridPoint* in, GeodeticPoint* out) {
    // With the quotients formed at load, as the inverse with sines and cosines has them.
    const auto* loaded = static_cast<const LoadedParameters*>(record->projectionParams);
    return inverseOf<false>(record, &loaded->params, nullptr, &loaded->terms, in, out, nullptr);
}

EngineStatus tmPointScale(CoordinateSystemRecord* record, const GeodeticPoint* point, double* k) {
    return transverseMercatorPointScaleAt(record, point, k);
}

EngineStatus tmConvergence(CoordinateSystemRecord* record, const GeodeticPoint* point,
                           double* gamma) {
    return transverseMercatorConvergenceAt(record, point, gamma);
}

EngineStatus tmParameterAddress(CoordinateSystemRecord*, int16_t, void** address) {
    if (address == nullptr) return kStatusMissingOutput;
    *address = nullptr;
    return kStatusOk;
}

EngineStatus tmBlockSize(CoordinateSystemRecord*, uint8_t, uint32_t* size) {
    if (size == nullptr) return kStatusMissingOutput;
    *size = 0;
    return kStatusOk;
}

}  // namespace

const ProjectionMethodTable kTransverseMercatorMethods = {
    tmLoad,    noFilesToClose, noFilesToReopen, tmRelease,          tmStore,     tmForward,
    tmInverse, tmPointScale,   tmConvergence,   tmParameterAddress, tmBlockSize,
};

}  // namespace vorex
