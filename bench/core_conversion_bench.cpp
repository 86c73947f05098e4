// Core conversion cost per point: WGS-84 latitude/longitude/height to orientated grid
// north/east/height and back, on a coordinate system with a seven-parameter datum and the
// Transverse Mercator (extended series), each point on a fresh cache as a one-shot
// transform does. With PROJ installed the same binary times proj_trans on the equivalent
// pipeline (ECEF, Helmert, inverse ECEF, Transverse Mercator) as a baseline.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "engine/base/csib_reader.h"
#include "engine/base/csib_writer.h"
#include "engine/pipeline/coordinate_cache_impl.h"

#ifdef VOREX_HAVE_PROJ
#include <proj.h>
#endif

namespace {

using namespace vorex;
using HALVIRAImpl::CCoordinateCacheImpl;

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;
constexpr double kLocalA = 6378388.0;
constexpr double kLocalB = 6378388.0 * (1.0 - 1.0 / 297.0);
constexpr double kHelmert[7] = {-87.0, -98.0, -121.0, 2.4e-6, -1.1e-6, 3.7e-6, 1.0 + 5.2e-6};
constexpr double kCentralMeridian = 9.0 * kDeg;
constexpr double kScale = 0.9996;
constexpr double kFalseEasting = 500000.0;
constexpr double kHorizontal[6] = {5400000.0, 510000.0, 3.25, -1.5, 2.0e-5, 1.000015};

struct Point {
    double a, b, c;
};

// Points spread over the zone, reused in turn.
std::vector<Point> wgs84Points() {
    std::vector<Point> points;
    for (int i = 0; i < 1024; ++i) {
        const double lat = (35.0 + 30.0 * ((i * 37) % 1024) / 1024.0) * kDeg;
        const double lon = kCentralMeridian + (-3.0 + 6.0 * ((i * 101) % 1024) / 1024.0) * kDeg;
        points.push_back({lat, lon, 100.0 + (i % 50)});
    }
    return points;
}

// The record, read once from a CSIB written here; null if that fails.
CoordinateSystemRecord* loadRecord(bool withAdjustment) {
    CsibOutput datum, horizontal, csib;
    initCsibOutput(&datum, 0);
    initCsibOutput(&horizontal, 0);
    initCsibOutput(&csib, 0);
    for (double value : kHelmert) writeF64(&datum, value);
    for (double value : kHorizontal) writeF64(&horizontal, value);

    CsibDescription d;
    initCsibDescription(&d);
    d.datumType = 3;
    d.semiMajorAxis = kLocalA;
    d.semiMinorAxis = kLocalB;
    d.datumBlock = CsibBlock{datum.bytes, datum.size};
    d.projectionType = 14;
    d.centralMeridian = kCentralMeridian;
    d.falseEasting = kFalseEasting;
    d.projScale = kScale;
    if (withAdjustment) {
        d.horizontalAdjustmentPresent = 1;
        d.horizontalAdjustmentBlock = CsibBlock{horizontal.bytes, horizontal.size};
    }
    CoordinateSystemRecord* record = nullptr;
    if (writeCsib(&d, &csib) == kStatusOk &&
        readCsib(&record, csib.bytes, csib.size) != kStatusOk) {
        record = nullptr;
    }
    freeCsibOutput(&datum);
    freeCsibOutput(&horizontal);
    freeCsibOutput(&csib);
    return record;
}

// One-shot conversion of one point, as the transformer's Transform does it.
inline EngineStatus transformPoint(CoordinateSystemRecord* record, CoordinateTypes from,
                                   const Point& in, CoordinateTypes to, Point* out) {
    CCoordinateCacheImpl cache;
    cache.SetRecord(record);
    cache.SetCoordinate(from, in.a, in.b, in.c);
    return cache.GetCoordinate(to, &out->a, &out->b, &out->c);
}

void runEngine(benchmark::State& state, bool withAdjustment, bool inverse) {
    CoordinateSystemRecord* record = loadRecord(withAdjustment);
    if (record == nullptr) {
        state.SkipWithError("coordinate system could not be loaded");
        return;
    }
    std::vector<Point> points = wgs84Points();
    if (inverse) {
        for (Point& p : points) {
            Point grid;
            transformPoint(record, hvrWGS84LLH, p, hvrOrientatedNEH, &grid);
            p = grid;
        }
    }
    const CoordinateTypes from = inverse ? hvrOrientatedNEH : hvrWGS84LLH;
    const CoordinateTypes to = inverse ? hvrWGS84LLH : hvrOrientatedNEH;
    size_t i = 0;
    int failures = 0;
    for (auto _ : state) {
        Point out;
        failures += transformPoint(record, from, points[i], to, &out) != kStatusOk;
        benchmark::DoNotOptimize(out);
        i = (i + 1) & (points.size() - 1);
    }
    if (failures != 0) state.SkipWithError("a conversion failed");
    state.SetItemsProcessed(state.iterations());
    releaseRecord(&record);
}

void BM_EngineWgs84ToOrientated(benchmark::State& state) { runEngine(state, false, false); }
void BM_EngineOrientatedToWgs84(benchmark::State& state) { runEngine(state, false, true); }
void BM_EngineWgs84ToOrientatedAdjusted(benchmark::State& state) { runEngine(state, true, false); }
BENCHMARK(BM_EngineWgs84ToOrientated);
BENCHMARK(BM_EngineOrientatedToWgs84);
BENCHMARK(BM_EngineWgs84ToOrientatedAdjusted);

#ifdef VOREX_HAVE_PROJ
void runProj(benchmark::State& state, bool inverse) {
    constexpr double kArcSeconds = 180.0 * 3600.0 / kPi;
    char text[1024];
    std::snprintf(text, sizeof text,
                  "+proj=pipeline "
                  "+step +proj=cart +a=6378137.0 +b=6356752.3142 "
                  "+step +inv +proj=helmert +x=%.17g +y=%.17g +z=%.17g +rx=%.17g +ry=%.17g "
                  "+rz=%.17g +s=%.17g +convention=coordinate_frame +exact "
                  "+step +inv +proj=cart +a=%.17g +b=%.17g "
                  "+step +proj=tmerc +lat_0=0 +lon_0=%.17g +k_0=%.17g +x_0=%.17g +y_0=0 "
                  "+a=%.17g +b=%.17g",
                  kHelmert[0], kHelmert[1], kHelmert[2], kHelmert[3] * kArcSeconds,
                  kHelmert[4] * kArcSeconds, kHelmert[5] * kArcSeconds, (kHelmert[6] - 1.0) * 1e6,
                  kLocalA, kLocalB, kCentralMeridian / kDeg, kScale, kFalseEasting, kLocalA,
                  kLocalB);
    PJ_CONTEXT* context = proj_context_create();
    PJ* pipeline = proj_create(context, text);
    if (pipeline == nullptr) {
        state.SkipWithError("PROJ pipeline could not be created");
        proj_context_destroy(context);
        return;
    }
    std::vector<PJ_COORD> coords;
    for (const Point& p : wgs84Points()) {
        PJ_COORD c = proj_coord(p.b, p.a, p.c, 0.0);
        if (inverse) c = proj_trans(pipeline, PJ_FWD, c);
        coords.push_back(c);
    }
    const PJ_DIRECTION direction = inverse ? PJ_INV : PJ_FWD;
    size_t i = 0;
    for (auto _ : state) {
        PJ_COORD out = proj_trans(pipeline, direction, coords[i]);
        benchmark::DoNotOptimize(out);
        i = (i + 1) & (coords.size() - 1);
    }
    state.SetItemsProcessed(state.iterations());
    proj_destroy(pipeline);
    proj_context_destroy(context);
}

void BM_ProjWgs84ToGrid(benchmark::State& state) { runProj(state, false); }
void BM_ProjGridToWgs84(benchmark::State& state) { runProj(state, true); }
BENCHMARK(BM_ProjWgs84ToGrid);
BENCHMARK(BM_ProjGridToWgs84);
#endif

}  // namespace

BENCHMARK_MAIN();
