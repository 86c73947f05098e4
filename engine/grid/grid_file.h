// Grid files: regular lattices of values ("KVR GRID FILE") read from a file of their own,
// from a container file at a byte offset, or from an image embedded in a CSIB method block.
//
// A grid has countX x countY nodes; X runs west to east (longitude in degrees or easting in
// metres), Y south to north. Node (i, j) lies at X = minX + i * spacingX, Y = minY +
// j * spacingY. The 146-byte header is little-endian unless both counts read outside
// 0 .. 32768, in which case the whole file is big-endian. Values are stored row by row
// (constant Y) or column by column (constant X), each axis ascending or descending, as one
// of six value types; they become doubles when they enter the node window (see
// grid_interpolation.h). An embedded image is the header, the values and 16 trailing bytes
// that are copied but never interpreted.
//
// Loading checks the header against what it describes: counts of 1 .. 32768 nodes per axis
// (node indices are 16-bit), finite bounds, finite positive spacings, bounds that agree
// with minimum + (count - 1) * spacing to half a spacing on each axis, a finite nonzero
// divisor for scaled grids by which no stored value can overflow, sizes that fit 32 bits
// and a source long enough for every node.
// A header that fails these checks is refused with kStatusBadDataFileFormat.
#pragma once

#include <cstdint>

#include "engine/base/coordinate_system_record.h"
#include "engine/base/engine_status.h"
#include "engine/base/platform.h"
#include "engine/grid/data_stream.h"

namespace vorex {

// Layout of the file.
constexpr uint32_t kGridHeaderSize = 146;
constexpr uint32_t kGridImageTrailerSize = 16;
constexpr uint32_t kGridMagicSize = 14;
constexpr char kGridMagic[kGridMagicSize] = "KVR GRID FILE";  // with its NUL
constexpr uint32_t kGridNameSize = 32;
// Largest node count along an axis (indices 0 .. 32767 fit 16 bits).
constexpr int32_t kGridMaxCount = 32768;
// CSIB version from which an embedded grid item starts with the grid's file name.
constexpr double kGridItemNameVersion = 1.1;

// Option bits of the header's options byte.
enum : uint8_t {
    kGridOptionScaled = 0x02,           // values are divided by valueDivisor
    kGridOptionNoDataCheck = 0x04,      // a stencil node equal to noDataValue fails (-109)
    kGridOptionKept3 = 0x08,            // stored with the grid, not interpreted
    kGridOptionKept4 = 0x10,            // stored with the grid, not interpreted
    kGridOptionNoLongitudeWrap = 0x20,  // X is not a longitude: never wrapped by 360
    kGridOptionColumnMajor = 0x40,      // records are columns of constant X
    kGridOptionWgs84Referenced = 0x80,  // the grid is referenced to WGS-84
};

// Interpolation method codes (code 3 has no method and fails with -105).
enum : uint32_t {
    kGridBilinear = 0,
    kGridSpline = 1,
    kGridQuadratic = 2,
    kGridSmoothBilinear = 4,
};

// Value type codes; the header's valueTypeBits select one (the lowest set bit of 0x3F).
enum : uint32_t {
    kGridInt8 = 0,
    kGridInt16 = 1,
    kGridInt32 = 2,
    kGridSingle = 3,
    kGridDouble = 4,
    kGridExtended = 5,  // ten-byte extended precision: 64-bit significand, 15-bit exponent
};

struct GridFile {
    uint8_t bigEndianSource;  // the source is big-endian
    uint8_t fromFile;         // 1: values are read from a file; 0: from an owned image copy
    DataStream source;        // the file, or the owned image copy
    uint32_t baseOffset;      // where the grid starts within a file source (0 for a copy)
    FileView fileView;        // the file mapped read-only, when it could be; window refills
                              // then convert its bytes in place instead of seeking and reading
    char* fileName;           // owned; null when the grid item has no name
    char* gridName;           // owned; up to 32 characters

    uint16_t reservedWord;
    double minY, maxY, minX, maxX;
    double spacingY, spacingX;
    int32_t countY, countX;
    double keptValue1, keptValue2;  // the two reserved f64 values, not interpreted
    double noDataValue;
    double valueDivisor;
    uint8_t scaled;
    uint8_t noDataCheck;
    uint8_t keptFlag3, keptFlag4;
    uint8_t noLongitudeWrap;
    uint8_t columnMajor;
    uint8_t wgs84Referenced;
    uint8_t xDescending, yDescending;

    uint32_t method;  // kGridBilinear, kGridSpline, kGridQuadratic or kGridSmoothBilinear
    int16_t order;    // stencil size in nodes per axis
    uint32_t valueType;
    uint8_t elementSize;  // 1, 2, 4, 4, 8, 10

