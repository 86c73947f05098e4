// Grid fixtures for the grid-backed methods: grids sampled from a function, written with
// the grid writer as files or embedded images, the grid items of CSIB method blocks in
// their three forms, and a data directory pointed at a scratch folder for one test.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/csib_fields.h"
#include "engine/base/platform.h"
#include "engine/base/temp_directory.h"
#include "engine/grid/grid_writer.h"

namespace vorex_test {

// Node values of the description's lattice, f(y, x) at node (i, j) in nodes[j * countX + i].
inline std::vector<double> sampleGrid(const vorex::GridDescription& d,
                                      const std::function<double(double, double)>& f) {
    std::vector<double> nodes(static_cast<size_t>(d.countX) * static_cast<size_t>(d.countY));
    for (int32_t j = 0; j < d.countY; ++j) {
        for (int32_t i = 0; i < d.countX; ++i) {
            nodes[static_cast<size_t>(j) * d.countX + i] =
                f(d.minY + j * d.spacingY, d.minX + i * d.spacingX);
        }
    }
    return nodes;
}

// The grid as a file (image 0) or as an embedded image with its 16 trailing bytes (image 1);
// empty when writing fails.
inline std::vector<uint8_t> gridBytes(const vorex::GridDescription& d,
                                      const std::vector<double>& nodes, uint8_t image) {
    vorex::CsibOutput out;
    vorex::initCsibOutput(&out, 0);
    std::vector<uint8_t> bytes;
    if (vorex::writeGrid(&d, nodes.data(), image, &out) == vorex::kStatusOk) {
        bytes.assign(out.bytes, out.bytes + out.size);
    }
    vorex::freeCsibOutput(&out);
    return bytes;
}

// How a method block names its grid.
enum class GridItemForm {
    kFileName,    // gridFilesExternal 1: the file name alone
    kNamedImage,  // gridFilesExternal 0, CSIB 1.1 and later: the name, then the image
    kBareImage,   // gridFilesExternal 0, before CSIB 1.1: the image alone
};

inline std::vector<uint8_t> gridItem(GridItemForm form, const std::string& name,
                                     const std::vector<uint8_t>& image) {
    std::vector<uint8_t> item;
    if (form != GridItemForm::kBareImage) {
        item.assign(name.begin(), name.end());
        item.push_back(0);
    }
    if (form != GridItemForm::kFileName) item.insert(item.end(), image.begin(), image.end());
    return item;
}

inline void append(std::vector<uint8_t>* to, const std::vector<uint8_t>& bytes) {
    to->insert(to->end(), bytes.begin(), bytes.end());
}

// A scratch folder that is the data directory while the object lives.
class ScratchDataDirectory {
  public:
    ScratchDataDirectory() {
        const std::u16string wide = widen(scratch_.path());
        vorex::setDataDirectory(wide.c_str());
    }
    ~ScratchDataDirectory() { vorex::setDataDirectory(nullptr); }
    ScratchDataDirectory(const ScratchDataDirectory&) = delete;
    ScratchDataDirectory& operator=(const ScratchDataDirectory&) = delete;

    void write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        scratch_.write(name, std::string(bytes.begin(), bytes.end()));
    }
    std::string file(const std::string& name) const { return scratch_.file(name); }

  private:
    TempDirectory scratch_;
};

}  // namespace vorex_test
