// Method tables of the datum types, one per unit under engine/datum.
#pragma once

#include "engine/base/coordinate_system_record.h"

namespace vorex {

extern const DatumMethodTable kDatumNoneMethods;  // type 0: WGS-84 and local are one
// Added by their units as they are built:
// kDatumMolodenskyMethods (1), kDatumHelmertMethods (3).

}  // namespace vorex
