// Site calibration sub-objects of the record: the horizontal adjustment (a similarity on
// the grid), the vertical adjustment (an inclined plane added to elevations) and the site
// seven-parameter pair (two similarities in ECEF on the local ellipsoid).
// Loaders are called by the CSIB reader on a freshly created record; they allocate the
// object, attach it and set the presence flag. Free functions tolerate absent objects.
#pragma once

#include "engine/base/coordinate_system_record.h"
#include "engine/base/csib_fields.h"

namespace vorex {

constexpr uint32_t kHorizontalAdjustmentBlockSize = 48;
constexpr uint32_t kVerticalAdjustmentBlockSize = 40;
constexpr uint32_t kSiteHelmertPairBlockSize = 112;

EngineStatus loadHorizontalAdjustment(CoordinateSystemRecord* record, const CsibCursor* block);
void freeHorizontalAdjustment(CoordinateSystemRecord* record);
// North and east only; heights and flags untouched.
void horizontalAdjustmentForward(const CoordinateSystemRecord* record, GridPoint* point);
void horizontalAdjustmentInverse(const CoordinateSystemRecord* record, GridPoint* point);

EngineStatus loadVerticalAdjustment(CoordinateSystemRecord* record, const CsibCursor* block);
void freeVerticalAdjustment(CoordinateSystemRecord* record);
// Elevation only, whatever its flag says.
void verticalAdjustmentForward(const CoordinateSystemRecord* record, GridPoint* point);
void verticalAdjustmentInverse(const CoordinateSystemRecord* record, GridPoint* point);

EngineStatus loadSiteHelmertPair(CoordinateSystemRecord* record, const CsibCursor* block);
void freeSiteHelmertPair(CoordinateSystemRecord* record);
// Local datum -> site and back; kStatusSitePairNoHeight / kStatusSitePairNoElevation.
EngineStatus siteHelmertPairForward(CoordinateSystemRecord* record, GeodeticPoint* point);
EngineStatus siteHelmertPairInverse(CoordinateSystemRecord* record, GeodeticPoint* point);

// Block encoders for authoring tools and fixtures (byte order from out->swapBytes).
// Horizontal: originNorth, originEast, translationNorth, translationEast, rotation, scale.
EngineStatus writeHorizontalAdjustmentBlock(CsibOutput* out, const double values[6]);
// Vertical: originNorth, originEast, constant, slopeNorth, slopeEast.
EngineStatus writeVerticalAdjustmentBlock(CsibOutput* out, const double values[5]);

}  // namespace vorex
