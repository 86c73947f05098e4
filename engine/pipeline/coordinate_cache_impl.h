// One point held in up to ten coordinate types. A caller sets the point once in its native
// type and asks for it in any other; the object runs the conversion steps that lead there
// and caches every intermediate value, so a later request reuses what was computed.
// Angles in radians, lengths in metres. The record is not owned.
//
// The three virtual operations speak engine statuses; com/transformation_result.h gives
// the forms the COM classes return to their clients.
#pragma once

#include <cstdint>

#include "engine/base/coordinate_system_record.h"
#include "engine/base/engine_status.h"
#include "engine/pipeline/coordinate_types.h"
#include "engine/pipeline/geodetic_ecef.h"

namespace HALVIRAImpl {

// Index of each cached value; bit n of validMask stands for entry n.
enum CacheEntry {
    kEntryWgs84X = 0,
    kEntryWgs84Y = 1,
    kEntryWgs84Z = 2,
    kEntryWgs84Latitude = 3,
    kEntryWgs84Longitude = 4,
    kEntryWgs84Height = 5,
    kEntryWgs84Elevation = 6,
    kEntryLocalX = 7,
    kEntryLocalY = 8,
    kEntryLocalZ = 9,
    kEntryLocalLatitude = 10,
    kEntryLocalLongitude = 11,
    kEntryLocalHeight = 12,
    kEntryLocalElevation = 13,
    kEntryNormalizedNorth = 14,
    kEntryNormalizedEast = 15,
    kEntryGridHeight = 16,
    kEntryGridElevation = 17,
    kEntryOrientatedNorth = 18,
    kEntryOrientatedEast = 19,
    kCacheEntryCount = 20
};

// Bits a coordinate type needs in validMask to be complete, indexed by CoordinateTypes.
constexpr uint32_t kCoordinateTypeMasks[10] = {0x7,    0x38,    0x58,    0x380,   0x1C00,
                                               0x2C00, 0x1C000, 0x2C000, 0xD0000, 0xE0000};

class CCoordinateCacheImpl {
  public:
    CCoordinateCacheImpl();

    // Runs the lookup of type under the floating-point guard and writes the type's three
    // entries to x, y, z whatever the status. A floating-point fault or a non-finite output
    // forgets what this call computed and gives kStatusFloatingPointFault. Without a
    // record nothing is written and kStatusNoStartingCoordinate is returned; a type above
    // 9 writes nothing and gives kStatusUnknownCoordinateType, a missing output location
    // kStatusMissingOutput. A step's positive status
    // (kStatusWgs84HeightNotSettled) is a failure too.
    virtual vorex::EngineStatus GetCoordinate(CoordinateTypes type, double* x /* OUT */,
                                              double* y /* OUT */, double* z /* OUT */);
    // Starts a new point: the values go into the type's entries and both masks become the
    // type's mask. A type above 9 changes nothing and gives kStatusUnknownCoordinateType.
    virtual vorex::EngineStatus SetCoordinate(CoordinateTypes type, double x, double y, double z);
    // Stores the record used by later lookups; cached values stay valid. Always 0.
    virtual vorex::EngineStatus SetRecord(vorex::CoordinateSystemRecord* record);

    virtual ~CCoordinateCacheImpl();

    // For a caller that runs one known route of steps over many points
    // (engine/pipeline/point_batch.h). NativeStatus: GetCoordinate's check of the native
    // values before any lookup. RunStep: conversion step 1 .. 18 by its number, exactly as a
    // lookup runs it, without the floating-point guard (another number changes nothing and
    // gives kStatusNoStartingCoordinate). Entries: the three entries of a type 0 .. 9, as
    // GetCoordinate copies them out.
    vorex::EngineStatus NativeStatus() const;
    vorex::EngineStatus RunStep(int step);
    void Entries(CoordinateTypes type, double* x /* OUT */, double* y /* OUT */,
                 double* z /* OUT */) const;

    uint32_t ValidMask() const { return validMask; }
    uint32_t NativeMask() const { return nativeMask; }
    vorex::CoordinateSystemRecord* Record() const { return record; }

  private:
    bool isComplete(int type) const {
        return (validMask & kCoordinateTypeMasks[type]) == kCoordinateTypeMasks[type];
    }
    bool isValid(int entry) const { return (validMask & (1u << entry)) != 0; }
    // Stores value and sets the entry's bit unless the bit is already set.
    void store(int entry, double value) {
        const uint32_t bit = 1u << entry;
        if ((validMask & bit) != 0) return;
        CacheEntries[entry] = value;
        validMask |= bit;
    }

    vorex::EngineStatus lookup(int type);
    vorex::EngineStatus lookupWgs84Llh();
    vorex::EngineStatus lookupWgs84Lle();
    vorex::EngineStatus lookupLocalLlh();
    vorex::EngineStatus lookupLocalLle();
    vorex::EngineStatus lookupNormalizedNeh();
    vorex::EngineStatus lookupNormalizedNee();
    vorex::EngineStatus lookupOrientatedNee();

    vorex::GeodeticPoint wgs84Point() const;
    vorex::GeodeticPoint localPoint() const;
    vorex::GridPoint gridPoint() const;

    vorex::EngineStatus wgs84XyzToLlh();           // step 1
    vorex::EngineStatus wgs84LlhToXyz();           // step 2
    vorex::EngineStatus wgs84LlhToElevation();     // step 3
    vorex::EngineStatus wgs84LlhToLocal();         // step 4
    vorex::EngineStatus wgs84LleToHeight();        // step 5
    vorex::EngineStatus localXyzToLlh();           // step 6
    vorex::EngineStatus localLlhToXyz();           // step 7
    vorex::EngineStatus localLlhToWgs84();         // step 8
    vorex::EngineStatus localLleToWgs84();         // step 9
    vorex::EngineStatus localLlhToNormalized();    // step 10
    vorex::EngineStatus localLleToNormalized();    // step 11
    vorex::EngineStatus normalizedNehToLocal();    // step 12
    vorex::EngineStatus normalizedNeeToLocal();    // step 13
    vorex::EngineStatus normalizedToOrientated();  // step 14
    vorex::EngineStatus orientatedToNormalized();  // step 15
    vorex::EngineStatus normalizedNehToWgs84();    // step 16
    vorex::EngineStatus normalizedNeeToWgs84();    // step 17
    vorex::EngineStatus wgs84LlhToNormalized();    // step 18

    double CacheEntries[kCacheEntryCount];
    uint32_t nativeMask;
    uint32_t validMask;
    int nativeType;  // the type SetCoordinate last set, -1 before any
    vorex::CoordinateSystemRecord* record;
    // Sines and cosines of the local position that the datum step computed (at the latitude
    // and longitude beside them), for the projection that follows; not a cache entry.
    vorex::GeodeticTrig localTrig;
    double localTrigLatitude, localTrigLongitude;
    bool localTrigKnown;
};

}  // namespace HALVIRAImpl
