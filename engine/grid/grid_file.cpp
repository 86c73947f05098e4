// Grid files: header reading and checking, byte order, element conversion, the owned image
// copy of an embedded grid, and the release of a grid.
#include "engine/grid/grid_file.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace vorex {

namespace {

// Eight significand bytes followed by two bytes of sign and exponent, as doubleToExtended lays
// them out.
constexpr uint32_t kExtendedSize = 10;
constexpr int kExtendedBias = 16383;
constexpr int kExtendedSignificandBits = 63;  // below the explicit leading bit
// All 15 exponent bits set; this exponent is reserved for infinities and NaNs, so neither is
// scaled like a number.
constexpr uint32_t kExtendedMaxExponent = 0x7FFF;
// The 80-bit format stores the leading 1 that a double leaves implied, so an infinity carries this
// bit too.
constexpr uint64_t kExtendedLeadingBit = 0x8000000000000000ull;
constexpr uint64_t kExtendedQuietNan = 0xC000000000000000ull;
// Node window edge before it is lowered to the node counts.
constexpr uint16_t kWindowSize = 5;
// Stencil sizes the methods need at least.
constexpr int16_t kMinSplineOrder = 2;
constexpr int16_t kMinQuadraticOrder = 3;
// Replaces whatever order the header gives for both bilinear methods.
constexpr int16_t kLinearOrder = 2;

// The raw header fields in file order (reserved bytes 144 and 145 are not read).
struct RawHeader {
    // Every field is kept as raw bytes because the byte order is known only after the counts have
    // been read.
    uint8_t reservedWord[2];
    char magic[kGridMagicSize];
    char name[kGridNameSize];
    uint8_t f64[6][8];  // minY, maxY, minX, maxX, spacingY, spacingX
    uint8_t countY[4];
    uint8_t countX[4];
    uint8_t kept[2][8];
    uint8_t noDataValue[8];
    uint8_t valueDivisor[8];
    uint8_t order[2];
    uint8_t options;
    uint8_t reservedByte;
    uint8_t methodBits;
    uint8_t valueTypeBits;
    // In bit 0. Outer and inner refer to the storage order of the nodes, so takeOptions needs the
    // column-major flag to turn them into y and x.
    uint8_t outerAscending;
    uint8_t innerAscending;
};

// Reads one field as one element of its own size; false on a short read.
bool readField(DataStream* stream, void* field, uint32_t size) {
    return streamRead(stream, field, size, 1) == 1;
}

// Reads field after field from the current stream position, so the order of these calls is the
// file layout and must not change. The first short read ends it.
bool readHeader(DataStream* stream, RawHeader* h) {
    if (!readField(stream, h->reservedWord, 2)) return false;
    if (!readField(stream, h->magic, kGridMagicSize)) return false;
    if (!readField(stream, h->name, kGridNameSize)) return false;
    for (auto& field : h->f64) {
        if (!readField(stream, field, 8)) return false;
    }
    if (!readField(stream, h->countY, 4) || !readField(stream, h->countX, 4)) return false;
    for (auto& field : h->kept) {
        if (!readField(stream, field, 8)) return false;
    }
    return readField(stream, h->noDataValue, 8) && readField(stream, h->valueDivisor, 8) &&
           readField(stream, h->order, 2) && readField(stream, &h->options, 1) &&
           readField(stream, &h->reservedByte, 1) && readField(stream, &h->methodBits, 1) &&
           readField(stream, &h->valueTypeBits, 1) && readField(stream, &h->outerAscending, 1) &&
           readField(stream, &h->innerAscending, 1);
}

// Little-endian field values, reversed first for a big-endian source.
uint64_t fieldBits(const uint8_t* field, uint32_t size, bool bigEndian) {
    // The first byte in little-endian order becomes the lowest. Bytes 01 02 give 0x0201 as
    // little-endian and 0x0102 as big-endian, whatever the byte order of the machine.
    uint64_t bits = 0;
    for (uint32_t k = 0; k < size; ++k) {
        const uint32_t at = bigEndian ? size - 1 - k : k;
        bits |= static_cast<uint64_t>(field[at]) << (8 * k);
    }
    return bits;
}

double fieldF64(const uint8_t* field, bool bigEndian) {
    const uint64_t bits = fieldBits(field, 8, bigEndian);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

int32_t fieldI32(const uint8_t* field, bool bigEndian) {
    // The cast through 32 unsigned bits makes a set top bit come out negative, which
    // countOutOfRange relies on.
    return static_cast<int32_t>(static_cast<uint32_t>(fieldBits(field, 4, bigEndian)));
}

// Used for the byte-order test only. Zero passes here, as it reads the same in both orders;
// headerIsSound refuses it later.
bool countOutOfRange(int32_t count) { return count < 0 || count > kGridMaxCount; }

bool finitePositive(double value) { return std::isfinite(value) && value > 0.0; }

// The text need not be terminated: length counts the bytes without a NUL, and one is added. The
// copy belongs to the caller; null means the allocation failed.
char* copyText(const char* text, uint32_t length) {
    char* copy = static_cast<char*>(allocateMemory(length + 1));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, text, length);
    copy[length] = 0;
    return copy;
}

// Fills the grid's header values from the raw fields in the byte order found.
void takeHeader(GridFile* g, const RawHeader& h, bool bigEndian) {
    g->reservedWord = static_cast<uint16_t>(fieldBits(h.reservedWord, 2, bigEndian));
    g->minY = fieldF64(h.f64[0], bigEndian);
    g->maxY = fieldF64(h.f64[1], bigEndian);
    g->minX = fieldF64(h.f64[2], bigEndian);
    g->maxX = fieldF64(h.f64[3], bigEndian);
    g->spacingY = fieldF64(h.f64[4], bigEndian);
    g->spacingX = fieldF64(h.f64[5], bigEndian);
    g->countY = fieldI32(h.countY, bigEndian);
    g->countX = fieldI32(h.countX, bigEndian);
    g->keptValue1 = fieldF64(h.kept[0], bigEndian);
    g->keptValue2 = fieldF64(h.kept[1], bigEndian);
    g->noDataValue = fieldF64(h.noDataValue, bigEndian);
    g->valueDivisor = fieldF64(h.valueDivisor, bigEndian);
    g->order = static_cast<int16_t>(fieldBits(h.order, 2, bigEndian));
}

void takeOptions(GridFile* g, const RawHeader& h) {
    g->scaled = (h.options & kGridOptionScaled) != 0;
    g->noDataCheck = (h.options & kGridOptionNoDataCheck) != 0;
    g->keptFlag3 = (h.options & kGridOptionKept3) != 0;
    g->keptFlag4 = (h.options & kGridOptionKept4) != 0;
    g->noLongitudeWrap = (h.options & kGridOptionNoLongitudeWrap) != 0;
    g->columnMajor = (h.options & kGridOptionColumnMajor) != 0;
    g->wgs84Referenced = (h.options & kGridOptionWgs84Referenced) != 0;
    // Only bit 0 counts, and the sense is inverted: the grid keeps "descending" flags.
    const uint8_t outerDescending = (h.outerAscending & 1) == 0;
    const uint8_t innerDescending = (h.innerAscending & 1) == 0;
    // Column-major storage has x as the outer axis, row-major has y. With column-major set, outer
    // ascending 1 and inner ascending 0 give yDescending 1 and xDescending 0.
    g->yDescending = g->columnMajor ? innerDescending : outerDescending;
    g->xDescending = g->columnMajor ? outerDescending : innerDescending;
}

// Largest magnitude a stored value of the type can have.
double largestStoredMagnitude(uint32_t valueType) {
    switch (valueType) {
        case kGridInt8:
            // The negative end is the larger one: -128 against 127. The same holds for the other
            // integer types.
            return 128.0;
        case kGridInt16:
            return 32768.0;
        case kGridInt32:
            return 2147483648.0;
        case kGridSingle:
            return static_cast<double>(std::numeric_limits<float>::max());
        default:
            return std::numeric_limits<double>::max();
    }
}

// The last node of an axis lies where the header's maximum says, within half a spacing.
bool axisIsConsistent(double minimum, double maximum, double spacing, int32_t count) {
    // With minimum 0, spacing 2.5 and 5 nodes the last node is at 10, so a maximum of 10 passes.
    // With 4 nodes it is at 7.5, and 2.5 off exceeds the tolerance of 1.25. A sum that overflows
    // to infinity fails as well.
    const double last = minimum + static_cast<double>(count - 1) * spacing;
    return std::fabs(last - maximum) <= 0.5 * spacing;
}

// The header describes a grid that its source can hold and interpolation can index.
// [out] valuesSize: bytes of node values.
bool headerIsSound(const GridFile* g, uint64_t* valuesSize) {
    // The counts and spacings are checked before axisIsConsistent uses them, and elementSize and
    // valueType must already be set by gridValueType.
    if (g->countX < 1 || g->countX > kGridMaxCount) return false;
    if (g->countY < 1 || g->countY > kGridMaxCount) return false;
    if (!std::isfinite(g->minX) || !std::isfinite(g->maxX)) return false;
    if (!std::isfinite(g->minY) || !std::isfinite(g->maxY)) return false;
    if (!finitePositive(g->spacingX) || !finitePositive(g->spacingY)) return false;
    // The divisor matters only for a scaled grid; an unscaled one may hold zero or anything else
    // here.
    if (g->scaled && (!std::isfinite(g->valueDivisor) || g->valueDivisor == 0.0)) return false;
    // A header that contradicts itself places its nodes nowhere it can be trusted.
    if (!axisIsConsistent(g->minX, g->maxX, g->spacingX, g->countX)) return false;
    if (!axisIsConsistent(g->minY, g->maxY, g->spacingY, g->countY)) return false;
    // Every stored value divided by the divisor must stay finite.
    if (g->scaled && largestStoredMagnitude(g->valueType) / std::numeric_limits<double>::max() >
                         std::fabs(g->valueDivisor)) {
        return false;
    }
    // The product is formed in 64 bits so that an image too long for 32 bits is seen here.
    // buildGrid and gridImageSize narrow the same sum to 32 bits and depend on this refusal.
    const uint64_t values =
        static_cast<uint64_t>(g->countX) * static_cast<uint64_t>(g->countY) * g->elementSize;
    if (values + kGridHeaderSize + kGridImageTrailerSize > 0xFFFFFFFFull) return false;
    *valuesSize = values;
    return true;
}

// Reverses the header fields wider than a byte and every whole element after the header,
// turning a big-endian image into a little-endian one.
void reverseImage(uint8_t* image, uint32_t length, uint8_t elementSize) {
    // The offsets are those of RawHeader: the word at 0, six doubles from 48, the counts at 96 and
    // 100, four doubles from 104 and the order at 136. The text in bytes 2 to 47 and the
    // single-byte fields from 138 on stay as they are.
    reverseBytes(image, 2);
    for (uint32_t at = 48; at < 96; at += 8) reverseBytes(image + at, 8);
    reverseBytes(image + 96, 4);
    reverseBytes(image + 100, 4);
    for (uint32_t at = 104; at < 136; at += 8) reverseBytes(image + at, 8);
    reverseBytes(image + 136, 2);
    if (elementSize < 2) return;
    // The bound is the image length, not the node count, so the loop runs on into the trailer
    // while a whole element is left. The step never exceeds the bytes left, so length - at cannot
    // wrap.
    for (uint32_t at = kGridHeaderSize; length - at >= elementSize; at += elementSize) {
        reverseBytes(image + at, elementSize);
    }
}

// Needs windowSize, order, method and elementSize. On failure it returns at once with whatever was
// allocated still in the grid, for releaseGrid to free.
EngineStatus allocateWindow(GridFile* g) {
    const uint32_t w = g->windowSize;
    g->lock = createLock();
    if (g->lock == nullptr) return kStatusGridOutOfMemory;
    g->window = static_cast<double**>(allocateMemory(w * sizeof(double*)));
    if (g->window == nullptr) return kStatusGridOutOfMemory;
    // All rows are nulled before the first is allocated. If a later allocation fails, releaseGrid
    // then finds null and not an uninitialised pointer in the remaining rows.
    for (uint32_t r = 0; r < w; ++r) g->window[r] = nullptr;
    for (uint32_t r = 0; r < w; ++r) {
        g->window[r] = static_cast<double*>(allocateMemory(w * sizeof(double)));
        if (g->window[r] == nullptr) return kStatusGridOutOfMemory;
    }
    g->windowFirstX = g->windowLastX = g->windowFirstY = g->windowLastY = 0;
    // Room for one window row of stored elements: 5 nodes of 10 bytes need 50 bytes.
    g->recordBuffer = static_cast<uint8_t*>(allocateMemory(w * g->elementSize));
    if (g->recordBuffer == nullptr) return kStatusGridOutOfMemory;
    // One double per stencil node. The order is at least 2 here, since buildGrid has checked or
    // replaced it, so the cast cannot meet a negative value.
    const uint32_t work = static_cast<uint32_t>(g->order) * sizeof(double);
    if (g->method == kGridSpline) {
        g->secondDerivatives = static_cast<double*>(allocateMemory(work));
        g->factors = static_cast<double*>(allocateMemory(work));
        g->rowResults = static_cast<double*>(allocateMemory(work));
        if (g->secondDerivatives == nullptr || g->factors == nullptr || g->rowResults == nullptr) {
            return kStatusGridOutOfMemory;
        }
    } else if (g->method == kGridQuadratic) {
        g->rowResults = static_cast<double*>(allocateMemory(work));
        if (g->rowResults == nullptr) return kStatusGridOutOfMemory;
    }
    return kStatusOk;
}

// Everything of loadGrid after the object exists; the caller releases it on failure.
EngineStatus buildGrid(GridFile* g, const uint8_t* image, uint32_t imageSize, uint32_t offset) {
    if (g->fromFile) {
        g->source = openFileStream(g->fileName, "rb");
    } else if (image != nullptr) {
        // A header window beyond the image is empty: the header read then fails.
        const uint32_t start = offset <= imageSize ? offset : imageSize;
        const uint32_t left = imageSize - start;
        g->source =
            openMemoryStream(image + start, left < kGridHeaderSize ? left : kGridHeaderSize);
    }
    if (!streamIsOpen(&g->source)) return kStatusFileOpenFailed;
    // A file stream covers the whole file, so the grid starts at offset in it. The memory stream
    // was opened at the offset already and starts at 0.
    g->baseOffset = g->fromFile ? offset : 0;
    // streamSeek takes a signed 32-bit offset; a larger value would turn negative in the cast.
    if (offset > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()) ||
        streamSeek(&g->source, static_cast<int32_t>(g->baseOffset), 0) != 0) {
        return kStatusFileSeekFailed;
    }

