// Batch throughput of the public interface: WGS-84 latitude/longitude/height to orientated
// grid north/east/height on a seven-parameter datum and the Transverse Mercator, 65 536
// points a batch. Compared with the component's Transform called point by point (its object
// lock and engine lock per call, as COM clients and the vorex tool use it), with the
// interface's own one-point form, and, with PROJ installed, with proj_trans_generic on the
// equivalent pipeline over the same arrays (one PJ per thread). Points per second are the
// items per second; thread counts are the benchmark argument (real time).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "com/coordinate_transformer.h"
#include "com/server_module.h"
#include "engine/base/csib_writer.h"
#include "vorex/vorex.h"

#ifdef VOREX_HAVE_PROJ
#include <proj.h>
#endif

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;
constexpr double kLocalA = 6378388.0;
constexpr double kLocalB = 6378388.0 * (1.0 - 1.0 / 297.0);
constexpr double kHelmert[7] = {-87.0, -98.0, -121.0, 2.4e-6, -1.1e-6, 3.7e-6, 1.0 + 5.2e-6};
constexpr double kCentralMeridian = 9.0 * kDeg;
constexpr double kScale = 0.9996;
constexpr double kFalseEasting = 500000.0;
constexpr size_t kBatch = 65536;

std::vector<uint8_t> systemCsib() {
    vorex::CsibOutput datum, csib;
    vorex::initCsibOutput(&datum, 0);
    vorex::initCsibOutput(&csib, 0);
    for (double value : kHelmert) vorex::writeF64(&datum, value);
    vorex::CsibDescription d;
    vorex::initCsibDescription(&d);
    d.datumType = 3;
    d.semiMajorAxis = kLocalA;
    d.semiMinorAxis = kLocalB;
    d.datumBlock = vorex::CsibBlock{datum.bytes, datum.size};
    d.projectionType = 14;
    d.centralMeridian = kCentralMeridian;
    d.falseEasting = kFalseEasting;
    d.projScale = kScale;
    std::vector<uint8_t> bytes;
    if (vorex::writeCsib(&d, &csib) == vorex::kStatusOk) {
        bytes.assign(csib.bytes, csib.bytes + csib.size);
    }
    vorex::freeCsibOutput(&datum);
    vorex::freeCsibOutput(&csib);
    return bytes;
}

// Latitude, longitude (radians), height of kBatch points over the zone.
struct Arrays {
    std::vector<double> lat, lon, h;
};
Arrays points() {
    Arrays a;
    for (size_t i = 0; i < kBatch; ++i) {
        a.lat.push_back((35.0 + 30.0 * ((i * 37) % 4096) / 4096.0) * kDeg);
        a.lon.push_back(kCentralMeridian + (-3.0 + 6.0 * ((i * 101) % 4096) / 4096.0) * kDeg);
        a.h.push_back(100.0 + static_cast<double>(i % 50));
    }
    return a;
}

const vorex::CoordinateSystem& system() {
    static const std::vector<uint8_t> csib = systemCsib();
    static const vorex::CoordinateSystem cs = vorex::CoordinateSystem::fromCsib(csib.data(), csib.size());
    return cs;
}

void BM_ComponentTransformPointByPoint(benchmark::State& state) {
    if (!HALVIRAImpl::moduleStartup(nullptr)) {
        state.SkipWithError("module did not start");
        return;
    }
    ICoordinateTransformer* t = nullptr;
    if (HALVIRAImpl::createComponentObject<HALVIRAImpl::CCoordinateTransformer>(
            nullptr, IID_ICoordinateTransformer, reinterpret_cast<void**>(&t)) != S_OK) {
        state.SkipWithError("no transformer");
        return;
    }
    const std::vector<uint8_t> csib = systemCsib();
    VARIANT bytes;
    VariantInit(&bytes);
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(csib.size()));
    void* data = nullptr;
    SafeArrayAccessData(array, &data);
    std::memcpy(data, csib.data(), csib.size());
    SafeArrayUnaccessData(array);
    bytes.vt = VT_ARRAY | VT_UI1;
    bytes.parray = array;
    VARIANT errorData;
    CSIBErrorCodes code = hvrCSIBFail;
    const HRESULT loaded = t->LoadCSIB(bytes, &errorData, &code);
    VariantClear(&bytes);
    VariantClear(&errorData);
    if (loaded != S_OK) {
        state.SkipWithError("CSIB not loaded");
        t->Release();
        return;
    }
    const Arrays p = points();
    std::vector<double> n(kBatch), e(kBatch), h(kBatch);
    for (auto _ : state) {
        for (size_t i = 0; i < kBatch; ++i) {
            TransformationErrorCodes result = hvrTransformationFail;
            t->Transform(hvrWGS84LLH, p.lat[i], p.lon[i], p.h[i], hvrOrientatedNEH, &n[i], &e[i],
                         &h[i], &result);
        }
        benchmark::DoNotOptimize(n.data());
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    t->Release();
    HALVIRAImpl::moduleShutdown();
}
BENCHMARK(BM_ComponentTransformPointByPoint)->Unit(benchmark::kMillisecond);

