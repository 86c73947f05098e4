// Robbins' normal-section forward and inverse problems, the normal-section to geodesic
// azimuth correction and the angle operations. Names follow Robbins: nu the
// prime-vertical radius, psi the geocentric-like latitude of the end point on the
// sphere of radius nu1, sigma (theta) the arc on that sphere, g and h the second
// eccentricity times sin(latitude1) and times cos(latitude1) cos(azimuth).
#include "engine/geometry/geodesic_robbins.h"

#include <cmath>
#include <limits>

namespace vorex {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kHalfPi = kPi / 2.0;
constexpr double kTwoPi = 2.0 * kPi;
// Below this |sin| an azimuth or latitude is treated as on the meridian or the equator.
constexpr double kRobbinsSmallSine = 1e-10;

struct RobbinsEllipsoid {
    double e2;   // first eccentricity squared
    double ep2;  // second eccentricity squared
    double ep;   // second eccentricity
};

RobbinsEllipsoid robbinsEllipsoid(double a, double b) {
    const double e = std::sqrt(1.0 - b * b / (a * a));
    RobbinsEllipsoid ellipsoid{};
    ellipsoid.e2 = e * e;
    ellipsoid.ep2 = ellipsoid.e2 / (1.0 - ellipsoid.e2);
    ellipsoid.ep = std::sqrt(ellipsoid.ep2);
    return ellipsoid;
}

double primeVertical(double a, double e2, double latitude) {
    const double s = std::sin(latitude);
    return a / std::sqrt(1.0 - e2 * s * s);
}

double intoFullCircleOpen(double azimuth) {
    double reduced = std::fmod(azimuth, kTwoPi);
    if (reduced < 0.0) reduced += kTwoPi;
    return reduced;
}

}  // namespace

double normalizedLatitude(double latitude) {
    double reduced = std::fmod(std::fabs(latitude), kPi);
    if (reduced > kHalfPi) reduced -= kPi;
    return latitude < 0.0 ? -reduced : reduced;
}

double normalizedLongitude(double longitude) {
    if (longitude == kPi) return kPi;
    double shifted = std::fmod(longitude + kPi, kTwoPi);
    if (shifted < 0.0) shifted += kTwoPi;
    return shifted - kPi;
}

double shortestLongitudeDifference(double longitude1, double longitude2) {
    double x1 = longitude1 + kPi;
    double x2 = longitude2 + kPi;
    double sign = 1.0;
    if (x2 < x1) {
        const double t = x1;
        x1 = x2;
        x2 = t;
        sign = -1.0;
    }
    double d = x2 - x1;
    if (d > kPi) {
        d = x1 + kTwoPi - x2;
        sign = -sign;
    }
    return sign * d;
}

double circularMean(double angle1, double angle2) {
    double hi = angle1 >= angle2 ? angle1 : angle2;
    const double lo = angle1 >= angle2 ? angle2 : angle1;
    if (hi - lo > kPi) hi -= kTwoPi;
    return (hi + lo) / 2.0;
}

double normalSectionCorrection(double azimuth, double latitude, double distance, double a,
                               double b) {
    const double ep2 = (a * a - b * b) / (b * b);
    const double cosLat = std::cos(latitude);
    const double sinLat = std::sin(latitude);
    const double eta2 = ep2 * cosLat * cosLat;
    // The radius is formed with the second eccentricity; the difference from the
    // prime-vertical radius is far below the order of the correction.
    const double n = a / std::sqrt(1.0 - ep2 * sinLat * sinLat);
    const double t = std::tan(latitude);
    const double sigma = distance / n;
    const double sinAz = std::sin(azimuth);
    return (eta2 / 6.0) * sigma * sigma * sinAz * std::cos(azimuth) -
           (eta2 * t / 24.0) * sigma * sigma * sigma * sinAz;
}

namespace {

// The legs a line may be walked in (500 million km): a longer or infinite distance gives
// non-finite outputs instead of walking without end.
constexpr double kRobbinsMaxLegs = 100000.0;

// One leg of at most kRobbinsLegLength.
void robbinsLeg(double latitude1, double longitude1, double azimuth, double distance, double a,
                double b, double* latitude2, double* longitude2) {
    if (std::fabs(distance) < kRobbinsZeroDistance) {
        *latitude2 = latitude1;
        *longitude2 = longitude1;
        return;
    }
    const RobbinsEllipsoid ell = robbinsEllipsoid(a, b);
    const double phi1 = normalizedLatitude(latitude1);
    const double lambda1 = normalizedLongitude(longitude1);
    const double sinPhi1 = std::sin(phi1);
    const double cosPhi1 = std::cos(phi1);
    const double nu1 = primeVertical(a, ell.e2, phi1);
    const double h = ell.ep * cosPhi1 * std::cos(azimuth);
    const double g = ell.ep * sinPhi1;
    const double h2 = h * h;
    const double sigma = distance / nu1;
    const double sigma2 = sigma * sigma;
    const double theta =
        sigma *
        (1.0 + sigma2 * h2 * (1.0 - h2) / 6.0 - sigma2 * sigma * g * h * (1.0 - h2) / 8.0 -
         (sigma2 * sigma2 / 120.0) * (h2 * (4.0 - 7.0 * h2) - 3.0 * g * g * (1.0 - 7.0 * h2)) +
         sigma2 * sigma2 * sigma * g * h / 48.0);
    const double sinPsi2 =
        sinPhi1 * std::cos(theta) + cosPhi1 * std::cos(azimuth) * std::sin(theta);
    const double psi2 = std::asin(sinPsi2);
    const double dLambda = std::asin(std::sin(theta) * std::sin(azimuth) / std::cos(psi2));
    *longitude2 = normalizedLongitude(lambda1 + dLambda);
    double phi2 = 0.0;
    if (std::fabs(sinPsi2) >= kRobbinsSmallSine) {
        const double d = sinPsi2 - sinPhi1;
        phi2 = std::atan((1.0 - ell.e2 * (1.0 + (ell.ep2 / 2.0) * d * d) * sinPhi1 / sinPsi2) *
                         (1.0 + ell.ep2) * std::tan(psi2));
    }
    *latitude2 = normalizedLatitude(phi2);
}

}  // namespace