    RawHeader h;
    if (!readHeader(&g->source, &h)) return kStatusFileReadFailed;
    if (std::memcmp(h.magic, kGridMagic, kGridMagicSize) != 0) return kStatusBadGridMagic;
    // A name that fills its field has no terminator, so the search is bounded by the field and the
    // full size is taken when no NUL is found.
    const void* nameEnd = std::memchr(h.name, 0, kGridNameSize);
    const uint32_t nameLength =
        nameEnd != nullptr ? static_cast<uint32_t>(static_cast<const char*>(nameEnd) - h.name)
                           : kGridNameSize;
    g->gridName = copyText(h.name, nameLength);
    if (g->gridName == nullptr) return kStatusOutOfMemory;
    // These fields are single bytes and read the same in either byte order, so they can be taken
    // before it is known. The element size must be known before headerIsSound runs.
    takeOptions(g, h);
    g->method = gridMethodFromBits(h.methodBits);
    EngineStatus status = gridValueType(h.valueTypeBits, &g->valueType, &g->elementSize);
    if (status != kStatusOk) return status;

    // Byte order: both counts out of range as little-endian means a big-endian file.
    const bool bigEndian =
        countOutOfRange(fieldI32(h.countY, false)) && countOutOfRange(fieldI32(h.countX, false));
    // Describes the source. A count of 181 stored big-endian reads as 0xB5000000, a negative
    // number, when taken as little-endian. For an embedded grid the flag stays 1 although the copy
    // made below is turned into little-endian.
    g->bigEndianSource = bigEndian ? 1 : 0;
    takeHeader(g, h, bigEndian);
    uint64_t valuesSize = 0;
    if (!headerIsSound(g, &valuesSize)) return kStatusBadDataFileFormat;
    const uint32_t imageLength =
        static_cast<uint32_t>(valuesSize) + kGridHeaderSize + kGridImageTrailerSize;
    if (g->fromFile) {
        // A file need not carry the trailer, but every node must be there.
        const uint64_t needed = static_cast<uint64_t>(offset) + kGridHeaderSize + valuesSize;
        // The sum is held in 64 bits, so a large offset plus nearly 4 GB of nodes cannot wrap and
        // pass the test.
        if (streamSize(&g->source) < needed) return kStatusBadDataFileFormat;
        // Window refills read the mapped file in place; without a mapping, or one that does
        // not hold every node, they seek and read.
        if (openFileView(g->source.file, &g->fileView) && g->fileView.size < needed) {
            closeFileView(&g->fileView);
        }
    } else if (imageSize - offset < imageLength) {
        return kStatusBadDataFileFormat;
    }

