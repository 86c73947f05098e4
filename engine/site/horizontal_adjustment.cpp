// Horizontal adjustment of a site calibration: a two-dimensional similarity on the
// normalized grid (rotation and scale about an origin, then a translation), metres and
// radians. The inverse uses only values derived once at load.
#include <cmath>

#include "engine/base/platform.h"
#include "engine/site/site_adjustments.h"

namespace vorex {

struct HorizontalAdjustment {
    double originNorth, originEast;             // N0, E0 in normalized terms
    double translationNorth, translationEast;   // tN, tE
    double rotation;                            // theta, radians
    double scale;                               // s
    double sinMinusRotation, cosMinusRotation;  // sin(-theta), cos(-theta)
    double sinRotation, cosRotation;            // sin(theta), cos(theta)
    double inverseScale;                        // 1 / s
    double inverseTranslationEast;              // cE
    double inverseTranslationNorth;             // cN
};

namespace {

enum HorizontalField {
    kFieldOriginNorth,
    kFieldOriginEast,
    kFieldTranslationNorth,
    kFieldTranslationEast,
    kFieldRotation,
    kFieldScale,
    kHorizontalFieldCount
};
static_assert(kHorizontalFieldCount * 8 == kHorizontalAdjustmentBlockSize,
              "six f64 values make the horizontal adjustment block");

}  // namespace

EngineStatus loadHorizontalAdjustment(CoordinateSystemRecord* record, const CsibCursor* block) {
    EngineStatus status = csibRequire(block, kHorizontalAdjustmentBlockSize);
    if (status != kStatusOk) return status;

    double values[kHorizontalFieldCount];
    status = peekF64Values(block, kHorizontalFieldCount, record->swapBytes, values);
    if (status != kStatusOk) return status;
    // A zero or non-finite scale has no inverse: the block cannot describe a calibration.
    if (!std::isfinite(values[kFieldScale]) || values[kFieldScale] == 0.0) return kStatusBadCsib;

    HorizontalAdjustment* adjustment =
        static_cast<HorizontalAdjustment*>(allocateMemory(sizeof(HorizontalAdjustment)));
    if (adjustment == nullptr) return kStatusOutOfMemory;

    adjustment->originNorth = values[kFieldOriginNorth];
    adjustment->originEast = values[kFieldOriginEast];
    // Newer CSIBs give the origin in false-origin terms; version 1.0 in normalized terms.
    if (record->version > 1.0) {
        adjustment->originNorth -= record->falseNorthing;
        adjustment->originEast -= record->falseEasting;
    }
    adjustment->translationNorth = values[kFieldTranslationNorth];
    adjustment->translationEast = values[kFieldTranslationEast];
    adjustment->rotation = values[kFieldRotation];
    adjustment->scale = values[kFieldScale];

    const double theta = adjustment->rotation;
    adjustment->sinMinusRotation = std::sin(-theta);
    adjustment->cosMinusRotation = std::cos(-theta);
    adjustment->sinRotation = std::sin(theta);
    adjustment->cosRotation = std::cos(theta);
    adjustment->inverseScale = 1.0 / adjustment->scale;

    const double tN = adjustment->translationNorth;
    const double tE = adjustment->translationEast;
    const double s = adjustment->scale;
    adjustment->inverseTranslationEast =
        -(tE * adjustment->cosMinusRotation + tN * adjustment->sinMinusRotation) / s;
    adjustment->inverseTranslationNorth =
        -(-tE * adjustment->sinMinusRotation + tN * adjustment->cosMinusRotation) / s;

    record->horizontalAdjustment = adjustment;
    record->horizontalAdjustmentPresent = 1;
    return kStatusOk;
}

void freeHorizontalAdjustment(CoordinateSystemRecord* record) {
    if (record == nullptr) return;
    freeMemory(record->horizontalAdjustment);
    record->horizontalAdjustment = nullptr;
    record->horizontalAdjustmentPresent = 0;
}

void horizontalAdjustmentForward(const CoordinateSystemRecord* record, GridPoint* point) {
    const HorizontalAdjustment* a = record->horizontalAdjustment;
    if (a == nullptr) return;
    const double n = point->north - a->originNorth;
    const double e = point->east - a->originEast;
    // Clockwise by theta: a positive rotation turns north towards east.
    const double rotatedEast = e * a->cosMinusRotation - n * a->sinMinusRotation;
    const double rotatedNorth = e * a->sinMinusRotation + n * a->cosMinusRotation;
    point->north = a->scale * rotatedNorth + a->translationNorth + a->originNorth;
    point->east = a->scale * rotatedEast + a->translationEast + a->originEast;
}

void horizontalAdjustmentInverse(const CoordinateSystemRecord* record, GridPoint* point) {
    const HorizontalAdjustment* a = record->horizontalAdjustment;
    if (a == nullptr) return;
    const double n = point->north - a->originNorth;
    const double e = point->east - a->originEast;
    const double rotatedEast = e * a->cosRotation - n * a->sinRotation;
    const double rotatedNorth = e * a->sinRotation + n * a->cosRotation;
    point->north = rotatedNorth * a->inverseScale + a->inverseTranslationNorth + a->originNorth;
    point->east = rotatedEast * a->inverseScale + a->inverseTranslationEast + a->originEast;
}

EngineStatus writeHorizontalAdjustmentBlock(CsibOutput* out, const double values[6]) {
    if (out == nullptr || values == nullptr) return kStatusMissingOutput;
    for (uint32_t i = 0; i < kHorizontalFieldCount; ++i) {
        const EngineStatus status = writeF64(out, values[i]);
        if (status != kStatusOk) return status;
    }
    return kStatusOk;
}

}  // namespace vorex
