// Method tables of the vertical models, one per unit under engine/site.
#pragma once

#include "engine/base/coordinate_system_record.h"

namespace vorex {

// Added by their units as they are built: geoid grid (1), tilted plane (2), constant (3).

}  // namespace vorex
