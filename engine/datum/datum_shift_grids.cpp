// Datum type 4: shift grids named one by one in the CSIB block: the latitude-shift grid
// item, the longitude-shift grid item, then (CSIB 1.2 and later) a marker byte and, unless
// the marker is kNoHeightGridMarker, the height-shift grid item.
#include "engine/base/csib_fields.h"
#include "engine/datum/datum_methods.h"
#include "engine/datum/grid_datum.h"

namespace vorex {
namespace {

// CSIB version from which the block holds the marker byte.
constexpr double kMarkerVersion = 1.2;
// Marker value saying that no height-shift grid follows.
constexpr uint8_t kNoHeightGridMarker = 15;

// One grid item at block + *used; advances *used over it.
EngineStatus loadGridItem(const CoordinateSystemRecord* record, const uint8_t* block, uint32_t size,
                          uint32_t* used, GridFile** grid) {
    const uint32_t remaining = size - *used;
    EngineStatus status = loadCsibGrid(grid, record, block + *used, remaining, 0);
    if (status != kStatusOk) return status;
    uint32_t itemSize = 0;
    status = gridBlockSize(*grid, record->gridFilesExternal, &itemSize);
    if (status == kStatusOk && itemSize > remaining) status = kStatusBadCsib;
    if (status != kStatusOk) {
        releaseGrid(grid);
        return status;
    }
    *used += itemSize;
    return kStatusOk;
}

EngineStatus loadShiftGrids(const CoordinateSystemRecord* record, GridDatum* datum,
                            const uint8_t* block, uint32_t size, uint32_t* used) {
    uint32_t at = 0;
    EngineStatus status = loadGridItem(record, block, size, &at, &datum->latitudeGrid);
    if (status == kStatusOk) {
        status = loadGridItem(record, block, size, &at, &datum->longitudeGrid);
    }
    if (status == kStatusOk && datum->hasMarker) {
        if (at >= size) {
            status = kStatusBadCsib;
        } else {
            const uint8_t marker = block[at++];
            if (marker != kNoHeightGridMarker) {
                status = loadGridItem(record, block, size, &at, &datum->heightGrid);
            }
        }
    }
    if (status != kStatusOk) {
        releaseGridDatumGrids(datum);
        return status;
    }
    shareGridDatumLock(datum);
    *used = at;
    return kStatusOk;
}

EngineStatus shiftGridsLoad(CoordinateSystemRecord* record, const CsibCursor* block) {
    GridDatum* datum = nullptr;
    EngineStatus status = createGridDatum(&datum);
    if (status != kStatusOk) return status;
    datum->blockVersion = record->version;
    datum->hasMarker = record->version >= kMarkerVersion ? 1 : 0;
    const uint8_t* bytes = block->bytes + block->offset;
    uint32_t used = 0;
    status = loadShiftGrids(record, datum, bytes, csibRemaining(block), &used);
    if (status == kStatusOk) status = keepGridDatumBlock(datum, bytes, used);
    if (status != kStatusOk) {
        freeGridDatum(datum);
        return status;
    }
    record->datumParams = datum;
    return kStatusOk;
}

EngineStatus shiftGridsReopenFiles(CoordinateSystemRecord* record) {
    return gridDatumReopenFiles(record, loadShiftGrids);
}

// The sum of the grid items and the marker byte, from the grids as loaded.
EngineStatus shiftGridsBlockSize(CoordinateSystemRecord* record, uint8_t gridFilesExternal,
                                 uint32_t* size) {
    if (size == nullptr) return kStatusMissingOutput;
    const GridDatum* datum = static_cast<const GridDatum*>(record->datumParams);
    if (datum == nullptr || datum->closed) return kStatusFilesClosed;
    uint32_t total = datum->hasMarker;
    const GridFile* const grids[] = {datum->latitudeGrid, datum->longitudeGrid, datum->heightGrid};
    for (const GridFile* grid : grids) {
        if (grid == nullptr) continue;
        uint32_t itemSize = 0;
        const EngineStatus status = gridBlockSize(grid, gridFilesExternal, &itemSize);
        if (status != kStatusOk) return status;
        total += itemSize;
    }
    *size = total;
    return kStatusOk;
}

}  // namespace

const DatumMethodTable kDatumShiftGridsMethods = {
    shiftGridsLoad,      gridDatumCloseFiles, shiftGridsReopenFiles, gridDatumRelease,
    gridDatumStore,      gridDatumForward,    gridDatumInverse,      gridDatumParameterAddress,
    shiftGridsBlockSize,
};

}  // namespace vorex
