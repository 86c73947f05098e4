// Grid costs per point. interpolateGrid on a large grid (1201 x 2401 singles, 0.05 degree)
// for a stream of points walking across it (the node window is mostly kept) and for points
// jumping anywhere (every call refills the window), bilinear and spline, from a file (mapped,
// and "Read": the same file without its mapping, seeking and reading for each refill) and
// from an embedded image. The geoid separation through the transformer: Transform from
// WGS-84 LLH to WGS-84 LLE on a CSIB whose geoid is EGM96 imported from egm96_15.gtx (Debian
// proj-data), and the same on the engine's cache without the COM surface. With PROJ
// installed, vgridshift on the same egm96_15.gtx and the same points as the baseline. The
// NTF -> RGF93 grid datum from ntf_r93.gsb both ways, against PROJ's hgridshift.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "engine/base/csib_reader.h"
#include "engine/base/csib_writer.h"
#include "engine/base/temp_directory.h"
#include "engine/grid/grid_file.h"
#include "engine/grid/grid_interpolation.h"
#include "engine/grid/grid_writer.h"
#include "engine/pipeline/coordinate_cache_impl.h"
#include "tools/grid_import_gtx.h"
#include "tools/grid_import_ntv2.h"
#include "tools/imported_grid.h"
#include "tools/transformer_client.h"

#ifdef VOREX_HAVE_PROJ
#include <proj.h>
#endif