    // Must come before the window is sized and the work arrays are allocated, as both use the
    // order.
    if (g->method == kGridBilinear || g->method == kGridSmoothBilinear) g->order = kLinearOrder;
    if ((g->method == kGridSpline && g->order < kMinSplineOrder) ||
        (g->method == kGridQuadratic && g->order < kMinQuadraticOrder)) {
        return kStatusBadDataFileFormat;
    }

    uint16_t w = kWindowSize;
    if (g->countX < w) w = static_cast<uint16_t>(g->countX);
    if (g->countY < w) w = static_cast<uint16_t>(g->countY);
    // An even window is made odd, giving it a centre node, unless the stencil needs all of it.
    // With 4 nodes on the shorter axis, order 3 gives a window of 3, while order 4 keeps 4.
    if (w % 2 == 0 && w > g->order) --w;
    g->windowSize = w;
    g->halfWindow = static_cast<uint16_t>(w / 2);
    status = allocateWindow(g);
    if (status != kStatusOk) return status;

    if (!g->fromFile) {
        // The stream so far covers only the header in the caller's bytes. It is replaced by an
        // owned copy of the whole image, so the grid does not depend on the caller's block after
        // loading.
        streamClose(&g->source);
        g->source = createMemoryStream(imageLength);
        if (!streamIsOpen(&g->source)) return kStatusOutOfMemory;
        uint8_t* copy = streamBuffer(&g->source);
        std::memcpy(copy, image + offset, imageLength);
        // The copy is reversed once here, because gridElementToDouble accepts little-endian
        // elements only.
        if (bigEndian) reverseImage(copy, imageLength, g->elementSize);
        g->baseOffset = 0;
    }

