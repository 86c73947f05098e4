// GTX geoid grids (the NOAA vertical datum format): a 40-byte big-endian header (latitude
// and longitude of the south-west node, latitude and longitude spacing, all f64 degrees;
// row and column counts, i32), then rows * columns big-endian f32 values, rows from south
// to north, each from west to east. -88.8888 marks a node without data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/imported_grid.h"

namespace vorex_tool {

constexpr size_t kGtxHeaderSize = 40;
constexpr double kGtxNoData = -88.8888;

// Reads a GTX file of size bytes. Refused, with *problem saying why: a file shorter than
// its header, counts that are not positive or exceed a grid file's, spacings that are not
// finite and positive, corners that are not finite, a length other than the header plus
// rows * columns values. Nodes within 1e-4 of -88.8888 hold no data (kept as the single
// nearest to it, which is also the grid's no-data value). A grid that spans the
// whole circle of longitude (columns * spacing = 360) gets its first column repeated east
// of its last, so that every longitude has a cell. The grid is WGS-84 referenced.
bool readGtx(const uint8_t* bytes, size_t size, ImportedGrid* grid /* OUT */,
             std::string* problem /* OUT */);

}  // namespace vorex_tool
