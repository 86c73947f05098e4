// Vertical model type codes and the method table each one selects.
#include <cstddef>

#include "engine/site/vertical_methods.h"

namespace vorex {
namespace {

// Indexed by vertical type code; null marks a model this build does not provide.
const VerticalMethodTable* const kVerticalTypes[] = {
    nullptr,                       // 0 none (empty table)
    &kVerticalGeoidGridMethods,    // 1 geoid grid
    &kVerticalTiltedPlaneMethods,  // 2 tilted plane
    &kVerticalConstantMethods,     // 3 constant separation
};
static_assert(sizeof(kVerticalTypes) / sizeof(kVerticalTypes[0]) == 4, "vertical types 0 to 3");

}  // namespace

EngineStatus fillVerticalTable(CoordinateSystemRecord* record) {
    const size_t type = record->verticalType;
    if (type == 0) {
        record->vertical = VerticalMethodTable{};
        return kStatusOk;
    }
    if (type >= sizeof(kVerticalTypes) / sizeof(kVerticalTypes[0]) ||
        kVerticalTypes[type] == nullptr) {
        return kStatusBadVerticalType;
    }
    record->vertical = *kVerticalTypes[type];
    return kStatusOk;
}

}  // namespace vorex
