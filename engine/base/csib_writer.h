// Writing CSIBs from a plain description of their fields (authoring tools, fixtures).
//
// Every version from 1.0 to 20.0 and both byte orders are written with the same gates as
// the reader uses. Method blocks are given as bytes already encoded in the CSIB's byte
// order (each method encodes its own block into a CsibOutput with the same swapBytes).
#pragma once

#include <cstdint>

#include "engine/base/csib_fields.h"

namespace vorex {

struct CsibBlock {
    const uint8_t* bytes;
    uint32_t size;
};

// Index of each wide name (written after the convention flags).
enum CsibWideName {
    kWideCoordinateSystem,
    kWideZone,
    kWideSite,
    kWideLeadingDatum,
    kWideDatum,
    kWideEllipsoid,
    kWideProjection,
    kWideLeadingVertical,
    kWideGeoid,
    kWideHorizontalAdjustment,
    kWideVerticalAdjustment,
    kWideSiteHelmert,
    kWideShiftGrid,  // only for versions above 10.2
    kWideNameCount
};

// Index of each further text (versions 11.0 and later).
enum CsibFurtherText {
    kFurtherCoordinateSystem,
    kFurtherZone,
    kFurtherSite,
    kFurtherDatum,
    kFurtherEllipsoid,
    kFurtherGeoid,
    kFurtherTextCount
};

// Texts may be null (written empty). Sections whose type or presence byte is 0 write
// that byte alone.
struct CsibDescription {
    double version;
    uint8_t swapBytes;  // 1: write f64 values and wide texts byte-reversed

    const char* coordinateSystemName;
    const char* coordinateSystemSecond;
    const char* zoneName;
    const char* zoneSecond;
    const char* siteName;
    const char* siteSecond;
    uint8_t reserved[24];

    uint8_t gridFilesExternal;
    uint8_t datumType;
    const char* leadingDatumName;
    const char* leadingDatumSecond;
    const char* datumName;
    const char* datumSecond;
    const char* ellipsoidName;
    const char* ellipsoidSecond;
    double semiMajorAxis;
    double semiMinorAxis;
    CsibBlock datumBlock;

    uint8_t projectionType;
    const char* projectionName;
    const char* projectionSecond;
    double originLatitude, centralMeridian, falseNorthing, falseEasting, projScale;
    double gridScale;  // versions 1.4 and later
    double orientationOffsetNorth, orientationOffsetEast;
    uint8_t scaleOriginFlag;
    uint8_t scaleOriginKeptByte;
    double scaleOriginLatitude, scaleOriginLongitude, scaleOriginKeptValue;
    uint8_t fixedRadiusKeptByte;
    uint8_t useFixedRadius;
    double fixedRadius;
    CsibBlock projectionBlock;

    uint8_t verticalType;
    const char* leadingVerticalName;
    const char* leadingVerticalSecond;
    const char* geoidName;
    const char* geoidSecond;
    CsibBlock verticalBlock;

    uint8_t horizontalAdjustmentPresent;
    const char* horizontalAdjustmentName;
    const char* horizontalAdjustmentSecond;
    CsibBlock horizontalAdjustmentBlock;  // 48 bytes

    uint8_t verticalAdjustmentPresent;
    const char* verticalAdjustmentName;
    const char* verticalAdjustmentSecond;
    CsibBlock verticalAdjustmentBlock;  // 40 bytes

    uint8_t siteHelmertPresent;  // versions other than 1.0
    const char* siteHelmertName;
    const char* siteHelmertSecond;
    CsibBlock siteHelmertBlock;  // 112 bytes

    uint8_t shiftGridPresent;  // versions above 10.2
    const char* shiftGridName;
    const char* shiftGridSecond;
    CsibBlock shiftGridBlock;

    double validSouth, validWest, validNorth, validEast;  // radians, as stored
    uint8_t conventionFlags[7];
    const char16_t* wideNames[kWideNameCount];
    const char* furtherTexts[kFurtherTextCount];
};

// Defaults: version 11.0, little-endian, WGS-84 axes, file mode 1, no datum shift, no
// projection, no vertical model, no adjustments, reserved bytes 0xCD, projection scale
// 1.0, grid scale 1.0, scale origin unset, convention flags 1, 1, 1, 1, 1, 1, 2.
void initCsibDescription(CsibDescription* description);

// Appends the CSIB to out (out->swapBytes is set from the description).
EngineStatus writeCsib(const CsibDescription* description, CsibOutput* out);

}  // namespace vorex
