// Block conversion: the routes of the common pairs of types, the block stages and the
// point-by-point cache for everything else.
#include "engine/pipeline/point_batch.h"

#include <cmath>
#include <initializer_list>
#include <limits>
#include <new>

#include "engine/base/fp_guard.h"
#include "engine/datum/datum_methods.h"
#include "engine/datum/helmert.h"
#include "engine/pipeline/conversion_steps.h"
#include "engine/pipeline/coordinate_cache_impl.h"
#include "engine/pipeline/geodetic_ecef.h"

namespace vorex {
namespace {

using HALVIRAImpl::CCoordinateCacheImpl;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr uint8_t kTopocentricProjection = 10;

// Copies a route into steps; returns its length.
int route(uint8_t steps[8], std::initializer_list<uint8_t> list) {
    int n = 0;
    for (uint8_t step : list) steps[n++] = step;
    return n;
}

// One point on a fresh cache, as the transformer's Transform converts it.
EngineStatus convertOne(CoordinateSystemRecord* record, CoordinateTypes from, CoordinateTypes to,
                        double x, double y, double z, double* rx, double* ry, double* rz) {
    CCoordinateCacheImpl cache;
    cache.SetRecord(record);
    EngineStatus s = cache.SetCoordinate(from, x, y, z);
    if (s == kStatusOk) s = cache.GetCoordinate(to, rx, ry, rz);
    return s;
}

struct Block {
    double x[kPointBlockSize];
    double y[kPointBlockSize];
    double z[kPointBlockSize];
    EngineStatus status[kPointBlockSize];
};

void readBlock(const PointArrays* v, double inScale, size_t first, size_t count, Block* b) {
    for (size_t i = 0; i < count; ++i) {
        const size_t at = (first + i) * v->stride;
        b->x[i] = v->x[at] * inScale;
        b->y[i] = v->y[at] * inScale;
        b->z[i] = v->z[at];
    }
}

// Writes point i's result (or NaN for a failure) and counts the failure.
void writePoint(const PointArrays* v, double outScale, size_t index, EngineStatus s, double rx,
                double ry, double rz, int32_t* status, size_t* failures) {
    const size_t at = index * v->stride;
    if (s == kStatusOk) {
        v->outX[at] = rx * outScale;
        v->outY[at] = ry * outScale;
        v->outZ[at] = rz;
    } else {
        v->outX[at] = kNaN;
        v->outY[at] = kNaN;
        v->outZ[at] = kNaN;
        ++*failures;
    }
    if (status != nullptr) status[index] = s;
}

void pointByPoint(CoordinateSystemRecord* record, CoordinateTypes from, CoordinateTypes to,
                  const PointArrays* v, double outScale, size_t first, const Block& b, size_t count,
                  int32_t* status, size_t* failures) {
    for (size_t i = 0; i < count; ++i) {
        double rx = 0.0, ry = 0.0, rz = 0.0;
        const EngineStatus s = convertOne(record, from, to, b.x[i], b.y[i], b.z[i], &rx, &ry, &rz);
        writePoint(v, outScale, first + i, s, rx, ry, rz, status, failures);
    }
}

// The caches of a range's blocks, built once: each point starts from a copy of a fresh
// one, as the transformer's Transform starts each point on a new cache.
class BlockCaches {
  public:
    BlockCaches(CoordinateSystemRecord* record, size_t count)
        : m_count(count < kPointBlockSize ? count : kPointBlockSize) {
        m_fresh.SetRecord(record);
        for (size_t i = 0; i < m_count; ++i) new (&at(i)) CCoordinateCacheImpl(m_fresh);
    }
    ~BlockCaches() {
        for (size_t i = 0; i < m_count; ++i) at(i).~CCoordinateCacheImpl();
    }
    BlockCaches(const BlockCaches&) = delete;
    BlockCaches& operator=(const BlockCaches&) = delete;

    CCoordinateCacheImpl& at(size_t i) {
        return reinterpret_cast<CCoordinateCacheImpl*>(m_storage)[i];
    }
    // Cache i, fresh, holding the point (x, y, z) of type from.
    CCoordinateCacheImpl& start(size_t i, CoordinateTypes from, double x, double y, double z) {
        CCoordinateCacheImpl& cache = at(i);
        cache = m_fresh;
        cache.SetCoordinate(from, x, y, z);
        return cache;
    }

