// Vincenty's iterative solution of the forward and inverse geodesic problems on an
// ellipsoid of revolution with semi-major axis a and semi-minor axis b (metres).
//
// The formulas are Vincenty's (Survey Review 1975) in the nested form of the classic
// direct and inverse programs. Angles are radians, azimuths clockwise from north and
// geodesic (not normal-section) azimuths; distances are metres. The series are good to a
// fraction of a millimetre wherever the iteration converges; it fails to converge only
// for nearly antipodal points, for which the inverse with fallback exists.
//
// Every operation writes its outputs only on success, except where stated.
#pragma once

#include "engine/base/engine_status.h"

namespace vorex {

// Iteration limit and stopping tolerance (radians) of both iterations: the iteration
// stops when two successive values differ by at most the tolerance after one of the
// first kVincentyEvaluationLimit - 1 evaluations, else it fails.
constexpr int kVincentyEvaluationLimit = 100;
constexpr double kVincentyTolerance = 5e-14;

// Forward problem: from (latitude1, longitude1), geodesic azimuth `azimuth` and distance
// to the end point. [out] latitude2, longitude2 (longitude in [-pi, pi] after one
// correction by 2 pi); [out] backAzimuth: azimuth at the end point towards the start, in
// (-pi, pi]. kStatusGeodesicNotConverged (-20001), kStatusGeodesicLatitudeBeyondPole
// (-20002), kStatusGeodesicNotFinite (-20003).
EngineStatus vincentyDirect(double a, double b, double latitude1, double longitude1, double azimuth,
                            double distance, double* latitude2 /* OUT */,
                            double* longitude2 /* OUT */, double* backAzimuth /* OUT */);

// Inverse problem between two points. [out] azimuth12: azimuth at point 1 towards point 2;
// [out] azimuth21: azimuth at point 2 towards point 1 (both in (-pi, pi]); [out] distance.
// kStatusGeodesicNotConverged (-20001) for nearly antipodal points where the longitude
// iteration does not settle; kStatusGeodesicNotFinite (-20003).
EngineStatus vincentyInverse(double a, double b, double latitude1, double longitude1,
                             double latitude2, double longitude2, double* azimuth12 /* OUT */,
                             double* azimuth21 /* OUT */, double* distance /* OUT */);

// The inverse problem for every pair of points: vincentyInverse, and where it does not
// converge (nearly antipodal points) the geodesic found by a bracketing search on the start
// azimuth (secant and false-position steps kept inside a bisection bracket) with the same
// series, good to a fraction of a millimetre. On an oblate ellipsoid the iteration is left
// for that search as soon as its steps stop shrinking by half (it would settle late, if
// at all, on the same line within a micrometre), and resumed where the route over the pole
// may be the answer. The route over the
// pole on point 2's meridian (north when latitude1 + latitude2 >= 0) is taken instead
// where it is no longer than that geodesic, that is for points on opposite meridians;
// on the equator, of the two mirror-image lines the northern one is reported. Outputs as
// vincentyInverse, written only on success; a non-finite input gives
// kStatusGeodesicNotFinite (-20003).
EngineStatus vincentyInverseWithFallback(double a, double b, double latitude1, double longitude1,
                                         double latitude2, double longitude2,
                                         double* azimuth12 /* OUT */, double* azimuth21 /* OUT */,
                                         double* distance /* OUT */);

}  // namespace vorex
