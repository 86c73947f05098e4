// Fuzz target of the snakegrid data reader (projection type 20): the input is the data
// file, read directly and through type-20 CSIBs that embed it (both byte orders of the
// container) and that name it as a file. A refusal leaves nothing allocated and is the same
// whichever way the bytes arrive; data that read convert forward and inverse at the ends
// and middle of their corridor, answer the numeric factors, store back the block they came
// from, refuse conversions while closed, reopen to the same results, and release everything.
// One allocation failing gives -26 or the data's own refusal, with nothing leaked.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "com/com_platform.h"
#include "engine/base/coordinate_system_record.h"
#include "engine/base/csib_reader.h"
#include "engine/base/csib_writer.h"
#include "engine/base/platform.h"
#include "engine/pipeline/coordinate_cache_impl.h"
#include "engine/projection/projection_factors.h"
#include "engine/projection/snake_grid.h"
#include "engine/projection/snake_grid_corridor.h"
#include "engine/projection/snake_grid_data.h"
#include "fuzz/data_file_fuzz.h"

namespace {

using namespace vorex;
using namespace fuzzing;

constexpr size_t kMaxInput = 1 << 14;
constexpr uint32_t kMaxTableEntries = 20000;
constexpr char kFileName[] = "corridor.sgd";

std::vector<uint8_t> csibFor(const uint8_t* data, size_t size, uint8_t external, uint8_t swap) {
    CsibOutput block;
    initCsibOutput(&block, swap);
    writeSnakeGridBlock(&block, kFileName, external == 1 ? nullptr : data,
                        static_cast<uint32_t>(size));
    CsibDescription d;
    initCsibDescription(&d);
    d.swapBytes = swap;
    d.gridFilesExternal = external;
    d.semiMajorAxis = 6378137.0;
    d.semiMinorAxis = 6356752.314140356;
    d.projectionType = 20;
    d.projectionBlock = CsibBlock{block.bytes, block.size};
    CsibOutput out;
    initCsibOutput(&out, swap);
    std::vector<uint8_t> bytes;
    if (block.status == kStatusOk && writeCsib(&d, &out) == kStatusOk) {
        bytes.assign(out.bytes, out.bytes + out.size);
    }
    freeCsibOutput(&out);
    freeCsibOutput(&block);
    return bytes;
}

struct Sample {
    EngineStatus forward, inverse;
    double north, east, latitude, longitude;
};

// Forward and inverse at the ends and the middle of the corridor, on and off its line.
std::vector<Sample> convert(CoordinateSystemRecord* record) {
    const auto* p = static_cast<const SnakeGridParams*>(record->projectionParams);
    const SnakeGrid* g = p->grid;
    std::vector<Sample> samples;
    const double us[] = {g->uFirst, 0.5 * (g->uFirst + g->uLast), g->uLast, g->uLast + 1.0};
    for (double u : us) {
        for (double offset : {0.0, 250.0}) {
            Sample s{};
            double lat = 0.0, lon = 0.0;
            if (uv2latlong(&g->om, u, centreLine(g, u) + offset, &lat, &lon) != kStatusOk) continue;
            GeodeticPoint in{};
            in.latitude = lat;
            in.longitude = lon;
            GridPoint grid{};
            s.forward = record->projection.forward(record, &in, &grid);
            GeodeticPoint back{};
            if (s.forward == kStatusOk) {
                require(std::isfinite(grid.north) && std::isfinite(grid.east));
                s.inverse = record->projection.inverse(record, &grid, &back);
                if (s.inverse == kStatusOk) {
                    require(std::isfinite(back.latitude) && std::isfinite(back.longitude));
                }
            }
            s.north = grid.north;
            s.east = grid.east;
            s.latitude = back.latitude;
            s.longitude = back.longitude;
            samples.push_back(s);
            double k = 0.0, gamma = 0.0;
            scaleFactorAt(record, &in, &k);
            convergenceAt(record, &in, &gamma);
        }
    }
    // Through the chain, from grid coordinates in the middle and 3 km beyond the end.
    for (double u : {0.5 * (g->uFirst + g->uLast), g->uLast + 3000.0}) {
        double east = 0.0, north = 0.0;
        rectify(&g->om, u, centreLine(g, u) + 100.0, &east, &north);
        HALVIRAImpl::CCoordinateCacheImpl cache;
        cache.SetRecord(record);
        cache.SetCoordinate(hvrOrientatedNEH, north, east, 0.0);
        double x = 0.0, y = 0.0, z = 0.0;
        cache.GetCoordinate(hvrWGS84LLH, &x, &y, &z);
    }
    return samples;
}

bool sameSamples(const std::vector<Sample>& a, const std::vector<Sample>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].forward != b[i].forward || a[i].inverse != b[i].inverse) return false;
        if (std::memcmp(&a[i].north, &b[i].north, 4 * sizeof(double)) != 0) return false;
    }
    return true;
}

