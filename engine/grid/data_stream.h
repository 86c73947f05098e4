// Data streams: one way to read a data file whether it lies on disk (through the platform
// file services) or in a block of memory (embedded in a CSIB), with the same results.
//
// A stream is a plain value returned by the open operations and copied into its holder.
// Failures are reported only through return values (0, 1, -1, null); no operation reads or
// writes outside the buffer of a memory stream, and a seek never moves past the end of
// either kind of stream. A stream has no lock: its holder serialises access.
//
// Tagged block: a data file embedded in a CSIB as a 16-bit byte-order word (15 in the
// writer's byte order), a 32-bit content length L in the same order, then L content bytes.
#pragma once

#include <cstdint>

#include "engine/base/platform.h"

namespace vorex {

struct DataStream {
    FileHandle file;     // set for a file stream
    uint8_t* buffer;     // set for a memory stream
    uint32_t position;   // current byte position (memory streams)
    uint32_t size;       // length of the buffer (memory streams)
    uint8_t ownsBuffer;  // 1: streamClose frees the buffer
    uint8_t writable;    // 1: streamWrite may change the buffer (memory streams)
};

// The byte-order word of a tagged block, as its writer stores it.
constexpr uint16_t kTaggedByteOrderWord = 15;
// Byte-order word and length in front of a tagged block's content.
constexpr uint32_t kTaggedHeaderSize = 6;

// Opens a data file for reading, found through the data directories (openDataFile). The
// mode text is handed on; every caller passes "rb". Not open when the file is not found.
DataStream openFileStream(const char* name, const char* mode);
// Read-only stream over size caller-owned bytes, position 0; the bytes stay the caller's.
DataStream openMemoryStream(const void* buffer, uint32_t size);
// Read-write stream over size caller-owned bytes (for writers), position 0.
DataStream openWritableMemoryStream(void* buffer, uint32_t size);
// A new zero-filled, owned and writable buffer of size bytes. Size 0 or an allocation
// failure gives a stream that is not open.
DataStream createMemoryStream(uint32_t size);
// Memory stream (not owned, read-only) over the content of the tagged block at block,
// which holds blockSize bytes. The length is byte-reversed when the word does not read as
// 15. Not open when the block is shorter than 6 bytes or than the length it announces.
DataStream openTaggedStream(const uint8_t* block, uint32_t blockSize);

// True when the stream has a file or a buffer.
bool streamIsOpen(const DataStream* stream);
// Reads up to count elements of elementSize bytes; returns the number of whole elements
// read (0 on failure). Both kinds of stream stop at the last whole element before the end
// of the data.
uint32_t streamRead(DataStream* stream, void* destination, uint32_t elementSize, uint32_t count);
// Writes elements with the same rules; 0 for a read-only stream.
uint32_t streamWrite(DataStream* stream, const void* source, uint32_t elementSize, uint32_t count);
// origin 0 = start, 1 = current, 2 = end (offset added to each). 0 on success; 1 on failure
// (another origin, or a position before the start or beyond the end), position unchanged.
int32_t streamSeek(DataStream* stream, int32_t offset, int32_t origin);
// Current position (0 for a null stream).
uint32_t streamTell(const DataStream* stream);
// The next byte as 0 .. 255, or -1 at the end of the data.
int32_t streamGetChar(DataStream* stream);
// Stores bytes into destination (maximum + 1 bytes long) until a newline has been stored or
// maximum bytes have been stored, then a NUL after them; returns destination. Null when the
// end of the data comes first (the bytes stored so far stay, terminated as well).
char* streamReadLine(DataStream* stream, char* destination, int32_t maximum);
// Closes the file (its status, 0 or -1) or frees an owned buffer (0); every field is
// cleared, so the stream is no longer open.
int32_t streamClose(DataStream* stream);
// Total length in bytes (0 when it cannot be told).
uint32_t streamSize(const DataStream* stream);
// Length of the stream's tagged form: streamSize + 6.
uint32_t streamTaggedSize(const DataStream* stream);
// Copies the whole content into destination; the number of bytes copied, or 0 when the
// content is longer than capacity. The position is left where it was.
uint32_t streamReadAll(DataStream* stream, void* destination, uint32_t capacity);
// Writes the tagged form (word 15 and size little-endian, then the content); the content
// bytes copied, or 0 when capacity is below 7 or too small for the content.
uint32_t streamWriteTagged(DataStream* stream, uint8_t* destination, uint32_t capacity);
// The buffer of a memory stream; null for a file stream.
uint8_t* streamBuffer(const DataStream* stream);

}  // namespace vorex
