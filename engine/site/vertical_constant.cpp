// Vertical type 3: one separation N (metres) everywhere, applying at WGS-84 positions.
#include "engine/base/platform.h"
#include "engine/site/vertical_blocks.h"
#include "engine/site/vertical_methods.h"

namespace vorex {
namespace {

struct ConstantSeparation {
    double separation;  // metres
};

EngineStatus constantLoad(CoordinateSystemRecord* record, const CsibCursor* block) {
    EngineStatus status = csibRequire(block, kConstantSeparationBlockSize);
    if (status != kStatusOk) return status;
    double separation = 0.0;
    // Read before allocating, so that a failure here has nothing to clean up.
    status = peekF64(block, 0, record->swapBytes, &separation);
    if (status != kStatusOk) return status;
    ConstantSeparation* params =
        static_cast<ConstantSeparation*>(allocateMemory(sizeof(ConstantSeparation)));
    if (params == nullptr) return kStatusOutOfMemory;
    params->separation = separation;
    record->verticalParams = params;
    return kStatusOk;
}

void constantRelease(CoordinateSystemRecord* record) {
    freeMemory(record->verticalParams);
    record->verticalParams = nullptr;
}

EngineStatus constantStore(CoordinateSystemRecord* record, CsibOutput* out) {
    const ConstantSeparation* params =
        static_cast<const ConstantSeparation*>(record->verticalParams);
    // Null params mean that nothing is loaded, which is reported with the same status as a null
    // output.
    if (params == nullptr || out == nullptr) return kStatusMissingOutput;
    return writeConstantSeparationBlock(out, params->separation);
}

// Always 1, so the record is not consulted.
int16_t constantReferencedToWgs84(CoordinateSystemRecord*) { return 1; }

// Ignores the point. Call it only between a successful load and the release, since verticalParams
// is dereferenced directly.
EngineStatus constantSeparation(CoordinateSystemRecord* record, const GeodeticPoint*, double* n) {
    *n = static_cast<const ConstantSeparation*>(record->verticalParams)->separation;
    return kStatusOk;
}

// Only index 0 has an address. Any other index, or an unloaded record, yields null with kStatusOk,
// so callers must test the pointer. Writing through it changes later separations and stored
// blocks, and it dangles after release.
EngineStatus constantParameterAddress(CoordinateSystemRecord* record, int16_t index,
                                      void** address) {
    if (address == nullptr) return kStatusMissingOutput;
    ConstantSeparation* params = static_cast<ConstantSeparation*>(record->verticalParams);
    *address = (params != nullptr && index == 0) ? &params->separation : nullptr;
    return kStatusOk;
}

EngineStatus constantBlockSize(CoordinateSystemRecord*, uint8_t, uint32_t* size) {
    if (size == nullptr) return kStatusMissingOutput;
    *size = kConstantSeparationBlockSize;
    return kStatusOk;
}

}  // namespace

EngineStatus writeConstantSeparationBlock(CsibOutput* out, double separation) {
    if (out == nullptr) return kStatusMissingOutput;
    return writeF64(out, separation);
}

// Entries are matched by position, so their order must follow the fields of VerticalMethodTable.
const VerticalMethodTable kVerticalConstantMethods = {
    constantLoad,       noFilesToClose,
    noFilesToReopen,    constantRelease,
    constantStore,      constantReferencedToWgs84,
    constantSeparation, constantParameterAddress,
    constantBlockSize,
};

}  // namespace vorex
