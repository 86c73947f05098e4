// Grid file writer: header fields and node values in the chosen byte and storage order.
#include "engine/grid/grid_writer.h"

#include <cmath>
#include <cstring>

#include "engine/grid/grid_file.h"

namespace vorex {

namespace {

// Appends size bytes of the little-endian bits, reversed for a big-endian grid.
void putBits(CsibOutput* out, uint64_t bits, uint32_t size, bool bigEndian) {
    uint8_t bytes[8];
    // The shifts put the low byte first whatever the host's byte order, and bits above size bytes
    // are dropped. With size 2, 0x0102 becomes 02 01, which the reversal turns into 01 02 for a
    // big-endian grid. size must not exceed the 8-byte buffer.
    for (uint32_t k = 0; k < size; ++k) bytes[k] = static_cast<uint8_t>(bits >> (8 * k));
    if (bigEndian) reverseBytes(bytes, size);
    writeBytes(out, bytes, size);
}

// Goes through the value's bit pattern, so the header fields share the byte order handling of the
// integers.
void putF64(CsibOutput* out, double value, bool bigEndian) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    putBits(out, bits, 8, bigEndian);
}

// NaN and infinities are refused before any rounding, because lround and llround give no defined
// integer for them. The upper limit is exclusive at the half: for int8, 127.4 passes and becomes
// 127, while 127.5 would round to 128 and is refused.
bool fitsInteger(double value, double low, double high) {
    return std::isfinite(value) && value >= low - 0.5 && value < high + 0.5;
}

// One stored element, little-endian; false when the value does not fit the type.
bool encodeElement(double value, uint32_t valueType, uint8_t element[10]) {
    uint64_t bits = 0;
    uint32_t size = 0;
    switch (valueType) {
        case kGridInt8:
            if (!fitsInteger(value, -128, 127)) return false;
            // Casting through the unsigned type of the same width keeps the two's complement bits
            // without sign extension into the 64-bit word: -2 gives 0xFE.
            bits = static_cast<uint8_t>(static_cast<int8_t>(std::lround(value)));
            size = 1;
            break;
        case kGridInt16:
            if (!fitsInteger(value, -32768, 32767)) return false;
            bits = static_cast<uint16_t>(static_cast<int16_t>(std::lround(value)));
            size = 2;
            break;
        case kGridInt32:
            if (!fitsInteger(value, -2147483648.0, 2147483647.0)) return false;
            bits = static_cast<uint32_t>(static_cast<int32_t>(std::llround(value)));
            size = 4;
            break;
        case kGridSingle: {
            const float single = static_cast<float>(value);
            uint32_t word;
            std::memcpy(&word, &single, sizeof word);
            bits = word;
            size = 4;
            break;
        }
        case kGridDouble:
            std::memcpy(&bits, &value, sizeof bits);
            size = 8;
            break;
        default:
            // Type codes not listed above take the extended form. doubleToExtended fills element
            // itself, so the shift loop below, which handles at most 8 bytes, is bypassed.
            doubleToExtended(value, element);
            return true;
    }
    for (uint32_t k = 0; k < size; ++k) element[k] = static_cast<uint8_t>(bits >> (8 * k));
    return true;
}

}  // namespace

GridDescription plainGridDescription(double minY, double minX, double spacingY, double spacingX,
                                     int32_t countY, int32_t countX) {
    GridDescription d;
    std::memset(&d, 0, sizeof d);
    // The description holds only a pointer, so a caller that puts its own name here must keep the
    // string alive until writeGrid returns.
    d.gridName = "test grid";
    d.minY = minY;
    d.minX = minX;
    d.spacingY = spacingY;
    d.spacingX = spacingX;
    d.countY = countY;
    d.countX = countX;
    // count nodes span count - 1 intervals: minY 10, spacing 0.5 and 5 nodes give maxY 12.
    d.maxY = minY + (countY - 1) * spacingY;
    d.maxX = minX + (countX - 1) * spacingX;
    d.noDataValue = -9999.0;
    d.valueDivisor = 1.0;
    d.order = 2;
    d.methodBits = 0x02;
    d.valueTypeBits = 0x10;
    d.outerAscending = 1;
    d.innerAscending = 1;
    return d;
}

EngineStatus writeGrid(const GridDescription* d, const double* nodes, uint8_t image,
                       CsibOutput* out) {
    if (d == nullptr || nodes == nullptr || out == nullptr) return kStatusMissingOutput;
    uint32_t valueType = 0;
    uint8_t size = 0;
    // These refusals come before the first write, so they leave out as it was. size is the stored
    // width of one element and drives both the reversal and the write below.
    if (gridValueType(d->valueTypeBits, &valueType, &size) != kStatusOk || d->countX < 1 ||
        d->countY < 1) {
        return kStatusBadDataFileFormat;
    }
    const bool big = d->bigEndian != 0;
    putBits(out, d->reservedWord, 2, big);
    writeBytes(out, kGridMagic, kGridMagicSize);
    // Zero-filled, so a short name is padded with zeros. A name that fills the field has no
    // terminator.
    char name[kGridNameSize] = {};
    if (d->gridName != nullptr) {
        const size_t length = std::strlen(d->gridName);
        std::memcpy(name, d->gridName, length < kGridNameSize ? length : kGridNameSize);
    }
    writeBytes(out, name, kGridNameSize);
    const double bounds[6] = {d->minY, d->maxY, d->minX, d->maxX, d->spacingY, d->spacingX};
    for (double value : bounds) putF64(out, value, big);
    putBits(out, static_cast<uint32_t>(d->countY), 4, big);
    putBits(out, static_cast<uint32_t>(d->countX), 4, big);
    putF64(out, d->keptValue1, big);
    putF64(out, d->keptValue2, big);
    putF64(out, d->noDataValue, big);
    putF64(out, d->valueDivisor, big);
    putBits(out, static_cast<uint16_t>(d->order), 2, big);
    const uint8_t bytes[8] = {d->options,
                              d->reservedByte,
                              d->methodBits,
                              d->valueTypeBits,
                              d->outerAscending,
                              d->innerAscending,
                              0,
                              0};
    writeBytes(out, bytes, sizeof bytes);

    // Records follow the storage order; r and c are the stored record and position.
    const bool columnMajor = (d->options & kGridOptionColumnMajor) != 0;
    const bool outer = (d->outerAscending & 1) != 0;
    const bool inner = (d->innerAscending & 1) != 0;
    const int32_t records = columnMajor ? d->countX : d->countY;
    const int32_t length = columnMajor ? d->countY : d->countX;
    for (int32_t r = 0; r < records; ++r) {
        for (int32_t c = 0; c < length; ++c) {
            const int32_t along = outer ? r : records - 1 - r;
            const int32_t within = inner ? c : length - 1 - c;
            const int32_t i = columnMajor ? along : within;
            const int32_t j = columnMajor ? within : along;
            uint8_t element[10];
            // The index is widened before the multiplication, so a large lattice does not overflow
            // int32_t. A refusal here comes after the header and earlier nodes were appended, so
            // the caller must discard out.
            if (!encodeElement(nodes[static_cast<size_t>(j) * d->countX + i], valueType, element)) {
                return kStatusBadDataFileFormat;
            }
            // Only the first size bytes were filled, so only they may be reversed.
            if (big) reverseBytes(element, size);
            writeBytes(out, element, size);
        }
    }
    if (image) {
        const uint8_t trailer[kGridImageTrailerSize] = {};
        writeBytes(out, trailer, kGridImageTrailerSize);
    }
    // The individual writes are not checked; a failed one shows up only in this status.
    return out->status;
}

}  // namespace vorex
