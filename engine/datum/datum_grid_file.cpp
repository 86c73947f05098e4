// Datum type 5: shift grids in one combined datum grid file named by the CSIB block (a
// NUL-terminated file name; only with gridFilesExternal 1).
//
// The file starts with a u16 header length, 61, which also tells the byte order of the
// layout fields after the header (each grid tells its own): a u16 layout code (2: a
// height-shift grid is present), then the u32 offsets from the start of the file of the
// latitude-shift, longitude-shift and, for layout 2, height-shift grids.
#include <cstring>

#include "engine/base/csib_fields.h"
#include "engine/datum/datum_methods.h"
#include "engine/datum/grid_datum.h"
#include "engine/grid/data_stream.h"

namespace vorex {
namespace {

constexpr uint16_t kCombinedHeaderLength = 61;
constexpr uint16_t kLayoutWithHeightGrid = 2;

uint16_t swap16(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }

uint32_t fieldU32(const uint8_t bytes[4], bool bigEndian) {
    if (bigEndian) {
        return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
               uint32_t{bytes[3]};
    }
    return (uint32_t{bytes[3]} << 24) | (uint32_t{bytes[2]} << 16) | (uint32_t{bytes[1]} << 8) |
           uint32_t{bytes[0]};
}

struct CombinedLayout {
    uint32_t gridCount;   // 2 or 3
    uint32_t offsets[3];  // latitude, longitude, height grids
};

EngineStatus readCombinedLayout(DataStream* file, CombinedLayout* layout) {
    uint8_t word[2];
    if (streamRead(file, word, 2, 1) != 1) return kStatusFileReadFailed;
    const uint16_t length = static_cast<uint16_t>(word[0] | (word[1] << 8));
    bool bigEndian = false;
    if (length != kCombinedHeaderLength) {
        if (swap16(length) != kCombinedHeaderLength) return kStatusBadDataFileFormat;
        bigEndian = true;
    }
    if (streamSeek(file, 2 + kCombinedHeaderLength, 0) != 0) return kStatusFileSeekFailed;
    if (streamRead(file, word, 2, 1) != 1) return kStatusFileReadFailed;
    const uint16_t code = bigEndian ? static_cast<uint16_t>((word[0] << 8) | word[1])
                                    : static_cast<uint16_t>(word[0] | (word[1] << 8));
    layout->gridCount = code == kLayoutWithHeightGrid ? 3 : 2;
    for (uint32_t i = 0; i < layout->gridCount; ++i) {
        uint8_t field[4];
        if (streamRead(file, field, 4, 1) != 1) return kStatusFileReadFailed;
        layout->offsets[i] = fieldU32(field, bigEndian);
    }
    return kStatusOk;
}

// block holds the file name and its NUL (size bytes).
EngineStatus loadCombinedGrids(const CoordinateSystemRecord* record, GridDatum* datum,
                               const uint8_t* block, uint32_t size, uint32_t* used) {
    const void* terminator = std::memchr(block, 0, size);
    if (terminator == nullptr) return kStatusBadCsib;
    const uint32_t nameSize =
        static_cast<uint32_t>(static_cast<const uint8_t*>(terminator) - block) + 1;
    const char* name = reinterpret_cast<const char*>(block);

    DataStream file = openFileStream(name, "rb");
    if (!streamIsOpen(&file)) return kStatusFileOpenFailed;
    CombinedLayout layout;
    EngineStatus status = readCombinedLayout(&file, &layout);
    streamClose(&file);
    if (status != kStatusOk) return status;

    GridFile** grids[3] = {&datum->latitudeGrid, &datum->longitudeGrid, &datum->heightGrid};
    for (uint32_t i = 0; i < layout.gridCount && status == kStatusOk; ++i) {
        status = loadCsibGrid(grids[i], record, block, nameSize, layout.offsets[i]);
    }
    if (status != kStatusOk) {
        releaseGridDatumGrids(datum);
        return status;
    }
    shareGridDatumLock(datum);
    *used = nameSize;
    return kStatusOk;
}

EngineStatus gridFileLoad(CoordinateSystemRecord* record, const CsibCursor* block) {
    // The block names a file; an embedded form does not exist for this method.
    if (record->gridFilesExternal != 1) return kStatusBadDatumType;
    GridDatum* datum = nullptr;
    EngineStatus status = createGridDatum(&datum);
    if (status != kStatusOk) return status;
    datum->blockVersion = record->version;
    const uint8_t* bytes = block->bytes + block->offset;
    uint32_t used = 0;
    status = loadCombinedGrids(record, datum, bytes, csibRemaining(block), &used);
    if (status == kStatusOk) status = keepGridDatumBlock(datum, bytes, used);
    if (status != kStatusOk) {
        freeGridDatum(datum);
        return status;
    }
    record->datumParams = datum;
    return kStatusOk;
}

EngineStatus gridFileReopenFiles(CoordinateSystemRecord* record) {
    return gridDatumReopenFiles(record, loadCombinedGrids);
}

// The file name and its NUL.
EngineStatus gridFileBlockSize(CoordinateSystemRecord* record, uint8_t gridFilesExternal,
                               uint32_t* size) {
    if (size == nullptr) return kStatusMissingOutput;
    if (gridFilesExternal != 1) return kStatusBadDatumType;
    const GridDatum* datum = static_cast<const GridDatum*>(record->datumParams);
    if (datum == nullptr) return kStatusMissingOutput;
    *size = datum->blockSize;
    return kStatusOk;
}

}  // namespace

const DatumMethodTable kDatumGridFileMethods = {
    gridFileLoad,      gridDatumCloseFiles, gridFileReopenFiles, gridDatumRelease,
    gridDatumStore,    gridDatumForward,    gridDatumInverse,    gridDatumParameterAddress,
    gridFileBlockSize,
};

}  // namespace vorex
