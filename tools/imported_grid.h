// Grids read from other formats (GTX geoid models, NTv2 shift files) on their way to grid
// files ("KVR GRID FILE"): the lattice and its nodes in the grid's own unit, the choices of
// how to store them, and the writing of the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorex_tool {

// A regular lattice read from another format. Node (i, j) lies at X = minX + i * spacingX
// (longitude in degrees, east positive), Y = minY + j * spacingY (latitude in degrees) and
// is nodes[j * countX + i].
struct ImportedGrid {
    std::string name;  // the grid name written (cut at 32 characters)
    double minY = 0.0, minX = 0.0;
    double spacingY = 0.0, spacingX = 0.0;
    int32_t countY = 0, countX = 0;
    std::vector<double> nodes;
    bool hasNoData = false;  // some node holds noDataValue: the no-data check is set
    double noDataValue = -9999.0;
    bool wgs84Referenced = false;
};

// How the grid file stores the nodes.
struct GridStorage {
    uint8_t valueTypeBits = 0x08;  // IEEE single
    double divisor = 0.0;          // > 0: values stored as value * divisor, scaled on reading
    bool columnMajor = false;      // records are columns of constant X
    bool outerAscending = true;    // records in increasing coordinate order
    bool innerAscending = true;    // values within a record in increasing order
    bool bigEndian = false;
    uint8_t methodBits = 0x02;  // bilinear
    int16_t order = 2;
};

// Command-line words of the storage choices; false when the word is not one of them.
// Value types: int8, int16, int32, single, double, extended.
bool parseValueType(const std::string& word, uint8_t* valueTypeBits /* OUT */);
// Storage orders: "rows" or "columns", optionally followed by "-" and two letters, 'a'
// (ascending) or 'd' (descending), for the record axis and the axis within a record:
// "rows" = "rows-aa" (south to north, each row west to east), "rows-ad" (south to north,
// each row east to west, the order of NTv2), "columns-da" and so on.
bool parseStorageOrder(const std::string& word, GridStorage* storage /* OUT */);
// Methods: bilinear, spline, quadratic, smooth-bilinear; the order is set to the method's
// usual stencil (2, 4, 3, 2).
bool parseMethod(const std::string& word, GridStorage* storage /* OUT */);

// Checks the grid and the storage together: integer value types need a divisor, every
// value (and the no-data value) must survive the storage's rounding and range, the stencil
// must fit the lattice. false with *problem set otherwise.
bool checkStorage(const ImportedGrid& grid, const GridStorage& storage,
                  std::string* problem /* OUT */);

// The grid file's bytes; false with *problem set when the grid cannot be stored so.
bool gridFileBytes(const ImportedGrid& grid, const GridStorage& storage,
                   std::vector<uint8_t>* bytes /* OUT */, std::string* problem /* OUT */);

// Writes the grid file at path; false with *problem set.
bool writeImportedGrid(const ImportedGrid& grid, const GridStorage& storage,
                       const std::string& path, std::string* problem /* OUT */);

// Whole files, read and written in binary. Files above maximum bytes are refused.
constexpr size_t kMaxImportFileSize = size_t{1} << 31;
bool readWholeFile(const std::string& path, std::vector<uint8_t>* bytes /* OUT */,
                   std::string* problem /* OUT */, size_t maximum = kMaxImportFileSize);
bool writeWholeFile(const std::string& path, const std::vector<uint8_t>& bytes,
                    std::string* problem /* OUT */);

}  // namespace vorex_tool
