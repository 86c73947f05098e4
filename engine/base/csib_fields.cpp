// Field readers and writers of the CSIB container: bounds-checked reads from a cursor and
// appends to a growing output buffer.
#include "engine/base/csib_fields.h"

#include <cstring>

#include "engine/base/platform.h"

namespace vorex {
namespace {

constexpr uint32_t kFirstOutputCapacity = 256;

void reverseEight(uint8_t bytes[8]) {
    for (int i = 0; i < 4; ++i) {
        const uint8_t kept = bytes[i];
        bytes[i] = bytes[7 - i];
        bytes[7 - i] = kept;
    }
}

// Makes room for count more bytes; on failure records kStatusOutOfMemory in out.
EngineStatus reserve(CsibOutput* out, uint32_t count) {
    if (out->status != kStatusOk) return out->status;
    if (count <= out->capacity - out->size) return kStatusOk;
    if (count > UINT32_MAX - out->size) {
        out->status = kStatusOutOfMemory;
        return out->status;
    }
    const uint32_t needed = out->size + count;
    uint32_t capacity = out->capacity == 0 ? kFirstOutputCapacity : out->capacity;
    while (capacity < needed) {
        capacity = capacity > UINT32_MAX / 2 ? needed : capacity * 2;
    }
    uint8_t* bytes = static_cast<uint8_t*>(allocateMemory(capacity));
    if (bytes == nullptr) {
        out->status = kStatusOutOfMemory;
        return out->status;
    }
    if (out->size > 0) std::memcpy(bytes, out->bytes, out->size);
    freeMemory(out->bytes);
    out->bytes = bytes;
    out->capacity = capacity;
    return kStatusOk;
}

}  // namespace

uint32_t csibRemaining(const CsibCursor* cursor) {
    return cursor->offset >= cursor->size ? 0 : cursor->size - cursor->offset;
}

EngineStatus csibRequire(const CsibCursor* cursor, uint32_t count) {
    return count <= csibRemaining(cursor) ? kStatusOk : kStatusBadCsib;
}

EngineStatus csibSkip(CsibCursor* cursor, uint32_t count) {
    const EngineStatus status = csibRequire(cursor, count);
    if (status != kStatusOk) return status;
    cursor->offset += count;
    return kStatusOk;
}

EngineStatus readU8(CsibCursor* cursor, uint8_t* out) {
    const EngineStatus status = csibRequire(cursor, 1);
    if (status != kStatusOk) return status;
    *out = cursor->bytes[cursor->offset];
    cursor->offset += 1;
    return kStatusOk;
}

EngineStatus peekF64(const CsibCursor* cursor, uint32_t at, uint8_t swapBytes, double* value) {
    const uint32_t remaining = csibRemaining(cursor);
    if (at > remaining || remaining - at < 8) return kStatusBadCsib;
    uint8_t bytes[8];
    std::memcpy(bytes, cursor->bytes + cursor->offset + at, 8);
    if (swapBytes == 1) reverseEight(bytes);
    std::memcpy(value, bytes, 8);
    return kStatusOk;
}

EngineStatus peekF64Values(const CsibCursor* cursor, uint32_t count, uint8_t swapBytes,
                           double* values) {
    for (uint32_t i = 0; i < count; ++i) {
        const EngineStatus status = peekF64(cursor, 8 * i, swapBytes, &values[i]);
        if (status != kStatusOk) return status;
    }
    return kStatusOk;
}

EngineStatus readF64(CsibCursor* cursor, uint8_t swapBytes, double* value) {
    const EngineStatus status = peekF64(cursor, 0, swapBytes, value);
    if (status != kStatusOk) return status;
    cursor->offset += 8;
    return kStatusOk;
}

EngineStatus readText(CsibCursor* cursor, char** text) {
    const uint32_t remaining = csibRemaining(cursor);
    const uint8_t* start = cursor->bytes + cursor->offset;
    const void* terminator = remaining == 0 ? nullptr : std::memchr(start, 0, remaining);
    if (terminator == nullptr) return kStatusBadCsib;
    const uint32_t length = static_cast<uint32_t>(static_cast<const uint8_t*>(terminator) - start);
    char* copy = nullptr;
    if (length > 0) {
        copy = static_cast<char*>(allocateMemory(length + 1));
        if (copy == nullptr) return kStatusOutOfMemory;
        std::memcpy(copy, start, length + 1);
    }
    cursor->offset += length + 1;
    *text = copy;
    return kStatusOk;
}

EngineStatus wideTextLength(const CsibCursor* cursor, uint32_t* byteLength) {
    const uint32_t remaining = csibRemaining(cursor);
    const uint8_t* start = cursor->bytes + cursor->offset;
    for (uint32_t at = 0; remaining - at >= 2; at += 2) {
        if (start[at] == 0 && start[at + 1] == 0) {
            *byteLength = at;
            return kStatusOk;
        }
    }
    return kStatusBadCsib;
}

EngineStatus readWideText(CsibCursor* cursor, uint8_t swapBytes, char16_t** text) {
    uint32_t length = 0;
    const EngineStatus status = wideTextLength(cursor, &length);
    if (status != kStatusOk) return status;
    char16_t* copy = nullptr;
    if (length > 0) {
        copy = static_cast<char16_t*>(allocateMemory(length + 2));
        if (copy == nullptr) return kStatusOutOfMemory;
        const uint8_t* start = cursor->bytes + cursor->offset;
        uint8_t* target = reinterpret_cast<uint8_t*>(copy);
        for (uint32_t at = 0; at < length; at += 2) {
            target[at] = start[swapBytes == 1 ? at + 1 : at];
            target[at + 1] = start[swapBytes == 1 ? at : at + 1];
        }
        copy[length / 2] = 0;
    }
    cursor->offset += length + 2;
    *text = copy;
    return kStatusOk;
}

void initCsibOutput(CsibOutput* out, uint8_t swapBytes) {
    out->bytes = nullptr;
    out->size = 0;
    out->capacity = 0;
    out->swapBytes = swapBytes;
    out->status = kStatusOk;
}

void freeCsibOutput(CsibOutput* out) {
    freeMemory(out->bytes);
    out->bytes = nullptr;
    out->size = 0;
    out->capacity = 0;
}

EngineStatus writeBytes(CsibOutput* out, const void* bytes, uint32_t count) {
    if (out->status != kStatusOk || count == 0) return out->status;
    if (bytes == nullptr) {
        out->status = kStatusBadCsib;
        return out->status;
    }
    const EngineStatus status = reserve(out, count);
    if (status != kStatusOk) return status;
    std::memcpy(out->bytes + out->size, bytes, count);
    out->size += count;
    return kStatusOk;
}

EngineStatus writeU8(CsibOutput* out, uint8_t value) { return writeBytes(out, &value, 1); }

EngineStatus writeF64(CsibOutput* out, double value) {
    uint8_t bytes[8];
    std::memcpy(bytes, &value, 8);
    if (out->swapBytes == 1) reverseEight(bytes);
    return writeBytes(out, bytes, 8);
}

EngineStatus writeText(CsibOutput* out, const char* text) {
    if (text == nullptr) return writeU8(out, 0);
    const size_t length = std::strlen(text);
    if (length >= UINT32_MAX) {
        if (out->status == kStatusOk) out->status = kStatusOutOfMemory;
        return out->status;
    }
    return writeBytes(out, text, static_cast<uint32_t>(length + 1));
}

EngineStatus writeWideText(CsibOutput* out, const char16_t* text) {
    if (text != nullptr) {
        for (const char16_t* unit = text; *unit != 0; ++unit) {
            uint8_t bytes[2];
            std::memcpy(bytes, unit, 2);
            if (out->swapBytes == 1) {
                const uint8_t kept = bytes[0];
                bytes[0] = bytes[1];
                bytes[1] = kept;
            }
            if (writeBytes(out, bytes, 2) != kStatusOk) return out->status;
        }
    }
    const uint8_t terminator[2] = {0, 0};
    return writeBytes(out, terminator, 2);
}

}  // namespace vorex
