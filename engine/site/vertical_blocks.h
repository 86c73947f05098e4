// CSIB blocks of the parametric vertical models, written from plain values (authoring
// tools and fixtures). Values are written in out->swapBytes order, as the models' store
// entries do.
#pragma once

#include <cstdint>

#include "engine/base/csib_fields.h"

namespace vorex {

// Vertical type 2, tilted plane: seven f64 in this order.
enum TiltedPlaneParameter {
    kTiltedPlaneOriginX,  // metres, WGS-84 ECEF
    kTiltedPlaneOriginY,  // metres
    kTiltedPlaneOriginZ,  // metres
    kTiltedPlaneOffset,   // c, metres
    kTiltedPlaneAlpha,    // tilt angle, radians
    kTiltedPlaneBeta,     // tilt angle, radians
    kTiltedPlaneFactor,   // s
    kTiltedPlaneParameterCount
};
constexpr uint32_t kTiltedPlaneBlockSize = 8 * kTiltedPlaneParameterCount;  // 56
EngineStatus writeTiltedPlaneBlock(CsibOutput* out,
                                   const double values[kTiltedPlaneParameterCount]);

// Vertical type 3, constant separation: one f64, N in metres.
constexpr uint32_t kConstantSeparationBlockSize = 8;
EngineStatus writeConstantSeparationBlock(CsibOutput* out, double separation);

}  // namespace vorex