    // Node window (grid_interpolation.cpp): window[r][c] holds node (windowFirstX + c,
    // windowFirstY + r) as a converted, scaled double. All limits 0: nothing held.
    uint16_t windowSize;
    uint16_t halfWindow;
    int16_t windowFirstX, windowLastX, windowFirstY, windowLastY;
    double** window;            // windowSize rows of windowSize doubles
    uint8_t* recordBuffer;      // windowSize * elementSize bytes
    double* secondDerivatives;  // spline: order doubles
    double* factors;            // spline: order doubles
    double* rowResults;         // spline and quadratic: order doubles

    PlatformLock* lock;    // guards the node window and the work arrays
    uint8_t borrowedLock;  // 1: lock belongs to another grid (shareGridLock)
};

// Loads a grid. fromFile 1: from the file fileName (found through the data directories),
// whose grid starts offset bytes in; image is not used. fromFile 0: from the image of
// imageSize bytes, whose grid header starts offset bytes in; the image is copied and never
// changed (a big-endian image is converted to little-endian in the copy). fileName may then
// be null; when given it is kept for identification.
// [out] grid: the new grid; null on failure, with everything built so far freed.
// Statuses: kStatusOutOfMemory (object, name or image copy), kStatusFileOpenFailed (no file
// or no image), kStatusFileReadFailed (header cut short), kStatusFileSeekFailed (offset
// beyond the file), kStatusBadGridMagic, kStatusBadDataFileFormat (no value type, or a
// header that does not describe its source, see above; also an order below 2 for spline
// or below 3 for quadratic), kStatusGridOutOfMemory (window, buffer, work arrays, lock),
// kStatusGridOrderTooLarge (order above countX, countY or the node window).
EngineStatus loadGrid(GridFile** grid /* OUT */, uint8_t fromFile, const uint8_t* image,
                      uint32_t imageSize, const char* fileName, uint32_t offset);

// Loads the grid named by a grid item of a CSIB method block, itemSize bytes at item (the
// rest of the block or of the CSIB). With the record's gridFilesExternal 1 the item is a
// file name; with 0 it is the file name followed by the image (versions 1.1 and later) or
// the image alone (earlier versions). offset is passed on to loadGrid unchanged.
// kStatusBadCsib when the name's terminator is not within the item; otherwise loadGrid's.
EngineStatus loadCsibGrid(GridFile** grid /* OUT */, const CoordinateSystemRecord* record,
                          const uint8_t* item, uint32_t itemSize, uint32_t offset);

// Closes the source, frees everything the grid owns and the grid; *grid becomes null.
// Null pointers do nothing.
void releaseGrid(GridFile** grid);

// Makes grid use owner's lock in place of its own, for grids that are always looked up
// together under both locks (the lookups then take one lock, entered twice). owner must be
// released after grid. Nothing happens for null grids, one grid twice, or a grid that
// already borrows a lock.
void shareGridLock(GridFile* owner, GridFile* grid);

// [out] size: countX * countY * elementSize + 162, the length of the embedded image.
// kStatusMissingOutput when grid or size is null.
EngineStatus gridImageSize(const GridFile* grid, uint32_t* size /* OUT */);

// [out] size: length of the grid item in a CSIB method block: the file name and its NUL
// (gridFilesExternal 1), or the name and its NUL when the grid has one, plus the image.
// kStatusMissingOutput when grid or size is null.
EngineStatus gridBlockSize(const GridFile* grid, uint8_t gridFilesExternal,
                           uint32_t* size /* OUT */);

// [out] address: index 0 the file name; index 1 the image inside an owned image copy
// (kStatusFileOpenFailed for a file-backed grid); any other index null with status 0.
// kStatusMissingOutput when grid or address is null.
EngineStatus gridParameterAddress(GridFile* grid, int16_t index, void** address /* OUT */);

// Method and value type selected by the header bytes. gridValueType fails with
// kStatusBadDataFileFormat when none of the six type bits is set.
uint32_t gridMethodFromBits(uint8_t methodBits);
EngineStatus gridValueType(uint8_t valueTypeBits, uint32_t* valueType /* OUT */,
                           uint8_t* elementSize /* OUT */);

// Ten-byte extended-precision elements (little-endian: 64-bit significand with explicit
// leading bit, then sign and 15-bit exponent biased by 16383), converted by hand. Values
// beyond the double range become infinities, values below it zero or subnormals; every
// double converts to an element exactly.
double extendedToDouble(const uint8_t element[10]);
void doubleToExtended(double value, uint8_t element[10] /* OUT */);

// One little-endian stored element of the value type as a double (not scaled).
double gridElementToDouble(const uint8_t* element, uint32_t valueType);
// Reverses count bytes in place.
void reverseBytes(uint8_t* bytes, uint32_t count);

}  // namespace vorex
