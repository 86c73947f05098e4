// Fuzz target of the tool's grid importers. The input is read as a GTX geoid grid and as an
// NTv2 shift file. A refusal names its problem. A grid that reads is a whole lattice (counts
// and spacings positive, every node there) and, when it can be stored in single precision,
// its grid file loads in the component and gives the imported value at its south-west node
// (a grid without no-data nodes).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/grid/grid_file.h"
#include "engine/grid/grid_interpolation.h"
#include "tools/grid_import_gtx.h"
#include "tools/grid_import_ntv2.h"
#include "tools/imported_grid.h"

namespace {

using namespace vorex_tool;

// A broken rule names its line before the abort.
#define require(condition)                                                        \
    do {                                                                          \
        if (!(condition)) {                                                       \
            std::fprintf(stderr, "grid_import_fuzz.cpp:%d: %s\n", __LINE__, #condition); \
            std::abort();                                                         \
        }                                                                         \
    } while (0)

void checkImported(const ImportedGrid& grid) {
    require(grid.countX > 0 && grid.countY > 0);
    require(std::isfinite(grid.spacingX) && grid.spacingX > 0.0);
    require(std::isfinite(grid.spacingY) && grid.spacingY > 0.0);
    require(std::isfinite(grid.minX) && std::isfinite(grid.minY));
    require(grid.nodes.size() ==
            static_cast<size_t>(grid.countX) * static_cast<size_t>(grid.countY));

    std::vector<uint8_t> bytes;
    std::string problem;
    if (!gridFileBytes(grid, GridStorage(), &bytes, &problem)) {
        require(!problem.empty());
        return;
    }
    // As embedded in a CSIB: the file's bytes and the image's trailer.
    bytes.resize(bytes.size() + vorex::kGridImageTrailerSize, 0);
    vorex::GridFile* file = nullptr;
    const vorex::EngineStatus status = vorex::loadGrid(
        &file, 0, bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr, 0);
    // A lattice too small for the bilinear stencil is the one refusal the writer leaves to
    // the loader.
    if (status == vorex::kStatusGridOrderTooLarge) return;
    if (status != vorex::kStatusOk) std::fprintf(stderr, "loadGrid: %d\n", status);
    require(status == vorex::kStatusOk);
    require(file->countX == grid.countX && file->countY == grid.countY);
    // The south-west node's value, within the interpolation's rounding: in a grid around the
    // whole circle the corner's longitude may fall at the seam, one turn on. (Points within
    // the snap distance of a bound go to that bound, so the lattice must be wider.)
    const bool wide = file->maxX - file->minX > 2 * vorex::kGridSnapDistance &&
                      file->maxY - file->minY > 2 * vorex::kGridSnapDistance;
    if (!grid.hasNoData && wide) {
        double largest = 0.0;
        for (double v : grid.nodes) largest = std::fmax(largest, std::fabs(v));
        double value = 0.0;
        require(vorex::interpolateGrid(file, file->minY, file->minX, &value) == vorex::kStatusOk);
        const double node = static_cast<float>(grid.nodes[0]);
        require(std::fabs(value - node) <= 1e-9 * largest);
    }
    vorex::releaseGrid(&file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string problem;
    ImportedGrid gtx;
    if (readGtx(data, size, &gtx, &problem)) {
        checkImported(gtx);
    } else {
        require(!problem.empty());
    }
    problem.clear();
    Ntv2Shifts shifts;
    if (readNtv2(data, size, &shifts, &problem)) {
        checkImported(shifts.latitude);
        checkImported(shifts.longitude);
        require(shifts.latitude.countX == shifts.longitude.countX &&
                shifts.latitude.countY == shifts.longitude.countY);
    } else {
        require(!problem.empty());
    }
    return 0;
}
