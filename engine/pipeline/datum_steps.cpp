// Datum and height steps of the conversion chain: the record's datum method wrapped with
// the completion of heights and elevations through the vertical model and with the site
// seven-parameter pair. Heights and elevations in metres, angles in radians.
#include <cmath>

#include "engine/datum/datum_methods.h"
#include "engine/pipeline/conversion_steps.h"
#include "engine/site/site_adjustments.h"

namespace vorex {
namespace {

// Iteration limits and tolerances (metres) of the height operations.
constexpr int kHeightIterations = 10;
constexpr double kHeightTolerance = 1e-6;
constexpr int kInverseHeightIterations = 10;
constexpr double kInverseHeightTolerance = 1e-15;

bool hasVerticalModel(const CoordinateSystemRecord* record) { return record->verticalType != 0; }

bool hasSitePair(const CoordinateSystemRecord* record) { return record->siteHelmertPresent != 0; }

// Non-zero: the separation applies to WGS-84 heights at WGS-84 positions. A model without
// the entry, or one that answers with a failure, is taken as WGS-84 referenced; the
// separation call then reports the problem.
bool separationOnWgs84(CoordinateSystemRecord* record) {
    if (record->vertical.referencedToWgs84 == nullptr) return true;
    return record->vertical.referencedToWgs84(record) != 0;
}

EngineStatus separationAt(CoordinateSystemRecord* record, const GeodeticPoint* point, double* n) {
    if (record->vertical.separation == nullptr) return kStatusNoSeparation;
    return record->vertical.separation(record, point, n);
}

EngineStatus datumMethodForward(CoordinateSystemRecord* record, const GeodeticPoint* in,
                                GeodeticPoint* out) {
    return record->datum.forward(record, in, out);
}

EngineStatus datumMethodInverse(CoordinateSystemRecord* record, const GeodeticPoint* in,
                                GeodeticPoint* out) {
    return record->datum.inverse(record, in, out);
}

}  // namespace

namespace {

// datumForward; with trig, the seven-parameter datum also gives the sines and cosines of the
// local latitude and longitude, which stand for the result when no site pair moves it.
EngineStatus forwardOf(CoordinateSystemRecord* record, GeodeticPoint* in, GeodeticPoint* out,
                       GeodeticTrig* trig, bool* trigKnown) {
    EngineStatus status;
    if (!in->hasHeight && in->hasElevation && hasVerticalModel(record)) {
        status = heightFromElevation(record, in);
        if (status < 0) return status;
    }

    // Without a vertical model or a site pair nothing after the seven-parameter datum can
    // fail: its result goes straight into out (and its sines and cosines into trig), which
    // it writes only on success, rather than through a copy that would wait for the
    // result's stores to settle.
    const bool withTrig = trig != nullptr && in->hasHeight && !hasSitePair(record) &&
                          record->datum.forward == kDatumHelmertMethods.forward;
    const bool direct = withTrig && !hasVerticalModel(record) && in != out;
    GeodeticPoint staged;
    GeodeticPoint& local = direct ? *out : staged;
    GeodeticTrig stagedTrig;
    bool localTrigKnown = false;
    if (withTrig) {
        status = helmertForwardTrig(record, in, &local, direct ? trig : &stagedTrig,
                                    &localTrigKnown);
    } else {
        status = datumMethodForward(record, in, &local);
    }
    if (status < 0) return status;

    if (!local.hasElevation) {
        if (hasVerticalModel(record)) {
            if (in->hasHeight) {
                status = elevationFromHeight(record, in);
                if (status < 0) return status;
                local.elevation = in->elevation;
                local.hasElevation = 1;
            }
        } else if (record->projectionType == 10) {
            // The topocentric plane derives its elevation itself.
            local.hasElevation = 0;
        } else if (local.hasHeight) {
            // Without a vertical model the elevation is the local ellipsoidal height.
            local.elevation = local.height;
            local.hasElevation = 1;
        }
    }

    if (hasSitePair(record)) {
        status = siteHelmertPairForward(record, &local);
        if (status < 0) return status;
    }
    if (!direct) {
        *out = local;
        if (trig != nullptr && localTrigKnown) *trig = stagedTrig;
    }
    if (trig != nullptr) *trigKnown = localTrigKnown;
    return kStatusOk;
}

}  // namespace

EngineStatus datumForward(CoordinateSystemRecord* record, GeodeticPoint* in, GeodeticPoint* out) {
    return forwardOf(record, in, out, nullptr, nullptr);
}

EngineStatus datumForwardTrig(CoordinateSystemRecord* record, GeodeticPoint* in,
                              GeodeticPoint* out, GeodeticTrig* trig, bool* trigKnown) {
    return forwardOf(record, in, out, trig, trigKnown);
}

EngineStatus datumInverse(CoordinateSystemRecord* record, const GeodeticPoint* in,
                          GeodeticPoint* out) {
    EngineStatus status;
    GeodeticPoint wgs84;

    if (in->hasHeight) {
        GeodeticPoint local = *in;
        if (hasSitePair(record)) {
            status = siteHelmertPairInverse(record, &local);
            if (status < 0) return status;
        }
        status = datumMethodInverse(record, &local, &wgs84);
        if (status < 0) return status;
        wgs84.hasElevation = 0;
        *out = wgs84;
        return kStatusOk;
    }

    if (!in->hasElevation) return kStatusNoHeightOrElevation;

    if (!hasVerticalModel(record)) {
        // The elevation is the local ellipsoidal height.
        GeodeticPoint local = *in;
        local.height = in->elevation;
        local.hasHeight = 1;
        status = datumMethodInverse(record, &local, &wgs84);
        if (status < 0) return status;
        wgs84.hasElevation = 0;
        *out = wgs84;
        return kStatusOk;
    }

    if (!separationOnWgs84(record)) {
        // Separation on the local datum, at the local position.
        double n = 0.0;
        status = separationAt(record, in, &n);
        if (status < 0) return status;
        GeodeticPoint local = *in;
        local.height = in->elevation + n;
        local.hasHeight = 1;
        status = datumMethodInverse(record, &local, &wgs84);
        if (status < 0) return status;
        wgs84.hasElevation = 0;
        *out = wgs84;
        return kStatusOk;
    }

    // Separation at the WGS-84 position: find the local height whose WGS-84 counterpart
    // lies N above the elevation there. Running out of rounds keeps the last estimate.
    double guess = in->elevation;
    double n = 0.0;
    for (int count = kInverseHeightIterations; count > 0; --count) {
        GeodeticPoint local = *in;
        local.height = guess;
        local.hasHeight = 1;
        if (hasSitePair(record)) {
            status = siteHelmertPairInverse(record, &local);
            if (status < 0) return status;
        }
        status = datumMethodInverse(record, &local, &wgs84);
        if (status < 0) return status;
        status = separationAt(record, &wgs84, &n);
        if (status < 0) return status;
        const double d = wgs84.elevation + n - wgs84.height;
        guess += d;
        if (std::fabs(d) < kInverseHeightTolerance) break;
    }
    wgs84.height = wgs84.elevation + n;
    wgs84.hasHeight = 1;
    *out = wgs84;
    return kStatusOk;
}

EngineStatus datumInverseTrig(CoordinateSystemRecord* record, const GeodeticPoint* in,
                              const GeodeticTrig* trig, GeodeticPoint* out) {
    // The seven-parameter datum takes the sines and cosines of a local point with its
    // height as it stands (no site pair to move it first).
    if (!in->hasHeight || hasSitePair(record) ||
        record->datum.inverse != kDatumHelmertMethods.inverse) {
        return datumInverse(record, in, out);
    }
    // Straight into out, which the datum writes only on success.
    const EngineStatus status = helmertInverseKnownTrig(record, in, trig, out);
    if (status < 0) return status;
    out->hasElevation = 0;
    return kStatusOk;
}

EngineStatus heightFromElevation(CoordinateSystemRecord* record, GeodeticPoint* point) {
    if (record->vertical.separation == nullptr) return kStatusNoSeparation;

    GeodeticPoint work = *point;
    double n = 0.0;
    EngineStatus status = separationAt(record, &work, &n);
    if (status < 0) return status;
    work.height = work.elevation + n;
    work.hasHeight = 1;

    if (!separationOnWgs84(record)) {
        // Separation on the local datum: the local height must lie N above the elevation
        // at the local position.
        bool settled = false;
        for (int i = 0; i < kHeightIterations && !settled; ++i) {
            GeodeticPoint local;
            status = datumMethodForward(record, &work, &local);
            if (status < 0) return status;
            if (!local.hasHeight) {
                point->hasHeight = 0;
                return kStatusNoHeightOrElevation;
            }
            status = separationAt(record, &local, &n);
            if (status < 0) return status;
            const double d = work.elevation + n - local.height;
            work.height += d;
            settled = std::fabs(d) < kHeightTolerance;
        }
        if (!settled) {
            point->hasHeight = 0;
            return kStatusHeightNotSettled;
        }
    }
    *point = work;
    return kStatusOk;
}

EngineStatus elevationFromHeight(CoordinateSystemRecord* record, GeodeticPoint* point) {
    if (record->vertical.separation == nullptr) return kStatusNoSeparation;

    double n = 0.0;
    EngineStatus status;
    if (hasVerticalModel(record) && !separationOnWgs84(record)) {
        GeodeticPoint local;
        status = datumMethodForward(record, point, &local);
        if (status < 0) return status;
        if (!local.hasHeight) {
            point->hasElevation = 0;
            return kStatusNoHeightOrElevation;
        }
        status = separationAt(record, &local, &n);
        if (status < 0) return status;
        point->elevation = local.height - n;
    } else {
        status = separationAt(record, point, &n);
        if (status < 0) return status;
        point->elevation = point->height - n;
    }
    point->hasElevation = 1;
    return kStatusOk;
}

}  // namespace vorex
