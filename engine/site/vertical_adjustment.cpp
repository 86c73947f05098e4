// Vertical adjustment of a site calibration: an inclined plane (constant shift and two
// slopes about an origin on the normalized grid) added to elevations, metres.
#include "engine/base/platform.h"
#include "engine/site/site_adjustments.h"

namespace vorex {

// Keeps the inclined plane on the record and applies it to grid points. Loading decodes the five
// block values, moves the origin into normalized terms and hangs the result on the record, which
// owns it until freeVerticalAdjustment. The forward and inverse functions read that shared plane
// and leave a point unchanged when there is none. The block writer works from plain values and
// needs no record.
struct VerticalAdjustment {
    double originNorth, originEast;  // N0, E0 in normalized terms
    double constant;                 // c, metres
    double slopeNorth;               // sN, metres of elevation per metre of northing
    double slopeEast;                // sE, metres of elevation per metre of easting
};

namespace {

enum VerticalField {
    kFieldOriginNorth,
    kFieldOriginEast,
    kFieldConstant,
    kFieldSlopeNorth,
    kFieldSlopeEast,
    kVerticalFieldCount
};
// Ties the enum to the block size, because the enum order is also the order of the values in the
// block.
static_assert(kVerticalFieldCount * 8 == kVerticalAdjustmentBlockSize,
              "five f64 values make the vertical adjustment block");

}  // namespace

EngineStatus loadVerticalAdjustment(CoordinateSystemRecord* record, const CsibCursor* block) {
    EngineStatus status = csibRequire(block, kVerticalAdjustmentBlockSize);
    if (status != kStatusOk) return status;

    // Decoded into a local array before allocating, so a failed read leaves nothing to free.
    double values[kVerticalFieldCount];
    status = peekF64Values(block, kVerticalFieldCount, record->swapBytes, values);
    if (status != kStatusOk) return status;

    VerticalAdjustment* adjustment =
        static_cast<VerticalAdjustment*>(allocateMemory(sizeof(VerticalAdjustment)));
    if (adjustment == nullptr) return kStatusOutOfMemory;

    adjustment->originNorth = values[kFieldOriginNorth];
    adjustment->originEast = values[kFieldOriginEast];
    // As for the horizontal adjustment: false-origin terms after version 1.0.
    if (record->version > 1.0) {
        // The record's false origin must already be set here. A stored northing of 500100 with a
        // false northing of 500000 becomes 100.
        adjustment->originNorth -= record->falseNorthing;
        adjustment->originEast -= record->falseEasting;
    }
    adjustment->constant = values[kFieldConstant];
    adjustment->slopeNorth = values[kFieldSlopeNorth];
    adjustment->slopeEast = values[kFieldSlopeEast];

    // The record changes only once every step has succeeded.
    record->verticalAdjustment = adjustment;
    record->verticalAdjustmentPresent = 1;
    return kStatusOk;
}

// Clearing the pointer turns later forward and inverse calls into no-ops.
void freeVerticalAdjustment(CoordinateSystemRecord* record) {
    if (record == nullptr) return;
    freeMemory(record->verticalAdjustment);
    record->verticalAdjustment = nullptr;
    record->verticalAdjustmentPresent = 0;
}

void verticalAdjustmentForward(const CoordinateSystemRecord* record, GridPoint* point) {
    const VerticalAdjustment* a = record->verticalAdjustment;
    if (a == nullptr) return;
    // With c = 0.5, sN = 0.001, sE = 0 and a point 2000 m north of the origin, elevation 100
    // becomes 100.5, then 102.5.
    double elevation = point->elevation + a->constant;
    elevation = (point->north - a->originNorth) * a->slopeNorth + elevation;
    elevation = (point->east - a->originEast) * a->slopeEast + elevation;
    point->elevation = elevation;
}

// Undoes the forward step up to rounding, provided north and east are the same values the forward
// step saw.
void verticalAdjustmentInverse(const CoordinateSystemRecord* record, GridPoint* point) {
    const VerticalAdjustment* a = record->verticalAdjustment;
    if (a == nullptr) return;
    double elevation = point->elevation - a->constant;
    elevation = elevation - (point->north - a->originNorth) * a->slopeNorth;
    elevation = elevation - (point->east - a->originEast) * a->slopeEast;
    point->elevation = elevation;
}

// Takes values in VerticalField order and writes the origin as given, without adding a false
// origin. Stops at the first failed write.
EngineStatus writeVerticalAdjustmentBlock(CsibOutput* out, const double values[5]) {
    if (out == nullptr || values == nullptr) return kStatusMissingOutput;
    for (uint32_t i = 0; i < kVerticalFieldCount; ++i) {
        const EngineStatus status = writeF64(out, values[i]);
        if (status != kStatusOk) return status;
    }
    return kStatusOk;
}

}  // namespace vorex
