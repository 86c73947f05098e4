// Projection type codes and the method table each one selects.
#include <cstddef>

#include "engine/projection/projection_methods.h"

namespace vorex {
namespace {

// Indexed by projection type code; null marks a type this build does not provide.
const ProjectionMethodTable* const kProjectionTypes[] = {
    nullptr,  // 0 no projection (empty table)
    nullptr,  // 1 Albers equal-area conic
    nullptr,  // 2 Cassini-Soldner
    nullptr,  // 3 Krovak
    nullptr,  // 4 Lambert conformal conic
    nullptr,  // 5 Mercator
    nullptr,  // 6 New Zealand Map Grid
    nullptr,  // 7 oblique cylindrical conformal on the Gaussian sphere
    nullptr,  // 8 Hotine oblique Mercator
    nullptr,  // 9 oblique stereographic
    nullptr,  // 10 topocentric tangent plane
    nullptr,  // 11 polar stereographic
    nullptr,  // 12 polynomial grid with fixed origin
    nullptr,  // 13 Earth-centred plane grid
    &kTransverseMercatorMethods,  // 14 Transverse Mercator, extended series
    nullptr,  // 15 Transverse Mercator with grid correction
    nullptr,  // 16 Transverse Mercator with polynomial correction
    nullptr,  // 17 oblique cylindrical with fixed constants
    nullptr,  // 18 oblique stereographic on the conformal sphere
    nullptr,  // 19 combined projection grid
    nullptr,  // 20 snake grid
};
static_assert(sizeof(kProjectionTypes) / sizeof(kProjectionTypes[0]) == 21,
              "projection types 0 to 20");

}  // namespace

EngineStatus fillProjectionTable(CoordinateSystemRecord* record) {
    const size_t type = record->projectionType;
    if (type == 0) {
        record->projection = ProjectionMethodTable{};
        return kStatusOk;
    }
    if (type >= sizeof(kProjectionTypes) / sizeof(kProjectionTypes[0]) ||
        kProjectionTypes[type] == nullptr) {
        return kStatusBadProjectionType;
    }
    record->projection = *kProjectionTypes[type];
    return kStatusOk;
}

}  // namespace vorex
