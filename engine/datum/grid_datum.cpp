// Grid datums: the shared parameter object and the shift transformations of types 4 and 5.
#include "engine/datum/grid_datum.h"

#include <cmath>
#include <cstring>

#include "engine/base/csib_fields.h"
#include "engine/base/platform.h"
#include "engine/grid/grid_interpolation.h"

namespace vorex {
namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kRadiansPerArcSecond = 4.84813681109536e-6;
constexpr double kNoShiftYet = 1.7976931348623157e308;

struct Shifts {
    double latitude, longitude;  // arc-seconds
    double height;               // metres
};

GridDatum* gridDatumOf(CoordinateSystemRecord* record) {
    return static_cast<GridDatum*>(record->datumParams);
}

// The grids of one point's lookups, their locks held while the point is shifted (the
// iterated direction looks up many times), and whether the longitude and height grids lie on
// the latitude grid's lattice, so that a point located on it is located on them too.
struct ShiftGrids {
    GridFile* latitude;
    GridFile* longitude;
    GridFile* height;  // null without a height shift
    bool longitudeShared, heightShared;
};

ShiftGrids holdShiftGrids(GridDatum* datum, bool withHeight) {
    ShiftGrids grids;
    grids.latitude = datum->latitudeGrid;
    grids.longitude = datum->longitudeGrid;
    grids.height = withHeight ? datum->heightGrid : nullptr;
    grids.longitudeShared = datum->longitudeShared != 0;
    grids.heightShared = datum->heightShared != 0;
    // Always in this order, latitude, longitude, height: no other order is ever taken.
    enterGridLock(grids.latitude);
    enterGridLock(grids.longitude);
    enterGridLock(grids.height);
    return grids;
}

void releaseShiftGrids(const ShiftGrids& grids) {
    leaveGridLock(grids.height);
    leaveGridLock(grids.longitude);
    leaveGridLock(grids.latitude);
}

// One grid's value at the point, from the latitude grid's location when they share it.
EngineStatus lookUpOne(GridFile* grid, bool shared, const GridLocation& latitudeLocation,
                       double y, double x, double* value) {
    if (grid == nullptr) return kStatusMissingOutput;
    if (shared) return interpolateAtLocation(grid, &latitudeLocation, value);
    GridLocation location;
    const EngineStatus status = locateOnGrid(grid, y, x, &location);
    if (status != kStatusOk) return status;
    return interpolateAtLocation(grid, &location, value);
}

// The shifts at the position of point (the height shift only with a height grid held),
// each grid looked up in turn as interpolateGrid would.
EngineStatus lookUpShifts(const ShiftGrids& grids, const GeodeticPoint* point, Shifts* shifts) {
    const double y = point->latitude * kDegreesPerRadian;
    const double x = point->longitude * kDegreesPerRadian;
    if (grids.latitude == nullptr) return kStatusMissingOutput;
    GridLocation location;
    EngineStatus status = locateOnGrid(grids.latitude, y, x, &location);
    if (status != kStatusOk) return status;
    if (grids.longitudeShared) {
        status = interpolatePairAtLocation(grids.latitude, grids.longitude, &location,
                                           &shifts->latitude, &shifts->longitude);
    } else {
        status = interpolateAtLocation(grids.latitude, &location, &shifts->latitude);
        if (status == kStatusOk) {
            status = lookUpOne(grids.longitude, false, location, y, x, &shifts->longitude);
        }
    }
    if (status != kStatusOk) return status;
    shifts->height = 0.0;
    if (grids.height == nullptr) return kStatusOk;
    return lookUpOne(grids.height, grids.heightShared, location, y, x, &shifts->height);
}

// direction +1: local -> WGS-84 (latitude + dLatitude, longitude - dLongitude, height -
// dHeight); -1: WGS-84 -> local, the opposite signs.
void applyShifts(const GeodeticPoint* from, const Shifts* shifts, double direction, bool withHeight,
                 GeodeticPoint* to) {
    to->latitude = from->latitude + direction * shifts->latitude * kRadiansPerArcSecond;
    to->longitude = from->longitude - direction * shifts->longitude * kRadiansPerArcSecond;
    if (withHeight) {
        to->height = from->height - direction * shifts->height;
        to->hasHeight = 1;
    }
}

// Shifts in at in's own position (iterate false), or at the position being sought, found
// by fixed-point iteration (iterate true).
EngineStatus shiftHeldPoint(const ShiftGrids& grids, const GeodeticPoint* in, double direction,
                            bool iterate, GeodeticPoint* out) {
    const bool withHeight = grids.height != nullptr;
    GeodeticPoint result = *in;
    Shifts shifts;
    if (!iterate) {
        const EngineStatus status = lookUpShifts(grids, in, &shifts);
        if (status != kStatusOk) return status;
        applyShifts(in, &shifts, direction, withHeight, &result);
        *out = result;
        return kStatusOk;
    }
    Shifts previous = {kNoShiftYet, kNoShiftYet, kNoShiftYet};
    for (int i = 0; i < kGridDatumIterations; ++i) {
        const EngineStatus status = lookUpShifts(grids, &result, &shifts);
        if (status != kStatusOk) return status;
        applyShifts(in, &shifts, direction, withHeight, &result);
        const bool settled =
            std::fabs(shifts.latitude - previous.latitude) < kGridDatumTolerance &&
            std::fabs(shifts.longitude - previous.longitude) < kGridDatumTolerance &&
            (!withHeight || std::fabs(shifts.height - previous.height) < kGridDatumTolerance);
        if (settled) {
            *out = result;
            return kStatusOk;
        }
        previous = shifts;
    }
    return kStatusNotConverged;
}

EngineStatus shiftPoint(CoordinateSystemRecord* record, const GeodeticPoint* in, double direction,
                        bool wgs84Indexed, GeodeticPoint* out) {
    GridDatum* datum = gridDatumOf(record);
    if (datum == nullptr || datum->closed) return kStatusFilesClosed;
    // A point without a height has none to shift; its height and flag pass through.
    const bool withHeight = datum->heightGrid != nullptr && in->hasHeight != 0;
    const bool iterate = (direction > 0.0) == wgs84Indexed;
    const ShiftGrids grids = holdShiftGrids(datum, withHeight);
    const EngineStatus status = shiftHeldPoint(grids, in, direction, iterate, out);
    releaseShiftGrids(grids);
    return status;
}

bool wgs84Indexed(CoordinateSystemRecord* record) {
    const GridDatum* datum = gridDatumOf(record);
    return datum != nullptr && datum->latitudeGrid != nullptr &&
           datum->latitudeGrid->wgs84Referenced != 0;
}

}  // namespace