    // The window has at most 5 nodes a side, so an order of 6 is refused however large the grid
    // is. A grid with a single row or column also ends here, since the order is never below 2.
    if (g->order > g->countX || g->order > g->countY || g->order > g->windowSize) {
        return kStatusGridOrderTooLarge;
    }
    return kStatusOk;
}

}  // namespace

// Swaps from both ends inwards. The middle byte of an odd count stays, and counts 0 and 1 change
// nothing.
void reverseBytes(uint8_t* bytes, uint32_t count) {
    for (uint32_t k = 0; k < count / 2; ++k) {
        const uint8_t kept = bytes[k];
        bytes[k] = bytes[count - 1 - k];
        bytes[count - 1 - k] = kept;
    }
}

// The tests run from the lowest bit up, and the first match decides: 0x06 gives bilinear, not
// spline. Bit 0x01 is ignored, and without a known bit the method is bilinear, so this cannot
// fail.
uint32_t gridMethodFromBits(uint8_t methodBits) {
    if (methodBits & 0x02) return kGridBilinear;
    if (methodBits & 0x04) return kGridSpline;
    if (methodBits & 0x08) return kGridQuadratic;
    if (methodBits & 0x10) return kGridQuadratic;
    if (methodBits & 0x20) return kGridSmoothBilinear;
    return kGridBilinear;
}

