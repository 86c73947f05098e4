// CSIB blocks of the parametric datums, written from plain values (authoring tools and
// fixtures). Values are written in out->swapBytes order, as the datum's store does; store
// returns kStatusMissingOutput when out is null or the record holds no loaded parameters.
#pragma once

#include <cstdint>

#include "engine/base/csib_fields.h"

namespace vorex {

// Datum type 1: three f64 shifts dX, dY, dZ (metres), local -> WGS-84.
constexpr uint32_t kMolodenskyBlockSize = 24;
EngineStatus writeMolodenskyBlock(CsibOutput* out, const double shifts[3]);

// Datum type 3: seven f64 tX, tY, tZ (metres), rX, rY, rZ (radians), s (factor),
// local -> WGS-84 (kHelmertBlockSize bytes).
EngineStatus writeSevenParameterBlock(CsibOutput* out, const double seven[7]);

// Indices for the datums' parameterAddress entries.
enum MolodenskyParameter {
    kMolodenskyDeltaX,  // metres
    kMolodenskyDeltaY,  // metres
    kMolodenskyDeltaZ,  // metres
    kMolodenskyDeltaA,  // 6378137.0 - a, metres
    kMolodenskyDeltaF,  // 0.003352810664747 - f
    kMolodenskyParameterCount
};

enum SevenParameter {
    kSevenParameterTX,  // metres
    kSevenParameterTY,
    kSevenParameterTZ,
    kSevenParameterRX,  // radians
    kSevenParameterRY,
    kSevenParameterRZ,
    kSevenParameterScale,  // factor
    kSevenParameterCount
};

}  // namespace vorex
