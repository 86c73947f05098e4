// Method tables of the datum types, one per unit under engine/datum.
#pragma once

#include "engine/base/coordinate_system_record.h"
#include "engine/pipeline/geodetic_ecef.h"

namespace vorex {

extern const DatumMethodTable kDatumNoneMethods;        // type 0: WGS-84 and local are one
extern const DatumMethodTable kDatumMolodenskyMethods;  // type 1: Molodensky shifts
extern const DatumMethodTable kDatumMultipleRegressionMethods;  // type 2: regression equations
extern const DatumMethodTable kDatumHelmertMethods;     // type 3: seven-parameter similarity
extern const DatumMethodTable kDatumShiftGridsMethods;  // type 4: shift grids named one by one
extern const DatumMethodTable kDatumGridFileMethods;    // type 5: combined datum grid file
extern const DatumMethodTable kDatumRtcmMethods;        // type 6: RTCM transformation data

// Type 3's inverse for a local point whose latitude's and longitude's sines and cosines
// are known (as the projection's inverse gives them); as the table's inverse otherwise.
EngineStatus helmertInverseKnownTrig(CoordinateSystemRecord* record, const GeodeticPoint* in,
                                     const GeodeticTrig* trig, GeodeticPoint* out /* OUT */);

// Type 3's forward that also gives the sines and cosines of the local point's latitude and
// longitude where the conversion has them (*trigKnown; written with out).
EngineStatus helmertForwardTrig(CoordinateSystemRecord* record, const GeodeticPoint* in,
                                GeodeticPoint* out /* OUT */, GeodeticTrig* trig /* OUT */,
                                bool* trigKnown /* OUT */);

}  // namespace vorex
