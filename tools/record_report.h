// The engine record of a coordinate system as the vorex info command prints it.
#pragma once

#include <cstdio>

#include "engine/base/coordinate_system_record.h"

namespace vorex_tool {

// Ellipsoid, datum, projection, vertical model, site calibration, valid range and axes;
// angles in degrees, values to 15 significant digits.
void printRecord(std::FILE* out, const vorex::CoordinateSystemRecord& record);

}  // namespace vorex_tool
