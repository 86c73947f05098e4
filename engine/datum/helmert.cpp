// Seven-parameter similarity on ECEF vectors with the exact rotation
// R = R3(rZ) * R2(rY) * R1(rX), where each Ri(theta) rotates the coordinate frame
// (R1 = [[1, 0, 0], [0, c, s], [0, -s, c]] and likewise for the other axes); for small
// angles R is [[1, rZ, -rY], [-rZ, 1, rX], [rY, -rX, 1]].
#include "engine/datum/helmert.h"

#include <cmath>

namespace vorex {
namespace {

constexpr int kHelmertValueCount = 7;

}  // namespace

void initHelmert(HelmertParameters* params, const double seven[7]) {
    params->tX = seven[0];
    params->tY = seven[1];
    params->tZ = seven[2];
    params->rX = seven[3];
    params->rY = seven[4];
    params->rZ = seven[5];
    params->scale = seven[6];

    const double cX = std::cos(params->rX), sX = std::sin(params->rX);
    const double cY = std::cos(params->rY), sY = std::sin(params->rY);
    const double cZ = std::cos(params->rZ), sZ = std::sin(params->rZ);
    double(*r)[3] = params->rotation;
    r[0][0] = cY * cZ;
    r[0][1] = sX * sY * cZ + cX * sZ;
    r[0][2] = -cX * sY * cZ + sX * sZ;
    r[1][0] = -cY * sZ;
    r[1][1] = -sX * sY * sZ + cX * cZ;
    r[1][2] = cX * sY * sZ + sX * cZ;
    r[2][0] = sY;
    r[2][1] = -sX * cY;
    r[2][2] = cX * cY;
}

void helmertApply(const HelmertParameters* params, const double in[3], double out[3]) {
    const double(*r)[3] = params->rotation;
    const double t[3] = {params->tX, params->tY, params->tZ};
    double result[3];
    for (int i = 0; i < 3; ++i) {
        const double rotated = r[i][0] * in[0] + r[i][1] * in[1] + r[i][2] * in[2];
        result[i] = params->scale * rotated + t[i];
    }
    for (int i = 0; i < 3; ++i) out[i] = result[i];
}

void helmertReverse(const HelmertParameters* params, const double in[3], double out[3]) {
    const double(*r)[3] = params->rotation;
    const double d[3] = {in[0] - params->tX, in[1] - params->tY, in[2] - params->tZ};
    double result[3];
    for (int i = 0; i < 3; ++i) {
        const double rotated = r[0][i] * d[0] + r[1][i] * d[1] + r[2][i] * d[2];
        result[i] = rotated / params->scale;
    }
    for (int i = 0; i < 3; ++i) out[i] = result[i];
}

EngineStatus readHelmertBlock(const CsibCursor* block, uint8_t swapBytes,
                              HelmertParameters* params) {
    EngineStatus status = csibRequire(block, kHelmertBlockSize);
    if (status != kStatusOk) return status;
    double seven[kHelmertValueCount];
    status = peekF64Values(block, kHelmertValueCount, swapBytes, seven);
    if (status != kStatusOk) return status;
    initHelmert(params, seven);
    return kStatusOk;
}

EngineStatus writeHelmertBlock(CsibOutput* out, const HelmertParameters* params) {
    const double seven[kHelmertValueCount] = {params->tX, params->tY, params->tZ,   params->rX,
                                              params->rY, params->rZ, params->scale};
    for (int i = 0; i < kHelmertValueCount; ++i) {
        const EngineStatus status = writeF64(out, seven[i]);
        if (status != kStatusOk) return status;
    }
    return kStatusOk;
}

}  // namespace vorex
