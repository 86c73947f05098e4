// Grid datums (types 4 and 5): latitude and longitude shifts in arc-seconds, and an
// optional height shift in metres, interpolated from grids over latitude and longitude in
// degrees. dLatitude = latitude(WGS-84) - latitude(local); dLongitude = longitude(local) -
// longitude(WGS-84), positive towards the west; dHeight = height(local) - height(WGS-84).
//
// The latitude grid's wgs84Referenced flag says which positions index the grids: WGS-84
// ones (forward applies the shifts directly, inverse iterates) or local ones (forward
// iterates, inverse applies them directly). Both types share the parameter object and every
// entry but load, blockSize and the reloading of their grids.
#pragma once

#include <cstdint>

#include "engine/base/coordinate_system_record.h"
#include "engine/grid/grid_file.h"

namespace vorex {

struct GridDatum {
    GridFile* latitudeGrid;   // arc-seconds; null while closed
    GridFile* longitudeGrid;  // arc-seconds; null while closed
    GridFile* heightGrid;     // metres; null while closed or when the datum has none
    uint8_t* block;           // copy of the method's CSIB block, for reopening and store
    uint32_t blockSize;
    double blockVersion;  // CSIB version the block was read with (decides its layout)
    uint8_t hasMarker;    // type 4: the block holds the height-grid marker byte
    uint8_t closed;       // 0 after load
    // The longitude and height grids lie on the latitude grid's lattice (a point located on
    // it is located on them); set with shareGridDatumLock.
    uint8_t longitudeShared, heightShared;
};

// Iteration limit and tolerance (arc-seconds, metres) of the iterated direction.
constexpr int kGridDatumIterations = 100;
constexpr double kGridDatumTolerance = 1e-12;

// Loads the grids of a kept block into datum (whose grids are all null); on failure the
// grids loaded so far are released.
typedef EngineStatus (*GridDatumLoadGridsFn)(const CoordinateSystemRecord* record, GridDatum* datum,
                                             const uint8_t* block, uint32_t size,
                                             uint32_t* used /* OUT */);

// A zeroed object; kStatusOutOfMemory when it cannot be allocated.
EngineStatus createGridDatum(GridDatum** datum /* OUT */);
// Releases the grids that exist, the block copy and the object. Null does nothing.
void freeGridDatum(GridDatum* datum);
// Releases the grids that exist and sets them to null.
void releaseGridDatumGrids(GridDatum* datum);
// After the grids are loaded: the longitude and height grids take the latitude grid's lock
// (every lookup of the datum holds all three), so that a point takes one lock, not three;
// and whether they share its lattice is noted.
void shareGridDatumLock(GridDatum* datum);
// Keeps a copy of size bytes of the block; kStatusOutOfMemory when it cannot be made.
EngineStatus keepGridDatumBlock(GridDatum* datum, const uint8_t* block, uint32_t size);
// The record as the kept block was read: its CSIB version restored for the grid items.
CoordinateSystemRecord gridDatumRecordView(const CoordinateSystemRecord* record,
                                           const GridDatum* datum);

// Shared entries.
EngineStatus gridDatumCloseFiles(CoordinateSystemRecord* record);
EngineStatus gridDatumReopenFiles(CoordinateSystemRecord* record, GridDatumLoadGridsFn loadGrids);
void gridDatumRelease(CoordinateSystemRecord* record);
EngineStatus gridDatumStore(CoordinateSystemRecord* record, CsibOutput* out);
// WGS-84 -> local and local -> WGS-84; out is written only on success. kStatusFilesClosed
// while closed, kStatusNotConverged when the iterated direction does not settle, the
// interpolation's status for a point outside a grid.
EngineStatus gridDatumForward(CoordinateSystemRecord* record, const GeodeticPoint* in,
                              GeodeticPoint* out /* OUT */);
EngineStatus gridDatumInverse(CoordinateSystemRecord* record, const GeodeticPoint* in,
                              GeodeticPoint* out /* OUT */);
// [out] address: index 0, 1, 2 the latitude, longitude and height grid (null when absent or
// closed); other indices null.
EngineStatus gridDatumParameterAddress(CoordinateSystemRecord* record, int16_t index,
                                       void** address /* OUT */);

}  // namespace vorex
