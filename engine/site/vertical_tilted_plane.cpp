// Vertical type 2: a separation model that is a tilted plane fixed at an origin given in
// WGS-84 ECEF. The plane's normal leans from the origin's ellipsoid normal by the angles
// alpha (about east) and beta (about north); the separation at a point is minus the scaled
// distance of its foot on the WGS-84 ellipsoid from the plane through the origin, minus
// the offset c. Lengths in metres, angles in radians; the separation applies at WGS-84
// positions.
#include <cmath>

#include "engine/base/platform.h"
#include "engine/pipeline/geodetic_ecef.h"
#include "engine/site/vertical_blocks.h"
#include "engine/site/vertical_methods.h"

namespace vorex {
namespace {

struct TiltedPlane {
    double values[kTiltedPlaneParameterCount];  // indexed by TiltedPlaneParameter
    // Unit vectors of the origin's local frame, ECEF components.
    double east[3], north[3], up[3];
    // Tilted normal in (east, north, up) components.
    double normal[3];
};

double dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

EngineStatus tiltedPlaneLoad(CoordinateSystemRecord* record, const CsibCursor* block) {
    EngineStatus status = csibRequire(block, kTiltedPlaneBlockSize);
    if (status != kStatusOk) return status;
    double values[kTiltedPlaneParameterCount];
    status = peekF64Values(block, kTiltedPlaneParameterCount, record->swapBytes, values);
    if (status != kStatusOk) return status;
    GeodeticPoint origin = GeodeticPoint{};
    status = geodeticFromEcef(kWgs84SemiMajorAxis, kWgs84SemiMinorAxis, values[kTiltedPlaneOriginX],
                              values[kTiltedPlaneOriginY], values[kTiltedPlaneOriginZ], &origin);
    if (status != kStatusOk) return status;

    TiltedPlane* plane = static_cast<TiltedPlane*>(allocateMemory(sizeof(TiltedPlane)));
    if (plane == nullptr) return kStatusOutOfMemory;
    for (uint32_t i = 0; i < kTiltedPlaneParameterCount; ++i) plane->values[i] = values[i];
    const double sPhi = std::sin(origin.latitude), cPhi = std::cos(origin.latitude);
    const double sLam = std::sin(origin.longitude), cLam = std::cos(origin.longitude);
    plane->east[0] = -sLam;
    plane->east[1] = cLam;
    plane->east[2] = 0.0;
    plane->north[0] = -sPhi * cLam;
    plane->north[1] = -sPhi * sLam;
    plane->north[2] = cPhi;
    plane->up[0] = cPhi * cLam;
    plane->up[1] = cPhi * sLam;
    plane->up[2] = sPhi;
    const double alpha = values[kTiltedPlaneAlpha], beta = values[kTiltedPlaneBeta];
    plane->normal[0] = std::sin(beta);
    plane->normal[1] = -std::sin(alpha) * std::cos(beta);
    plane->normal[2] = std::cos(alpha) * std::cos(beta);
    record->verticalParams = plane;
    return kStatusOk;
}

void tiltedPlaneRelease(CoordinateSystemRecord* record) {
    freeMemory(record->verticalParams);
    record->verticalParams = nullptr;
}

EngineStatus tiltedPlaneStore(CoordinateSystemRecord* record, CsibOutput* out) {
    const TiltedPlane* plane = static_cast<const TiltedPlane*>(record->verticalParams);
    if (plane == nullptr || out == nullptr) return kStatusMissingOutput;
    return writeTiltedPlaneBlock(out, plane->values);
}

int16_t tiltedPlaneReferencedToWgs84(CoordinateSystemRecord*) { return 1; }

// [out] n: the separation at the point's foot on the WGS-84 ellipsoid.
EngineStatus tiltedPlaneSeparation(CoordinateSystemRecord* record, const GeodeticPoint* point,
                                   double* n) {
    const TiltedPlane* plane = static_cast<const TiltedPlane*>(record->verticalParams);
    GeodeticPoint foot = *point;
    foot.height = 0.0;
    foot.hasHeight = 1;
    double x[3];
    const EngineStatus status =
        ecefFromGeodetic(kWgs84SemiMajorAxis, kWgs84SemiMinorAxis, &foot, &x[0], &x[1], &x[2]);
    if (status != kStatusOk) return status;
    const double d[3] = {x[0] - plane->values[kTiltedPlaneOriginX],
                         x[1] - plane->values[kTiltedPlaneOriginY],
                         x[2] - plane->values[kTiltedPlaneOriginZ]};
    const double local[3] = {dot(plane->east, d), dot(plane->north, d), dot(plane->up, d)};
    *n = -(dot(plane->normal, local) * plane->values[kTiltedPlaneFactor] +
           plane->values[kTiltedPlaneOffset]);
    return kStatusOk;
}

EngineStatus tiltedPlaneParameterAddress(CoordinateSystemRecord* record, int16_t index,
                                         void** address) {
    if (address == nullptr) return kStatusMissingOutput;
    TiltedPlane* plane = static_cast<TiltedPlane*>(record->verticalParams);
    *address = (plane != nullptr && index >= 0 && index < kTiltedPlaneParameterCount)
                   ? &plane->values[index]
                   : nullptr;
    return kStatusOk;
}

EngineStatus tiltedPlaneBlockSize(CoordinateSystemRecord*, uint8_t, uint32_t* size) {
    if (size == nullptr) return kStatusMissingOutput;
    *size = kTiltedPlaneBlockSize;
    return kStatusOk;
}

}  // namespace

EngineStatus writeTiltedPlaneBlock(CsibOutput* out,
                                   const double values[kTiltedPlaneParameterCount]) {
    if (out == nullptr) return kStatusMissingOutput;
    for (uint32_t i = 0; i < kTiltedPlaneParameterCount; ++i) writeF64(out, values[i]);
    return out->status;
}

const VerticalMethodTable kVerticalTiltedPlaneMethods = {
    tiltedPlaneLoad,       noFilesToClose,
    noFilesToReopen,       tiltedPlaneRelease,
    tiltedPlaneStore,      tiltedPlaneReferencedToWgs84,
    tiltedPlaneSeparation, tiltedPlaneParameterAddress,
    tiltedPlaneBlockSize,
};

}  // namespace vorex
