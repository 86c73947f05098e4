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
    const bool withTrig = trig != nullptr &&
                          record->projection.forward == kTransverseMercatorMethods.forward &&
                          record->projectionParams != nullptr;
    if (withTrig) {
        // Straight into out, which the projection writes only on success: a copy of a point
        // just written field by field would wait for its stores to settle.
        const EngineStatus status = transverseMercatorForwardKnownTrig(record, in, trig, out);
        if (status < 0) return status;
    } else {
        GridPoint grid = {};
        const EngineStatus status = record->projection.forward(record, in, &grid);
        if (status < 0) return status;
        *out = grid;
    }
    out->north *= record->gridScale;
    out->east *= record->gridScale;
    out->hasNorth = 1;
    out->hasEast = 1;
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
    bool withTrig = trig != nullptr &&
                    record->projection.inverse == kTransverseMercatorMethods.inverse &&
                    record->projectionParams != nullptr;
    if (withTrig) {
        // Straight into out and trig, which the projection writes only on success: a copy of
        // a point just written field by field would wait for its stores to settle.
        const EngineStatus status = transverseMercatorInverseTrig(record, in, out, trig);
        if (status < 0) return status;
    } else {
        GeodeticPoint geodetic = {};
        const EngineStatus status = record->projection.inverse(record, in, &geodetic);
        if (status < 0) return status;
        *out = geodetic;
        if (trig != nullptr) *trig = GeodeticTrig{};
    }
    // One correction for a longitude at most one turn out of range, as projections give;
    // the remainder of whole turns for one further out.
    if (out->longitude > kPi) {
        out->longitude -= kTwoPi;
    } else if (out->longitude < -kPi) {
        out->longitude += kTwoPi;
    }
    if (out->longitude > kPi || out->longitude < -kPi) {
        out->longitude = std::remainder(out->longitude, kTwoPi);
        withTrig = false;
    }
    if (trig != nullptr) *trigKnown = withTrig;
    // A latitude of exactly +-pi/2 is a pole and passes.
    if (std::fabs(out->latitude) > kHalfPi) return kStatusLatitudeBeyondPole;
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
