// Geodetic <-> ECEF on an ellipsoid (a, b). The inverse finds the latitude by fixed-point
// iteration on phi' = atan2(Z + e^2 N sin(phi), p) starting at pi/4; the height then comes
// from p / cos(phi) near the equator and from Z / sin(phi) near the poles.
// Angles in radians, lengths in metres.
#include "engine/pipeline/geodetic_ecef.h"

#include <cmath>

namespace vorex {
namespace {

constexpr double kLatitudeStart = 0.7853981633974483;  // pi/4
constexpr double kLatitudeTolerance = 1e-15;           // radians, on |phi| - |phi'|
constexpr int kLatitudeIterations = 100;
constexpr double kHeightFormulaSwitch = 0.7853981633974483;  // pi/4: below, use p / cos(phi)

}  // namespace

EngineStatus ecefFromGeodetic(double a, double b, const GeodeticPoint* in, double* x, double* y,
                              double* z) {
    if (in->hasHeight == 0) return kStatusEcefNoHeight;
    const double e2 = 1.0 - (b * b) / (a * a);
    const double sinPhi = std::sin(in->latitude);
    const double cosPhi = std::cos(in->latitude);
    const double n = a / std::sqrt(1.0 - e2 * sinPhi * sinPhi);
    const double h = in->height;
    *x = (n + h) * cosPhi * std::cos(in->longitude);
    *y = (n + h) * cosPhi * std::sin(in->longitude);
    *z = ((1.0 - e2) * n + h) * sinPhi;
    return kStatusOk;
}

EngineStatus geodeticFromEcef(double a, double b, double x, double y, double z,
                              GeodeticPoint* point) {
    const double e2 = 1.0 - (b * b) / (a * a);
    const double p = std::sqrt(x * x + y * y);

    // The result is the latitude that went into the stopping round, with its s and N.
    double phi = kLatitudeStart;
    double s = 0.0;
    double n = 0.0;
    bool settled = false;
    for (int i = 0; i < kLatitudeIterations; ++i) {
        s = std::sin(phi);
        n = a / std::sqrt(1.0 - e2 * s * s);
        const double next = std::atan2(z + e2 * n * s, p);
        // The test compares absolute values; a round that only mirrors the latitude across
        // the equator (phi' = -phi, possible from the pi/4 start for points near 45 degrees
        // south) has not settled and goes on.
        const bool mirrored =
            std::signbit(phi) != std::signbit(next) && std::fabs(phi - next) >= kLatitudeTolerance;
        if (std::fabs(std::fabs(phi) - std::fabs(next)) < kLatitudeTolerance && !mirrored) {
            settled = true;
            break;
        }
        phi = next;
    }
    if (!settled) return kStatusEcefNotConverged;

    const double lambda = (x == 0.0 && y == 0.0) ? 0.0 : std::atan2(y, x);
    const double h =
        std::fabs(phi) < kHeightFormulaSwitch ? p / std::cos(phi) - n : z / s - (1.0 - e2) * n;
    point->latitude = phi;
    point->longitude = lambda;
    point->height = h;
    point->hasHeight = 1;
    return kStatusOk;
}

}  // namespace vorex
