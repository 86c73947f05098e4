// Seven-parameter similarity on ECEF vectors: X' = s * R * X + t with the exact rotation
// R = R3(rZ) * R2(rY) * R1(rX), and its exact reverse X = R^T * (X' - t) / s.
// Parameters describe the local -> WGS-84 direction.
#pragma once

#include "engine/base/csib_fields.h"

namespace vorex {

struct HelmertParameters {
    double tX, tY, tZ;  // metres
    double rX, rY, rZ;  // radians
    double scale;       // factor, 1.0 = no change
    double rotation[3][3];  // R, computed once from rX, rY, rZ
};

constexpr uint32_t kHelmertBlockSize = 56;

// Sets the seven values (tX, tY, tZ, rX, rY, rZ, s) and computes the rotation matrix.
void initHelmert(HelmertParameters* params, const double seven[7]);
void helmertApply(const HelmertParameters* params, const double in[3], double out[3]);
void helmertReverse(const HelmertParameters* params, const double in[3], double out[3]);

// The 56-byte block: seven f64 in the order tX, tY, tZ, rX, rY, rZ, s.
EngineStatus readHelmertBlock(const CsibCursor* block, uint8_t swapBytes,
                              HelmertParameters* params /* OUT */);
EngineStatus writeHelmertBlock(CsibOutput* out, const HelmertParameters* params);

}  // namespace vorex
