// Site seven-parameter pair: two similarities in ECEF on the record's local ellipsoid,
// the position set for latitude, longitude and ellipsoidal height, the elevation set for
// the elevation taken as a height at the same position.
#include "engine/base/platform.h"
#include "engine/datum/helmert.h"
#include "engine/pipeline/geodetic_ecef.h"
#include "engine/site/site_adjustments.h"

namespace vorex {
namespace {

static_assert(2 * kHelmertBlockSize == kSiteHelmertPairBlockSize,
              "the site pair is two seven-parameter blocks back to back");

enum PairDirection { kApply, kReverse };

void transformVector(const HelmertParameters* set, PairDirection direction, const double in[3],
                     double out[3]) {
    if (direction == kApply) {
        helmertApply(set, in, out);
    } else {
        helmertReverse(set, in, out);
    }
}

// Moves (latitude, longitude, height) of *point through the set.
EngineStatus transformPosition(const CoordinateSystemRecord* record, const HelmertParameters* set,
                               PairDirection direction, GeodeticPoint* point) {
    double from[3];
    EngineStatus status = ecefFromGeodetic(record->semiMajorAxis, record->semiMinorAxis, point,
                                           &from[0], &from[1], &from[2]);
    if (status < 0) return status;
    double to[3];
    transformVector(set, direction, from, to);
    return geodeticFromEcef(record->semiMajorAxis, record->semiMinorAxis, to[0], to[1], to[2],
                            point);
}

// Moves the elevation of *point, taken as a height at its position, through the set; the
// position itself is left alone.
EngineStatus transformElevation(const CoordinateSystemRecord* record, const HelmertParameters* set,
                                PairDirection direction, GeodeticPoint* point) {
    GeodeticPoint asHeight = *point;
    asHeight.height = point->elevation;
    asHeight.hasHeight = 1;
    const EngineStatus status = transformPosition(record, set, direction, &asHeight);
    if (status < 0) return status;
    point->elevation = asHeight.height;
    return kStatusOk;
}

EngineStatus requireHeightAndElevation(const GeodeticPoint* point) {
    if (!point->hasHeight) return kStatusSitePairNoHeight;
    if (!point->hasElevation) return kStatusSitePairNoElevation;
    return kStatusOk;
}

}  // namespace

EngineStatus loadSiteHelmertPair(CoordinateSystemRecord* record, const CsibCursor* block) {
    EngineStatus status = csibRequire(block, kSiteHelmertPairBlockSize);
    if (status != kStatusOk) return status;

    HelmertParameters position;
    HelmertParameters elevation;
    status = readHelmertBlock(block, record->swapBytes, &position);
    if (status != kStatusOk) return status;
    CsibCursor second = *block;
    second.offset += kHelmertBlockSize;
    status = readHelmertBlock(&second, record->swapBytes, &elevation);
    if (status != kStatusOk) return status;

    HelmertParameters* positionSet =
        static_cast<HelmertParameters*>(allocateMemory(sizeof(HelmertParameters)));
    HelmertParameters* elevationSet =
        static_cast<HelmertParameters*>(allocateMemory(sizeof(HelmertParameters)));
    if (positionSet == nullptr || elevationSet == nullptr) {
        freeMemory(positionSet);
        freeMemory(elevationSet);
        return kStatusOutOfMemory;
    }
    *positionSet = position;
    *elevationSet = elevation;

    record->sitePositionSet = positionSet;
    record->siteElevationSet = elevationSet;
    record->siteHelmertPresent = 1;
    return kStatusOk;
}

void freeSiteHelmertPair(CoordinateSystemRecord* record) {
    if (record == nullptr) return;
    freeMemory(record->sitePositionSet);
    freeMemory(record->siteElevationSet);
    record->sitePositionSet = nullptr;
    record->siteElevationSet = nullptr;
    record->siteHelmertPresent = 0;
}

EngineStatus siteHelmertPairForward(CoordinateSystemRecord* record, GeodeticPoint* point) {
    EngineStatus status = requireHeightAndElevation(point);
    if (status != kStatusOk) return status;
    if (record->sitePositionSet == nullptr || record->siteElevationSet == nullptr) {
        return kStatusOk;
    }
    GeodeticPoint site = *point;
    status = transformPosition(record, record->sitePositionSet, kApply, &site);
    if (status < 0) return status;
    // The elevation moves at the already converted position.
    status = transformElevation(record, record->siteElevationSet, kApply, &site);
    if (status < 0) return status;
    *point = site;
    return kStatusOk;
}

EngineStatus siteHelmertPairInverse(CoordinateSystemRecord* record, GeodeticPoint* point) {
    EngineStatus status = requireHeightAndElevation(point);
    if (status != kStatusOk) return status;
    if (record->sitePositionSet == nullptr || record->siteElevationSet == nullptr) {
        return kStatusOk;
    }
    // The forward's steps undone in the opposite order: the elevation at the site position
    // first, then the position.
    GeodeticPoint local = *point;
    status = transformElevation(record, record->siteElevationSet, kReverse, &local);
    if (status < 0) return status;
    status = transformPosition(record, record->sitePositionSet, kReverse, &local);
    if (status < 0) return status;
    *point = local;
    return kStatusOk;
}

}  // namespace vorex
