// Datum type 1: standard Molodensky shifts (three ECEF shifts plus the differences of the
// ellipsoid axis and flattening to WGS-84), after DMA TR 8350.2 and EPSG guidance note
// 7-2. The stored shifts give local -> WGS-84 (inverse, closed form); forward undoes them
// by fixed-point iteration. Points without a height use the abridged form, no height
// shift. Angles in radians, lengths in metres.
#include <cmath>

#include "engine/base/platform.h"
#include "engine/datum/datum_blocks.h"
#include "engine/datum/datum_methods.h"

namespace vorex {
namespace {

// The WGS-84 ellipsoid the shifts lead to, as these two literals.
constexpr double kTargetSemiMajorAxis = 6378137.0;
constexpr double kTargetFlattening = 0.003352810664747;

constexpr int kForwardIterations = 100;
constexpr double kAngleTolerance = 1e-15;   // radians, between successive shifts
constexpr double kHeightTolerance = 1e-12;  // metres, between successive shifts

// Indexed by MolodenskyParameter.
struct MolodenskyParameters {
    double values[kMolodenskyParameterCount];
};

struct Shifts {
    double latitude, longitude, height;
};

// Shifts local -> WGS-84 at the local point (phi, lambda, h); height shift 0 without h.
Shifts molodenskyShifts(const CoordinateSystemRecord* record, const MolodenskyParameters* p,
                        const GeodeticPoint* point) {
    const double dX = p->values[kMolodenskyDeltaX];
    const double dY = p->values[kMolodenskyDeltaY];
    const double dZ = p->values[kMolodenskyDeltaZ];
    const double da = p->values[kMolodenskyDeltaA];
    const double df = p->values[kMolodenskyDeltaF];
    const double a = record->semiMajorAxis;
    const double b = record->semiMinorAxis;
    const double e2 = record->eccentricitySquared;
    const double f = record->flattening;

    const double phi = point->latitude;
    const double sPhi = std::sin(phi), cPhi = std::cos(phi);
    const double sLam = std::sin(point->longitude), cLam = std::cos(point->longitude);
    const double w = 1.0 - e2 * sPhi * sPhi;
    const double nu = a / std::sqrt(w);
    const double rho = (1.0 - e2) * a / std::pow(w, 1.5);
    const double aTerm = -dX * sPhi * cLam - dY * sPhi * sLam + dZ * cPhi;
    const double lonNumerator = -dX * sLam + dY * cLam;

    Shifts shifts;
    if (point->hasHeight != 0) {
        const double h = point->height;
        shifts.latitude = (aTerm + da * nu * e2 * sPhi * cPhi / a +
                           df * (rho * a / b + nu * b / a) * sPhi * cPhi) /
                          (rho + h);
        shifts.longitude = lonNumerator / ((nu + h) * cPhi);
        shifts.height = dX * cPhi * cLam + dY * cPhi * sLam + dZ * sPhi - da * a / nu +
                        df * (b / a) * nu * sPhi * sPhi;
    } else {
        shifts.latitude = (aTerm + (a * df + f * da) * std::sin(2.0 * phi)) / rho;
        shifts.longitude = lonNumerator / (nu * cPhi);
        shifts.height = 0.0;
    }
    return shifts;
}

EngineStatus molodenskyLoad(CoordinateSystemRecord* record, const CsibCursor* block) {
    EngineStatus status = csibRequire(block, kMolodenskyBlockSize);
    if (status != kStatusOk) return status;
    double shifts[3];
    status = peekF64Values(block, 3, record->swapBytes, shifts);
    if (status != kStatusOk) return status;
    MolodenskyParameters* params =
        static_cast<MolodenskyParameters*>(allocateMemory(sizeof(MolodenskyParameters)));
    if (params == nullptr) return kStatusOutOfMemory;
    params->values[kMolodenskyDeltaX] = shifts[0];
    params->values[kMolodenskyDeltaY] = shifts[1];
    params->values[kMolodenskyDeltaZ] = shifts[2];
    params->values[kMolodenskyDeltaA] = kTargetSemiMajorAxis - record->semiMajorAxis;
    params->values[kMolodenskyDeltaF] = kTargetFlattening - record->flattening;
    record->datumParams = params;
    return kStatusOk;
}

void molodenskyRelease(CoordinateSystemRecord* record) {
    freeMemory(record->datumParams);
    record->datumParams = nullptr;
}

EngineStatus molodenskyStore(CoordinateSystemRecord* record, CsibOutput* out) {
    const MolodenskyParameters* params =
        static_cast<const MolodenskyParameters*>(record->datumParams);
    if (params == nullptr || out == nullptr) return kStatusMissingOutput;
    return writeMolodenskyBlock(out, params->values);
}

// WGS-84 -> local: out = in - shifts(out), repeated until the shifts settle.
EngineStatus molodenskyForward(CoordinateSystemRecord* record, const GeodeticPoint* in,
                               GeodeticPoint* out) {
    const MolodenskyParameters* params =
        static_cast<const MolodenskyParameters*>(record->datumParams);
    const bool withHeight = in->hasHeight != 0;
    *out = *in;
    Shifts previous = {0.0, 0.0, 0.0};
    for (int i = 0; i < kForwardIterations; ++i) {
        const Shifts shifts = molodenskyShifts(record, params, out);
        out->latitude = in->latitude - shifts.latitude;
        out->longitude = in->longitude - shifts.longitude;
        if (withHeight) out->height = in->height - shifts.height;
        const bool settled =
            std::fabs(shifts.latitude - previous.latitude) < kAngleTolerance &&
            std::fabs(shifts.longitude - previous.longitude) < kAngleTolerance &&
            (!withHeight || std::fabs(shifts.height - previous.height) < kHeightTolerance);
        if (settled) return kStatusOk;
        previous = shifts;
    }
    return kStatusNotConverged;  // out keeps the last estimate
}

// Local -> WGS-84: the shifts at the local point, added.
EngineStatus molodenskyInverse(CoordinateSystemRecord* record, const GeodeticPoint* in,
                               GeodeticPoint* out) {
    const MolodenskyParameters* params =
        static_cast<const MolodenskyParameters*>(record->datumParams);
    const Shifts shifts = molodenskyShifts(record, params, in);
    *out = *in;
    out->latitude = in->latitude + shifts.latitude;
    out->longitude = in->longitude + shifts.longitude;
    if (in->hasHeight != 0) {
        out->height = in->height + shifts.height;
        out->hasHeight = 1;
    } else {
        out->hasHeight = 0;
    }
    return kStatusOk;
}

EngineStatus molodenskyParameterAddress(CoordinateSystemRecord* record, int16_t index,
                                        void** address) {
    if (address == nullptr) return kStatusMissingOutput;
    MolodenskyParameters* params = static_cast<MolodenskyParameters*>(record->datumParams);
    const bool inRange = params != nullptr && index >= 0 && index < kMolodenskyParameterCount;
    *address = inRange ? &params->values[index] : nullptr;
    return kStatusOk;
}

EngineStatus molodenskyBlockSize(CoordinateSystemRecord*, uint8_t, uint32_t* size) {
    if (size == nullptr) return kStatusMissingOutput;
    *size = kMolodenskyBlockSize;
    return kStatusOk;
}

}  // namespace

EngineStatus writeMolodenskyBlock(CsibOutput* out, const double shifts[3]) {
    for (int i = 0; i < 3; ++i) {
        const EngineStatus status = writeF64(out, shifts[i]);
        if (status != kStatusOk) return status;
    }
    return kStatusOk;
}

const DatumMethodTable kDatumMolodenskyMethods = {
    molodenskyLoad,      noFilesToClose,    noFilesToReopen,   molodenskyRelease,
    molodenskyStore,     molodenskyForward, molodenskyInverse, molodenskyParameterAddress,
    molodenskyBlockSize,
};

}  // namespace vorex
