// Conversion between geodetic coordinates (latitude, longitude in radians, ellipsoidal
// height in metres) and earth-centred earth-fixed X, Y, Z (metres) on the ellipsoid
// given by its semi-major axis a and semi-minor axis b.
#pragma once

#include "engine/base/engine_status.h"
#include "engine/base/points.h"

namespace vorex {

// kStatusEcefNoHeight when in->hasHeight is 0. Nothing is written on failure.
EngineStatus ecefFromGeodetic(double a, double b, const GeodeticPoint* in, double* x /* OUT */,
                              double* y /* OUT */, double* z /* OUT */);

// Writes only latitude, longitude, height and hasHeight of *point; its elevation,
// hasElevation and reserved fields stay as the caller left them.
// kStatusEcefNotConverged when the latitude iteration does not stop in 100 rounds;
// kStatusOutsideDomain (-16) for a point off the polar axis within the evolute of the
// ellipsoid near its centre (no single geodetic position); on the axis the pole is given.
EngineStatus geodeticFromEcef(double a, double b, double x, double y, double z,
                              GeodeticPoint* point /* IN/OUT */);

// Sines and cosines of a point's latitude and longitude.
struct GeodeticTrig {
    double sinLatitude, cosLatitude;
    double sinLongitude, cosLongitude;
};

// ecefFromGeodetic that also gives the sines and cosines it used (written on success).
EngineStatus ecefFromGeodeticTrig(double a, double b, const GeodeticPoint* in, double* x /* OUT */,
                                  double* y /* OUT */, double* z /* OUT */,
                                  GeodeticTrig* trig /* OUT */);

// ecefFromGeodetic from the sines and cosines of in's latitude and longitude, known already
// (as a projection's inverse gives them): no trigonometry of its own.
EngineStatus ecefFromGeodeticKnownTrig(double a, double b, const GeodeticPoint* in,
                                       const GeodeticTrig* trig, double* x /* OUT */,
                                       double* y /* OUT */, double* z /* OUT */);

// geodeticFromEcef for a point known to lie near the direction of `near` (latitude and
// longitude with their sines and cosines, as a datum shift of a few seconds of arc leaves
// it): the latitude and longitude are taken as near's plus the small angle between the
// two directions, which saves both arc tangents. Far from near it is geodeticFromEcef.
EngineStatus geodeticFromEcefNear(double a, double b, double x, double y, double z,
                                  const GeodeticPoint* near, const GeodeticTrig* nearTrig,
                                  GeodeticPoint* point /* IN/OUT */);

// geodeticFromEcefNear that also gives the sines and cosines of the result's latitude and
// longitude where it has them to rounding (*trigKnown; both written on success): from the
// vectors whose directions they are, without trigonometry.
EngineStatus geodeticFromEcefNearTrig(double a, double b, double x, double y, double z,
                                      const GeodeticPoint* near, const GeodeticTrig* nearTrig,
                                      GeodeticPoint* point /* IN/OUT */,
                                      GeodeticTrig* trig /* OUT */, bool* trigKnown /* OUT */);

// Largest tangent taken by atanOfSmall.
constexpr double kSmallAngleTangent = 2e-3;

// atan(u) for |u| <= kSmallAngleTangent by its series to the seventh power, to rounding
// (the next term is below 1e-22 of u).
inline double atanOfSmall(double u) {
    const double u2 = u * u;
    return u - u * u2 * (1.0 / 3.0 - u2 * (1.0 / 5.0 - u2 * (1.0 / 7.0)));
}

// Largest angle whose sine and cosine sinCosOfSmall takes.
constexpr double kSmallAngle = 0.25;

// Sine and cosine of |angle| <= kSmallAngle by their series to the 13th and 14th powers, to
// rounding (the next terms are below 1e-21), each gathered in pairs of terms over the even
// powers 2, 4 and 8 of the angle so that few products wait on one another.
inline void sinCosOfSmall(double angle, double* sine, double* cosine) {
    const double x2 = angle * angle, x4 = x2 * x2, x8 = x4 * x4;
    const double sin0 = 1.0 - x2 * (1.0 / 6.0);
    const double sin1 = 1.0 / 120.0 - x2 * (1.0 / 5040.0);
    const double sin2 = 1.0 / 362880.0 - x2 * (1.0 / 39916800.0);
    const double sin3 = 1.0 / 6227020800.0;
    *sine = angle * ((sin0 + x4 * sin1) + x8 * (sin2 + x4 * sin3));
    const double cos0 = 1.0 - x2 * 0.5;
    const double cos1 = 1.0 / 24.0 - x2 * (1.0 / 720.0);
    const double cos2 = 1.0 / 40320.0 - x2 * (1.0 / 3628800.0);
    const double cos3 = 1.0 / 479001600.0 - x2 * (1.0 / 87178291200.0);
    *cosine = (cos0 + x4 * cos1) + x8 * (cos2 + x4 * cos3);
}

}  // namespace vorex