EngineStatus gridValueType(uint8_t valueTypeBits, uint32_t* valueType, uint8_t* elementSize) {
    // Indexed by bit number, which is also the type value handed out, so the order of the sizes is
    // fixed by the type constants.
    static const uint8_t kSizes[6] = {1, 2, 4, 4, 8, kExtendedSize};
    for (uint32_t type = 0; type < 6; ++type) {
        // The lowest set bit wins: 0x0C gives type 2 with 4 bytes. When none of the low six bits
        // is set the outputs are left untouched.
        if (valueTypeBits & (1u << type)) {
            *valueType = type;
            *elementSize = kSizes[type];
            return kStatusOk;
        }
    }
    return kStatusBadDataFileFormat;
}

// Expects the element in little-endian order. A double has fewer significand bits and a smaller
// range, so low bits are rounded away and a value too large becomes infinity.
double extendedToDouble(const uint8_t element[10]) {
    const uint64_t significand = fieldBits(element, 8, false);
    const uint32_t signAndExponent = static_cast<uint32_t>(fieldBits(element + 8, 2, false));
    const bool negative = (signAndExponent & 0x8000u) != 0;
    const uint32_t exponent = signAndExponent & kExtendedMaxExponent;
    double magnitude;
    if (exponent == kExtendedMaxExponent) {
        // The stored leading bit is masked out first; only the bits below it tell a NaN from an
        // infinity.
        magnitude = (significand & ~kExtendedLeadingBit) == 0
                        ? std::numeric_limits<double>::infinity()
                        : std::numeric_limits<double>::quiet_NaN();
    } else {
        // value = significand * 2^(exponent - bias - 63); a zero exponent is denormal, with
        // the exponent of the smallest normal.
        const int power = (exponent == 0 ? 1 : static_cast<int>(exponent)) - kExtendedBias -
                          kExtendedSignificandBits;
        // For 3.0 the significand is 3 * 2^62 and the exponent 16384, so the power is 16384 -
        // 16383 - 63 = -62 and the result 3.
        magnitude = std::ldexp(static_cast<double>(significand), power);
    }
    return negative ? -magnitude : magnitude;
}

