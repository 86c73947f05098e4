// Datum type 3: seven-parameter similarity between the local ellipsoid's ECEF frame and
// WGS-84's. The stored parameters give local -> WGS-84 (inverse); forward applies their
// exact reverse. Both need an ellipsoidal height.
#include "engine/base/platform.h"
#include "engine/datum/datum_blocks.h"
#include "engine/datum/datum_methods.h"
#include "engine/datum/helmert.h"
#include "engine/pipeline/geodetic_ecef.h"

namespace vorex {
namespace {

EngineStatus helmertLoad(CoordinateSystemRecord* record, const CsibCursor* block) {
    HelmertParameters values;
    const EngineStatus status = readHelmertBlock(block, record->swapBytes, &values);
    if (status != kStatusOk) return status;
    HelmertParameters* params =
        static_cast<HelmertParameters*>(allocateMemory(sizeof(HelmertParameters)));
    if (params == nullptr) return kStatusOutOfMemory;
    *params = values;
    record->datumParams = params;
    return kStatusOk;
}

void helmertRelease(CoordinateSystemRecord* record) {
    freeMemory(record->datumParams);
    record->datumParams = nullptr;
}

EngineStatus helmertStore(CoordinateSystemRecord* record, CsibOutput* out) {
    const HelmertParameters* params = static_cast<const HelmertParameters*>(record->datumParams);
    if (params == nullptr || out == nullptr) return kStatusMissingOutput;
    return writeHelmertBlock(out, params);
}

// Geodetic on (fromA, fromB) -> ECEF -> similarity (or its reverse) -> geodetic on
// (toA, toB). out is written only on success.
// knownTrig: the sines and cosines of in's latitude and longitude, or null. outTrig, when
// not null: those of out's where the conversion has them (*outTrigKnown), written with out.
EngineStatus transformThroughEcef(const HelmertParameters* params, bool reverse, double fromA,
                                  double fromB, double toA, double toB, const GeodeticPoint* in,
                                  const GeodeticTrig* knownTrig, GeodeticPoint* out,
                                  GeodeticTrig* outTrig = nullptr,
                                  bool* outTrigKnown = nullptr) {
    if (in->hasHeight == 0) return kStatusHelmertNoHeight;
    double source[3];
    GeodeticTrig trig;
    const GeodeticTrig* inTrig = knownTrig != nullptr ? knownTrig : &trig;
    EngineStatus status =
        knownTrig != nullptr
            ? ecefFromGeodeticKnownTrig(fromA, fromB, in, knownTrig, &source[0], &source[1],
                                        &source[2])
            : ecefFromGeodeticTrig(fromA, fromB, in, &source[0], &source[1], &source[2], &trig);
    if (status != kStatusOk) return status;
    double target[3];
    if (reverse) {
        helmertReverse(params, source, target);
    } else {
        helmertApply(params, source, target);
    }
    // Elevation, its flag and the reserved fields pass through. The result goes straight
    // into out, which the conversion writes only on success, and these after it: a copy of
    // a point just written field by field would wait for its stores to settle.
    const double elevation = in->elevation;
    const uint8_t hasElevation = in->hasElevation;
    const uint8_t reserved0 = in->reserved[0], reserved1 = in->reserved[1];
    const uint32_t reservedWord = in->reservedWord;
    // A datum shift moves a point by seconds of arc: its direction is taken from the input's.
    if (outTrig != nullptr) {
        status = geodeticFromEcefNearTrig(toA, toB, target[0], target[1], target[2], in, inTrig,
                                          out, outTrig, outTrigKnown);
    } else {
        status = geodeticFromEcefNear(toA, toB, target[0], target[1], target[2], in, inTrig, out);
    }
    if (status != kStatusOk) return status;
    out->elevation = elevation;
    out->hasElevation = hasElevation;
    out->reserved[0] = reserved0;
    out->reserved[1] = reserved1;
    out->reservedWord = reservedWord;
    return kStatusOk;
}

EngineStatus helmertForward(CoordinateSystemRecord* record, const GeodeticPoint* in,
                            GeodeticPoint* out) {
    return transformThroughEcef(static_cast<const HelmertParameters*>(record->datumParams), true,
                                kWgs84SemiMajorAxis, kWgs84SemiMinorAxis, record->semiMajorAxis,
                                record->semiMinorAxis, in, nullptr, out);
}

EngineStatus helmertInverse(CoordinateSystemRecord* record, const GeodeticPoint* in,
                            GeodeticPoint* out) {
    return transformThroughEcef(static_cast<const HelmertParameters*>(record->datumParams), false,
                                record->semiMajorAxis, record->semiMinorAxis, kWgs84SemiMajorAxis,
                                kWgs84SemiMinorAxis, in, nullptr, out);
}

EngineStatus helmertParameterAddress(CoordinateSystemRecord* record, int16_t index,
                                     void** address) {
    if (address == nullptr) return kStatusMissingOutput;
    HelmertParameters* params = static_cast<HelmertParameters*>(record->datumParams);
    double* field = nullptr;
    if (params != nullptr) {
        switch (index) {
            case kSevenParameterTX:
                field = &params->tX;
                break;
            case kSevenParameterTY:
                field = &params->tY;
                break;
            case kSevenParameterTZ:
                field = &params->tZ;
                break;
            case kSevenParameterRX:
                field = &params->rX;
                break;
            case kSevenParameterRY:
                field = &params->rY;
                break;
            case kSevenParameterRZ:
                field = &params->rZ;
                break;
            case kSevenParameterScale:
                field = &params->scale;
                break;
            default:
                break;
        }
    }
    *address = field;
    return kStatusOk;
}

EngineStatus helmertBlockSize(CoordinateSystemRecord*, uint8_t, uint32_t* size) {
    if (size == nullptr) return kStatusMissingOutput;
    *size = kHelmertBlockSize;
    return kStatusOk;
}

}  // namespace

EngineStatus helmertInverseKnownTrig(CoordinateSystemRecord* record, const GeodeticPoint* in,
                                     const GeodeticTrig* trig, GeodeticPoint* out) {
    return transformThroughEcef(static_cast<const HelmertParameters*>(record->datumParams), false,
                                record->semiMajorAxis, record->semiMinorAxis, kWgs84SemiMajorAxis,
                                kWgs84SemiMinorAxis, in, trig, out);
}

EngineStatus helmertForwardTrig(CoordinateSystemRecord* record, const GeodeticPoint* in,
                                GeodeticPoint* out, GeodeticTrig* trig, bool* trigKnown) {
    return transformThroughEcef(static_cast<const HelmertParameters*>(record->datumParams), true,
                                kWgs84SemiMajorAxis, kWgs84SemiMinorAxis, record->semiMajorAxis,
                                record->semiMinorAxis, in, nullptr, out, trig, trigKnown);
}

EngineStatus writeSevenParameterBlock(CsibOutput* out, const double seven[7]) {
    HelmertParameters params;
    initHelmert(&params, seven);
    return writeHelmertBlock(out, &params);
}

const DatumMethodTable kDatumHelmertMethods = {
    helmertLoad,    noFilesToClose, noFilesToReopen,         helmertRelease,   helmertStore,
    helmertForward, helmertInverse, helmertParameterAddress, helmertBlockSize,
};

}  // namespace vorex
