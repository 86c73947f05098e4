// Field readers and writers of the CSIB container.
//
// A CSIB is a packed byte stream without alignment. Readers work on a cursor that knows
// the end of the bytes it was given: no reader ever looks past that end. A field that
// would run past it (a text without its terminator, an f64 cut short, a block longer
// than what remains) fails with kStatusBadCsib and leaves the cursor and the output as
// they were.
//
// f64 values are IEEE 754 doubles copied byte by byte; with swapBytes = 1 their eight
// bytes are reversed. Narrow texts end with one zero byte; wide texts are UTF-16 units
// ending with a zero unit. An empty text is "absent": its output pointer stays null.
#pragma once

#include <cstdint>

#include "engine/base/engine_status.h"

namespace vorex {

// Read position inside a CSIB: the whole CSIB (bytes, size) and the offset reached.
struct CsibCursor {
    const uint8_t* bytes;
    uint32_t size;
    uint32_t offset;
};

// Bytes left after the cursor's offset (0 when the offset is at or past the end).
uint32_t csibRemaining(const CsibCursor* cursor);

// kStatusOk when at least count bytes remain, kStatusBadCsib otherwise.
EngineStatus csibRequire(const CsibCursor* cursor, uint32_t count);

// Advances over count bytes; kStatusBadCsib if fewer remain (cursor unchanged).
EngineStatus csibSkip(CsibCursor* cursor, uint32_t count);

EngineStatus readU8(CsibCursor* cursor, uint8_t* out);

// [out] value: the f64, reversed first when swapBytes is 1.
EngineStatus readF64(CsibCursor* cursor, uint8_t swapBytes, double* value);

// The f64 at a fixed offset from the cursor, without moving it (method blocks).
EngineStatus peekF64(const CsibCursor* cursor, uint32_t at, uint8_t swapBytes, double* value);
// The count f64 values that follow the cursor one after the other, without moving it.
EngineStatus peekF64Values(const CsibCursor* cursor, uint32_t count, uint8_t swapBytes,
                           double* values);

// Narrow text: [out] text is an owned copy (allocateMemory) or null when the text is
// empty. kStatusOutOfMemory when the copy cannot be allocated.
EngineStatus readText(CsibCursor* cursor, char** text);

// Byte length of the wide text at the cursor before its terminating zero unit.
EngineStatus wideTextLength(const CsibCursor* cursor, uint32_t* byteLength);

// Wide text: [out] text is an owned, zero-terminated copy with each unit byte-swapped
// when swapBytes is 1, or null when the text is empty.
EngineStatus readWideText(CsibCursor* cursor, uint8_t swapBytes, char16_t** text);

// Growing output buffer for writing CSIBs and method blocks. Memory comes from
// allocateMemory; freeCsibOutput releases it. The first failure is kept in status and
// later writes do nothing.
struct CsibOutput {
    uint8_t* bytes;
    uint32_t size;
    uint32_t capacity;
    uint8_t swapBytes;  // 1: f64 values and wide texts are written byte-reversed
    EngineStatus status;
};

void initCsibOutput(CsibOutput* out, uint8_t swapBytes);
void freeCsibOutput(CsibOutput* out);
EngineStatus writeBytes(CsibOutput* out, const void* bytes, uint32_t count);
EngineStatus writeU8(CsibOutput* out, uint8_t value);
EngineStatus writeF64(CsibOutput* out, double value);
// Null or empty text writes the single terminator.
EngineStatus writeText(CsibOutput* out, const char* text);
EngineStatus writeWideText(CsibOutput* out, const char16_t* text);

}  // namespace vorex