// Every double fits the wider format exactly, denormals included, which become normal numbers
// here. Zero skips all branches and keeps a zero significand and exponent.
void doubleToExtended(double value, uint8_t element[10]) {
    uint64_t significand = 0;
    uint32_t exponent = 0;
    // signbit also sees the sign of -0.0, which a comparison with zero would lose.
    const bool negative = std::signbit(value);
    if (std::isnan(value)) {
        significand = kExtendedQuietNan;
        exponent = kExtendedMaxExponent;
    } else if (std::isinf(value)) {
        significand = kExtendedLeadingBit;
        exponent = kExtendedMaxExponent;
    } else if (value != 0.0) {
        int power = 0;
        const double fraction = std::frexp(std::fabs(value), &power);  // [0.5, 1)
        // Scaling a fraction of at least 0.5 by 2^64 puts its top bit at bit 63, the explicit
        // leading bit. The result stays below 2^64 and so fits.
        significand = static_cast<uint64_t>(std::ldexp(fraction, 64));
        // The format counts from a significand in [1, 2), frexp from [0.5, 1), hence the - 1. For
        // 3.0, frexp gives 0.75 and power 2, so the exponent is 2 - 1 + 16383 = 16384.
        exponent = static_cast<uint32_t>(power - 1 + kExtendedBias);
    }
    const uint32_t top = exponent | (negative ? 0x8000u : 0u);
    for (int k = 0; k < 8; ++k) element[k] = static_cast<uint8_t>(significand >> (8 * k));
    element[8] = static_cast<uint8_t>(top);
    element[9] = static_cast<uint8_t>(top >> 8);
}

