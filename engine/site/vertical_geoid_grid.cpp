// Vertical type 1: a geoid model given as a grid of separations N (metres) over latitude
// and longitude in degrees, embedded in the CSIB or read from a data file. The grid's
// wgs84Referenced flag says whether it is indexed by WGS-84 or by local positions.
#include <cstring>

#include "engine/base/csib_fields.h"
#include "engine/base/platform.h"
#include "engine/grid/grid_file.h"
#include "engine/grid/grid_interpolation.h"
#include "engine/site/vertical_methods.h"

namespace vorex {
namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;

struct GeoidGrid {
    GridFile* grid;  // null while closed
    uint8_t* item;   // copy of the CSIB grid item, for reopening and store
    uint32_t itemSize;
    double itemVersion;  // CSIB version the item was read with (decides its layout)
    uint8_t closed;      // 0 after load
};

GeoidGrid* geoidOf(CoordinateSystemRecord* record) {
    return static_cast<GeoidGrid*>(record->verticalParams);
}

// Loads the grid of the kept item, read as a CSIB of the item's version would be.
EngineStatus loadGeoidFromItem(const CoordinateSystemRecord* record, GeoidGrid* geoid) {
    CoordinateSystemRecord view = *record;
    view.version = geoid->itemVersion;
    return loadCsibGrid(&geoid->grid, &view, geoid->item, geoid->itemSize, 0);
}

void freeGeoid(GeoidGrid* geoid) {
    if (geoid == nullptr) return;
    releaseGrid(&geoid->grid);
    freeMemory(geoid->item);
    freeMemory(geoid);
}

EngineStatus geoidLoad(CoordinateSystemRecord* record, const CsibCursor* block) {
    const uint8_t* item = block->bytes + block->offset;
    const uint32_t remaining = csibRemaining(block);
    if (remaining == 0) return kStatusBadCsib;
    GeoidGrid* geoid = static_cast<GeoidGrid*>(allocateMemory(sizeof(GeoidGrid)));
    if (geoid == nullptr) return kStatusOutOfMemory;
    std::memset(geoid, 0, sizeof(GeoidGrid));
    geoid->itemVersion = record->version;

    EngineStatus status = loadCsibGrid(&geoid->grid, record, item, remaining, 0);
    uint32_t size = 0;
    if (status == kStatusOk) status = gridBlockSize(geoid->grid, record->gridFilesExternal, &size);
    if (status == kStatusOk && size > remaining) status = kStatusBadCsib;
    if (status == kStatusOk) {
        geoid->item = static_cast<uint8_t*>(allocateMemory(size));
        if (geoid->item == nullptr) status = kStatusOutOfMemory;
    }
    if (status != kStatusOk) {
        freeGeoid(geoid);
        return status;
    }
    std::memcpy(geoid->item, item, size);
    geoid->itemSize = size;
    record->verticalParams = geoid;
    return kStatusOk;
}

EngineStatus geoidCloseFiles(CoordinateSystemRecord* record) {
    GeoidGrid* geoid = geoidOf(record);
    if (geoid == nullptr || geoid->closed) return kStatusFilesAlreadyClosed;
    releaseGrid(&geoid->grid);
    geoid->closed = 1;
    return kStatusOk;
}

EngineStatus geoidReopenFiles(CoordinateSystemRecord* record) {
    GeoidGrid* geoid = geoidOf(record);
    if (geoid == nullptr || !geoid->closed) return kStatusOk;
    const EngineStatus status = loadGeoidFromItem(record, geoid);
    if (status != kStatusOk) return status;  // stays closed
    geoid->closed = 0;
    return kStatusOk;
}

void geoidRelease(CoordinateSystemRecord* record) {
    freeGeoid(geoidOf(record));
    record->verticalParams = nullptr;
}

EngineStatus geoidStore(CoordinateSystemRecord* record, CsibOutput* out) {
    const GeoidGrid* geoid = geoidOf(record);
    if (geoid == nullptr || out == nullptr) return kStatusMissingOutput;
    return writeBytes(out, geoid->item, geoid->itemSize);
}

int16_t geoidReferencedToWgs84(CoordinateSystemRecord* record) {
    const GeoidGrid* geoid = geoidOf(record);
    if (geoid == nullptr || geoid->closed) return kStatusFilesClosed;
    return geoid->grid->wgs84Referenced != 0 ? 1 : 0;
}

// [out] n: the grid's value at the point's latitude and longitude.
EngineStatus geoidSeparation(CoordinateSystemRecord* record, const GeodeticPoint* point,
                             double* n) {
    GeoidGrid* geoid = geoidOf(record);
    if (geoid == nullptr || geoid->closed) return kStatusFilesClosed;
    return interpolateGrid(geoid->grid, point->latitude * kDegreesPerRadian,
                           point->longitude * kDegreesPerRadian, n);
}

EngineStatus geoidParameterAddress(CoordinateSystemRecord* record, int16_t index, void** address) {
    if (address == nullptr) return kStatusMissingOutput;
    GeoidGrid* geoid = geoidOf(record);
    if (geoid == nullptr || geoid->closed) return kStatusFilesClosed;
    return gridParameterAddress(geoid->grid, index, address);
}

EngineStatus geoidBlockSize(CoordinateSystemRecord* record, uint8_t gridFilesExternal,
                            uint32_t* size) {
    if (size == nullptr) return kStatusMissingOutput;
    const GeoidGrid* geoid = geoidOf(record);
    if (geoid == nullptr || geoid->closed) return kStatusFilesClosed;
    return gridBlockSize(geoid->grid, gridFilesExternal, size);
}

}  // namespace

const VerticalMethodTable kVerticalGeoidGridMethods = {
    geoidLoad,      geoidCloseFiles,        geoidReopenFiles, geoidRelease,
    geoidStore,     geoidReferencedToWgs84, geoidSeparation,  geoidParameterAddress,
    geoidBlockSize,
};

}  // namespace vorex
