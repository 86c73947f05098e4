// Method tables of the projection types, one per unit under engine/projection.
#pragma once

#include "engine/base/coordinate_system_record.h"

namespace vorex {

// Added by their units as they are built, e.g. kTransverseMercatorMethods (14).
extern const ProjectionMethodTable kTransverseMercatorMethods;  // 14

}  // namespace vorex