  private:
    alignas(CCoordinateCacheImpl) unsigned char m_storage[kPointBlockSize *
                                                          sizeof(CCoordinateCacheImpl)];
    CCoordinateCacheImpl m_fresh;
    size_t m_count;
};

// One block along a known route: every live point through each step in turn under one
// guard. A raised fault flag sends the whole block through the cache point by point.
void routeBlock(BlockCaches* caches, CoordinateSystemRecord* record, CoordinateTypes from,
                CoordinateTypes to, const uint8_t* steps, int stepCount, const PointArrays* v,
                double outScale, size_t first, Block* b, size_t count, int32_t* status,
                size_t* failures) {
    // A point that fails the check of its native values returns before the guard and
    // writes nothing; the others run the steps and copy their entries out.
    bool native[kPointBlockSize];
    for (size_t i = 0; i < count; ++i) {
        b->status[i] = caches->start(i, from, b->x[i], b->y[i], b->z[i]).NativeStatus();
        native[i] = b->status[i] == kStatusOk;
    }

    fpGuardBegin();
    for (int k = 0; k < stepCount; ++k) {
        const int step = steps[k];
        for (size_t i = 0; i < count; ++i) {
            if (b->status[i] == kStatusOk) b->status[i] = caches->at(i).RunStep(step);
        }
    }
    if (fpGuardEnd()) {
        pointByPoint(record, from, to, v, outScale, first, *b, count, status, failures);
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        EngineStatus s = b->status[i];
        double rx = 0.0, ry = 0.0, rz = 0.0;
        if (native[i]) {
            caches->at(i).Entries(to, &rx, &ry, &rz);
            if (!std::isfinite(rx) || !std::isfinite(ry) || !std::isfinite(rz)) {
                s = kStatusFloatingPointFault;
            }
        }
        writePoint(v, outScale, first + i, s, rx, ry, rz, status, failures);
    }
}

// WGS-84 LLH to local LLH, normalized NEH or orientated NEH on a system without site
// adjustments, projection shift grid or topocentric plane: the lookup runs steps 4, 10 and
// 14 (as far as the type needs), and the blocks run the engine operations of those steps
// directly, each over the whole block: the datum (for the seven-parameter datum without a
// vertical model or site pair, its three stages WGS-84 ECEF, the reverse similarity and
// the local geodetic position), the projection with the grid scale, the orientation.
bool directGridRoute(const CoordinateSystemRecord* record, CoordinateTypes from,
                     CoordinateTypes to) {
    return record != nullptr && from == hvrWGS84LLH &&
           (to == hvrLocalLLH || to == hvrNormalizedNEH || to == hvrOrientatedNEH) &&
           record->projectionType != kTopocentricProjection &&
           record->horizontalAdjustmentPresent == 0 && record->verticalAdjustmentPresent == 0 &&
           record->shiftGridPresent == 0;
}

bool helmertStages(const CoordinateSystemRecord* record) {
    return record->datum.forward == kDatumHelmertMethods.forward && record->verticalType == 0 &&
           record->siteHelmertPresent == 0 && record->datumParams != nullptr;
}

struct GridStages {
    GeodeticPoint wgs84[kPointBlockSize];
    GeodeticPoint local[kPointBlockSize];
    GridPoint grid[kPointBlockSize];
    double ecef[kPointBlockSize][3];
    double shifted[kPointBlockSize][3];
    GeodeticTrig trig[kPointBlockSize];
    GeodeticTrig localTrig[kPointBlockSize];
    bool localTrigKnown[kPointBlockSize];
    bool native[kPointBlockSize];
};

void directGridBlock(CCoordinateCacheImpl* probe, CoordinateSystemRecord* record,
                     CoordinateTypes to, const PointArrays* v, double outScale, size_t first,
                     Block* b, size_t count, int32_t* status, size_t* failures) {
    GridStages g;
    EngineStatus* st = b->status;
    for (size_t i = 0; i < count; ++i) {
        probe->SetCoordinate(hvrWGS84LLH, b->x[i], b->y[i], b->z[i]);
        st[i] = probe->NativeStatus();
        g.native[i] = st[i] == kStatusOk;
        GeodeticPoint p = {};
        p.latitude = b->x[i];
        p.longitude = b->y[i];
        p.height = b->z[i];
        p.hasHeight = 1;
        g.wgs84[i] = p;
    }

    fpGuardBegin();
    // Step 4: the datum.
    if (helmertStages(record)) {
        const HelmertParameters* params =
            static_cast<const HelmertParameters*>(record->datumParams);
        for (size_t i = 0; i < count; ++i) {
            if (st[i] != kStatusOk) continue;
            st[i] = ecefFromGeodeticTrig(kWgs84SemiMajorAxis, kWgs84SemiMinorAxis, &g.wgs84[i],
                                         &g.ecef[i][0], &g.ecef[i][1], &g.ecef[i][2], &g.trig[i]);
        }
        for (size_t i = 0; i < count; ++i) {
            if (st[i] == kStatusOk) helmertReverse(params, g.ecef[i], g.shifted[i]);
        }
        const double a = record->semiMajorAxis, bAxis = record->semiMinorAxis;
        for (size_t i = 0; i < count; ++i) {
            if (st[i] != kStatusOk) continue;
            g.local[i] = g.wgs84[i];
            // As the datum method does it: the shifted direction from the input's.
            st[i] = geodeticFromEcefNearTrig(a, bAxis, g.shifted[i][0], g.shifted[i][1],
                                             g.shifted[i][2], &g.wgs84[i], &g.trig[i], &g.local[i],
                                             &g.localTrig[i], &g.localTrigKnown[i]);
        }
    } else {
        for (size_t i = 0; i < count; ++i) {
            if (st[i] == kStatusOk) {
                st[i] = datumForwardTrig(record, &g.wgs84[i], &g.local[i], &g.localTrig[i],
                                         &g.localTrigKnown[i]);
            }
        }
    }
    // Step 10: the projection of the local position with its height.
    if (to != hvrLocalLLH) {
        for (size_t i = 0; i < count; ++i) {
            if (st[i] != kStatusOk) continue;
            GeodeticPoint p = {};
            p.latitude = g.local[i].latitude;
            p.longitude = g.local[i].longitude;
            p.height = g.local[i].height;
            p.hasHeight = 1;
            // As the cache does: with the sines and cosines the datum step gave.
            st[i] = projectionForwardStepTrig(record, &p,
                                              g.localTrigKnown[i] ? &g.localTrig[i] : nullptr,
                                              &g.grid[i]);
        }
    }
    // Step 14: the orientation.
    if (to == hvrOrientatedNEH) {
        for (size_t i = 0; i < count; ++i) {
            if (st[i] == kStatusOk) {
                st[i] = normalizedToOrientated(record, &g.grid[i].north, &g.grid[i].east);
            }
        }
    }
    if (fpGuardEnd()) {
        pointByPoint(record, hvrWGS84LLH, to, v, outScale, first, *b, count, status, failures);
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        EngineStatus s = st[i];
        double rx = 0.0, ry = 0.0, rz = 0.0;
        if (s == kStatusOk) {
            if (to == hvrLocalLLH) {
                rx = g.local[i].latitude;
                ry = g.local[i].longitude;
                rz = g.local[i].height;
            } else {
                rx = g.grid[i].north;
                ry = g.grid[i].east;
                rz = g.grid[i].height;
            }
            if (!std::isfinite(rx) || !std::isfinite(ry) || !std::isfinite(rz)) {
                s = kStatusFloatingPointFault;
            }
        }
        // A failing step stored nothing: a fresh cache copies out its zeros, and the status
        // stands.
        writePoint(v, outScale, first + i, s, rx, ry, rz, status, failures);
    }
}

}  // namespace

int pointBatchRoute(const CoordinateSystemRecord* record, int from, int to, uint8_t steps[8]) {
    if (record == nullptr || record->projectionType == kTopocentricProjection) return -1;
    if (from < 0 || from > 9 || to < 0 || to > 9) return -1;
    if (from == to) return 0;
    const bool horizontal = record->horizontalAdjustmentPresent != 0;
    const bool adjusted = horizontal || record->verticalAdjustmentPresent != 0;
    switch (from) {
        case hvrWGS84LLH:
            switch (to) {
                case hvrWGS84XYZ:
                    return route(steps, {2});
                case hvrWGS84LLE:
                    return route(steps, {3});
                case hvrLocalXYZ:
                    return adjusted ? route(steps, {18, 12, 7}) : route(steps, {4, 7});
                case hvrLocalLLH:
                    return adjusted ? route(steps, {18, 12}) : route(steps, {4});
                case hvrLocalLLE:
                    return adjusted ? route(steps, {18, 13}) : route(steps, {4});
                case hvrNormalizedNEH:
                    if (horizontal) return route(steps, {18});
                    return adjusted ? route(steps, {18, 12}) : route(steps, {4, 10});
                case hvrNormalizedNEE:
                    return adjusted ? route(steps, {18}) : route(steps, {4, 11});
                case hvrOrientatedNEH:
                    if (horizontal) return route(steps, {18, 14});
                    return adjusted ? route(steps, {18, 12, 14}) : route(steps, {4, 10, 14});
                case hvrOrientatedNEE:
                    return route(steps, {18, 14});
                default:
                    return -1;
            }
        case hvrWGS84XYZ:
            return to == hvrWGS84LLH ? route(steps, {1}) : -1;
        case hvrLocalLLH:
            switch (to) {
                case hvrWGS84LLH:
                    return horizontal ? route(steps, {10, 16}) : route(steps, {8});
                case hvrNormalizedNEH:
                    return route(steps, {10});
                case hvrOrientatedNEH:
                    return route(steps, {10, 14});
                default:
                    return -1;
            }
        case hvrNormalizedNEH:
            if (to == hvrWGS84LLH) return route(steps, {16});
            return to == hvrLocalLLH ? route(steps, {12}) : -1;
        case hvrNormalizedNEE:
            return to == hvrWGS84LLH ? route(steps, {17}) : -1;
        case hvrOrientatedNEH:
            if (to == hvrWGS84LLH) return route(steps, {15, 16});
            return to == hvrLocalLLH ? route(steps, {15, 12}) : -1;
        case hvrOrientatedNEE:
            return to == hvrWGS84LLH ? route(steps, {15, 17}) : -1;
        default:
            return -1;
    }
}

EngineStatus convertPoints(CoordinateSystemRecord* record, CoordinateTypes from, CoordinateTypes to,
                           const PointArrays* v, double inScale, double outScale, size_t begin,
                           size_t end, int32_t* status, size_t* failures) {
    if (v == nullptr || failures == nullptr) return kStatusMissingOutput;
    *failures = 0;
    uint8_t steps[8];
    const int stepCount = pointBatchRoute(record, from, to, steps);
    Block block;
    if (directGridRoute(record, from, to)) {
        CCoordinateCacheImpl probe;
        for (size_t first = begin; first < end; first += kPointBlockSize) {
            const size_t count = end - first < kPointBlockSize ? end - first : kPointBlockSize;
            readBlock(v, inScale, first, count, &block);
            directGridBlock(&probe, record, to, v, outScale, first, &block, count, status,
                            failures);
        }
        return kStatusOk;
    }
    if (stepCount < 0) {
        for (size_t first = begin; first < end; first += kPointBlockSize) {
            const size_t count = end - first < kPointBlockSize ? end - first : kPointBlockSize;
            readBlock(v, inScale, first, count, &block);
            pointByPoint(record, from, to, v, outScale, first, block, count, status, failures);
        }
        return kStatusOk;
    }
    BlockCaches caches(record, end > begin ? end - begin : 0);
    for (size_t first = begin; first < end; first += kPointBlockSize) {
        const size_t count = end - first < kPointBlockSize ? end - first : kPointBlockSize;
        readBlock(v, inScale, first, count, &block);
        routeBlock(&caches, record, from, to, steps, stepCount, v, outScale, first, &block, count,
                   status, failures);
    }
    return kStatusOk;
}

}  // namespace vorex
