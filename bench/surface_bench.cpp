// Cost of the COM surface over the engine for one conversion: WGS-84 latitude/longitude/
// height to orientated grid north/east/height on a coordinate system with a seven-parameter
// datum and the Transverse Mercator (extended series).
//
// Surface/Transform: ICoordinateTransformer::Transform on an object made by its class
//   object (object lock, engine lock, a fresh cache implementation per call, result mapping).
// Engine/Transform: the bare path the surface forwards to, a CCoordinateCacheImpl on the
//   record for each point.
// Threads: N threads each with its own CoordinateCache object attached to one shared
//   transformer (SetCoordinate, then GetCoordinate); the engine path on one shared record
//   beside it shows how far the machine itself scales. Run with --benchmark_repetitions and
//   compare items_per_second with the one-thread figure.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "com/halvira_interfaces.h"
#include "com/server_module.h"
#include "engine/base/csib_reader.h"
#include "engine/base/csib_writer.h"
#include "engine/datum/datum_blocks.h"
#include "engine/pipeline/coordinate_cache_impl.h"
#include "engine/projection/transverse_mercator.h"

namespace {

using namespace vorex;
using HALVIRAImpl::CCoordinateCacheImpl;

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;
constexpr double kLocalA = 6378388.0;
constexpr double kLocalB = 6378388.0 * (1.0 - 1.0 / 297.0);
constexpr double kHelmert[7] = {-87.0, -98.0, -121.0, 2.4e-6, -1.1e-6, 3.7e-6, 1.0 + 5.2e-6};
constexpr double kCentralMeridian = 9.0 * kDeg;
constexpr size_t kPointCount = 1024;  // a power of two: the loops wrap with a mask

struct Point {
    double a, b, c;
};

// Points spread over the zone, taken in turn.
std::vector<Point> makePoints() {
    std::vector<Point> points;
    for (size_t i = 0; i < kPointCount; ++i) {
        const double lat = (35.0 + 30.0 * ((i * 37) % kPointCount) / kPointCount) * kDeg;
        const double lon =
            kCentralMeridian + (-3.0 + 6.0 * ((i * 101) % kPointCount) / kPointCount) * kDeg;
        points.push_back({lat, lon, 100.0 + static_cast<double>(i % 50)});
    }
    return points;
}

// What every benchmark shares: the CSIB, its record, and the transformer that loaded it.
struct Fixture {
    std::vector<uint8_t> csib;
    CoordinateSystemRecord* record = nullptr;
    ICoordinateTransformer* transformer = nullptr;
    std::vector<Point> points = makePoints();
    std::string failure;
};
Fixture gFixture;

std::vector<uint8_t> writeFixtureCsib() {
    CsibOutput datum, projection, csib;
    initCsibOutput(&datum, 0);
    initCsibOutput(&projection, 0);
    initCsibOutput(&csib, 0);
    std::vector<uint8_t> bytes;
    if (writeSevenParameterBlock(&datum, kHelmert) == kStatusOk &&
        writeTransverseMercatorBlock(&projection) == kStatusOk) {
        CsibDescription d;
        initCsibDescription(&d);
        d.datumType = 3;
        d.semiMajorAxis = kLocalA;
        d.semiMinorAxis = kLocalB;
        d.datumBlock = CsibBlock{datum.bytes, datum.size};
        d.projectionType = 14;
        d.centralMeridian = kCentralMeridian;
        d.falseEasting = 500000.0;
        d.projScale = 0.9996;
        // The extended series has no block of its own; an empty one is written all the same.
        if (projection.size > 0) d.projectionBlock = CsibBlock{projection.bytes, projection.size};
        if (writeCsib(&d, &csib) == kStatusOk) bytes.assign(csib.bytes, csib.bytes + csib.size);
    }
    freeCsibOutput(&datum);
    freeCsibOutput(&projection);
    freeCsibOutput(&csib);
    return bytes;
}

// An object of the class made through its class object, as a client's creation does.
HRESULT createObject(REFCLSID clsid, REFIID iid, void** object) {
    IClassFactory* factory = nullptr;
    HRESULT hr = DllGetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    hr = factory->CreateInstance(nullptr, iid, object);
    factory->Release();
    return hr;
}

HRESULT loadCsib(ICoordinateTransformer* transformer, const std::vector<uint8_t>& bytes) {
    VARIANT csib;
    VariantInit(&csib);
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
    void* data = nullptr;
    if (array == nullptr || SafeArrayAccessData(array, &data) != S_OK) return E_OUTOFMEMORY;
    std::memcpy(data, bytes.data(), bytes.size());
    SafeArrayUnaccessData(array);
    csib.vt = VT_ARRAY | VT_UI1;
    csib.parray = array;
    VARIANT errorData;
    VariantInit(&errorData);
    CSIBErrorCodes code = hvrCSIBFail;
    HRESULT hr = transformer->LoadCSIB(csib, &errorData, &code);
    VariantClear(&errorData);
    VariantClear(&csib);
    return SUCCEEDED(hr) && code != hvrCSIBOK ? E_FAIL : hr;
}

bool setUpFixture() {
    if (!HALVIRAImpl::moduleStartup(nullptr)) {
        gFixture.failure = "module start failed";
        return false;
    }
    gFixture.csib = writeFixtureCsib();
    if (gFixture.csib.empty() ||
        readCsib(&gFixture.record, gFixture.csib.data(),
                 static_cast<uint32_t>(gFixture.csib.size())) != kStatusOk) {
        gFixture.failure = "coordinate system could not be written or read";
        return false;
    }
    if (FAILED(createObject(CLSID_CoordinateTransformer, IID_ICoordinateTransformer,
                            reinterpret_cast<void**>(&gFixture.transformer))) ||
        FAILED(loadCsib(gFixture.transformer, gFixture.csib))) {
        gFixture.failure = "transformer could not be made or load the coordinate system";
        return false;
    }
    return true;
}

void tearDownFixture() {
    if (gFixture.transformer != nullptr) gFixture.transformer->Release();
    releaseRecord(&gFixture.record);
    HALVIRAImpl::moduleShutdown();
}

// The path the transformer forwards to, without the object.
inline bool enginePoint(CoordinateSystemRecord* record, const Point& in, Point* out) {
    CCoordinateCacheImpl cache;
    cache.SetRecord(record);
    cache.SetCoordinate(hvrWGS84LLH, in.a, in.b, in.c);
    return cache.GetCoordinate(hvrOrientatedNEH, &out->a, &out->b, &out->c) == kStatusOk;
}

inline bool surfacePoint(ICoordinateTransformer* transformer, const Point& in, Point* out) {
    TransformationErrorCodes code = hvrTransformationFail;
    const HRESULT hr = transformer->Transform(hvrWGS84LLH, in.a, in.b, in.c, hvrOrientatedNEH,
                                              &out->a, &out->b, &out->c, &code);
    return hr == S_OK && code == hvrTransformationOK;
}

// Both paths must give the same grid point before either is timed.
bool pathsAgree() {
    for (const Point& p : gFixture.points) {
        Point viaEngine, viaSurface;
        if (!enginePoint(gFixture.record, p, &viaEngine) ||
            !surfacePoint(gFixture.transformer, p, &viaSurface) || viaEngine.a != viaSurface.a ||
            viaEngine.b != viaSurface.b || viaEngine.c != viaSurface.c) {
            return false;
        }
    }
    return true;
}

void BM_EngineTransform(benchmark::State& state) {
    size_t i = 0;
    int failures = 0;
    for (auto _ : state) {
        Point out;
        failures += !enginePoint(gFixture.record, gFixture.points[i], &out);
        benchmark::DoNotOptimize(out);
        i = (i + 1) & (kPointCount - 1);
    }
    if (failures != 0) state.SkipWithError("a conversion failed");
    state.SetItemsProcessed(state.iterations());
}

void BM_SurfaceTransform(benchmark::State& state) {
    ICoordinateTransformer* transformer = gFixture.transformer;
    size_t i = 0;
    int failures = 0;
    for (auto _ : state) {
        Point out;
        failures += !surfacePoint(transformer, gFixture.points[i], &out);
        benchmark::DoNotOptimize(out);
        i = (i + 1) & (kPointCount - 1);
    }
    if (failures != 0) state.SkipWithError("a conversion failed");
    state.SetItemsProcessed(state.iterations());
}

// One thread's cache object on the shared transformer; each thread starts at its own point.
void BM_CacheObjectThreads(benchmark::State& state) {
    ICoordinateCache* cache = nullptr;
    if (FAILED(createObject(CLSID_CoordinateCache, IID_ICoordinateCache,
                            reinterpret_cast<void**>(&cache))) ||
        FAILED(cache->putref_CoordinateTransformer(gFixture.transformer))) {
        if (cache != nullptr) cache->Release();
        state.SkipWithError("cache object could not be made or attached");
        return;
    }
    size_t i = (static_cast<size_t>(state.thread_index()) * 97) & (kPointCount - 1);
    int failures = 0;
    for (auto _ : state) {
        const Point& p = gFixture.points[i];
        Point out;
        TransformationErrorCodes code = hvrTransformationFail;
        failures += cache->SetCoordinate(hvrWGS84LLH, p.a, p.b, p.c) != S_OK;
        failures += cache->GetCoordinate(hvrOrientatedNEH, &out.a, &out.b, &out.c, &code) != S_OK ||
                    code != hvrTransformationOK;
        benchmark::DoNotOptimize(out);
        i = (i + 1) & (kPointCount - 1);
    }
    cache->Release();
    if (failures != 0) state.SkipWithError("a conversion failed");
    state.SetItemsProcessed(state.iterations());
}

// The same work on the bare engine, one shared record and no object: the machine's scaling.
void BM_EngineThreads(benchmark::State& state) {
    size_t i = (static_cast<size_t>(state.thread_index()) * 97) & (kPointCount - 1);
    int failures = 0;
    for (auto _ : state) {
        Point out;
        failures += !enginePoint(gFixture.record, gFixture.points[i], &out);
        benchmark::DoNotOptimize(out);
        i = (i + 1) & (kPointCount - 1);
    }
    if (failures != 0) state.SkipWithError("a conversion failed");
    state.SetItemsProcessed(state.iterations());
}

// 1, 2, 4, ... and the number of processors.
std::vector<int> threadCounts() {
    const int processors = static_cast<int>(std::thread::hardware_concurrency());
    std::vector<int> counts;
    for (int n = 1; n < processors; n *= 2) counts.push_back(n);
    counts.push_back(processors > 0 ? processors : 1);
    return counts;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const bool ready = setUpFixture();
    if (ready && !pathsAgree()) gFixture.failure = "surface and engine paths disagree";
    if (!gFixture.failure.empty()) {
        std::fprintf(stderr, "surface_bench: %s\n", gFixture.failure.c_str());
        tearDownFixture();
        return 1;
    }
    benchmark::RegisterBenchmark("Engine/Transform", BM_EngineTransform);
    benchmark::RegisterBenchmark("Surface/Transform", BM_SurfaceTransform);
    for (int threads : threadCounts()) {
        benchmark::RegisterBenchmark("Threads/CacheObject", BM_CacheObjectThreads)
            ->Threads(threads)
            ->UseRealTime();
    }
    for (int threads : threadCounts()) {
        benchmark::RegisterBenchmark("Threads/Engine", BM_EngineThreads)
            ->Threads(threads)
            ->UseRealTime();
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    tearDownFixture();
    return 0;
}
