// Robbins' normal-section formulas for the forward and inverse problems on an ellipsoid
// with semi-major axis a and semi-minor axis b (metres), the second-order angle between
// the normal section and the geodesic, and the angle operations they use.
//
// Robbins (Empire Survey Review 1962) is a series in the arc over the prime-vertical
// radius, meant for lines up to some hundreds of kilometres; longer lines are walked in
// legs (forward) or split at the middle of the latitude and longitude ranges (inverse).
// Angles are radians, azimuths normal-section azimuths clockwise from north, distances
// metres. These operations never fail: an unusable input gives non-finite outputs, and
// every output is always written.
#pragma once

namespace vorex {

// Lines longer than this (metres) are walked in legs of this length, each started with
// the line's initial azimuth.
constexpr double kRobbinsLegLength = 5000000.0;
// Distances (metres) and coordinate differences (radians) below which nothing moves.
constexpr double kRobbinsZeroDistance = 1e-10;
constexpr double kRobbinsSamePoint = 1e-10;

// Angle between the normal section and the geodesic from a point at latitude `latitude`
// with azimuth `azimuth` over `distance` metres, to second order in the arc (radians; the
// geodesic azimuth is the normal-section azimuth minus this angle).
double normalSectionCorrection(double azimuth, double latitude, double distance, double a,
                               double b);

// Forward problem. [out] latitude2, longitude2, both normalized (latitude into
// [-pi/2, pi/2], longitude into [-pi, pi]), except for a distance below
// kRobbinsZeroDistance, which returns the start point as given.
void robbinsDirect(double latitude1, double longitude1, double azimuth, double distance, double a,
                   double b, double* latitude2 /* OUT */, double* longitude2 /* OUT */);

// Inverse problem. [out] azimuth12 at point 1 towards point 2 and azimuth21 at point 2
// towards point 1, both in [0, 2 pi); [out] distance. All three are 0 for coincident
// points. Over more than pi/4 of latitude or pi/2 of longitude the line is split at the
// middle of both ranges; the azimuths are then the circular means of the halves'.
void robbinsInverse(double latitude1, double longitude1, double latitude2, double longitude2,
                    double a, double b, double* azimuth12 /* OUT */, double* azimuth21 /* OUT */,
                    double* distance /* OUT */);

// Angle operations.

// |latitude| reduced by pi and folded past the pole, sign restored (100 deg is -80 deg).
double normalizedLatitude(double latitude);
// pi stays pi; anything else into [-pi, pi).
double normalizedLongitude(double longitude);
// Signed shortest longitude difference from longitude1 to longitude2, in [-pi, pi].
double shortestLongitudeDifference(double longitude1, double longitude2);
// Mean of two angles on the circle (the mean of 350 deg and 10 deg is 0 deg).
double circularMean(double angle1, double angle2);

}  // namespace vorex
