// Throughput of the vorex tool's per-line path: read the numbers of a point line, transform
// the point through the transformer's interface, write the 17-digit result line; and the
// three parts on their own. Items per second are points per second on one core. Last, the
// whole line loop over a file on 1 to 8 converting threads (wall time).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "engine/base/csib_fields.h"
#include "engine/base/csib_writer.h"
#include "tools/commands.h"
#include "tools/line_stream.h"
#include "tools/point_io.h"
#include "tools/point_stream.h"
#include "tools/transformer_client.h"

namespace {

using vorex_tool::LineWriter;

// WGS-84 latitude, longitude (radians) and height lines, as a survey export might hold.
std::vector<std::string> pointLines(size_t count) {
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> latitude(-1.4, 1.4);
    std::uniform_real_distribution<double> longitude(-3.1, 3.1);
    std::uniform_real_distribution<double> height(-100.0, 3000.0);
    std::vector<std::string> lines;
    for (size_t i = 0; i < count; ++i) {
        char line[96];
        std::snprintf(line, sizeof line, "%.17g %.17g %.6f", latitude(random), longitude(random),
                      height(random));
        lines.push_back(line);
    }
    return lines;
}

// Local latitude, longitude (radians) and height lines within a UTM zone's width.
std::vector<std::string> zoneLines(size_t count) {
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> latitude(0.7, 1.0);
    std::uniform_real_distribution<double> longitude(0.06, 0.2);
    std::uniform_real_distribution<double> height(-100.0, 3000.0);
    std::vector<std::string> lines;
    for (size_t i = 0; i < count; ++i) {
        char line[96];
        std::snprintf(line, sizeof line, "%.17g %.17g %.6f", latitude(random), longitude(random),
                      height(random));
        lines.push_back(line);
    }
    return lines;
}

// UTM zone 32 north on WGS-84: Transverse Mercator, central meridian 9 degrees.
bool loadZoneSystem(vorex_tool::TransformerClient* client, std::string* problem) {
    vorex::CsibDescription d;
    vorex::initCsibDescription(&d);
    d.coordinateSystemName = "UTM";
    d.zoneName = "32 North";
    d.projectionType = 14;
    d.centralMeridian = 9.0 * vorex_tool::kRadiansPerDegree;
    d.projScale = 0.9996;
    d.falseEasting = 500000.0;
    vorex::CsibOutput out;
    vorex::initCsibOutput(&out, 0);
    if (vorex::writeCsib(&d, &out) != vorex::kStatusOk) {
        vorex::freeCsibOutput(&out);
        *problem = "cannot write the CSIB";
        return false;
    }
    const bool loaded = client->loadCsib(out.bytes, out.size, problem);
    vorex::freeCsibOutput(&out);
    return loaded;
}

constexpr size_t kLineCount = 4096;

void runLines(benchmark::State& state, CoordinateTypes from, CoordinateTypes to,
              bool projected = false) {
    vorex_tool::TransformerClient client;
    std::string problem;
    if (!client.create(&problem) || (projected && !loadZoneSystem(&client, &problem))) {
        state.SkipWithError(problem.c_str());
        return;
    }
    const std::vector<std::string> lines = projected ? zoneLines(kLineCount) : pointLines(kLineCount);
    std::FILE* sink = std::fopen("/dev/null", "wb");
    LineWriter out(sink);
    vorex_tool::TransformPointHandler handler(client.transformer(), from, to);
    size_t i = 0;
    for (auto _ : state) {
        vorex_tool::processLine(lines[i], handler, out, &problem);
        i = (i + 1) % kLineCount;
    }
    out.flush();
    std::fclose(sink);
    state.SetItemsProcessed(state.iterations());
}

// The tool's path on the default system: WGS-84 LLH to ECEF and to local LLH.
void BM_LineWgs84LlhToXyz(benchmark::State& state) { runLines(state, hvrWGS84LLH, hvrWGS84XYZ); }
BENCHMARK(BM_LineWgs84LlhToXyz);

void BM_LineWgs84LlhToLocalLlh(benchmark::State& state) {
    runLines(state, hvrWGS84LLH, hvrLocalLLH);
}
BENCHMARK(BM_LineWgs84LlhToLocalLlh);

// A projected system: local LLH to grid coordinates in UTM zone 32 north.
void BM_LineLocalLlhToUtmGrid(benchmark::State& state) {
    runLines(state, hvrLocalLLH, hvrOrientatedNEH, true);
}
BENCHMARK(BM_LineLocalLlhToUtmGrid);

// The parts: reading a line, the interface call alone, writing a result line.
void BM_ParseLine(benchmark::State& state) {
    const std::vector<std::string> lines = pointLines(kLineCount);
    double values[3];
    size_t count = 0;
    std::string problem;
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            vorex_tool::readPointLine(lines[i], 3, 3, values, &count, &problem));
        benchmark::DoNotOptimize(values);
        i = (i + 1) % kLineCount;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseLine);

void BM_TransformCall(benchmark::State& state) {
    vorex_tool::TransformerClient client;
    std::string problem;
    if (!client.create(&problem)) {
        state.SkipWithError(problem.c_str());
        return;
    }
    ICoordinateTransformer* transformer = client.transformer();
    double lat = 0.5;
    for (auto _ : state) {
        double x, y, z;
        TransformationErrorCodes code;
        transformer->Transform(hvrWGS84LLH, lat, 0.2, 100.0, hvrWGS84XYZ, &x, &y, &z, &code);
        benchmark::DoNotOptimize(x);
        lat = lat > 1.0 ? 0.5 : lat + 1e-7;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TransformCall);

void BM_FormatLine(benchmark::State& state) {
    const double values[3] = {-1437504.5084748308, 3141004.6546356608, 5343770.9702519272};
    char buffer[3 * (vorex_tool::kMaxNumberChars + 1)];
    for (auto _ : state) {
        benchmark::DoNotOptimize(vorex_tool::formatNumbers(buffer, values, 3));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatLine);

// The line loop of vorex transform over a file of WGS-84 LLH lines to ECEF, written to
// /dev/null, on state.range(0) converting threads; items per second are points per second
// of wall time.
void BM_StreamLinesOnThreads(benchmark::State& state) {
    constexpr size_t kFileLines = 200000;
    vorex_tool::TransformerClient client;
    std::string problem;
    if (!client.create(&problem)) {
        state.SkipWithError(problem.c_str());
        return;
    }
    std::FILE* input = std::tmpfile();
    for (const std::string& line : pointLines(kFileLines)) {
        std::fprintf(input, "%s\n", line.c_str());
    }
    std::fflush(input);
    std::FILE* sink = std::fopen("/dev/null", "wb");
    vorex_tool::TransformPointHandler handler(client.transformer(), hvrWGS84LLH, hvrWGS84XYZ);
    const vorex_tool::HandlerMaker onCaches =
        vorex_tool::transformHandlers(client.transformer(), hvrWGS84LLH, hvrWGS84XYZ);
    vorex_tool::StreamOptions options;
    options.threads = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::rewind(input);
        const int status = vorex_tool::streamLines(input, "points", handler, options, onCaches,
                                                   sink, sink, false);
        if (status != vorex_tool::kExitOk) state.SkipWithError("the loop failed");
    }
    std::fclose(sink);
    std::fclose(input);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kFileLines));
}
BENCHMARK(BM_StreamLinesOnThreads)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
