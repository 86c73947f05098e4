// Grid fixtures for the grid tests: grid bytes from a description and a node function, and
// a holder that releases its grid.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/base/csib_fields.h"
#include "engine/grid/grid_file.h"
#include "engine/grid/grid_writer.h"

namespace vorex_test {

struct GridReleaser {
    void operator()(vorex::GridFile* grid) const { vorex::releaseGrid(&grid); }
};
using GridPtr = std::unique_ptr<vorex::GridFile, GridReleaser>;

// Node values of a lattice, node (i, j) at [j * countX + i].
inline std::vector<double> latticeValues(const vorex::GridDescription& d,
                                         const std::function<double(int, int)>& value) {
    std::vector<double> nodes(static_cast<size_t>(d.countX) * d.countY);
    for (int j = 0; j < d.countY; ++j) {
        for (int i = 0; i < d.countX; ++i)
            nodes[static_cast<size_t>(j) * d.countX + i] = value(i, j);
    }
    return nodes;
}

// The written grid (image 1: with the 16 trailing bytes), empty when writing fails.
inline std::vector<uint8_t> gridBytes(const vorex::GridDescription& d,
                                      const std::vector<double>& nodes, uint8_t image) {
    vorex::CsibOutput out;
    vorex::initCsibOutput(&out, 0);
    const vorex::EngineStatus status = vorex::writeGrid(&d, nodes.data(), image, &out);
    std::vector<uint8_t> bytes;
    if (status == vorex::kStatusOk) bytes.assign(out.bytes, out.bytes + out.size);
    vorex::freeCsibOutput(&out);
    return bytes;
}

// loadGrid from an image; the holder stays empty on failure.
inline vorex::EngineStatus loadImage(const std::vector<uint8_t>& image, GridPtr* grid,
                                     uint32_t offset = 0) {
    vorex::GridFile* loaded = nullptr;
    const vorex::EngineStatus status = vorex::loadGrid(
        &loaded, 0, image.data(), static_cast<uint32_t>(image.size()), nullptr, offset);
    grid->reset(loaded);
    return status;
}

// loadGrid from a file by its name.
inline vorex::EngineStatus loadFile(const std::string& name, GridPtr* grid, uint32_t offset = 0) {
    vorex::GridFile* loaded = nullptr;
    const vorex::EngineStatus status =
        vorex::loadGrid(&loaded, 1, nullptr, 0, name.c_str(), offset);
    grid->reset(loaded);
    return status;
}

}  // namespace vorex_test
