// The coordinate-system record: the engine's whole knowledge of one coordinate system,
// built only by readCsib and freed by releaseRecord.
//
// Datum, projection and vertical methods are sets of functions chosen by one-byte type
// codes and copied into the record's method tables; each method owns a parameter object
// of its own layout. Texts are owned, zero-terminated narrow strings, wide texts owned
// UTF-16 strings; a text given as empty in the CSIB is null.
#pragma once

#include <cstdint>

#include "engine/base/engine_status.h"
#include "engine/base/points.h"

namespace vorex {

struct CoordinateSystemRecord;
struct CsibCursor;
struct CsibOutput;
struct HorizontalAdjustment;
struct VerticalAdjustment;
struct HelmertParameters;
struct ProjectionShiftGrid;

// Entries shared by the three method families.
typedef EngineStatus (*MethodLoadFn)(CoordinateSystemRecord* record, const CsibCursor* block);
typedef EngineStatus (*MethodFilesFn)(CoordinateSystemRecord* record);
typedef void (*MethodReleaseFn)(CoordinateSystemRecord* record);
typedef EngineStatus (*MethodStoreFn)(CoordinateSystemRecord* record, CsibOutput* out);
typedef EngineStatus (*MethodParameterAddressFn)(CoordinateSystemRecord* record, int16_t index,
                                                 void** address /* OUT */);
typedef EngineStatus (*MethodBlockSizeFn)(CoordinateSystemRecord* record,
                                          uint8_t gridFilesExternal, uint32_t* size /* OUT */);

typedef EngineStatus (*DatumTransformFn)(CoordinateSystemRecord* record, const GeodeticPoint* in,
                                         GeodeticPoint* out /* OUT */);
typedef EngineStatus (*ProjectionForwardFn)(CoordinateSystemRecord* record,
                                            const GeodeticPoint* in, GridPoint* out /* OUT */);
typedef EngineStatus (*ProjectionInverseFn)(CoordinateSystemRecord* record, const GridPoint* in,
                                            GeodeticPoint* out /* OUT */);
typedef EngineStatus (*ProjectionValueFn)(CoordinateSystemRecord* record,
                                          const GeodeticPoint* point, double* value /* OUT */);
typedef int16_t (*VerticalReferencedFn)(CoordinateSystemRecord* record);
typedef EngineStatus (*VerticalSeparationFn)(CoordinateSystemRecord* record,
                                             const GeodeticPoint* point, double* n /* OUT */);

// Nine entries, in this order.
struct DatumMethodTable {
    MethodLoadFn load;
    MethodFilesFn closeFiles;
    MethodFilesFn reopenFiles;
    MethodReleaseFn release;
    MethodStoreFn store;
    DatumTransformFn forward;  // WGS-84 -> local
    DatumTransformFn inverse;  // local -> WGS-84
    MethodParameterAddressFn parameterAddress;
    MethodBlockSizeFn blockSize;
};

// Eleven entries, in this order; all null when the record has no projection.
struct ProjectionMethodTable {
    MethodLoadFn load;
    MethodFilesFn closeFiles;
    MethodFilesFn reopenFiles;
    MethodReleaseFn release;
    MethodStoreFn store;
    ProjectionForwardFn forward;  // geodetic -> grid
    ProjectionInverseFn inverse;  // grid -> geodetic
    ProjectionValueFn pointScale;
    ProjectionValueFn convergence;
    MethodParameterAddressFn parameterAddress;
    MethodBlockSizeFn blockSize;
};

// Nine entries, in this order; all null when the record has no vertical model.
struct VerticalMethodTable {
    MethodLoadFn load;
    MethodFilesFn closeFiles;
    MethodFilesFn reopenFiles;
    MethodReleaseFn release;
    MethodStoreFn store;
    VerticalReferencedFn referencedToWgs84;
    VerticalSeparationFn separation;
    MethodParameterAddressFn parameterAddress;
    MethodBlockSizeFn blockSize;
};

// A four-part name group: name, second text, the name in wide characters, and a
// further text (CSIB version 11 and later).
struct NameGroup {
    char* name;
    char* second;
    char16_t* wideName;
    char* further;
};

// A three-part text group kept with a section; no operation reads it.
struct TextTriple {
    char* name;
    char* second;
    char16_t* wideName;
};

// Index of each convention flag in CoordinateSystemRecord::conventionFlags.
enum ConventionFlag {
    kConventionKept0 = 0,
    kConventionKept1 = 1,
    kConventionKept2 = 2,
    kConventionSouthAxis = 3,     // 2: the north axis points south
    kConventionWestAxis = 4,      // 2: the east axis points west
    kConventionSouthAzimuth = 5,  // 2: azimuths are counted from south
    kConventionKept6 = 6,
    kConventionFlagCount = 7
};

// The value of a convention flag that sets it.
constexpr uint8_t kConventionSet = 2;
// Scale-origin coordinate meaning "not set".
constexpr double kScaleOriginUnset = 1e308;

struct CoordinateSystemRecord {
    double version;  // CSIB version while reading; 11.0 after a successful read
    uint8_t swapBytes;
    double validSouth, validWest, validNorth, validEast;  // radians; all 0: no range
    double semiMajorAxis, semiMinorAxis;                  // metres
    double flattening;
    double eccentricity;
    double eccentricitySquared;
    uint8_t gridFilesExternal;
    NameGroup site;
    NameGroup coordinateSystem;
    NameGroup zone;
    NameGroup ellipsoid;

