// The table of coordinate type names for the vorex tool.
#include "tools/coordinate_type_names.h"

#include <cstddef>
#include <cstdio>

namespace vorex_tool {
namespace {

struct TypeName {
    CoordinateTypes type;
    const char* name;
    const char* shortName;
    const char* values;
};

// In the order of CoordinateTypes: entry i is type i.
const TypeName kTypeNames[] = {
    {hvrWGS84XYZ, "hvrWGS84XYZ", "wgs84-xyz", "WGS-84 ECEF X, Y, Z"},
    {hvrWGS84LLH, "hvrWGS84LLH", "wgs84-llh", "WGS-84 latitude, longitude, height"},
    {hvrWGS84LLE, "hvrWGS84LLE", "wgs84-lle", "WGS-84 latitude, longitude, elevation"},
    {hvrLocalXYZ, "hvrLocalXYZ", "local-xyz", "local ECEF X, Y, Z"},
    {hvrLocalLLH, "hvrLocalLLH", "local-llh", "local latitude, longitude, height"},
    {hvrLocalLLE, "hvrLocalLLE", "local-lle", "local latitude, longitude, elevation"},
    {hvrNormalizedNEH, "hvrNormalizedNEH", "normalized-neh", "normalized north, east, height"},
    {hvrNormalizedNEE, "hvrNormalizedNEE", "normalized-nee", "normalized north, east, elevation"},
    {hvrOrientatedNEH, "hvrOrientatedNEH", "orientated-neh", "orientated north, east, height"},
    {hvrOrientatedNEE, "hvrOrientatedNEE", "orientated-nee", "orientated north, east, elevation"},
};
constexpr size_t kTypeCount = sizeof(kTypeNames) / sizeof(kTypeNames[0]);
static_assert(kTypeCount == hvrOrientatedNEE + 1, "one name per coordinate type");

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

const TypeName* entry(CoordinateTypes type) {
    const int index = static_cast<int>(type);
    return index >= 0 && static_cast<size_t>(index) < kTypeCount ? &kTypeNames[index] : nullptr;
}

}  // namespace

bool parseCoordinateType(std::string_view text, CoordinateTypes* type) {
    if (text.size() == 1 && text[0] >= '0' && text[0] <= '9') {
        *type = static_cast<CoordinateTypes>(text[0] - '0');
        return true;
    }
    for (const TypeName& name : kTypeNames) {
        if (sameIgnoringCase(text, name.name) || sameIgnoringCase(text, name.shortName)) {
            *type = name.type;
            return true;
        }
    }
    return false;
}

const char* coordinateTypeName(CoordinateTypes type) {
    const TypeName* name = entry(type);
    return name != nullptr ? name->name : nullptr;
}

const char* coordinateTypeShortName(CoordinateTypes type) {
    const TypeName* name = entry(type);
    return name != nullptr ? name->shortName : nullptr;
}

bool isGeodeticType(CoordinateTypes type) {
    return type == hvrWGS84LLH || type == hvrWGS84LLE || type == hvrLocalLLH || type == hvrLocalLLE;
}

std::string coordinateTypeTable() {
    std::string table;
    for (const TypeName& name : kTypeNames) {
        char line[128];
        std::snprintf(line, sizeof line, "  %d  %-17s %-15s %s\n", static_cast<int>(name.type),
                      name.name, name.shortName, name.values);
        table += line;
    }
    return table;
}

}  // namespace vorex_tool
