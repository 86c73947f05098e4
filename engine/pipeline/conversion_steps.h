// The datum, height, projection and orientation steps of the conversion chain. They wrap
// the record's method tables with the handling of heights and elevations (vertical model,
// site seven-parameter pair), the grid scale and the checks on projected results.
#pragma once

#include "engine/base/coordinate_system_record.h"
#include "engine/pipeline/geodetic_ecef.h"

namespace vorex {

// WGS-84 -> local. May complete *in with its height or elevation.
EngineStatus datumForward(CoordinateSystemRecord* record, GeodeticPoint* in /* IN/OUT */,
                          GeodeticPoint* out /* OUT */);
// datumForward that may also give the sines and cosines of the local latitude and longitude
// (*trigKnown says whether *trig holds them; both written with *out).
EngineStatus datumForwardTrig(CoordinateSystemRecord* record, GeodeticPoint* in /* IN/OUT */,
                              GeodeticPoint* out /* OUT */, GeodeticTrig* trig /* OUT */,
                              bool* trigKnown /* OUT */);
// Local -> WGS-84; *in is not changed. kStatusNoHeightOrElevation when in has neither.
EngineStatus datumInverse(CoordinateSystemRecord* record, const GeodeticPoint* in,
                          GeodeticPoint* out /* OUT */);

// For a WGS-84 point with an elevation: fills height and hasHeight.
EngineStatus heightFromElevation(CoordinateSystemRecord* record, GeodeticPoint* point);
// For a WGS-84 point with a height: fills elevation and hasElevation.
EngineStatus elevationFromHeight(CoordinateSystemRecord* record, GeodeticPoint* point);

// Projection forward then grid scale; kStatusNoProjection without a forward entry.
EngineStatus projectionForwardStep(CoordinateSystemRecord* record, const GeodeticPoint* in,
                                   GridPoint* out /* OUT */);
// projectionForwardStep for a point whose latitude's and longitude's sines and cosines are
// known (trig; null when not), which a projection may take instead of its own.
EngineStatus projectionForwardStepTrig(CoordinateSystemRecord* record, const GeodeticPoint* in,
                                       const GeodeticTrig* trig, GridPoint* out /* OUT */);
// Removes the grid scale from *in (changed), projection inverse, one longitude wrap,
// kStatusLatitudeBeyondPole for |latitude| > pi/2 (output already written).
EngineStatus projectionInverseStep(CoordinateSystemRecord* record, GridPoint* in /* IN/OUT */,
                                   GeodeticPoint* out /* OUT */);

// projectionInverseStep that may also give the sines and cosines of the result's latitude
// and longitude, as a projection's inverse knows them: *trigKnown says whether *trig holds
// them (both written with *out).
EngineStatus projectionInverseStepTrig(CoordinateSystemRecord* record, GridPoint* in /* IN/OUT */,
                                       GeodeticPoint* out /* OUT */, GeodeticTrig* trig /* OUT */,
                                       bool* trigKnown /* OUT */);
// datumInverse of a point whose latitude's and longitude's sines and cosines are known.
EngineStatus datumInverseTrig(CoordinateSystemRecord* record, const GeodeticPoint* in,
                              const GeodeticTrig* trig, GeodeticPoint* out /* OUT */);

// Offset that makes the grid scale act about the projected scale origin (0, 0 when the
// grid scale is 1, the flag is 0 or the origin is unset).
EngineStatus scaleOriginOffset(CoordinateSystemRecord* record, double* dNorth /* OUT */,
                               double* dEast /* OUT */);
// Normalized <-> orientated grid coordinates (scale origin, axis flags, false origin and
// orientation offsets). Both return 0.
EngineStatus normalizedToOrientated(CoordinateSystemRecord* record, double* north, double* east);
EngineStatus orientatedToNormalized(CoordinateSystemRecord* record, double* north, double* east);

}  // namespace vorex
