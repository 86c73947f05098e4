// Method tables of the vertical models, one per unit under engine/site.
#pragma once

#include "engine/base/coordinate_system_record.h"

namespace vorex {

extern const VerticalMethodTable kVerticalGeoidGridMethods;    // type 1: geoid grid
extern const VerticalMethodTable kVerticalTiltedPlaneMethods;  // type 2: tilted plane
extern const VerticalMethodTable kVerticalConstantMethods;     // type 3: constant separation

}  // namespace vorex
