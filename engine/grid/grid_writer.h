// Writing grid files and embedded grid images, in either byte order, any value type and
// any storage order, for test fixtures and authoring tools.
#pragma once

#include <cstdint>

#include "engine/base/csib_fields.h"
#include "engine/base/engine_status.h"

namespace vorex {

// Everything a grid header holds, as written (methodBits and valueTypeBits are the raw
// bytes; the value type written is the one a reader selects from them).
struct GridDescription {
    const char* gridName;  // up to 32 characters; longer names are cut, null writes none
    double minY, maxY, minX, maxX;
    double spacingY, spacingX;
    int32_t countY, countX;
    double keptValue1, keptValue2;
    double noDataValue;
    double valueDivisor;
    int16_t order;
    uint8_t options;  // kGridOption* bits (kGridOptionColumnMajor decides the storage order)
    uint8_t reservedByte;
    uint8_t methodBits;
    uint8_t valueTypeBits;
    uint8_t outerAscending;  // bit 0: records run in increasing coordinate order
    uint8_t innerAscending;  // bit 0: values within a record run in increasing order
    uint16_t reservedWord;
    uint8_t bigEndian;  // 1: every field and value is written big-endian
};

// A description of a little-endian, row-by-row, ascending grid of doubles with bilinear
// interpolation over the given lattice; maxX and maxY follow from the counts.
GridDescription plainGridDescription(double minY, double minX, double spacingY, double spacingX,
                                     int32_t countY, int32_t countX);

// Appends the grid to out: the 146-byte header, then the node values in the description's
// storage order, then, when image is 1, the 16 trailing bytes of an embedded image (zero).
// nodes holds countX * countY stored values (before any division by valueDivisor), node
// (i, j) at nodes[j * countX + i]; integer types take the nearest integer.
// kStatusBadDataFileFormat when no value type bit is set, a count is not positive, or a
// value does not fit the value type; out's own status otherwise.
EngineStatus writeGrid(const GridDescription* description, const double* nodes, uint8_t image,
                       CsibOutput* out);

}  // namespace vorex