EngineStatus createGridDatum(GridDatum** datum) {
    GridDatum* d = static_cast<GridDatum*>(allocateMemory(sizeof(GridDatum)));
    if (d == nullptr) return kStatusOutOfMemory;
    std::memset(d, 0, sizeof(GridDatum));
    *datum = d;
    return kStatusOk;
}

void releaseGridDatumGrids(GridDatum* datum) {
    // The latitude grid last: the others may use its lock.
    releaseGrid(&datum->heightGrid);
    releaseGrid(&datum->longitudeGrid);
    releaseGrid(&datum->latitudeGrid);
    datum->longitudeShared = datum->heightShared = 0;
}

void shareGridDatumLock(GridDatum* datum) {
    shareGridLock(datum->latitudeGrid, datum->longitudeGrid);
    shareGridLock(datum->latitudeGrid, datum->heightGrid);
    datum->longitudeShared = gridsShareLocations(datum->latitudeGrid, datum->longitudeGrid);
    datum->heightShared = gridsShareLocations(datum->latitudeGrid, datum->heightGrid);
}

void freeGridDatum(GridDatum* datum) {
    if (datum == nullptr) return;
    releaseGridDatumGrids(datum);
    freeMemory(datum->block);
    freeMemory(datum);
}

EngineStatus keepGridDatumBlock(GridDatum* datum, const uint8_t* block, uint32_t size) {
    uint8_t* copy = static_cast<uint8_t*>(allocateMemory(size > 0 ? size : 1));
    if (copy == nullptr) return kStatusOutOfMemory;
    if (size > 0) std::memcpy(copy, block, size);
    freeMemory(datum->block);
    datum->block = copy;
    datum->blockSize = size;
    return kStatusOk;
}

CoordinateSystemRecord gridDatumRecordView(const CoordinateSystemRecord* record,
                                           const GridDatum* datum) {
    CoordinateSystemRecord view = *record;
    view.version = datum->blockVersion;
    return view;
}

EngineStatus gridDatumCloseFiles(CoordinateSystemRecord* record) {
    GridDatum* datum = gridDatumOf(record);
    if (datum == nullptr || datum->closed) return kStatusFilesAlreadyClosed;
    releaseGridDatumGrids(datum);
    datum->closed = 1;
    return kStatusOk;
}

EngineStatus gridDatumReopenFiles(CoordinateSystemRecord* record, GridDatumLoadGridsFn loadGrids) {
    GridDatum* datum = gridDatumOf(record);
    if (datum == nullptr || !datum->closed) return kStatusOk;
    const CoordinateSystemRecord view = gridDatumRecordView(record, datum);
    uint32_t used = 0;
    const EngineStatus status = loadGrids(&view, datum, datum->block, datum->blockSize, &used);
    if (status != kStatusOk) return status;  // stays closed
    datum->closed = 0;
    return kStatusOk;
}

void gridDatumRelease(CoordinateSystemRecord* record) {
    freeGridDatum(gridDatumOf(record));
    record->datumParams = nullptr;
}

EngineStatus gridDatumStore(CoordinateSystemRecord* record, CsibOutput* out) {
    const GridDatum* datum = gridDatumOf(record);
    if (datum == nullptr || out == nullptr) return kStatusMissingOutput;
    return writeBytes(out, datum->block, datum->blockSize);
}

EngineStatus gridDatumForward(CoordinateSystemRecord* record, const GeodeticPoint* in,
                              GeodeticPoint* out) {
    return shiftPoint(record, in, -1.0, wgs84Indexed(record), out);
}

EngineStatus gridDatumInverse(CoordinateSystemRecord* record, const GeodeticPoint* in,
                              GeodeticPoint* out) {
    return shiftPoint(record, in, 1.0, wgs84Indexed(record), out);
}

EngineStatus gridDatumParameterAddress(CoordinateSystemRecord* record, int16_t index,
                                       void** address) {
    if (address == nullptr) return kStatusMissingOutput;
    GridDatum* datum = gridDatumOf(record);
    void* grid = nullptr;
    if (datum != nullptr) {
        if (index == 0) grid = datum->latitudeGrid;
        if (index == 1) grid = datum->longitudeGrid;
        if (index == 2) grid = datum->heightGrid;
    }
    *address = grid;
    return kStatusOk;
}

}  // namespace vorex
