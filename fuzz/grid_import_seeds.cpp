// Seeds of the grid importers' fuzz target, written field by field in each format's layout.
#include "fuzz/grid_import_seeds.h"

#include <cstring>

namespace {

using Bytes = std::vector<uint8_t>;

// Takes the low size bytes of bits and orders them by shifts, so the result does not depend on the
// host: 11 in four bytes is 00 00 00 0B big-endian and 0B 00 00 00 little-endian.
void putBits(Bytes* to, uint64_t bits, int size, bool bigEndian) {
    for (int k = 0; k < size; ++k) {
        const int shift = 8 * (bigEndian ? size - 1 - k : k);
        to->push_back(static_cast<uint8_t>(bits >> shift));
    }
}
// Copies the bit pattern with memcpy, which avoids an aliasing cast, and leaves the byte order to
// putBits.
void putF64(Bytes* to, double v, bool big) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    putBits(to, bits, 8, big);
}
void putF32(Bytes* to, float v, bool big) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    putBits(to, bits, 4, big);
}

// GTX: south-west corner, spacings (degrees), rows and columns, then the rows south to north.
Bytes gtx(double lat0, double lon0, double dLat, double dLon, int32_t rows, int32_t cols,
          bool withNoData) {
    Bytes b;
    putF64(&b, lat0, true);
    putF64(&b, lon0, true);
    putF64(&b, dLat, true);
    putF64(&b, dLon, true);
    putBits(&b, static_cast<uint32_t>(rows), 4, true);
    putBits(&b, static_cast<uint32_t>(cols), 4, true);
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < cols; ++c) {
            // The hole needs at least two rows and three columns; in the 4 x 6 grid it is node 1 *
            // 6 + 2 = 8 in storage order.
            const bool hole = withNoData && r == 1 && c == 2;
            putF32(&b, hole ? -88.8888f : static_cast<float>(30.0 + 0.25 * c - 0.5 * r), true);
        }
    }
    return b;
}

// Pads with spaces and writes no terminator, so "END" takes eight bytes. Names must have at most
// eight characters, the size of the buffer.
void label(Bytes* b, const char* name) {
    char text[8];
    std::memset(text, ' ', sizeof text);
    std::memcpy(text, name, std::strlen(name));
    b->insert(b->end(), text, text + sizeof text);
}
void textRecord(Bytes* b, const char* name, const char* value) {
    label(b, name);
    label(b, value);
}
// Four zero bytes follow the value, which makes the record 16 bytes long like the text and double
// records.
void intRecord(Bytes* b, const char* name, int32_t v, bool big) {
    label(b, name);
    putBits(b, static_cast<uint32_t>(v), 4, big);
    putBits(b, 0, 4, big);
}
void f64Record(Bytes* b, const char* name, double v, bool big) {
    label(b, name);
    putF64(b, v, big);
}

// With longitudes positive west, west is the larger number: for 6..7 E in seconds, east is -25200
// and west is -21600.
struct SubFile {
    const char* name;
    const char* parent;
    double south, north, east, west, latInc, lonInc;  // the file's unit, longitudes west
};

Bytes ntv2(bool big, const char* unit, const std::vector<SubFile>& subs) {
    Bytes b;
    intRecord(&b, "NUM_OREC", 11, big);
    intRecord(&b, "NUM_SREC", 11, big);
    intRecord(&b, "NUM_FILE", static_cast<int32_t>(subs.size()), big);
    textRecord(&b, "GS_TYPE", unit);
    textRecord(&b, "VERSION", "NTv2.0");
    textRecord(&b, "SYSTEM_F", "LOCAL");
    textRecord(&b, "SYSTEM_T", "WGS84");
    f64Record(&b, "MAJOR_F", 6378249.2, big);
    f64Record(&b, "MINOR_F", 6356515.0, big);
    f64Record(&b, "MAJOR_T", 6378137.0, big);
    f64Record(&b, "MINOR_T", 6356752.314, big);
    for (const SubFile& s : subs) {
        // Adding 0.5 rounds the quotient before the cast truncates it, and the 1 counts the node
        // at the far edge. For the seconds grid 3600 / 1800 gives 3 rows and 3600 / 1200 gives 4
        // columns, so GS_COUNT is 12.
        const int rows = static_cast<int>((s.north - s.south) / s.latInc + 0.5) + 1;
        const int cols = static_cast<int>((s.west - s.east) / s.lonInc + 0.5) + 1;
        textRecord(&b, "SUB_NAME", s.name);
        textRecord(&b, "PARENT", s.parent);
        textRecord(&b, "CREATED", "20261225");
        textRecord(&b, "UPDATED", "20261225");
        f64Record(&b, "S_LAT", s.south, big);
        f64Record(&b, "N_LAT", s.north, big);
        f64Record(&b, "E_LONG", s.east, big);
        f64Record(&b, "W_LONG", s.west, big);
        f64Record(&b, "LAT_INC", s.latInc, big);
        f64Record(&b, "LONG_INC", s.lonInc, big);
        intRecord(&b, "GS_COUNT", rows * cols, big);
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < cols; ++c) {
                // A node is four floats, 16 bytes: the latitude and longitude shifts, then their
                // accuracies.
                putF32(&b, static_cast<float>(0.125 * c - 0.0625 * r), big);
                putF32(&b, static_cast<float>(3.5 + 0.25 * r - 0.125 * c), big);
                putF32(&b, 0.01f, big);
                putF32(&b, 0.02f, big);
            }
        }
    }
    label(&b, "END");
    putBits(&b, 0, 8, big);
    return b;
}

}  // namespace

std::vector<std::pair<std::string, std::vector<uint8_t>>> gridImportSeeds() {
    // 45..46 N, 6..7 E in seconds (longitudes positive west).
    const SubFile seconds{"SUB1", "NONE", 162000.0, 165600.0, -25200.0, -21600.0, 1800.0, 1200.0};
    const SubFile minutes{"SUB1", "NONE", 2700.0, 2760.0, -420.0, -360.0, 30.0, 20.0};
    // Covers 45.25..45.75 N, 6.25..6.75 E inside the minutes grid. Its parent field must repeat
    // that grid's name, SUB1.
    const SubFile child{"SUB2", "SUB1", 2715.0, 2745.0, -405.0, -375.0, 15.0, 10.0};
    const SubFile degrees{"SUB1", "NONE", 45.0, 46.0, -7.0, -6.0, 0.5, 0.25};
    // In whole_circle.gtx, 8 columns of 45 degrees end at 315, so the step from the last column to
    // the first closes the circle.
    return {
        {"hole.gtx", gtx(45.0, 5.0, 0.5, 0.25, 4, 6, true)},
        {"whole_circle.gtx", gtx(-60.0, 0.0, 30.0, 45.0, 5, 8, false)},
        {"seconds_le.gsb", ntv2(false, "SECONDS", {seconds})},
        {"seconds_be.gsb", ntv2(true, "SECONDS", {seconds})},
        {"minutes_child_be.gsb", ntv2(true, "MINUTES", {minutes, child})},
        {"degrees_le.gsb", ntv2(false, "DEGREES", {degrees})},
    };
}
