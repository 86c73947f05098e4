// Datum type 0: WGS-84 and the local datum are the same; every entry does nothing and
// forward and inverse copy the point unchanged.
#include "engine/datum/datum_methods.h"

namespace vorex {
namespace {

EngineStatus noneLoad(CoordinateSystemRecord*, const CsibCursor*) { return kStatusOk; }
void noneRelease(CoordinateSystemRecord* record) { record->datumParams = nullptr; }
EngineStatus noneStore(CoordinateSystemRecord*, CsibOutput*) { return kStatusOk; }

EngineStatus noneCopy(CoordinateSystemRecord*, const GeodeticPoint* in, GeodeticPoint* out) {
    *out = *in;
    return kStatusOk;
}

EngineStatus noneParameterAddress(CoordinateSystemRecord*, int16_t, void** address) {
    if (address == nullptr) return kStatusMissingOutput;
    *address = nullptr;
    return kStatusOk;
}

EngineStatus noneBlockSize(CoordinateSystemRecord*, uint8_t, uint32_t* size) {
    if (size == nullptr) return kStatusMissingOutput;
    *size = 0;
    return kStatusOk;
}

}  // namespace

const DatumMethodTable kDatumNoneMethods = {
    noneLoad, noFilesToClose,       noFilesToReopen, noneRelease, noneStore,
    noneCopy, noneCopy, noneParameterAddress, noneBlockSize,
};

}  // namespace vorex
