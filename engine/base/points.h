// Engine points: a position on an ellipsoid and a position on the projection grid.
// Both are 40-byte plain records; a value whose flag is 0 is not meaningful.
#pragma once

#include <cstdint>

namespace vorex {

struct GeodeticPoint {
    double latitude;   // radians
    double longitude;  // radians
    double height;     // metres above the ellipsoid
    double elevation;  // metres above the vertical model
    uint8_t hasHeight;
    uint8_t hasElevation;
    uint8_t reserved[2];
    uint32_t reservedWord;
};

struct GridPoint {
    double north;      // metres
    double east;       // metres
    double height;     // metres, ellipsoidal
    double elevation;  // metres
    uint8_t hasNorth;
    uint8_t hasEast;
    uint8_t hasHeight;
    uint8_t hasElevation;
    uint32_t reservedWord;
};

static_assert(sizeof(GeodeticPoint) == 40, "GeodeticPoint is a 40-byte record");
static_assert(sizeof(GridPoint) == 40, "GridPoint is a 40-byte record");

// WGS-84 as the engine always uses it (the minor axis is this literal, not derived).
constexpr double kWgs84SemiMajorAxis = 6378137.0;
constexpr double kWgs84SemiMinorAxis = 6356752.3142;

}  // namespace vorex