// The element must be little-endian, with as many bytes as gridValueType reports for the type. The
// value comes back as stored: the divisor is not applied here.
double gridElementToDouble(const uint8_t* element, uint32_t valueType) {
    switch (valueType) {
        case kGridInt8:
            return static_cast<int8_t>(element[0]);
        case kGridInt16:
            // The 16 bits are narrowed unsigned first, so 0xFFFF becomes -1 and not 65535.
            return static_cast<int16_t>(static_cast<uint16_t>(fieldBits(element, 2, false)));
        case kGridInt32:
            return fieldI32(element, false);
        case kGridSingle: {
            const uint32_t bits = static_cast<uint32_t>(fieldBits(element, 4, false));
            float value;
            std::memcpy(&value, &bits, sizeof value);
            return value;
        }
        case kGridDouble:
            return fieldF64(element, false);
        default:
            return extendedToDouble(element);
    }
}

// On any failure after the first check the caller's pointer is null and nothing is left allocated.
// On success the caller owns the grid and ends it with releaseGrid.
EngineStatus loadGrid(GridFile** grid, uint8_t fromFile, const uint8_t* image, uint32_t imageSize,
                      const char* fileName, uint32_t offset) {
    if (grid == nullptr) return kStatusMissingOutput;
    *grid = nullptr;
    GridFile* g = static_cast<GridFile*>(allocateMemory(sizeof(GridFile)));
    if (g == nullptr) return kStatusOutOfMemory;
    // releaseGrid may run after any step of loading, so each pointer must be null until it is set.
    std::memset(g, 0, sizeof(GridFile));
    g->fromFile = fromFile != 0 ? 1 : 0;
    // The name is kept for an embedded grid too, because gridBlockSize counts it and
    // gridParameterAddress hands it out.
    if (fileName != nullptr) {
        g->fileName = copyText(fileName, static_cast<uint32_t>(std::strlen(fileName)));
        if (g->fileName == nullptr) {
            releaseGrid(&g);
            return kStatusOutOfMemory;
        }
    }
    const EngineStatus status = buildGrid(g, image, imageSize, offset);
    if (status != kStatusOk) {
        releaseGrid(&g);
        return status;
    }
    *grid = g;
    return kStatusOk;
}

// An item is an optional NUL-terminated name followed by the grid image. With external files the
// name says which file to open, and the offset then applies to that file; otherwise it counts from
// the first byte after the name.
EngineStatus loadCsibGrid(GridFile** grid, const CoordinateSystemRecord* record,
                          const uint8_t* item, uint32_t itemSize, uint32_t offset) {
    if (grid == nullptr) return kStatusMissingOutput;
    *grid = nullptr;
    if (record == nullptr || item == nullptr) return kStatusFileOpenFailed;
    // File mode 1 names the files; any other value carries their contents.
    const uint8_t fromFile = record->gridFilesExternal == 1 ? 1 : 0;
    const bool named = fromFile == 1 || record->version >= kGridItemNameVersion;
    if (!named) return loadGrid(grid, fromFile, item, itemSize, nullptr, offset);
    // The search stops at the end of the item, so the name is known to be terminated inside it
    // before loadGrid calls strlen on it.
    const void* terminator = std::memchr(item, 0, itemSize);
    if (terminator == nullptr) return kStatusBadCsib;
    // Counts the terminator: a name of 8 characters takes 9 bytes, and the image starts at item +
    // 9.
    const uint32_t nameBytes =
        static_cast<uint32_t>(static_cast<const uint8_t*>(terminator) - item) + 1;
    return loadGrid(grid, fromFile, item + nameBytes, itemSize - nameBytes,
                    reinterpret_cast<const char*>(item), offset);
}