void BM_ApiPointByPoint(benchmark::State& state) {
    const vorex::CoordinateSystem& cs = system();
    const Arrays p = points();
    std::vector<vorex::Point3> out(kBatch);
    for (auto _ : state) {
        for (size_t i = 0; i < kBatch; ++i) {
            cs.tryConvert(vorex::CoordinateType::Wgs84Llh, vorex::CoordinateType::OrientatedNeh,
                          {p.lat[i], p.lon[i], p.h[i]}, &out[i], vorex::AngleUnit::Radians);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_ApiPointByPoint)->Unit(benchmark::kMillisecond);

void BM_ApiBatch(benchmark::State& state) {
    const vorex::CoordinateSystem& cs = system();
    const Arrays p = points();
    std::vector<double> n(kBatch), e(kBatch), h(kBatch);
    std::vector<int32_t> status(kBatch);
    vorex::BatchOptions options;
    options.threads = static_cast<unsigned>(state.range(0));
    size_t failed = 0;
    for (auto _ : state) {
        failed += cs.convert(vorex::CoordinateType::Wgs84Llh, vorex::CoordinateType::OrientatedNeh,
                             kBatch, p.lat.data(), p.lon.data(), p.h.data(), n.data(), e.data(),
                             h.data(), status.data(), options);
        benchmark::DoNotOptimize(n.data());
    }
    if (failed != 0) state.SkipWithError("a conversion failed");
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_ApiBatch)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

// The ceiling of the split batch on this machine: each benchmark thread converts a whole
// batch of its own on the shared system in its own thread (no splitting, nothing shared
// but the read-only system). Split batches that scale as these do lose nothing to the
// splitting; where these fall short of N times one thread, the processors do (shared cores,
// a lower clock with more cores busy).
void BM_ApiBatchPerThread(benchmark::State& state) {
    const vorex::CoordinateSystem& cs = system();
    const Arrays p = points();
    std::vector<double> n(kBatch), e(kBatch), h(kBatch);
    std::vector<int32_t> status(kBatch);
    size_t failed = 0;
    for (auto _ : state) {
        failed += cs.convert(vorex::CoordinateType::Wgs84Llh, vorex::CoordinateType::OrientatedNeh,
                             kBatch, p.lat.data(), p.lon.data(), p.h.data(), n.data(), e.data(),
                             h.data(), status.data());
        benchmark::DoNotOptimize(n.data());
    }
    if (failed != 0) state.SkipWithError("a conversion failed");
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_ApiBatchPerThread)->Threads(1)->Threads(2)->Threads(4)->Threads(8)->UseRealTime()->Unit(benchmark::kMillisecond);

#ifdef VOREX_HAVE_PROJ
// The same pipeline as bench/core_conversion_bench.cpp.
std::string pipelineText() {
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
    return text;
}

// proj_trans_generic converts in place: each round copies the inputs into the work arrays
// first (a memcpy, small beside the conversion).
void BM_ProjTransGeneric(benchmark::State& state) {
    const size_t threads = static_cast<size_t>(state.range(0));
    const std::string text = pipelineText();
    std::vector<PJ_CONTEXT*> contexts(threads);
    std::vector<PJ*> pipelines(threads);
    for (size_t t = 0; t < threads; ++t) {
        contexts[t] = proj_context_create();
        pipelines[t] = proj_create(contexts[t], text.c_str());
        if (pipelines[t] == nullptr) {
            state.SkipWithError("PROJ pipeline could not be created");
            return;
        }
    }
    const Arrays p = points();
    std::vector<double> x(kBatch), y(kBatch), z(kBatch);
    const size_t part = kBatch / threads;
    auto run = [&](size_t t) {
        const size_t begin = t * part;
        const size_t count = t + 1 == threads ? kBatch - begin : part;
        std::memcpy(&x[begin], &p.lon[begin], count * sizeof(double));
        std::memcpy(&y[begin], &p.lat[begin], count * sizeof(double));
        std::memcpy(&z[begin], &p.h[begin], count * sizeof(double));
        proj_trans_generic(pipelines[t], PJ_FWD, &x[begin], sizeof(double), count, &y[begin],
                           sizeof(double), count, &z[begin], sizeof(double), count, nullptr, 0, 0);
    };
    for (auto _ : state) {
        std::vector<std::thread> workers;
        for (size_t t = 1; t < threads; ++t) workers.emplace_back(run, t);
        run(0);
        for (std::thread& w : workers) w.join();
        benchmark::DoNotOptimize(x.data());
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    for (size_t t = 0; t < threads; ++t) {
        proj_destroy(pipelines[t]);
        proj_context_destroy(contexts[t]);
    }
}
BENCHMARK(BM_ProjTransGeneric)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
