// Transverse Mercator by the extended power series in the longitude difference (projection
// type 14): terms to the eighth power with the eta^2 corrections to eta^12, and the
// meridian distance from the reduced latitude by a series in the second eccentricity.
//
// Type 14 has no block of its own in the CSIB; it uses the record's origin latitude,
// central meridian and projection scale. Types 15 and 16 reuse the operations below with
// a parameter block of their own making.
//
// Domain: a zone a few degrees wide. Within 6 degrees of the central meridian the forward
// stays within 0.04 mm of the exact projection; the inverse series reproduce the forward
// to 1 micrometre within 3 degrees and to 0.4 mm within 6, drifting apart with the ninth
// power of the distance beyond. Against the exact projection (measured over all latitudes)
// the forward is off by at most 4 mm at 10 degrees and 8 cm at 14, the inverse by 4 cm at
// 10 degrees, 0.8 m at 14 and 3 m at 16. Forward, inverse, point scale and convergence
// therefore fail with kStatusOutsideProjectionDomain (-16) beyond 14 degrees of longitude
// from the central meridian (the inverse also for eastings beyond 0.27 semi-major axes
// times the scale, where no point within 14 degrees lies), and for coordinates that are not
// finite.
// Angles are radians, lengths metres. Outputs are written only on success.
#pragma once

#include <cstdint>

#include "engine/base/coordinate_system_record.h"
#include "engine/base/csib_fields.h"
#include "engine/pipeline/geodetic_ecef.h"

namespace vorex {

// Largest longitude difference from the central meridian inside the domain (14 degrees).
constexpr double kTransverseMercatorLongitudeLimit = 0.24434609527920614;

// Derived constants, in this order. eps2 is the second eccentricity squared
// (a^2 - b^2) / b^2; c1 .. c5 are the meridian series coefficients; poleToOrigin,
// poleToNorthOrigin and poleToSouthOrigin are the pole distances of the parallels with
// reduced-latitude sine |t0|, t0 and -t0, t0 being that of the origin latitude.
struct TransverseMercatorParameters {
    double eps2;
    double c1, c2, c3, c4, c5;
    double poleToOrigin;
    double poleToNorthOrigin;
    double poleToSouthOrigin;
};
static_assert(sizeof(TransverseMercatorParameters) == 9 * sizeof(double),
              "nine f64 in the parameter block");

// Fills params from the semi-major axis a, semi-minor axis b and origin latitude (radians).
void computeTransverseMercatorParameters(double a, double b, double originLatitude,
                                         TransverseMercatorParameters* params /* OUT */);

// Meridian distance (metres) from the north pole to the parallel whose reduced latitude
// has sine x (-1 <= x <= 1), on the ellipsoid with semi-minor axis b.
double transverseMercatorPoleDistance(const TransverseMercatorParameters* params, double b,
                                      double x);

// Footpoint of a pole distance d (0 <= d <= the pole-to-pole meridian, metres): the sine x
// of the reduced latitude with transverseMercatorPoleDistance(x) = d, by Newton's iteration
// (at most 10 steps, stopping after a step below 1.6e-16), started from the reduced
// latitude's series in the rectifying latitude. a and b are the semi-axes. Returns false
// when a step leaves the domain of the sine (x unwritten then).
bool transverseMercatorFootpoint(const TransverseMercatorParameters* params, double a, double b,
                                 double d, double* x /* OUT */);

// The four point operations with an explicit parameter block; the record supplies the
// ellipsoid (a, b, e^2), origin latitude, central meridian and projection scale. Forward
// and inverse take eps2 and the meridian coefficients from the block, so a caller may
// change the record's axes for one call; point scale and convergence use the record's
// axes alone.
// Forward: latitude and longitude to north and east; height, elevation and their flags
// copied. Inverse: north and east to latitude and longitude (longitude not wrapped);
// kStatusBadCsib (-5) when the northing lies beyond a pole or the footpoint iteration
// leaves |sin| <= 1.
EngineStatus transverseMercatorForwardWith(const CoordinateSystemRecord* record,
                                           const TransverseMercatorParameters* params,
                                           const GeodeticPoint* in, GridPoint* out /* OUT */);
// The forward on a record loaded with type 14 for a point whose latitude's sine and cosine
// are known (trig's latitude entries), which it takes instead of its own.
EngineStatus transverseMercatorForwardKnownTrig(const CoordinateSystemRecord* record,
                                                const GeodeticPoint* in, const GeodeticTrig* trig,
                                                GridPoint* out /* OUT */);
EngineStatus transverseMercatorInverseWith(const CoordinateSystemRecord* record,
                                           const TransverseMercatorParameters* params,
                                           const GridPoint* in, GeodeticPoint* out /* OUT */);
// The inverse on a record loaded with type 14, which also gives the sines and cosines of
// the result's latitude and longitude (*trig written on success, as *out).
EngineStatus transverseMercatorInverseTrig(const CoordinateSystemRecord* record,
                                           const GridPoint* in, GeodeticPoint* out /* OUT */,
                                           GeodeticTrig* trig /* OUT */);
// Point scale factor k (before the grid scale) and grid convergence (radians, azimuth of
// grid north clockwise from true north) at the point's latitude and longitude.
EngineStatus transverseMercatorPointScaleAt(const CoordinateSystemRecord* record,
                                            const GeodeticPoint* point, double* k /* OUT */);
EngineStatus transverseMercatorConvergenceAt(const CoordinateSystemRecord* record,
                                             const GeodeticPoint* point, double* gamma /* OUT */);

// Appends the type's own CSIB block to out: type 14 has none, so nothing is written in
// either byte order. Returns out->status.
EngineStatus writeTransverseMercatorBlock(CsibOutput* out);

}  // namespace vorex
