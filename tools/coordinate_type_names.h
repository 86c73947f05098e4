// Names of the coordinate types on the vorex command line: the enumerator names of the
// type library (hvrWGS84LLH), their numbers (1) and short forms (wgs84-llh).
#pragma once

#include <string>
#include <string_view>

#include "com/result_codes.h"

namespace vorex_tool {

// The type named by text: an enumerator name or a short form (either in any letter case),
// or the type's number 0 to 9. False, *type unchanged, for anything else.
bool parseCoordinateType(std::string_view text, CoordinateTypes* type /* OUT */);

// "hvrWGS84LLH" and "wgs84-llh" for hvrWGS84LLH; null for a value outside 0 to 9.
const char* coordinateTypeName(CoordinateTypes type);
const char* coordinateTypeShortName(CoordinateTypes type);

// Types whose first two values are latitude and longitude (radians in the interfaces).
bool isGeodeticType(CoordinateTypes type);

// One line per type: "  1  hvrWGS84LLH       wgs84-llh        latitude, longitude, height".
std::string coordinateTypeTable();

}  // namespace vorex_tool
