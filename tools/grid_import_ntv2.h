// NTv2 horizontal shift files (.gsb). An overview header of 11 records, then sub-files,
// each a header of 11 records followed by GS_COUNT node records; a record is 16 bytes (an
// 8-character label and an 8-byte value: f64, i32 with 4 bytes of padding, or 8 characters).
// A node record holds four f32: latitude shift, longitude shift (positive west), and their
// accuracies. Nodes run from the south-east corner westwards along each row, rows from
// south to north. Bounds and spacings are in the file's unit (GS_TYPE: SECONDS, MINUTES or
// DEGREES), longitudes positive west. Files of either byte order are read (NUM_OREC = 11
// decides).
//
// The import yields the latitude and longitude shift grids of the first sub-file that has
// no parent, in arc-seconds and in the convention of the grid datums: latitude shift
// = latitude in the target datum - latitude in the source datum; longitude shift = source
// longitude - target longitude (positive towards the west). The grids are indexed by
// source-datum positions (the local datum), so they are not WGS-84 referenced.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/imported_grid.h"

namespace vorex_tool {

constexpr size_t kNtv2RecordSize = 16;
constexpr int32_t kNtv2HeaderRecords = 11;

struct Ntv2Shifts {
    ImportedGrid latitude;   // arc-seconds
    ImportedGrid longitude;  // arc-seconds, positive west
    std::string subFileName;
    std::string sourceSystem, targetSystem;
    int32_t subFileCount = 0;
};

// Reads an NTv2 file of size bytes. Refused, with *problem saying why: a file cut short
// anywhere, a label that is not the one the format puts there, record counts other than
// 11, an unknown GS_TYPE, bounds or spacings that are not finite, spacings that are not
// positive, bounds that are not a whole number of spacings apart, a node count other than
// the lattice's, more nodes along an axis than a grid file holds, no sub-file without a
// parent, non-finite shifts.
bool readNtv2(const uint8_t* bytes, size_t size, Ntv2Shifts* shifts /* OUT */,
              std::string* problem /* OUT */);

}  // namespace vorex_tool