// Accepts a grid at any stage of loading and clears the caller's pointer, so a second call through
// the same pointer does nothing.
void releaseGrid(GridFile** grid) {
    if (grid == nullptr || *grid == nullptr) return;
    GridFile* g = *grid;
    closeFileView(&g->fileView);
    streamClose(&g->source);
    freeMemory(g->fileName);
    freeMemory(g->gridName);
    if (g->window != nullptr) {
        // windowSize is set before allocateWindow runs, so it is valid whenever the window array
        // exists.
        for (uint32_t r = 0; r < g->windowSize; ++r) freeMemory(g->window[r]);
        freeMemory(g->window);
    }
    freeMemory(g->recordBuffer);
    // A borrowed lock belongs to the grid it came from, which destroys it on its own release.
    if (!g->borrowedLock) destroyLock(g->lock);
    freeMemory(g->secondDerivatives);
    freeMemory(g->factors);
    freeMemory(g->rowResults);
    freeMemory(g);
    *grid = nullptr;
}

// Makes grid use the owner's lock in place of its own. The owner must outlive the borrower, and
// nobody may hold or wait for the borrower's old lock during the call, since it is destroyed here.
// A grid that already borrows a lock is left alone.
void shareGridLock(GridFile* owner, GridFile* grid) {
    if (owner == nullptr || grid == nullptr || owner == grid || grid->borrowedLock) return;
    destroyLock(grid->lock);
    grid->lock = owner->lock;
    grid->borrowedLock = 1;
}

EngineStatus gridImageSize(const GridFile* grid, uint32_t* size) {
    if (grid == nullptr || size == nullptr) return kStatusMissingOutput;
    // Loading refused every grid whose image length does not fit 32 bits.
    *size = static_cast<uint32_t>(grid->countX) * static_cast<uint32_t>(grid->countY) *
                grid->elementSize +
            kGridHeaderSize + kGridImageTrailerSize;
    return kStatusOk;
}

// The size of the item form that loadCsibGrid reads: the name with its terminator, then the image
// unless the files are external. A grid without a name adds 0 bytes, not 1.
EngineStatus gridBlockSize(const GridFile* grid, uint8_t gridFilesExternal, uint32_t* size) {
    if (grid == nullptr || size == nullptr) return kStatusMissingOutput;
    const uint32_t nameBytes =
        grid->fileName != nullptr ? static_cast<uint32_t>(std::strlen(grid->fileName)) + 1 : 0;
    if (gridFilesExternal == 1) {
        *size = nameBytes;
        return kStatusOk;
    }
    uint32_t image = 0;
    gridImageSize(grid, &image);
    *size = nameBytes + image;
    return kStatusOk;
}

// The addresses point into the grid and end with it. An unknown index gives null with an OK
// status, so callers must check the address as well.
EngineStatus gridParameterAddress(GridFile* grid, int16_t index, void** address) {
    if (grid == nullptr || address == nullptr) return kStatusMissingOutput;
    if (index == 0) {
        *address = grid->fileName;
    } else if (index == 1) {
        // A file grid has no image in memory. The caller's address is not written in this case.
        if (grid->fromFile) return kStatusFileOpenFailed;
        *address = streamBuffer(&grid->source);
    } else {
        *address = nullptr;
    }
    return kStatusOk;
}

}  // namespace vorex
