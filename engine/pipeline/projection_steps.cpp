// Projection steps of the conversion chain: the record's projection entries wrapped with
// the grid scale (normalized grid = projected grid x gridScale) and the checks on the
// geodetic result of the inverse. Metres and radians.
#include <cmath>

#include "engine/pipeline/conversion_steps.h"
#include "engine/projection/projection_methods.h"
#include "engine/projection/transverse_mercator.h"

namespace vorex {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kHalfPi = kPi / 2.0;
constexpr double kTwoPi = 2.0 * kPi;

}  // namespace

EngineStatus projectionForwardStep(CoordinateSystemRecord* record, const GeodeticPoint* in,
                                   GridPoint* out) {
    return projectionForwardStepTrig(record, in, nullptr, out);
}

EngineStatus projectionForwardStepTrig(CoordinateSystemRecord* record, const GeodeticPoint* in,
                                       const GeodeticTrig* trig, GridPoint* out) {
    if (record->projection.forward == nullptr) return kStatusNoProjection;
    GridPoint grid;
    const bool withTrig = trig != nullptr &&
                          record->projection.forward == kTransverseMercatorMethods.forward &&
                          record->projectionParams != nullptr;
    const EngineStatus status = withTrig
                                    ? transverseMercatorForwardKnownTrig(record, in, trig, &grid)
                                    : record->projection.forward(record, in, &grid);
    if (status < 0) return status;
    grid.north *= record->gridScale;
    grid.east *= record->gridScale;
    grid.hasNorth = 1;
    grid.hasEast = 1;
    *out = grid;
    return kStatusOk;
}

namespace {

// The inverse with the grid scale removed from *in, then the checks on its result; with
// trig, the projection's inverse with the sines and cosines where it gives them.
EngineStatus inverseStep(CoordinateSystemRecord* record, GridPoint* in, GeodeticPoint* out,
                         GeodeticTrig* trig, bool* trigKnown) {
    if (record->projection.inverse == nullptr) return kStatusNoProjection;
    // A grid scale of exactly 1 (the common record) leaves the grid as it is; the division
    // would only stand on the chain that waits for the northing.
    if (record->gridScale != 1.0) {
        in->north /= record->gridScale;
        in->east /= record->gridScale;
    }
    GeodeticPoint geodetic;
    GeodeticTrig known = {};
    bool withTrig = trig != nullptr &&
                    record->projection.inverse == kTransverseMercatorMethods.inverse &&
                    record->projectionParams != nullptr;
    const EngineStatus status = withTrig
                                    ? transverseMercatorInverseTrig(record, in, &geodetic, &known)
                                    : record->projection.inverse(record, in, &geodetic);
    if (status < 0) return status;
    // One correction for a longitude at most one turn out of range, as projections give;
    // the remainder of whole turns for one further out.
    if (geodetic.longitude > kPi) {
        geodetic.longitude -= kTwoPi;
    } else if (geodetic.longitude < -kPi) {
        geodetic.longitude += kTwoPi;
    }
    if (geodetic.longitude > kPi || geodetic.longitude < -kPi) {
        geodetic.longitude = std::remainder(geodetic.longitude, kTwoPi);
        withTrig = false;
    }
    *out = geodetic;
    if (trig != nullptr) {
        *trig = known;
        *trigKnown = withTrig;
    }
    // A latitude of exactly +-pi/2 is a pole and passes.
    if (std::fabs(geodetic.latitude) > kHalfPi) return kStatusLatitudeBeyondPole;
    return kStatusOk;
}

}  // namespace

EngineStatus projectionInverseStep(CoordinateSystemRecord* record, GridPoint* in,
                                   GeodeticPoint* out) {
    return inverseStep(record, in, out, nullptr, nullptr);
}

EngineStatus projectionInverseStepTrig(CoordinateSystemRecord* record, GridPoint* in,
                                       GeodeticPoint* out, GeodeticTrig* trig, bool* trigKnown) {
    return inverseStep(record, in, out, trig, trigKnown);
}

}  // namespace vorex
