// The coordinate cache: lookups that choose a route through the fixed graph of conversion
// steps, and the eighteen steps themselves. A step computes all its results first and
// stores them only when every engine operation it called succeeded; a stored value is
// never overwritten, so native and earlier results win over recomputed ones.
#include "engine/pipeline/coordinate_cache_impl.h"

#include <cmath>

#include "engine/base/fp_guard.h"
#include "engine/pipeline/conversion_steps.h"
#include "engine/pipeline/geodetic_ecef.h"
#include "engine/projection/projection_shift_grid.h"
#include "engine/site/site_adjustments.h"

namespace HALVIRAImpl {

using vorex::CoordinateSystemRecord;
using vorex::EngineStatus;
using vorex::GeodeticPoint;
using vorex::GridPoint;
using vorex::kStatusOk;

namespace {

// The three entries of each coordinate type, in the order of its values.
constexpr int kTypeEntries[10][3] = {
    {kEntryWgs84X, kEntryWgs84Y, kEntryWgs84Z},
    {kEntryWgs84Latitude, kEntryWgs84Longitude, kEntryWgs84Height},
    {kEntryWgs84Latitude, kEntryWgs84Longitude, kEntryWgs84Elevation},
    {kEntryLocalX, kEntryLocalY, kEntryLocalZ},
    {kEntryLocalLatitude, kEntryLocalLongitude, kEntryLocalHeight},
    {kEntryLocalLatitude, kEntryLocalLongitude, kEntryLocalElevation},
    {kEntryNormalizedNorth, kEntryNormalizedEast, kEntryGridHeight},
    {kEntryNormalizedNorth, kEntryNormalizedEast, kEntryGridElevation},
    {kEntryOrientatedNorth, kEntryOrientatedEast, kEntryGridHeight},
    {kEntryOrientatedNorth, kEntryOrientatedEast, kEntryGridElevation},
};

// One bit per entry number, so entry numbers must stay below 32. Types that share entries share
// bits: types 1 and 2 differ only in the bit of their third entry, so a position stored for one
// already counts for the other.
constexpr uint32_t maskOf(const int entries[3]) {
    return (1u << entries[0]) | (1u << entries[1]) | (1u << entries[2]);
}
// These checks tie the entry table to the masks the class tests and sets. Reordering one without
// the other would store values under one type and mark another as complete, so it stops the build
// instead.
static_assert(maskOf(kTypeEntries[0]) == kCoordinateTypeMasks[0], "type 0 entries");
static_assert(maskOf(kTypeEntries[1]) == kCoordinateTypeMasks[1], "type 1 entries");
static_assert(maskOf(kTypeEntries[2]) == kCoordinateTypeMasks[2], "type 2 entries");
static_assert(maskOf(kTypeEntries[3]) == kCoordinateTypeMasks[3], "type 3 entries");
static_assert(maskOf(kTypeEntries[4]) == kCoordinateTypeMasks[4], "type 4 entries");
static_assert(maskOf(kTypeEntries[5]) == kCoordinateTypeMasks[5], "type 5 entries");
static_assert(maskOf(kTypeEntries[6]) == kCoordinateTypeMasks[6], "type 6 entries");
static_assert(maskOf(kTypeEntries[7]) == kCoordinateTypeMasks[7], "type 7 entries");
static_assert(maskOf(kTypeEntries[8]) == kCoordinateTypeMasks[8], "type 8 entries");
static_assert(maskOf(kTypeEntries[9]) == kCoordinateTypeMasks[9], "type 9 entries");

// WGS-84 height iteration under a vertical adjustment (step 5).
constexpr int kWgs84HeightIterations = 10;
// Compared with the change in elevation between two rounds, not with the remaining error of the
// height.
constexpr double kWgs84HeightTolerance = 1e-4;  // metres

// The topocentric tangent plane derives height and elevation from each other itself.
constexpr uint8_t kTopocentricProjection = 10;

// The limit itself is accepted, so a latitude exactly at a pole passes the check below.
constexpr double kHalfPi = 1.57079632679489661923;
// Largest geodetic longitude taken (radians, about 160 000 turns). Beyond it a double
// holds the longitude only to a millimetre or worse, and reducing it by whole turns of the
// rounded 2 pi no longer finds the meridian that the sine and cosine of it name.
constexpr double kLongitudeMagnitudeLimit = 1e6;

// A native coordinate that names no point: any value not finite, a geodetic latitude
// beyond a pole or a longitude beyond the limit (types 1, 2, 4 and 5 carry latitude and
// longitude first). Tested without ordered comparisons of non-finite values, which would
// raise the invalid flag.
// nativeType: the type last set, or -1 before any.
EngineStatus nativeCoordinateStatus(int nativeType, const double* entries) {
    // With no coordinate set there is nothing to judge. The lookup that follows finds no complete
    // type and reports kStatusNoStartingCoordinate.
    if (nativeType < 0 || nativeType > 9) return kStatusOk;
    const int* index = kTypeEntries[nativeType];
    if (!std::isfinite(entries[index[0]]) || !std::isfinite(entries[index[1]]) ||
        !std::isfinite(entries[index[2]])) {
        return vorex::kStatusFloatingPointFault;
    }
    const bool geodetic = nativeType == 1 || nativeType == 2 || nativeType == 4 || nativeType == 5;
    if (geodetic && std::fabs(entries[index[0]]) > kHalfPi) {
        return vorex::kStatusLatitudeBeyondPole;
    }
    if (geodetic && std::fabs(entries[index[1]]) > kLongitudeMagnitudeLimit) {
        return vorex::kStatusOutsideDomain;
    }
    return kStatusOk;
}

// Guards the indexing of kTypeEntries, which has exactly ten rows, against enum values cast from
// arbitrary integers.
bool validType(CoordinateTypes type) {
    const int value = static_cast<int>(type);
    return value >= 0 && value <= 9;
}

bool hasHorizontalAdjustment(const CoordinateSystemRecord* record) {
    return record->horizontalAdjustmentPresent != 0;
}
bool hasVerticalAdjustment(const CoordinateSystemRecord* record) {
    return record->verticalAdjustmentPresent != 0;
}
// Decides whether a route may step directly between WGS-84 and local. With an adjustment present,
// the lookups go through the normalized grid, where the adjustments are applied and removed.
bool hasAnyAdjustment(const CoordinateSystemRecord* record) {
    return hasHorizontalAdjustment(record) || hasVerticalAdjustment(record);
}
bool hasVerticalModel(const CoordinateSystemRecord* record) { return record->verticalType != 0; }
bool isTopocentric(const CoordinateSystemRecord* record) {
    return record->projectionType == kTopocentricProjection;
}

// Projection shift grid, applied to normalized north/east right after the projection and
// removed right before its inverse.
EngineStatus applyShiftGridForward(CoordinateSystemRecord* record, GridPoint* point) {
    // Without a shift grid the point passes unchanged, so the steps can call this unconditionally.
    // A failing shift grid ends the step before it stores anything.
    if (record->shiftGridPresent == 0) return kStatusOk;
    return vorex::shiftGridForward(record, point);
}
EngineStatus applyShiftGridInverse(CoordinateSystemRecord* record, GridPoint* point) {
    if (record->shiftGridPresent == 0) return kStatusOk;
    return vorex::shiftGridInverse(record, point);
}

// These four wrappers do nothing when their adjustment is absent and return no status. A step can
// therefore list the full chain in a fixed order, and its only failures come from the datum,
// projection and shift grid calls.
void applyHorizontalForward(const CoordinateSystemRecord* record, GridPoint* point) {
    if (hasHorizontalAdjustment(record)) vorex::horizontalAdjustmentForward(record, point);
}
void applyHorizontalInverse(const CoordinateSystemRecord* record, GridPoint* point) {
    if (hasHorizontalAdjustment(record)) vorex::horizontalAdjustmentInverse(record, point);
}
void applyVerticalForward(const CoordinateSystemRecord* record, GridPoint* point) {
    if (hasVerticalAdjustment(record)) vorex::verticalAdjustmentForward(record, point);
}
void applyVerticalInverse(const CoordinateSystemRecord* record, GridPoint* point) {
    if (hasVerticalAdjustment(record)) vorex::verticalAdjustmentInverse(record, point);
}

}  // namespace

// A new cache has no native type and no valid bits. Until SetRecord supplies a record,
// GetCoordinate ends with kStatusNoStartingCoordinate before it touches any entry.
CCoordinateCacheImpl::CCoordinateCacheImpl()
    : nativeMask(0),
      validMask(0),
      nativeType(-1),
      record(nullptr),
      localTrig(),
      localTrigLatitude(0.0),
      localTrigLongitude(0.0),
      localTrigKnown(false) {
    for (double& entry : CacheEntries) entry = 0.0;
}

// The record is not released here: the cache only borrows it, so it must outlive every lookup.
CCoordinateCacheImpl::~CCoordinateCacheImpl() = default;

// Replaces the pointer alone. Entries already derived with the previous record stay marked valid
// until SetCoordinate resets the masks, so a coordinate has to be set again for results under the
// new record.
EngineStatus CCoordinateCacheImpl::SetRecord(CoordinateSystemRecord* newRecord) {
    record = newRecord;
    return kStatusOk;
}

// Makes the three values the only valid entries. Values are stored unchecked, since GetCoordinate
// and NativeStatus judge them later; geodetic latitudes and longitudes are in radians.
EngineStatus CCoordinateCacheImpl::SetCoordinate(CoordinateTypes type, double x, double y,
                                                 double z) {
    if (!validType(type)) return vorex::kStatusUnknownCoordinateType;
    const int* entries = kTypeEntries[type];
    CacheEntries[entries[0]] = x;
    CacheEntries[entries[1]] = y;
    CacheEntries[entries[2]] = z;
    // Assigning the masks, rather than adding bits, is what discards all results of the previous
    // coordinate. Their numbers stay in the other slots but no longer count as valid.
    nativeMask = kCoordinateTypeMasks[type];
    validMask = nativeMask;
    nativeType = static_cast<int>(type);
    // The kept sines and cosines belong to the previous point's local position.
    localTrigKnown = false;
    return kStatusOk;
}

// Checks the record, the type, the outputs and the native values in that order, then runs the
// lookup between fpGuardBegin and fpGuardEnd. The record comes first because the lookups and most
// steps dereference it without a test of their own.
EngineStatus CCoordinateCacheImpl::GetCoordinate(CoordinateTypes type, double* x, double* y,
                                                 double* z) {
    if (record == nullptr) return vorex::kStatusNoStartingCoordinate;
    if (!validType(type)) return vorex::kStatusUnknownCoordinateType;
    if (x == nullptr || y == nullptr || z == nullptr) return vorex::kStatusMissingOutput;

    // Checked on every call and ahead of the guard, so a bad native value gets its specific status
    // and leaves the outputs unwritten.
    const EngineStatus input = nativeCoordinateStatus(nativeType, CacheEntries);
    if (input != kStatusOk) return input;

    // Kept so that a floating-point fault can take back every bit this call adds.
    const uint32_t maskBefore = validMask;
    vorex::fpGuardBegin();
    EngineStatus status = lookup(type);
    // The outputs are copied whatever the status. After a failed lookup they hold whatever the
    // slots contained, possibly 0 or numbers left from an earlier point, so the caller must test
    // the status before using them.
    const int* entries = kTypeEntries[type];
    *x = CacheEntries[entries[0]];
    *y = CacheEntries[entries[1]];
    *z = CacheEntries[entries[2]];
    const bool fault = vorex::fpGuardEnd();
    if (fault || !std::isfinite(*x) || !std::isfinite(*y) || !std::isfinite(*z)) {
        // The entries computed in this call may descend from the faulty value, so all of them lose
        // their bits and a later call computes them afresh. The native bits were in maskBefore and
        // survive. The fault status also replaces any status the lookup returned.
        validMask = maskBefore;
        status = vorex::kStatusFloatingPointFault;
    }
    return status;
}

// ---------------------------------------------------------------------------------------
// Lookups. Each returns 0 at once when its type is complete; otherwise the first rule that
// applies is taken. A rule that runs a step and then looks up the type again loops; a
// round that adds no bit would loop for ever and ends with kStatusNoStartingCoordinate.

EngineStatus CCoordinateCacheImpl::lookup(int type) {
    // The two XYZ types are reached only from the LLH of the same datum, so they complete that
    // first and then run one step. The remaining types have loops of their own.
    EngineStatus status;
    switch (type) {
        case hvrWGS84XYZ:
            if (isComplete(hvrWGS84XYZ)) return kStatusOk;
            status = lookupWgs84Llh();
            if (status != kStatusOk) return status;
            return wgs84LlhToXyz();
        case hvrWGS84LLH:
            return lookupWgs84Llh();
        case hvrWGS84LLE:
            return lookupWgs84Lle();
        case hvrLocalXYZ:
            if (isComplete(hvrLocalXYZ)) return kStatusOk;
            status = lookupLocalLlh();
            if (status != kStatusOk) return status;
            return localLlhToXyz();
        case hvrLocalLLH:
            return lookupLocalLlh();
        case hvrLocalLLE:
            return lookupLocalLle();
        case hvrNormalizedNEH:
            return lookupNormalizedNeh();
        case hvrNormalizedNEE:
            return lookupNormalizedNee();
        case hvrOrientatedNEH:
            for (;;) {
                if (isComplete(hvrOrientatedNEH)) return kStatusOk;
                // Orientated and normalized types share the height and elevation entries, so a
                // complete normalized NEH lacks only the turned north and east, which step 14
                // supplies.
                if (isComplete(hvrNormalizedNEH)) return normalizedToOrientated();
                const uint32_t before = validMask;
                status = lookupNormalizedNeh();
                if (status != kStatusOk) return status;
                // A successful lookup normally completes the normalized NEH, and the next round
                // then runs step 14.
                if (validMask == before) return vorex::kStatusNoStartingCoordinate;
            }
        case hvrOrientatedNEE:
            return lookupOrientatedNee();
        default:
            return vorex::kStatusUnknownCoordinateType;
    }
}

// Tries WGS-84 forms first, then normalized ones, then local and orientated ones. It calls steps
// but no other lookup, so the other lookups can fall back on it without endless recursion. A
// native orientated NEH runs step 15 in the first round and step 16 in the second.
EngineStatus CCoordinateCacheImpl::lookupWgs84Llh() {
    for (;;) {
        if (isComplete(hvrWGS84LLH)) return kStatusOk;
        if (isComplete(hvrWGS84XYZ)) return wgs84XyzToLlh();
        if (isComplete(hvrWGS84LLE)) return wgs84LleToHeight();
        if (isComplete(hvrNormalizedNEH)) return normalizedNehToWgs84();
        if (isComplete(hvrNormalizedNEE)) return normalizedNeeToWgs84();

        const uint32_t before = validMask;
        EngineStatus status;
        if (isComplete(hvrLocalLLH)) {
            // Local entries reached through the grid still contain the horizontal adjustment. With
            // one present, step 10 moves to the grid and step 16 removes it in the next round; the
            // direct step 8 would leave it in.
            if (!hasHorizontalAdjustment(record)) return localLlhToWgs84();
            status = localLlhToNormalized();
        } else if (isComplete(hvrLocalLLE)) {
            // An elevation is also affected by the vertical adjustment, so either adjustment
            // forces the route through steps 11 and 17. For the LLH case above only the horizontal
            // one matters.
            if (!hasAnyAdjustment(record)) return localLleToWgs84();
            status = localLleToNormalized();
        } else if (isComplete(hvrLocalXYZ)) {
            status = localXyzToLlh();
        } else if (isValid(kEntryOrientatedNorth) && isValid(kEntryOrientatedEast)) {
            // Only north and east are tested because step 15 converts nothing else. The grid
            // height or elevation is already in its shared slot, and decides whether step 16 or
            // step 17 follows.
            status = orientatedToNormalized();
        } else {
            return vorex::kStatusNoStartingCoordinate;
        }
        if (status != kStatusOk) return status;
        // A step that succeeds without adding a bit would be chosen again with the same outcome,
        // so the search stops here.
        if (validMask == before) return vorex::kStatusNoStartingCoordinate;
    }
}

// Elevation is derived from height by step 3, so the LLH is completed first. On the topocentric
// plane without a vertical model, steps 9 and 17 store the elevation along the way, and the second
// round then finds the type complete.
EngineStatus CCoordinateCacheImpl::lookupWgs84Lle() {
    for (;;) {
        if (isComplete(hvrWGS84LLE)) return kStatusOk;
        if (isComplete(hvrWGS84LLH)) return wgs84LlhToElevation();
        const uint32_t before = validMask;
        const EngineStatus status = lookupWgs84Llh();
        if (status != kStatusOk) return status;
        if (validMask == before) return vorex::kStatusNoStartingCoordinate;
    }
}

// Prefers the normalized NEH over WGS-84, so a grid position already in the cache, native or
// adjusted, decides the local one.
EngineStatus CCoordinateCacheImpl::lookupLocalLlh() {
    for (;;) {
        if (isComplete(hvrLocalLLH)) return kStatusOk;
        if (isComplete(hvrNormalizedNEH)) return normalizedNehToLocal();
        if (isComplete(hvrLocalXYZ)) return localXyzToLlh();

        const uint32_t before = validMask;
        EngineStatus status;
        if (isComplete(hvrWGS84LLH)) {
            // With any adjustment the route is step 18 and then step 12, which leaves the
            // horizontal adjustment in the local position. Step 4 would give the unadjusted
            // position, and step 10 could not lead back to the same grid coordinates.
            if (!hasAnyAdjustment(record)) return wgs84LlhToLocal();
            status = wgs84LlhToNormalized();
        } else if (isComplete(hvrOrientatedNEH)) {
            status = orientatedToNormalized();
        } else {
            // Reached from an elevation-only start, for example. A native normalized NEE first
            // gets its WGS-84 LLH through step 17, and the next round continues from there.
            status = lookupWgs84Llh();
        }
        if (status != kStatusOk) return status;
        if (validMask == before) return vorex::kStatusNoStartingCoordinate;
    }
}

// Also serves a start that has a local height but no elevation. With no adjustment, a native local
// LLH goes through step 8 to WGS-84 and back through step 4, which adds the local elevation while
// the native latitude and longitude stay as they were set.
EngineStatus CCoordinateCacheImpl::lookupLocalLle() {
    for (;;) {
        if (isComplete(hvrLocalLLE)) return kStatusOk;
        if (isComplete(hvrNormalizedNEE)) return normalizedNeeToLocal();

        const uint32_t before = validMask;
        EngineStatus status;
        if (isComplete(hvrOrientatedNEE)) {
            status = orientatedToNormalized();
        } else if (isComplete(hvrWGS84LLH)) {
            // Step 4 stores height and elevation together, so one run completes this type as well
            // as the LLH.
            if (!hasAnyAdjustment(record)) return wgs84LlhToLocal();
            status = wgs84LlhToNormalized();
        } else if (isComplete(hvrWGS84LLE)) {
            // Supplies the height that steps 4 and 18 start from; the next round then takes the
            // WGS-84 LLH branch.
            status = wgs84LleToHeight();
        } else {
            status = lookupWgs84Llh();
        }
        if (status != kStatusOk) return status;
        if (validMask == before) return vorex::kStatusNoStartingCoordinate;
    }
}

// Without an adjustment, a WGS-84 start goes through step 4 and then step 10, which can reuse the
// sines and cosines step 4 kept. With a horizontal adjustment it takes step 18, because step 10
// applies none.
EngineStatus CCoordinateCacheImpl::lookupNormalizedNeh() {
    for (;;) {
        if (isComplete(hvrNormalizedNEH)) return kStatusOk;
        if (isComplete(hvrOrientatedNEH)) return orientatedToNormalized();
        if (isComplete(hvrLocalLLH)) return localLlhToNormalized();
        if (isComplete(hvrWGS84LLH) && hasHorizontalAdjustment(record)) {
            return wgs84LlhToNormalized();
        }
        const uint32_t before = validMask;
        // With only a vertical adjustment, this call runs step 18 itself and so completes the
        // normalized NEH on its way to the local LLH. The next round then ends at the first test.
        const EngineStatus status = lookupLocalLlh();
        if (status != kStatusOk) return status;
        if (validMask == before) return vorex::kStatusNoStartingCoordinate;
    }
}

// Differs from the NEH lookup in that a vertical adjustment alone is enough to require step 18,
// since it changes the elevation.
EngineStatus CCoordinateCacheImpl::lookupNormalizedNee() {
    for (;;) {
        if (isComplete(hvrNormalizedNEE)) return kStatusOk;
        if (isComplete(hvrOrientatedNEE)) return orientatedToNormalized();
        if (isComplete(hvrLocalLLE)) return localLleToNormalized();
        if (isComplete(hvrWGS84LLH) && hasAnyAdjustment(record)) return wgs84LlhToNormalized();
        const uint32_t before = validMask;
        // For a normalized NEH start with no adjustment this runs step 16 and step 4. The local
        // LLE is then complete, and the next round finishes with step 11.
        const EngineStatus status = lookupLocalLle();
        if (status != kStatusOk) return status;
        if (validMask == before) return vorex::kStatusNoStartingCoordinate;
    }
}

// Only step 14 can fill the orientated north and east, so each branch works towards a complete
// normalized NEE and lets the next round turn it.
EngineStatus CCoordinateCacheImpl::lookupOrientatedNee() {
    for (;;) {
        if (isComplete(hvrOrientatedNEE)) return kStatusOk;
        if (isComplete(hvrNormalizedNEE)) return normalizedToOrientated();

        const uint32_t before = validMask;
        EngineStatus status;
        if (isComplete(hvrWGS84LLH)) {
            // Step 18 is taken with or without adjustments, as its adjustment calls do nothing
            // when there are none. It stores the grid elevation together with north and east, so a
            // single run is enough.
            status = wgs84LlhToNormalized();
        } else if (isComplete(hvrWGS84LLE)) {
            // A WGS-84 LLE start needs three rounds in all: step 5 for the height, step 18 for the
            // grid values and step 14 for the orientation.
            status = wgs84LleToHeight();
        } else if (isComplete(hvrLocalLLE)) {
            status = localLleToNormalized();
        } else {
            status = lookupNormalizedNee();
        }
        if (status != kStatusOk) return status;
        if (validMask == before) return vorex::kStatusNoStartingCoordinate;
    }
}

// ---------------------------------------------------------------------------------------
// Points built from entries; fields not set are 0 and flags not set are 0.

GeodeticPoint CCoordinateCacheImpl::wgs84Point() const {
    // Carries the position only. Each step adds the height or elevation it starts from and sets
    // the matching flag, because a value without its flag counts as absent.
    GeodeticPoint point = {};
    point.latitude = CacheEntries[kEntryWgs84Latitude];
    point.longitude = CacheEntries[kEntryWgs84Longitude];
    return point;
}

GeodeticPoint CCoordinateCacheImpl::localPoint() const {
    GeodeticPoint point = {};
    point.latitude = CacheEntries[kEntryLocalLatitude];
    point.longitude = CacheEntries[kEntryLocalLongitude];
    return point;
}

GridPoint CCoordinateCacheImpl::gridPoint() const {
    GridPoint point = {};
    point.north = CacheEntries[kEntryNormalizedNorth];
    point.east = CacheEntries[kEntryNormalizedEast];
    return point;
}

// ---------------------------------------------------------------------------------------
// Steps.

// 1: WGS-84 XYZ -> WGS-84 LLH.
EngineStatus CCoordinateCacheImpl::wgs84XyzToLlh() {
    // Uses the fixed WGS-84 axes and no record data; step 6 is the same conversion with the
    // record's axes.
    GeodeticPoint point = {};
    const EngineStatus status = vorex::geodeticFromEcef(
        vorex::kWgs84SemiMajorAxis, vorex::kWgs84SemiMinorAxis, CacheEntries[kEntryWgs84X],
        CacheEntries[kEntryWgs84Y], CacheEntries[kEntryWgs84Z], &point);
    if (status != kStatusOk) return status;
    store(kEntryWgs84Latitude, point.latitude);
    store(kEntryWgs84Longitude, point.longitude);
    store(kEntryWgs84Height, point.height);
    return kStatusOk;
}

// 2: WGS-84 LLH -> WGS-84 XYZ.
EngineStatus CCoordinateCacheImpl::wgs84LlhToXyz() {
    GeodeticPoint point = wgs84Point();
    point.height = CacheEntries[kEntryWgs84Height];
    // The flag marks the height as present, which matters even when its value is 0.
    point.hasHeight = 1;
    double x, y, z;
    const EngineStatus status = vorex::ecefFromGeodetic(
        vorex::kWgs84SemiMajorAxis, vorex::kWgs84SemiMinorAxis, &point, &x, &y, &z);
    if (status != kStatusOk) return status;
    store(kEntryWgs84X, x);
    store(kEntryWgs84Y, y);
    store(kEntryWgs84Z, z);
    return kStatusOk;
}

// 3: WGS-84 LLH -> WGS-84 elevation.
EngineStatus CCoordinateCacheImpl::wgs84LlhToElevation() {
    // Three sources of elevation, tried in this order: the adjusted grid when there is a vertical
    // adjustment, the vertical model, and otherwise the local height or the topocentric plane.
    GeodeticPoint point = wgs84Point();
    point.height = CacheEntries[kEntryWgs84Height];
    point.hasHeight = 1;
    EngineStatus status;
    GeodeticPoint local;
    GridPoint grid;

    // The elevation wanted here is the one after the site adjustments, so the point runs the same
    // chain as step 18. Only the elevation is kept; the grid position is left for step 18 to
    // store.
    if (hasVerticalAdjustment(record)) {
        status = vorex::datumForward(record, &point, &local);
        if (status != kStatusOk) return status;
        // Marks the datum step's elevation as absent for the projection. Step 18 does the same,
        // and the two must agree or the WGS-84 and grid elevations of one point would differ.
        local.hasElevation = 0;
        status = vorex::projectionForwardStep(record, &local, &grid);
        if (status != kStatusOk) return status;
        // With a vertical model, the heights from the datum step replace the pair the topocentric
        // plane worked out for itself.
        if (isTopocentric(record) && hasVerticalModel(record)) {
            grid.height = local.height;
            grid.elevation = local.elevation;
        }
        status = applyShiftGridForward(record, &grid);
        if (status != kStatusOk) return status;
        // The horizontal adjustment comes after the shift grid and before the vertical one. Step
        // 17 undoes the three in exactly the reverse order, so a change here needs the matching
        // change there.
        applyHorizontalForward(record, &grid);
        applyVerticalForward(record, &grid);
        store(kEntryWgs84Elevation, grid.elevation);
        return kStatusOk;
    }

    if (hasVerticalModel(record)) {
        status = vorex::elevationFromHeight(record, &point);
        if (status != kStatusOk) return status;
        store(kEntryWgs84Elevation, point.elevation);
        return kStatusOk;
    }

    status = vorex::datumForward(record, &point, &local);
    if (status != kStatusOk) return status;
    if (!isTopocentric(record)) {
        // Without a vertical model the elevation is the local ellipsoidal height.
        store(kEntryWgs84Elevation, local.height);
        return kStatusOk;
    }
    // On the topocentric plane the local height is not the elevation, so the projection has to
    // derive it from the height.
    local.hasElevation = 0;
    status = vorex::projectionForwardStep(record, &local, &grid);
    if (status != kStatusOk) return status;
    store(kEntryWgs84Elevation, grid.elevation);
    return kStatusOk;
}

// 4: WGS-84 LLH (and elevation) -> local LLH and elevation.
EngineStatus CCoordinateCacheImpl::wgs84LlhToLocal() {
    GeodeticPoint point = wgs84Point();
    point.height = CacheEntries[kEntryWgs84Height];
    point.hasHeight = 1;
    // A known elevation travels with the height, so the datum step does not have to derive it.
    if (isValid(kEntryWgs84Elevation)) {
        point.elevation = CacheEntries[kEntryWgs84Elevation];
        point.hasElevation = 1;
    }
    GeodeticPoint local;
    vorex::GeodeticTrig trig;
    bool trigKnown = false;
    EngineStatus status = vorex::datumForwardTrig(record, &point, &local, &trig, &trigKnown);
    if (status != kStatusOk) return status;
    // Kept for step 10 together with the position they belong to. Setting the flag even when it is
    // false prevents values of an earlier run from being used.
    localTrigKnown = trigKnown;
    if (trigKnown) {
        localTrig = trig;
        localTrigLatitude = local.latitude;
        localTrigLongitude = local.longitude;
    }
    // Tested after the datum step, because that call may complete point with an elevation. Only
    // when it is still missing does the topocentric plane have to provide one.
    if (isTopocentric(record) && !hasVerticalModel(record) && point.hasElevation == 0) {
        local.hasElevation = 0;
        GridPoint grid;
        status = vorex::projectionForwardStep(record, &local, &grid);
        if (status != kStatusOk) return status;
        local.elevation = grid.elevation;
    }
    // The latitude and longitude go through store like the rest, so a native local position keeps
    // its exact values when this step runs only to add a height or elevation.
    store(kEntryLocalLatitude, local.latitude);
    store(kEntryLocalLongitude, local.longitude);
    store(kEntryLocalHeight, local.height);
    store(kEntryLocalElevation, local.elevation);
    return kStatusOk;
}

// 5: WGS-84 LLE -> WGS-84 height.
EngineStatus CCoordinateCacheImpl::wgs84LleToHeight() {
    // Gets a first height from the vertical model, the topocentric plane or the datum, and then
    // refines it by iteration when there is a vertical adjustment.
    const double elevation = CacheEntries[kEntryWgs84Elevation];
    GeodeticPoint point = wgs84Point();
    point.elevation = elevation;
    point.hasElevation = 1;
    EngineStatus status;

    if (hasVerticalModel(record)) {
        status = vorex::heightFromElevation(record, &point);
        if (status != kStatusOk) return status;
    } else if (isTopocentric(record)) {
        // The WGS-84 point goes into the plane without a datum step.
        GridPoint grid;
        status = vorex::projectionForwardStep(record, &point, &grid);
        if (status != kStatusOk) return status;
        // hasHeight is left at 0 on this branch. That tells the adjustment part below that the
        // datum's height change is not yet included.
        point.height = grid.height;
    } else {
        // The elevation is the local ellipsoidal height: carry it to a WGS-84 height.
        point.hasHeight = 1;
        GeodeticPoint local;
        // point.height is still 0, so this call serves to find the local latitude and longitude.
        // The height it returns is replaced by the elevation before the inverse. If the datum maps
        // WGS-84 height 140 to local height 100, an elevation of 100 comes back as 140.
        status = vorex::datumForward(record, &point, &local);
        if (status != kStatusOk) return status;
        local.height = elevation;
        local.hasHeight = 1;
        GeodeticPoint wgs84;
        status = vorex::datumInverse(record, &local, &wgs84);
        if (status != kStatusOk) return status;
        point.height = wgs84.height;
        point.hasHeight = 1;
    }

    if (hasVerticalAdjustment(record)) {
        if (point.hasHeight == 0) {
            point.hasHeight = 1;
            GeodeticPoint local;
            status = vorex::datumForward(record, &point, &local);
            if (status != kStatusOk) return status;
            // Takes the height as a local one and reverses the datum's change to first order, h -
            // (local - h). With h 100 and a local height of 60, the starting height becomes 140.
            point.height = 2.0 * point.height - local.height;
        }
        // Find the height whose elevation, with the adjustment removed at the adjusted
        // grid position, stops changing.
        double previous = elevation;
        bool settled = false;
        // Each round runs the point to the grid and adds the change in elevation to the height.
        // From 100.0, a round giving 100.3 raises the height by 0.3, and if the next gives 100.3
        // again the change is 0 and the loop ends.
        for (int round = 0; round < kWgs84HeightIterations; ++round) {
            GeodeticPoint local;
            status = vorex::datumForward(record, &point, &local);
            if (status != kStatusOk) return status;
            GridPoint grid;
            status = vorex::projectionForwardStep(record, &local, &grid);
            if (status != kStatusOk) return status;
            status = applyShiftGridForward(record, &grid);
            if (status != kStatusOk) return status;
            applyHorizontalForward(record, &grid);
            applyVerticalInverse(record, &grid);
            const double d = grid.elevation - previous;
            // Added before the test, so the last change, though below the tolerance, is still part
            // of the result.
            point.height += d;
            if (std::fabs(d) < kWgs84HeightTolerance) {
                settled = true;
                break;
            }
            previous = grid.elevation;
        }
        // Nothing has been stored at this point, so a height that does not settle leaves the cache
        // as it was.
        if (!settled) return vorex::kStatusWgs84HeightNotSettled;
    }

    store(kEntryWgs84Height, point.height);
    return kStatusOk;
}

// 6: local XYZ -> local LLH.
EngineStatus CCoordinateCacheImpl::localXyzToLlh() {
    // Stays within the local datum, so only the record's ellipsoid is needed and no adjustment or
    // model takes part.
    GeodeticPoint point = {};
    const EngineStatus status = vorex::geodeticFromEcef(
        record->semiMajorAxis, record->semiMinorAxis, CacheEntries[kEntryLocalX],
        CacheEntries[kEntryLocalY], CacheEntries[kEntryLocalZ], &point);
    if (status != kStatusOk) return status;
    store(kEntryLocalLatitude, point.latitude);
    store(kEntryLocalLongitude, point.longitude);
    store(kEntryLocalHeight, point.height);
    return kStatusOk;
}

// 7: local LLH -> local XYZ.
EngineStatus CCoordinateCacheImpl::localLlhToXyz() {
    // Inverse of step 6, and it has to use the same two axes.
    GeodeticPoint point = localPoint();
    point.height = CacheEntries[kEntryLocalHeight];
    point.hasHeight = 1;
    double x, y, z;
    const EngineStatus status =
        vorex::ecefFromGeodetic(record->semiMajorAxis, record->semiMinorAxis, &point, &x, &y, &z);
    if (status != kStatusOk) return status;
    store(kEntryLocalX, x);
    store(kEntryLocalY, y);
    store(kEntryLocalZ, z);
    return kStatusOk;
}

// 8: local LLH -> WGS-84 LLH.
EngineStatus CCoordinateCacheImpl::localLlhToWgs84() {
    GeodeticPoint point = localPoint();
    point.height = CacheEntries[kEntryLocalHeight];
    point.hasHeight = 1;
    // Passed on when known, so that the datum step receives both values instead of the height
    // alone.
    if (isValid(kEntryLocalElevation)) {
        point.elevation = CacheEntries[kEntryLocalElevation];
        point.hasElevation = 1;
    }
    GeodeticPoint wgs84;
    const EngineStatus status = vorex::datumInverse(record, &point, &wgs84);
    if (status != kStatusOk) return status;
    store(kEntryWgs84Latitude, wgs84.latitude);
    store(kEntryWgs84Longitude, wgs84.longitude);
    store(kEntryWgs84Height, wgs84.height);
    return kStatusOk;
}

// 9: local LLE -> WGS-84 LLH (and, on the topocentric plane, the elevation).
EngineStatus CCoordinateCacheImpl::localLleToWgs84() {
    // True when the plane itself relates height and elevation. With a vertical model, or on any
    // other projection, the datum step gets the elevation and derives what it needs.
    const bool planeHeights = isTopocentric(record) && !hasVerticalModel(record);
    GeodeticPoint point = localPoint();
    point.elevation = CacheEntries[kEntryLocalElevation];
    point.hasElevation = 1;
    EngineStatus status;
    // A stored local height is preferred to one derived from the elevation, which keeps a native
    // height exact.
    if (isComplete(hvrLocalLLH)) {
        point.height = CacheEntries[kEntryLocalHeight];
        point.hasHeight = 1;
    } else if (planeHeights) {
        GridPoint grid;
        status = vorex::projectionForwardStep(record, &point, &grid);
        if (status != kStatusOk) return status;
        point.height = grid.height;
        point.hasHeight = 1;
    }
    GeodeticPoint wgs84;
    status = vorex::datumInverse(record, &point, &wgs84);
    if (status != kStatusOk) return status;
    store(kEntryWgs84Latitude, wgs84.latitude);
    store(kEntryWgs84Longitude, wgs84.longitude);
    store(kEntryWgs84Height, wgs84.height);
    // Stored only on the plane. Elsewhere the WGS-84 elevation is left to step 3.
    if (planeHeights) store(kEntryWgs84Elevation, wgs84.elevation);
    return kStatusOk;
}

// 10: local LLH -> normalized NEH.
EngineStatus CCoordinateCacheImpl::localLlhToNormalized() {
    GeodeticPoint point = localPoint();
    point.height = CacheEntries[kEntryLocalHeight];
    point.hasHeight = 1;
    GridPoint grid;
    // The sines and cosines the datum step gave, while the cached position is still theirs.
    const bool trigKnown = localTrigKnown && point.latitude == localTrigLatitude &&
                           point.longitude == localTrigLongitude;
    EngineStatus status =
        vorex::projectionForwardStepTrig(record, &point, trigKnown ? &localTrig : nullptr, &grid);
    if (status != kStatusOk) return status;
    // No horizontal adjustment follows, because a local position in this cache already contains
    // it. Steps 11, 12 and 13 follow the same rule.
    status = applyShiftGridForward(record, &grid);
    if (status != kStatusOk) return status;
    store(kEntryNormalizedNorth, grid.north);
    store(kEntryNormalizedEast, grid.east);
    store(kEntryGridHeight, grid.height);
    return kStatusOk;
}

// 11: local LLE -> normalized NEE (and, on the topocentric plane, the height).
EngineStatus CCoordinateCacheImpl::localLleToNormalized() {
    const bool planeHeights = isTopocentric(record) && !hasVerticalModel(record);
    GeodeticPoint point = localPoint();
    point.elevation = CacheEntries[kEntryLocalElevation];
    point.hasElevation = 1;
    // On the plane the point goes in with both flags set and the elevation serving as the height
    // too.
    if (planeHeights) {
        point.height = CacheEntries[kEntryLocalElevation];
        point.hasHeight = 1;
    }
    GridPoint grid;
    EngineStatus status = vorex::projectionForwardStep(record, &point, &grid);
    if (status != kStatusOk) return status;
    status = applyShiftGridForward(record, &grid);
    if (status != kStatusOk) return status;
    store(kEntryNormalizedNorth, grid.north);
    store(kEntryNormalizedEast, grid.east);
    store(kEntryGridElevation, grid.elevation);
    // The height is stored only when the projection marks it as present; otherwise the normalized
    // NEH stays incomplete and a lookup finds another route.
    if (planeHeights && grid.hasHeight == 1) store(kEntryGridHeight, grid.height);
    return kStatusOk;
}

// 12: normalized NEH -> local LLH (and, on the topocentric plane, the elevation).
EngineStatus CCoordinateCacheImpl::normalizedNehToLocal() {
    // The point is a copy because the shift grid and the projection inverse change it in place.
    // The cached grid entries must stay as they are.
    GridPoint grid = gridPoint();
    grid.height = CacheEntries[kEntryGridHeight];
    grid.hasHeight = 1;
    // The shift is removed before the inverse projection, mirroring step 10, which adds it after
    // the forward one.
    EngineStatus status = applyShiftGridInverse(record, &grid);
    if (status != kStatusOk) return status;
    GeodeticPoint local;
    status = vorex::projectionInverseStep(record, &grid, &local);
    if (status != kStatusOk) return status;
    store(kEntryLocalLatitude, local.latitude);
    store(kEntryLocalLongitude, local.longitude);
    store(kEntryLocalHeight, local.height);
    // Without the flag the elevation entry stays unset, so a later lookup derives it instead of
    // reading a meaningless 0.
    if (isTopocentric(record) && !hasVerticalModel(record) && local.hasElevation == 1) {
        store(kEntryLocalElevation, local.elevation);
    }
    return kStatusOk;
}

// 13: normalized NEE -> local LLE.
EngineStatus CCoordinateCacheImpl::normalizedNeeToLocal() {
    // Counterpart of step 12 for an elevation. The local height is not stored, so the local LLH
    // remains incomplete after this step.
    GridPoint grid = gridPoint();
    grid.elevation = CacheEntries[kEntryGridElevation];
    grid.hasElevation = 1;
    EngineStatus status = applyShiftGridInverse(record, &grid);
    if (status != kStatusOk) return status;
    GeodeticPoint local;
    status = vorex::projectionInverseStep(record, &grid, &local);
    if (status != kStatusOk) return status;
    store(kEntryLocalLatitude, local.latitude);
    store(kEntryLocalLongitude, local.longitude);
    store(kEntryLocalElevation, local.elevation);
    return kStatusOk;
}

// 14: normalized -> orientated north/east.
EngineStatus CCoordinateCacheImpl::normalizedToOrientated() {
    // Works on copies because the conversion changes its arguments in place. It is valid for both
    // NEH and NEE, since neither height entry is involved.
    double north = CacheEntries[kEntryNormalizedNorth];
    double east = CacheEntries[kEntryNormalizedEast];
    const EngineStatus status = vorex::normalizedToOrientated(record, &north, &east);
    if (status != kStatusOk) return status;
    store(kEntryOrientatedNorth, north);
    store(kEntryOrientatedEast, east);
    return kStatusOk;
}

// 15: orientated -> normalized north/east; the grid height and elevation are shared.
EngineStatus CCoordinateCacheImpl::orientatedToNormalized() {
    // Completes the normalized NEH, NEE or both, depending on which of the shared grid height and
    // elevation entries are already valid.
    double north = CacheEntries[kEntryOrientatedNorth];
    double east = CacheEntries[kEntryOrientatedEast];
    const EngineStatus status = vorex::orientatedToNormalized(record, &north, &east);
    if (status != kStatusOk) return status;
    store(kEntryNormalizedNorth, north);
    store(kEntryNormalizedEast, east);
    return kStatusOk;
}

// 16: normalized NEH -> WGS-84 LLH, through the local datum.
EngineStatus CCoordinateCacheImpl::normalizedNehToWgs84() {
    GridPoint grid = gridPoint();
    grid.height = CacheEntries[kEntryGridHeight];
    grid.hasHeight = 1;
    // The horizontal adjustment was the later of the two in step 18, so it is removed before the
    // shift. No vertical adjustment is removed, as this step starts from a height; step 17 removes
    // it from an elevation.
    applyHorizontalInverse(record, &grid);
    EngineStatus status = applyShiftGridInverse(record, &grid);
    if (status != kStatusOk) return status;
    GeodeticPoint local;
    // The projection's inverse may give the sines and cosines of the local position, which
    // the datum then need not take again.
    vorex::GeodeticTrig trig;
    bool trigKnown = false;
    status = vorex::projectionInverseStepTrig(record, &grid, &local, &trig, &trigKnown);
    if (status != kStatusOk) return status;
    GeodeticPoint wgs84;
    // Both calls serve the same conversion; trig may be passed on only when trigKnown says it was
    // filled.
    status = trigKnown ? vorex::datumInverseTrig(record, &local, &trig, &wgs84)
                       : vorex::datumInverse(record, &local, &wgs84);
    if (status != kStatusOk) return status;
    store(kEntryWgs84Latitude, wgs84.latitude);
    store(kEntryWgs84Longitude, wgs84.longitude);
    store(kEntryWgs84Height, wgs84.height);
    return kStatusOk;
}

// 17: normalized NEE -> WGS-84 LLH (and, on the topocentric plane, the elevation).
EngineStatus CCoordinateCacheImpl::normalizedNeeToWgs84() {
    GridPoint grid = gridPoint();
    grid.elevation = CacheEntries[kEntryGridElevation];
    grid.hasElevation = 1;
    // Undoes step 18 from its end: vertical, horizontal, then shift grid. The vertical adjustment
    // was applied at the horizontally adjusted position, so it must be removed while the point is
    // still there.
    applyVerticalInverse(record, &grid);
    applyHorizontalInverse(record, &grid);
    EngineStatus status = applyShiftGridInverse(record, &grid);
    if (status != kStatusOk) return status;
    GeodeticPoint local;
    status = vorex::projectionInverseStep(record, &grid, &local);
    if (status != kStatusOk) return status;
    if (isTopocentric(record) && hasVerticalModel(record)) {
        // The vertical model derives the height from the elevation.
        local.height = 0.0;
        local.hasHeight = 0;
    }
    GeodeticPoint wgs84;
    status = vorex::datumInverse(record, &local, &wgs84);
    if (status != kStatusOk) return status;
    store(kEntryWgs84Latitude, wgs84.latitude);
    store(kEntryWgs84Longitude, wgs84.longitude);
    store(kEntryWgs84Height, wgs84.height);
    // With a vertical model the elevation is left to step 3, as it is for the other projections.
    if (isTopocentric(record) && !hasVerticalModel(record)) {
        store(kEntryWgs84Elevation, wgs84.elevation);
    }
    return kStatusOk;
}

// 18: WGS-84 LLH (and elevation) -> normalized NEH and NEE, with the site adjustments.
EngineStatus CCoordinateCacheImpl::wgs84LlhToNormalized() {
    GeodeticPoint point = wgs84Point();
    point.height = CacheEntries[kEntryWgs84Height];
    point.hasHeight = 1;
    // Read before the datum step, which may complete point with an elevation of its own. The
    // choice at the end needs to know what the cache held.
    const bool elevationKnown = isValid(kEntryWgs84Elevation);
    if (elevationKnown) {
        point.elevation = CacheEntries[kEntryWgs84Elevation];
        point.hasElevation = 1;
    }
    GeodeticPoint local;
    vorex::GeodeticTrig trig;
    bool trigKnown = false;
    // The sines and cosines serve the projection a few lines below and are not kept in the
    // members, because this step stores no local position.
    EngineStatus status = vorex::datumForwardTrig(record, &point, &local, &trig, &trigKnown);
    if (status != kStatusOk) return status;
    local.hasElevation = 0;
    GridPoint grid;
    status = vorex::projectionForwardStepTrig(record, &local, trigKnown ? &trig : nullptr, &grid);
    if (status != kStatusOk) return status;
    // Same replacement as in step 3: the datum step's heights go in before the adjustments, so the
    // adjustments act on the model's values.
    if (isTopocentric(record) && hasVerticalModel(record)) {
        grid.height = local.height;
        grid.elevation = local.elevation;
    }
    status = applyShiftGridForward(record, &grid);
    if (status != kStatusOk) return status;
    applyHorizontalForward(record, &grid);
    applyVerticalForward(record, &grid);
    store(kEntryNormalizedNorth, grid.north);
    store(kEntryNormalizedEast, grid.east);
    store(kEntryGridHeight, grid.height);
    // A known WGS-84 elevation is taken over unchanged. For a native LLE with elevation 52.1 the
    // grid elevation is exactly 52.1, although the height from step 5 may have settled only to
    // within its tolerance and would lead back to a slightly different number.
    store(kEntryGridElevation,
          elevationKnown ? CacheEntries[kEntryWgs84Elevation] : grid.elevation);
    return kStatusOk;
}

// ---------------------------------------------------------------------------------------
// Steps by number, for callers that replay a route.

EngineStatus CCoordinateCacheImpl::NativeStatus() const {
    // For callers of RunStep, which does not test the native values as GetCoordinate does.
    return nativeCoordinateStatus(nativeType, CacheEntries);
}

// Reads the slots without testing the type or the valid bits. The caller must pass one of the ten
// types and know that the steps behind it succeeded.
void CCoordinateCacheImpl::Entries(CoordinateTypes type, double* x, double* y, double* z) const {
    const int* entries = kTypeEntries[type];
    *x = CacheEntries[entries[0]];
    *y = CacheEntries[entries[1]];
    *z = CacheEntries[entries[2]];
}

// The numbers are those in the step comments above and must stay in line with them. Nothing is
// checked here: the caller sets the record, runs the steps in an order that fills each one's
// inputs, and provides its own floating-point guard. Unknown numbers give
// kStatusNoStartingCoordinate.
EngineStatus CCoordinateCacheImpl::RunStep(int step) {
    switch (step) {
        case 1:
            return wgs84XyzToLlh();
        case 2:
            return wgs84LlhToXyz();
        case 3:
            return wgs84LlhToElevation();
        case 4:
            return wgs84LlhToLocal();
        case 5:
            return wgs84LleToHeight();
        case 6:
            return localXyzToLlh();
        case 7:
            return localLlhToXyz();
        case 8:
            return localLlhToWgs84();
        case 9:
            return localLleToWgs84();
        case 10:
            return localLlhToNormalized();
        case 11:
            return localLleToNormalized();
        case 12:
            return normalizedNehToLocal();
        case 13:
            return normalizedNeeToLocal();
        case 14:
            return normalizedToOrientated();
        case 15:
            return orientatedToNormalized();
        case 16:
            return normalizedNehToWgs84();
        case 17:
            return normalizedNeeToWgs84();
        case 18:
            return wgs84LlhToNormalized();
        default:
            return vorex::kStatusNoStartingCoordinate;
    }
}

}  // namespace HALVIRAImpl