EngineStatus readInto(const std::vector<uint8_t>& csib, CoordinateSystemRecord** record) {
    return readCsib(record, csib.data(), static_cast<uint32_t>(csib.size()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    makeDataDirectory("vorex-snake-grid-fuzz", kFileName);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return 0;
    const uint32_t liveBefore = liveAllocationCount();

    // The reader on its own.
    SnakeGrid direct;
    std::memset(&direct, 0, sizeof(direct));
    const EngineStatus directStatus = readSnakeGridData(data, static_cast<uint32_t>(size), &direct);
    require(directStatus == kStatusOk || directStatus == kStatusBadSnakeGrid);
    require((directStatus == kStatusOk) == (direct.loaded == 1));
    const uint32_t tableSize = direct.tableSize;
    releaseSnakeGridArrays(&direct);
    require(liveAllocationCount() == liveBefore);
    // Long corridors read correctly but slowly; the rest of the checks take the short ones.
    if (tableSize > kMaxTableEntries) return 0;

    writeDataFile(data, size);

    std::vector<Sample> reference;
    for (uint8_t external : {0, 1}) {
        for (uint8_t swap : {0, 1}) {
            const std::vector<uint8_t> csib = csibFor(data, size, external, swap);
            require(!csib.empty());
            CoordinateSystemRecord* record = nullptr;
            const EngineStatus status = readInto(csib, &record);
            if (directStatus != kStatusOk) {
                // An empty file cannot be read at all; otherwise the data are refused.
                require(status == kStatusBadSnakeGrid);
                require(record == nullptr);
                require(liveAllocationCount() == liveBefore);
                continue;
            }
            require(status == kStatusOk && record != nullptr);
            const std::vector<Sample> samples = convert(record);
            if (reference.empty()) reference = samples;
            require(sameSamples(reference, samples));

            // store gives back the block the CSIB carried.
            CsibOutput stored, block;
            initCsibOutput(&stored, swap);
            initCsibOutput(&block, swap);
            require(record->projection.store(record, &stored) == kStatusOk);
            writeSnakeGridBlock(&block, kFileName, external == 1 ? nullptr : data,
                                static_cast<uint32_t>(size));
            require(stored.size == block.size &&
                    std::memcmp(stored.bytes, block.bytes, block.size) == 0);
            freeCsibOutput(&stored);
            freeCsibOutput(&block);

            require(record->projection.closeFiles(record) == kStatusOk);
            require(record->projection.closeFiles(record) == kStatusFilesAlreadyClosed);
            GeodeticPoint in{};
            GridPoint out{};
            require(record->projection.forward(record, &in, &out) == kStatusFilesClosed);
            require(record->projection.reopenFiles(record) == kStatusOk);
            require(sameSamples(reference, convert(record)));
            releaseRecord(&record);
            require(liveAllocationCount() == liveBefore);
        }
    }

    // One allocation failing somewhere in the read of the embedded form.
    if (size > 0) {
        const std::vector<uint8_t> csib = csibFor(data, size, 0, 0);
        setAllocationFailureAfter(1 + data[size - 1] % 24);
        CoordinateSystemRecord* record = nullptr;
        const EngineStatus status = readInto(csib, &record);
        setAllocationFailureAfter(0);
        require(status == kStatusOk || status == kStatusOutOfMemory ||
                status == kStatusBadSnakeGrid);
        releaseRecord(&record);
        require(liveAllocationCount() == liveBefore);
    }
    return 0;
}