void robbinsDirect(double latitude1, double longitude1, double azimuth, double distance, double a,
                   double b, double* latitude2, double* longitude2) {
    // Legs of kRobbinsLegLength from the start, each from where the last one ended with the
    // line's initial azimuth, then the rest.
    if (!(distance <= kRobbinsMaxLegs * kRobbinsLegLength)) {
        *latitude2 = std::numeric_limits<double>::quiet_NaN();
        *longitude2 = std::numeric_limits<double>::quiet_NaN();
        return;
    }
    double latitude = latitude1;
    double longitude = longitude1;
    double rest = distance;
    while (rest > kRobbinsLegLength) {
        robbinsLeg(latitude, longitude, azimuth, kRobbinsLegLength, a, b, &latitude, &longitude);
        rest -= kRobbinsLegLength;
    }
    robbinsLeg(latitude, longitude, azimuth, rest, a, b, latitude2, longitude2);
}

void robbinsInverse(double latitude1, double longitude1, double latitude2, double longitude2,
                    double a, double b, double* azimuth12, double* azimuth21, double* distance) {
    const double phi1 = normalizedLatitude(latitude1);
    const double lambda1 = normalizedLongitude(longitude1);
    const double phi2 = normalizedLatitude(latitude2);
    const double lambda2 = normalizedLongitude(longitude2);
    if (std::fabs(phi1 - phi2) < kRobbinsSamePoint &&
        std::fabs(lambda1 - lambda2) < kRobbinsSamePoint) {
        *azimuth12 = 0.0;
        *azimuth21 = 0.0;
        *distance = 0.0;
        return;
    }
    const double dPhi = phi2 - phi1;
    const double dLambda = shortestLongitudeDifference(lambda1, lambda2);
    if (std::fabs(dPhi) > kPi / 4.0 || std::fabs(dLambda) > kHalfPi) {
        const double midLatitude = phi1 + dPhi / 2.0;
        const double midLongitude = lambda1 + dLambda / 2.0;
        double az12First = 0.0, az21First = 0.0, s1 = 0.0;
        double az12Second = 0.0, az21Second = 0.0, s2 = 0.0;
        robbinsInverse(phi1, lambda1, midLatitude, midLongitude, a, b, &az12First, &az21First, &s1);
        robbinsInverse(midLatitude, midLongitude, phi2, lambda2, a, b, &az12Second, &az21Second,
                       &s2);
        *azimuth12 = intoFullCircleOpen(circularMean(az12First, az12Second));
        *azimuth21 = intoFullCircleOpen(circularMean(az21First, az21Second));
        *distance = s1 + s2;
        return;
    }

    const RobbinsEllipsoid ell = robbinsEllipsoid(a, b);
    const double dl = lambda2 - lambda1;
    const double sinPhi1 = std::sin(phi1), cosPhi1 = std::cos(phi1);
    const double sinPhi2 = std::sin(phi2), cosPhi2 = std::cos(phi2);
    const double nu1 = primeVertical(a, ell.e2, phi1);
    const double nu2 = primeVertical(a, ell.e2, phi2);
    const double tau2 = ell.e2 * nu1 * sinPhi1 / (nu2 * cosPhi2) + (1.0 - ell.e2) * std::tan(phi2);
    const double denominator12 = cosPhi1 * tau2 - std::cos(dl) * sinPhi1;
    const double az12 = std::atan2(std::sin(dl), denominator12);
    const double tau1 = ell.e2 * nu2 * sinPhi2 / (nu1 * cosPhi1) + (1.0 - ell.e2) * std::tan(phi1);
    const double az21 = std::atan2(std::sin(-dl), cosPhi2 * tau1 - std::cos(-dl) * sinPhi2);
    const double sinAz12 = std::sin(az12);
    const double q = std::fabs(sinAz12) >= kRobbinsSmallSine ? std::sin(dl) / sinAz12
                                                             : denominator12 / std::cos(az12);
    const double sigma = std::asin(std::cos(std::atan(tau2)) * q);
    const double g = ell.ep * sinPhi1;
    const double h = ell.ep * cosPhi1 * std::cos(az12);
    const double h2 = h * h;
    const double sigma2 = sigma * sigma;
    *distance =
        nu1 * sigma *
        (1.0 - sigma2 * h2 * (1.0 - h2) / 6.0 + sigma2 * sigma * g * h * (1.0 - 2.0 * h2) / 8.0 +
         (sigma2 * sigma2 / 120.0) * (h2 * (4.0 - 7.0 * h2) - 3.0 * g * g * (1.0 - 7.0 * h2)) -
         sigma2 * sigma2 * sigma * g * h / 48.0);
    *azimuth12 = intoFullCircleOpen(az12);
    *azimuth21 = intoFullCircleOpen(az21);
}

}  // namespace vorex
