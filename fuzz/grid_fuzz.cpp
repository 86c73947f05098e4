// Fuzz target of grid loading and interpolation. The input is taken as an embedded grid
// image and, written to a file, as a grid file. A grid that loads from the image must load
// from the file too and give the same status and the same value at every probe point (the
// corners, the middle, just outside, a longitude a turn away, NaN and points steered by the
// input's last bytes). Sizes and parameter addresses are asked for, the input is also read
// as the grid item of a CSIB method block in each form, one allocation is made to fail, and
// the engine's count of live blocks must come back to where it started.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "engine/base/coordinate_system_record.h"
#include "engine/base/platform.h"
#include "engine/grid/grid_file.h"
#include "engine/grid/grid_interpolation.h"

namespace {

using namespace vorex;

constexpr size_t kMaxInput = 1 << 16;

std::string gFilePath;

void require(bool condition) {
    if (!condition) std::abort();
}

bool sameValue(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof(a)) == 0;
}

struct Probe {
    double y, x;
};

// Points at and around the grid, plus three steered by the input.
int probes(const GridFile* grid, const uint8_t* data, size_t size, Probe* out) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double midY = 0.5 * (grid->minY + grid->maxY);
    const double midX = 0.5 * (grid->minX + grid->maxX);
    int n = 0;
    out[n++] = {grid->minY, grid->minX};
    out[n++] = {grid->maxY, grid->maxX};
    out[n++] = {grid->minY, grid->maxX};
    out[n++] = {midY, midX};
    out[n++] = {midY + 0.3 * grid->spacingY, midX + 0.7 * grid->spacingX};
    out[n++] = {grid->maxY + grid->spacingY, midX};
    out[n++] = {midY, grid->minX - 1e-12};
    out[n++] = {midY, midX + 360.0};
    out[n++] = {midY, midX - 360.0};
    out[n++] = {nan, midX};
    out[n++] = {midY, std::numeric_limits<double>::infinity()};
    if (size >= 16) {
        double steered[2];
        std::memcpy(steered, data + size - 16, sizeof(steered));
        out[n++] = {steered[0], steered[1]};
        // Fractions of the span from the same bytes: inside the grid.
        const double fy = (data[size - 1] / 255.0);
        const double fx = (data[size - 2] / 255.0);
        out[n++] = {grid->minY + fy * (grid->maxY - grid->minY),
                    grid->minX + fx * (grid->maxX - grid->minX)};
        out[n++] = {grid->maxY - fx * (grid->maxY - grid->minY),
                    grid->maxX - fy * (grid->maxX - grid->minX)};
    }
    return n;
}

void askSizes(GridFile* grid) {
    uint32_t size = 0;
    require(gridImageSize(grid, &size) == kStatusOk);
    require(gridBlockSize(grid, 0, &size) == kStatusOk);
    require(gridBlockSize(grid, 1, &size) == kStatusOk);
    for (int16_t index = -1; index <= 2; ++index) {
        void* address = nullptr;
        gridParameterAddress(grid, index, &address);
    }
}

void compareWithFile(GridFile* image, const uint8_t* data, size_t size) {
    FILE* out = std::fopen(gFilePath.c_str(), "wb");
    require(out != nullptr);
    require(std::fwrite(data, 1, size, out) == size);
    require(std::fclose(out) == 0);
    GridFile* file = nullptr;
    const EngineStatus status = loadGrid(&file, 1, nullptr, 0, gFilePath.c_str(), 0);
    // The file need not carry the image's trailer: whatever loads as an image loads as a file.
    require(status == kStatusOk && file != nullptr);
    askSizes(file);

    Probe points[16];
    const int n = probes(image, data, size, points);
    for (int k = 0; k < n; ++k) {
        double a = -1.5;
        double b = -1.5;
        const EngineStatus sa = interpolateGrid(image, points[k].y, points[k].x, &a);
        const EngineStatus sb = interpolateGrid(file, points[k].y, points[k].x, &b);
        require(sa == sb);
        require(sameValue(a, b));
    }
    // Again in reverse order: the node windows now move the other way.
    for (int k = n - 1; k >= 0; --k) {
        double a = -1.5;
        double b = -1.5;
        const EngineStatus sa = interpolateGrid(image, points[k].y, points[k].x, &a);
        const EngineStatus sb = interpolateGrid(file, points[k].y, points[k].x, &b);
        require(sa == sb);
        require(sameValue(a, b));
    }
    releaseGrid(&file);
    require(file == nullptr);
}

// The input as the grid item of a method block, for each file mode and version form.
void loadAsItems(const uint8_t* data, uint32_t size) {
    CoordinateSystemRecord record = {};
    const struct {
        uint8_t gridFilesExternal;
        double version;
    } forms[] = {{0, 1.0}, {0, 11.0}, {1, 11.0}};
    for (const auto& form : forms) {
        record.gridFilesExternal = form.gridFilesExternal;
        record.version = form.version;
        GridFile* grid = nullptr;
        const EngineStatus status = loadCsibGrid(&grid, &record, data, size, 0);
        if (status == kStatusOk) {
            require(grid != nullptr);
            uint32_t blockSize = 0;
            require(gridBlockSize(grid, form.gridFilesExternal, &blockSize) == kStatusOk);
            require(blockSize <= size);
            releaseGrid(&grid);
        } else {
            require(grid == nullptr);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/vorex-grid-fuzz-XXXXXX";
    const int descriptor = mkstemp(pattern);
    require(descriptor >= 0);
    close(descriptor);
    gFilePath = pattern;
    std::atexit([] { std::remove(gFilePath.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return 0;
    const uint32_t length = static_cast<uint32_t>(size);
    const uint32_t liveBefore = liveAllocationCount();

    GridFile* image = nullptr;
    const EngineStatus status = loadGrid(&image, 0, data, length, nullptr, 0);
    if (status != kStatusOk) {
        require(status < 0);
        require(image == nullptr);
    } else {
        require(image != nullptr);
        require(image->countX >= 1 && image->countY >= 1);
        askSizes(image);
        compareWithFile(image, data, size);
        uint32_t imageSize = 0;
        gridImageSize(image, &imageSize);
        require(imageSize <= length);
        releaseGrid(&image);
    }
    require(liveAllocationCount() == liveBefore);

    loadAsItems(data, length);
    require(liveAllocationCount() == liveBefore);

    // One allocation of the image load fails: the load is refused with an out-of-memory
    // status and frees the rest.
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
    setAllocationFailureAfter(1 + hash % 12);
    GridFile* failing = nullptr;
    const EngineStatus failed = loadGrid(&failing, 0, data, length, nullptr, 0);
    setAllocationFailureAfter(0);
    if (failed == kStatusOk) {
        require(failing != nullptr);
        releaseGrid(&failing);
    } else {
        require(failing == nullptr);
        if (status == kStatusOk) {
            require(failed == kStatusOutOfMemory || failed == kStatusGridOutOfMemory);
        }
    }
    require(liveAllocationCount() == liveBefore);
    return 0;
}
