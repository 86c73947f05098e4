// Orientation steps of the conversion chain: normalized grid (north up, east right, no
// false origin) to orientated grid (scale origin, south/west axis conventions, false
// origin and orientation offsets) and back. Metres.
#include "engine/pipeline/conversion_steps.h"

namespace vorex {
namespace {

bool southAxis(const CoordinateSystemRecord* record) {
    return record->conventionFlags[kConventionSouthAxis] == kConventionSet;
}

bool westAxis(const CoordinateSystemRecord* record) {
    return record->conventionFlags[kConventionWestAxis] == kConventionSet;
}

// The orientation operations keep offsets of 0 when the scale origin cannot be projected.
void scaleOriginOffsetOrZero(CoordinateSystemRecord* record, double* dNorth, double* dEast) {
    if (scaleOriginOffset(record, dNorth, dEast) < 0) {
        *dNorth = 0.0;
        *dEast = 0.0;
    }
}

}  // namespace

EngineStatus scaleOriginOffset(CoordinateSystemRecord* record, double* dNorth, double* dEast) {
    if (dNorth == nullptr || dEast == nullptr) return kStatusMissingOutput;
    *dNorth = 0.0;
    *dEast = 0.0;
    if (record->gridScale == 1.0 || record->scaleOriginFlag == 0 ||
        record->scaleOriginLatitude == kScaleOriginUnset ||
        record->scaleOriginLongitude == kScaleOriginUnset) {
        return kStatusOk;
    }
    GeodeticPoint origin = {};
    origin.latitude = record->scaleOriginLatitude;
    origin.longitude = record->scaleOriginLongitude;
    GridPoint grid;
    const EngineStatus status = projectionForwardStep(record, &origin, &grid);
    if (status < 0) return status;
    // grid already carries the grid scale: the offset moves its fixed point to the origin.
    *dNorth = grid.north - grid.north / record->gridScale;
    *dEast = grid.east - grid.east / record->gridScale;
    return kStatusOk;
}

EngineStatus normalizedToOrientated(CoordinateSystemRecord* record, double* north, double* east) {
    double dNorth, dEast;
    scaleOriginOffsetOrZero(record, &dNorth, &dEast);
    double n = *north - dNorth;
    double e = *east - dEast;
    if (southAxis(record)) n = -n;
    if (westAxis(record)) e = -e;
    *north = n - record->orientationOffsetNorth + record->falseNorthing;
    *east = e - record->orientationOffsetEast + record->falseEasting;
    return kStatusOk;
}

EngineStatus orientatedToNormalized(CoordinateSystemRecord* record, double* north, double* east) {
    double n = *north - record->falseNorthing + record->orientationOffsetNorth;
    double e = *east - record->falseEasting + record->orientationOffsetEast;
    if (southAxis(record)) n = -n;
    if (westAxis(record)) e = -e;
    double dNorth, dEast;
    scaleOriginOffsetOrZero(record, &dNorth, &dEast);
    *north = n + dNorth;
    *east = e + dEast;
    return kStatusOk;
}

}  // namespace vorex
