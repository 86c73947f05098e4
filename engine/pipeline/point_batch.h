// Conversion of many points from one coordinate type to another on one record. Each point
// gets exactly what a fresh CCoordinateCacheImpl gives it (SetCoordinate, then
// GetCoordinate): the same values bit for bit and the same status, whatever the points
// before it did.
//
// The common routes run block by block, stage by stage: the lookup's steps for the pair of
// types are known from the record's flags, so every point of a block goes through the first
// step, then every point through the next, and so on, with one floating-point guard around
// the block instead of one per point. Independent points' dependent chains of square roots,
// divisions and arc tangents then overlap in the processor. A block in which a fault flag
// was raised is run again point by point, so that the fault fails its own point and no
// other. Any other route (and the topocentric plane, whose steps store what the point
// gives) takes the cache point by point.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/base/coordinate_system_record.h"
#include "engine/base/engine_status.h"
#include "engine/pipeline/coordinate_types.h"

namespace vorex {

// The values of a batch: point i is (x[i * stride], y[i * stride], z[i * stride]) and its
// result goes to the same places of outX, outY, outZ. An output array may be the input array
// of the same value (conversion in place).
struct PointArrays {
    const double* x;
    const double* y;
    const double* z;
    double* outX;
    double* outY;
    double* outZ;
    size_t stride;
};

// Points a block holds.
constexpr size_t kPointBlockSize = 64;

// The steps (1 .. 18) the lookup of `to` runs after SetCoordinate(from) on this record, in
// their order, when the route is one the blocks run: their number (0 for a type asked in
// itself), else -1 (the cache is used point by point).
int pointBatchRoute(const CoordinateSystemRecord* record, int from, int to,
                    uint8_t steps[8] /* OUT */);

// Converts points begin .. end of v from type `from` to type `to`. The first two values of
// each input point are multiplied by inScale before the conversion and the first two values
// of each result by outScale after it (pi/180 and 180/pi for angles in degrees, 1
// otherwise). A failing point's three outputs are NaN. status[i] (when status is not null)
// is point i's status; *failures the number of points whose status is not 0. Returns 0,
// or kStatusMissingOutput without a record, v or failures.
EngineStatus convertPoints(CoordinateSystemRecord* record, CoordinateTypes from, CoordinateTypes to,
                           const PointArrays* v, double inScale, double outScale, size_t begin,
                           size_t end, int32_t* status /* OUT */, size_t* failures /* OUT */);

}  // namespace vorex