    uint8_t datumType;
    void* datumParams;
    DatumMethodTable datum;
    TextTriple leadingDatum;
    NameGroup datumNames;

    uint8_t projectionType;
    TextTriple projectionTexts;
    void* projectionParams;
    double originLatitude, centralMeridian, falseNorthing, falseEasting, projScale;
    double gridScale;
    double orientationOffsetNorth, orientationOffsetEast;
    uint8_t scaleOriginKeptByte;
    uint8_t scaleOriginFlag;
    double scaleOriginLatitude, scaleOriginLongitude;
    double scaleOriginKeptValue;
    uint8_t fixedRadiusKeptByte;
    uint8_t useFixedRadius;
    double fixedRadius;
    ProjectionMethodTable projection;

    uint8_t verticalType;
    TextTriple leadingVertical;
    NameGroup geoid;
    void* verticalParams;
    VerticalMethodTable vertical;

    TextTriple horizontalAdjustmentTexts;
    HorizontalAdjustment* horizontalAdjustment;
    uint8_t horizontalAdjustmentPresent;

    TextTriple verticalAdjustmentTexts;
    VerticalAdjustment* verticalAdjustment;
    uint8_t verticalAdjustmentPresent;

    TextTriple shiftGridTexts;
    ProjectionShiftGrid* shiftGrid;
    uint8_t shiftGridPresent;
    char* shiftGridFileName;

    TextTriple siteHelmertTexts;
    HelmertParameters* sitePositionSet;   // SiteHelmertPair: the position set
    HelmertParameters* siteElevationSet;  // SiteHelmertPair: the elevation set
    uint8_t siteHelmertPresent;

    uint8_t conventionFlags[kConventionFlagCount];
};

// Datum types 0 to 6; any other code fails with kStatusBadDatumType, table unchanged.
EngineStatus fillDatumTable(CoordinateSystemRecord* record);
// Projection type 0 empties the table; 1 to 20 set that type; above 20 fails with
// kStatusBadProjectionType, table unchanged.
EngineStatus fillProjectionTable(CoordinateSystemRecord* record);
// Vertical type 0 empties the table; 1 to 3 set that model; above 3 fails with
// kStatusBadVerticalType, table unchanged.
EngineStatus fillVerticalTable(CoordinateSystemRecord* record);

// Frees everything the record owns and the record; sets *record to null. Tolerates null
// and partly read records.
void releaseRecord(CoordinateSystemRecord** record);

// Shared do-nothing entries for methods that hold no data files.
EngineStatus noFilesToClose(CoordinateSystemRecord* record);
EngineStatus noFilesToReopen(CoordinateSystemRecord* record);

}  // namespace vorex