namespace {

using namespace vorex;

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;
constexpr char kGeoidFile[] = "/usr/share/proj/egm96_15.gtx";
constexpr char kShiftFile[] = "/usr/share/proj/ntf_r93.gsb";
constexpr size_t kPointCount = 1 << 14;

struct LatLon {
    double lat, lon;  // degrees
};

// ---------------------------------------------------------------- interpolateGrid

constexpr double kMinY = 30.0, kMinX = -20.0, kSpacing = 0.05;
constexpr int32_t kCountY = 1201, kCountX = 2401;  // 30..90 N, -20..100 E

// Walks across the grid in small steps along a slanted track, wrapping at the edges.
std::vector<LatLon> walkingPoints() {
    std::vector<LatLon> points;
    double lat = kMinY + 0.5, lon = kMinX + 0.5;
    for (size_t k = 0; k < kPointCount; ++k) {
        lat += 0.0037;
        lon += 0.0113;
        if (lat > kMinY + (kCountY - 1) * kSpacing - 0.5) lat = kMinY + 0.5;
        if (lon > kMinX + (kCountX - 1) * kSpacing - 0.5) lon = kMinX + 0.5;
        points.push_back({lat, lon});
    }
    return points;
}

std::vector<LatLon> jumpingPoints() {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> lat(kMinY, kMinY + (kCountY - 1) * kSpacing),
        lon(kMinX, kMinX + (kCountX - 1) * kSpacing);
    std::vector<LatLon> points;
    for (size_t k = 0; k < kPointCount; ++k) points.push_back({lat(random), lon(random)});
    return points;
}

// The large grid's bytes (image 1: with its trailer), written once per method.
std::vector<uint8_t> largeGrid(uint8_t methodBits, int16_t order, uint8_t image) {
    GridDescription d = plainGridDescription(kMinY, kMinX, kSpacing, kSpacing, kCountY, kCountX);
    d.methodBits = methodBits;
    d.order = order;
    d.valueTypeBits = 0x08;
    std::vector<double> nodes(static_cast<size_t>(kCountX) * kCountY);
    for (int32_t j = 0; j < kCountY; ++j) {
        for (int32_t i = 0; i < kCountX; ++i) {
            nodes[static_cast<size_t>(j) * kCountX + i] =
                45.0 + 10.0 * std::sin(i * 0.01) * std::cos(j * 0.013);
        }
    }
    CsibOutput out;
    initCsibOutput(&out, 0);
    std::vector<uint8_t> bytes;
    if (writeGrid(&d, nodes.data(), image, &out) == kStatusOk) {
        bytes.assign(out.bytes, out.bytes + out.size);
    }
    freeCsibOutput(&out);
    return bytes;
}

void runInterpolation(benchmark::State& state, uint8_t methodBits, int16_t order, bool fromFile,
                      bool walking, bool unmapped = false) {
    TempDirectory dir;
    const std::vector<uint8_t> bytes = largeGrid(methodBits, order, fromFile ? 0 : 1);
    GridFile* grid = nullptr;
    EngineStatus status = kStatusOk;
    if (fromFile) {
        const std::string path = dir.write("large.grd", std::string(bytes.begin(), bytes.end()));
        status = loadGrid(&grid, 1, nullptr, 0, path.c_str(), 0);
    } else {
        status = loadGrid(&grid, 0, bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr, 0);
    }
    if (status != kStatusOk) {
        state.SkipWithError("the grid could not be loaded");
        return;
    }
    if (unmapped) closeFileView(&grid->fileView);
    const std::vector<LatLon> points = walking ? walkingPoints() : jumpingPoints();
    size_t i = 0;
    int failures = 0;
    for (auto _ : state) {
        double value = 0.0;
        failures += interpolateGrid(grid, points[i].lat, points[i].lon, &value) != kStatusOk;
        benchmark::DoNotOptimize(value);
        i = (i + 1) & (kPointCount - 1);
    }
    if (failures != 0) state.SkipWithError("an interpolation failed");
    state.SetItemsProcessed(state.iterations());
    releaseGrid(&grid);
}

void BM_InterpolateBilinearWalkFile(benchmark::State& s) {
    runInterpolation(s, 0x02, 2, true, true);
}
void BM_InterpolateBilinearWalkImage(benchmark::State& s) {
    runInterpolation(s, 0x02, 2, false, true);
}
void BM_InterpolateBilinearJumpFile(benchmark::State& s) {
    runInterpolation(s, 0x02, 2, true, false);
}
void BM_InterpolateBilinearJumpImage(benchmark::State& s) {
    runInterpolation(s, 0x02, 2, false, false);
}
void BM_InterpolateSplineWalkFile(benchmark::State& s) { runInterpolation(s, 0x04, 4, true, true); }
void BM_InterpolateSplineWalkImage(benchmark::State& s) {
    runInterpolation(s, 0x04, 4, false, true);
}
void BM_InterpolateSplineJumpFile(benchmark::State& s) {
    runInterpolation(s, 0x04, 4, true, false);
}
void BM_InterpolateSplineJumpImage(benchmark::State& s) {
    runInterpolation(s, 0x04, 4, false, false);
}
void BM_InterpolateBilinearWalkFileRead(benchmark::State& s) {
    runInterpolation(s, 0x02, 2, true, true, true);
}
void BM_InterpolateBilinearJumpFileRead(benchmark::State& s) {
    runInterpolation(s, 0x02, 2, true, false, true);
}
BENCHMARK(BM_InterpolateBilinearWalkFile);
BENCHMARK(BM_InterpolateBilinearWalkFileRead);
BENCHMARK(BM_InterpolateBilinearWalkImage);
BENCHMARK(BM_InterpolateBilinearJumpFile);
BENCHMARK(BM_InterpolateBilinearJumpFileRead);
BENCHMARK(BM_InterpolateBilinearJumpImage);
BENCHMARK(BM_InterpolateSplineWalkFile);
BENCHMARK(BM_InterpolateSplineWalkImage);
BENCHMARK(BM_InterpolateSplineJumpFile);
BENCHMARK(BM_InterpolateSplineJumpImage);

// ---------------------------------------------------------------- EGM96 geoid

// A track around the world (the window mostly kept) or points anywhere.
std::vector<LatLon> geoidPoints(bool walking) {
    std::vector<LatLon> points;
    std::mt19937 random(11);
    std::uniform_real_distribution<double> lat(-89.0, 89.0), lon(-180.0, 180.0);
    for (size_t k = 0; k < kPointCount; ++k) {
        if (walking) {
            const double t = static_cast<double>(k) / kPointCount;
            points.push_back({60.0 * std::sin(2.0 * kPi * t), -180.0 + 360.0 * t});
        } else {
            points.push_back({lat(random), lon(random)});
        }
    }
    return points;
}

// The CSIB with EGM96 embedded as the geoid (WGS-84, no datum, no projection); empty when
// the file is not installed or cannot be imported.
std::vector<uint8_t> egm96Csib(std::string* problem) {
    std::vector<uint8_t> gtx;
    vorex_tool::ImportedGrid geoid;
    std::vector<uint8_t> item;
    if (!vorex_tool::readWholeFile(kGeoidFile, &gtx, problem) ||
        !vorex_tool::readGtx(gtx.data(), gtx.size(), &geoid, problem) ||
        !vorex_tool::gridFileBytes(geoid, vorex_tool::GridStorage(), &item, problem)) {
        return {};
    }
    const char name[] = "egm96.grd";
    item.insert(item.begin(), name, name + sizeof name);  // the name and its NUL, then the image
    item.resize(item.size() + kGridImageTrailerSize, 0);
    CsibDescription d;
    initCsibDescription(&d);
    d.gridFilesExternal = 0;
    d.verticalType = 1;
    d.geoidName = "EGM96";
    d.verticalBlock = CsibBlock{item.data(), static_cast<uint32_t>(item.size())};
    CsibOutput out;
    initCsibOutput(&out, 0);
    std::vector<uint8_t> csib;
    if (writeCsib(&d, &out) == kStatusOk) csib.assign(out.bytes, out.bytes + out.size);
    freeCsibOutput(&out);
    if (csib.empty()) *problem = "the CSIB could not be written";
    return csib;
}

void runTransformerSeparation(benchmark::State& state, bool walking) {
    std::string problem;
    const std::vector<uint8_t> csib = egm96Csib(&problem);
    vorex_tool::TransformerClient client;
    if (csib.empty() || !client.create(&problem) ||
        !client.loadCsib(csib.data(), csib.size(), &problem)) {
        state.SkipWithError(problem.c_str());
        return;
    }
    ICoordinateTransformer* transformer = client.transformer();
    const std::vector<LatLon> points = geoidPoints(walking);
    size_t i = 0;
    int failures = 0;
    for (auto _ : state) {
        double lat = 0, lon = 0, elevation = 0;
        TransformationErrorCodes code;
        transformer->Transform(hvrWGS84LLH, points[i].lat * kDeg, points[i].lon * kDeg, 100.0,
                               hvrWGS84LLE, &lat, &lon, &elevation, &code);
        failures += code != 0;
        benchmark::DoNotOptimize(elevation);
        i = (i + 1) & (kPointCount - 1);
    }
    if (failures != 0) state.SkipWithError("a conversion failed");
    state.SetItemsProcessed(state.iterations());
}

void runEngineSeparation(benchmark::State& state, bool walking) {
    std::string problem;
    const std::vector<uint8_t> csib = egm96Csib(&problem);
    CoordinateSystemRecord* record = nullptr;
    if (csib.empty() ||
        readCsib(&record, csib.data(), static_cast<uint32_t>(csib.size())) != kStatusOk) {
        state.SkipWithError(problem.empty() ? "the CSIB could not be read" : problem.c_str());
        return;
    }
    const std::vector<LatLon> points = geoidPoints(walking);
    size_t i = 0;
    int failures = 0;
    for (auto _ : state) {
        HALVIRAImpl::CCoordinateCacheImpl cache;
        cache.SetRecord(record);
        cache.SetCoordinate(hvrWGS84LLH, points[i].lat * kDeg, points[i].lon * kDeg, 100.0);
        double lat = 0, lon = 0, elevation = 0;
        failures += cache.GetCoordinate(hvrWGS84LLE, &lat, &lon, &elevation) != kStatusOk;
        benchmark::DoNotOptimize(elevation);
        i = (i + 1) & (kPointCount - 1);
    }
    if (failures != 0) state.SkipWithError("a conversion failed");
    state.SetItemsProcessed(state.iterations());
    releaseRecord(&record);
}

void BM_GeoidTransformerTrack(benchmark::State& s) { runTransformerSeparation(s, true); }
void BM_GeoidTransformerAnywhere(benchmark::State& s) { runTransformerSeparation(s, false); }
void BM_GeoidEngineTrack(benchmark::State& s) { runEngineSeparation(s, true); }
void BM_GeoidEngineAnywhere(benchmark::State& s) { runEngineSeparation(s, false); }
BENCHMARK(BM_GeoidTransformerTrack);
BENCHMARK(BM_GeoidTransformerAnywhere);
BENCHMARK(BM_GeoidEngineTrack);
BENCHMARK(BM_GeoidEngineAnywhere);

// ---------------------------------------------------------------- NTF -> RGF93 grid datum

// Points anywhere in France (the shift grid 41..52 N, 5.5 W..10 E).
std::vector<LatLon> francePoints() {
    std::mt19937 random(13);
    std::uniform_real_distribution<double> lat(42.5, 51.0), lon(-4.5, 8.0);
    std::vector<LatLon> points;
    for (size_t k = 0; k < kPointCount; ++k) points.push_back({lat(random), lon(random)});
    return points;
}

// The CSIB with the two shift grids of ntf_r93.gsb embedded (datum type 4).
std::vector<uint8_t> ntfCsib(std::string* problem) {
    std::vector<uint8_t> gsb;
    vorex_tool::Ntv2Shifts shifts;
    if (!vorex_tool::readWholeFile(kShiftFile, &gsb, problem) ||
        !vorex_tool::readNtv2(gsb.data(), gsb.size(), &shifts, problem)) {
        return {};
    }
    std::vector<uint8_t> block;
    for (const vorex_tool::ImportedGrid* g : {&shifts.latitude, &shifts.longitude}) {
        std::vector<uint8_t> image;
        if (!vorex_tool::gridFileBytes(*g, vorex_tool::GridStorage(), &image, problem)) return {};
        const char name[] = "ntf.grd";
        block.insert(block.end(), name, name + sizeof name);
        block.insert(block.end(), image.begin(), image.end());
        block.resize(block.size() + kGridImageTrailerSize, 0);
    }
    block.push_back(15);  // no height grid
    CsibDescription d;
    initCsibDescription(&d);
    d.gridFilesExternal = 0;
    d.datumType = 4;
    d.semiMajorAxis = 6378249.2;
    d.semiMinorAxis = 6356515.0;
    d.datumBlock = CsibBlock{block.data(), static_cast<uint32_t>(block.size())};
    CsibOutput out;
    initCsibOutput(&out, 0);
    std::vector<uint8_t> csib;
    if (writeCsib(&d, &out) == kStatusOk) csib.assign(out.bytes, out.bytes + out.size);
    freeCsibOutput(&out);
    if (csib.empty()) *problem = "the CSIB could not be written";
    return csib;
}

// Local (NTF) to WGS-84 looks the shifts up once; WGS-84 to local iterates.
void runEngineShift(benchmark::State& state, bool toLocal) {
    std::string problem;
    const std::vector<uint8_t> csib = ntfCsib(&problem);
    CoordinateSystemRecord* record = nullptr;
    if (csib.empty() ||
        readCsib(&record, csib.data(), static_cast<uint32_t>(csib.size())) != kStatusOk) {
        state.SkipWithError(problem.empty() ? "the CSIB could not be read" : problem.c_str());
        return;
    }
    const CoordinateTypes from = toLocal ? hvrWGS84LLH : hvrLocalLLH;
    const CoordinateTypes to = toLocal ? hvrLocalLLH : hvrWGS84LLH;
    const std::vector<LatLon> points = francePoints();
    size_t i = 0;
    int failures = 0;
    for (auto _ : state) {
        HALVIRAImpl::CCoordinateCacheImpl cache;
        cache.SetRecord(record);
        cache.SetCoordinate(from, points[i].lat * kDeg, points[i].lon * kDeg, 100.0);
        double lat = 0, lon = 0, h = 0;
        failures += cache.GetCoordinate(to, &lat, &lon, &h) != kStatusOk;
        benchmark::DoNotOptimize(lat);
        i = (i + 1) & (kPointCount - 1);
    }
    if (failures != 0) state.SkipWithError("a conversion failed");
    state.SetItemsProcessed(state.iterations());
    releaseRecord(&record);
}

void BM_NtfShiftEngineLocalToWgs84(benchmark::State& s) { runEngineShift(s, false); }
void BM_NtfShiftEngineWgs84ToLocal(benchmark::State& s) { runEngineShift(s, true); }
BENCHMARK(BM_NtfShiftEngineLocalToWgs84);
BENCHMARK(BM_NtfShiftEngineWgs84ToLocal);

#ifdef VOREX_HAVE_PROJ
void runProjSeparation(benchmark::State& state, bool walking) {
    PJ_CONTEXT* context = proj_context_create();
    const char* paths[] = {"/usr/share/proj"};
    proj_context_set_search_paths(context, 1, paths);
    proj_context_set_enable_network(context, 0);
    PJ* operation = proj_create(context, "+proj=vgridshift +grids=egm96_15.gtx +multiplier=-1");
    if (operation == nullptr) {
        state.SkipWithError("PROJ cannot use egm96_15.gtx");
        proj_context_destroy(context);
        return;
    }
    std::vector<PJ_COORD> coords;
    for (const LatLon& p : geoidPoints(walking)) {
        coords.push_back(proj_coord(p.lon * kDeg, p.lat * kDeg, 100.0, 0.0));
    }
    size_t i = 0;
    for (auto _ : state) {
        PJ_COORD out = proj_trans(operation, PJ_FWD, coords[i]);
        benchmark::DoNotOptimize(out);
        i = (i + 1) & (kPointCount - 1);
    }
    state.SetItemsProcessed(state.iterations());
    proj_destroy(operation);
    proj_context_destroy(context);
}

void BM_GeoidProjVgridshiftTrack(benchmark::State& s) { runProjSeparation(s, true); }
void BM_GeoidProjVgridshiftAnywhere(benchmark::State& s) { runProjSeparation(s, false); }
BENCHMARK(BM_GeoidProjVgridshiftTrack);
BENCHMARK(BM_GeoidProjVgridshiftAnywhere);

void runProjShift(benchmark::State& state, bool toLocal) {
    PJ_CONTEXT* context = proj_context_create();
    const char* paths[] = {"/usr/share/proj"};
    proj_context_set_search_paths(context, 1, paths);
    proj_context_set_enable_network(context, 0);
    PJ* operation = proj_create(context, "+proj=hgridshift +grids=ntf_r93.gsb");
    if (operation == nullptr) {
        state.SkipWithError("PROJ cannot use ntf_r93.gsb");
        proj_context_destroy(context);
        return;
    }
    std::vector<PJ_COORD> coords;
    for (const LatLon& p : francePoints()) {
        coords.push_back(proj_coord(p.lon * kDeg, p.lat * kDeg, 100.0, 0.0));
    }
    const PJ_DIRECTION direction = toLocal ? PJ_INV : PJ_FWD;
    size_t i = 0;
    for (auto _ : state) {
        PJ_COORD out = proj_trans(operation, direction, coords[i]);
        benchmark::DoNotOptimize(out);
        i = (i + 1) & (kPointCount - 1);
    }
    state.SetItemsProcessed(state.iterations());
    proj_destroy(operation);
    proj_context_destroy(context);
}

void BM_NtfShiftProjForward(benchmark::State& s) { runProjShift(s, false); }
void BM_NtfShiftProjInverse(benchmark::State& s) { runProjShift(s, true); }
BENCHMARK(BM_NtfShiftProjForward);
BENCHMARK(BM_NtfShiftProjInverse);
#endif

}  // namespace

BENCHMARK_MAIN();
