// Data streams over open data files and memory blocks.
#include "engine/grid/data_stream.h"

#include <cstring>

namespace vorex {

namespace {

constexpr int32_t kEndOfData = -1;
constexpr char kNewline = 10;

// Both pointers null is the state streamIsOpen takes as closed, so every opener here starts from
// this value and returns it unchanged when it fails.
DataStream closedStream() {
    DataStream stream;
    stream.file = nullptr;
    stream.buffer = nullptr;
    stream.position = 0;
    stream.size = 0;
    stream.ownsBuffer = 0;
    stream.writable = 0;
    return stream;
}

bool isMemory(const DataStream* stream) {
    return stream != nullptr && stream->file == nullptr && stream->buffer != nullptr;
}

uint32_t reverseU32(uint32_t value) {
    return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

// Whole elements of a transfer that fit between position and size.
uint32_t wholeElements(uint32_t position, uint32_t size, uint32_t elementSize, uint32_t count) {
    // The test of position against size also keeps the unsigned subtraction below from wrapping.
    if (elementSize == 0 || count == 0 || position >= size) return 0;
    // The product is formed in 64 bits because 65536 elements of 65536 bytes would wrap to 0 in 32
    // bits and appear to fit.
    const uint64_t wanted = static_cast<uint64_t>(elementSize) * count;
    const uint64_t left = size - position;
    if (wanted <= left) return count;
    // With size 10, position 3 and 4-byte elements, 7 bytes are left: a request for 5 elements
    // gives 1, and the last 3 bytes stay unread. The quotient is below count here, so the cast
    // loses nothing.
    return static_cast<uint32_t>(left / elementSize);
}

uint32_t memoryElements(const DataStream* stream, uint32_t elementSize, uint32_t count) {
    return wholeElements(stream->position, stream->size, elementSize, count);
}

// A file read takes, like a memory read, the whole elements that remain before the end of
// the file, so that both kinds of stream give the same count and the same position.
uint32_t readFileElements(FileHandle file, void* destination, uint32_t elementSize,
                          uint32_t count) {
    const uint32_t elements = wholeElements(filePosition(file), fileSize(file), elementSize, count);
    if (elements == 0) return 0;
    return readFile(file, destination, elementSize, elements);
}

}  // namespace

DataStream openFileStream(const char* name, const char* mode) {
    DataStream stream = closedStream();
    if (name == nullptr) return stream;
    stream.file = openDataFile(name, mode);
    return stream;
}

// The stream borrows the buffer: ownsBuffer stays 0, so streamClose does not free it, and the
// caller must keep it alive while the stream is in use.
DataStream openMemoryStream(const void* buffer, uint32_t size) {
    DataStream stream = closedStream();
    // The stream never writes through a read-only buffer (streamWrite checks writable).
    stream.buffer = static_cast<uint8_t*>(const_cast<void*>(buffer));
    // A null buffer gets size 0 whatever was passed, which leaves the stream closed.
    stream.size = buffer != nullptr ? size : 0;
    return stream;
}

DataStream openWritableMemoryStream(void* buffer, uint32_t size) {
    DataStream stream = openMemoryStream(buffer, size);
    stream.writable = buffer != nullptr ? 1 : 0;
    return stream;
}

// The block is zeroed and belongs to the stream until streamClose frees it. A DataStream copied by
// value shares the same block, so only one of the copies may be closed and the others must not be
// used afterwards.
DataStream createMemoryStream(uint32_t size) {
    DataStream stream = closedStream();
    if (size == 0) return stream;
    void* block = allocateMemory(size);
    if (block == nullptr) return stream;
    std::memset(block, 0, size);
    stream.buffer = static_cast<uint8_t*>(block);
    stream.size = size;
    stream.ownsBuffer = 1;
    stream.writable = 1;
    return stream;
}

// The result is a read-only view into block, positioned just after the header. Bytes beyond the
// stated length are left out, and a length of 0 gives an open stream of size 0.
DataStream openTaggedStream(const uint8_t* block, uint32_t blockSize) {
    if (block == nullptr || blockSize < kTaggedHeaderSize) return closedStream();
    const uint16_t word = static_cast<uint16_t>(block[0] | (block[1] << 8));
    uint32_t length = static_cast<uint32_t>(block[2]) | (static_cast<uint32_t>(block[3]) << 8) |
                      (static_cast<uint32_t>(block[4]) << 16) |
                      (static_cast<uint32_t>(block[5]) << 24);
    // Both fields were assembled low byte first. A header written high byte first therefore shows
    // a different word, and its length bytes 0, 0, 0, 5 arrive as 0x05000000, which the reversal
    // turns back into 5.
    if (word != kTaggedByteOrderWord) length = reverseU32(length);
    // Subtracting on the right cannot wrap, since blockSize was checked above; adding the header
    // size to a huge length could.
    if (length > blockSize - kTaggedHeaderSize) return closedStream();
    return openMemoryStream(block + kTaggedHeaderSize, length);
}

bool streamIsOpen(const DataStream* stream) {
    return stream != nullptr && (stream->file != nullptr || stream->buffer != nullptr);
}

uint32_t streamRead(DataStream* stream, void* destination, uint32_t elementSize, uint32_t count) {
    if (!streamIsOpen(stream) || destination == nullptr || elementSize == 0 || count == 0) {
        return 0;
    }
    if (stream->file != nullptr) {
        return readFileElements(stream->file, destination, elementSize, count);
    }
    const uint32_t elements = memoryElements(stream, elementSize, count);
    if (elements == 0) return 0;
    // This cannot overflow: wholeElements has already limited the product to the bytes left.
    const uint32_t bytes = elements * elementSize;
    std::memcpy(destination, stream->buffer + stream->position, bytes);
    stream->position += bytes;
    return elements;
}

uint32_t streamWrite(DataStream* stream, const void* source, uint32_t elementSize, uint32_t count) {
    if (!streamIsOpen(stream) || source == nullptr || elementSize == 0 || count == 0) return 0;
    if (stream->file != nullptr) return writeFile(stream->file, source, elementSize, count);
    if (stream->writable == 0) return 0;
    const uint32_t elements = memoryElements(stream, elementSize, count);
    if (elements == 0) return 0;
    const uint32_t bytes = elements * elementSize;
    // memmove allows source to lie in the stream's own block, for example at an address taken from
    // streamBuffer.
    std::memmove(stream->buffer + stream->position, source, bytes);
    stream->position += bytes;
    return elements;
}

// Returns 0 on success and 1 when the seek is refused, leaving a memory position unchanged. Origin
// 0 counts from the start, 1 from the current position, 2 from the end: in a 100-byte stream,
// offset -10 from the end gives 90, and offset 1 is refused.
int32_t streamSeek(DataStream* stream, int32_t offset, int32_t origin) {
    if (!streamIsOpen(stream)) return 1;
    int64_t base;
    switch (origin) {
        case 0:
            base = 0;
            break;
        case 1:
            base = streamTell(stream);
            break;
        case 2:
            base = streamSize(stream);
            break;
        default:
            return 1;
    }
    // The sum is taken in 64 bits so that neither a negative result nor one beyond 32 bits wraps
    // into the valid range.
    const int64_t target = base + offset;
    // Files and memory blocks alike refuse a position outside 0 .. size.
    if (target < 0 || target > static_cast<int64_t>(streamSize(stream))) return 1;
    if (stream->file != nullptr) return seekFile(stream->file, offset, origin);
    stream->position = static_cast<uint32_t>(target);
    return 0;
}

uint32_t streamTell(const DataStream* stream) {
    if (!streamIsOpen(stream)) return 0;
    if (stream->file != nullptr) return filePosition(stream->file);
    return stream->position;
}

int32_t streamGetChar(DataStream* stream) {
    if (!streamIsOpen(stream)) return kEndOfData;
    if (stream->file != nullptr) return readByte(stream->file);
    if (stream->position >= stream->size) return kEndOfData;
    // The unsigned byte widens to 0..255, so a data byte 0xFF stays distinct from kEndOfData.
    return stream->buffer[stream->position++];
}

// For a memory stream destination needs maximum + 1 bytes, the last for the terminator. The
// newline is stored and counted: with maximum 2, "ab" and a newline come back as "ab", then as the
// newline alone.
char* streamReadLine(DataStream* stream, char* destination, int32_t maximum) {
    if (!streamIsOpen(stream) || destination == nullptr || maximum < 0) return nullptr;
    if (stream->file != nullptr) return readLine(destination, maximum, stream->file);
    int32_t stored = 0;
    while (stored < maximum) {
        const int32_t next = streamGetChar(stream);
        if (next == kEndOfData) {
            // As the platform's line reader: what was stored is terminated all the same.
            destination[stored] = 0;
            return nullptr;
        }
        destination[stored++] = static_cast<char>(next);
        if (next == kNewline) break;
    }
    destination[stored] = 0;
    return destination;
}

int32_t streamClose(DataStream* stream) {
    if (stream == nullptr) return 0;
    int32_t status = 0;
    if (stream->file != nullptr) status = closeFile(stream->file);
    // Only blocks from createMemoryStream carry ownsBuffer 1. The reset that follows clears the
    // pointers, so closing the same object again frees nothing and returns 0.
    if (stream->buffer != nullptr && stream->ownsBuffer == 1) freeMemory(stream->buffer);
    *stream = closedStream();
    return status;
}

uint32_t streamSize(const DataStream* stream) {
    if (!streamIsOpen(stream)) return 0;
    if (stream->file != nullptr) return fileSize(stream->file);
    return stream->size;
}

uint32_t streamTaggedSize(const DataStream* stream) {
    return streamSize(stream) + kTaggedHeaderSize;
}

// Copies the whole stream from its start, whatever the current position, or returns 0 when it
// doesn't fit in capacity. Memory streams keep their position because the copy bypasses it; files
// are moved to the start and then back.
uint32_t streamReadAll(DataStream* stream, void* destination, uint32_t capacity) {
    if (!streamIsOpen(stream) || destination == nullptr) return 0;
    const uint32_t size = streamSize(stream);
    if (size == 0 || size > capacity) return 0;
    if (isMemory(stream)) {
        std::memcpy(destination, stream->buffer, size);
        return size;
    }
    const uint32_t remembered = filePosition(stream->file);
    if (seekFile(stream->file, 0, 0) != 0) return 0;
    // The file is requested as a single element of size bytes, so a short read counts as 0 rather
    // than as a partial success.
    const uint32_t read = readFile(stream->file, destination, size, 1);
    // The remembered position lies within the file, whose size fits the platform's seeks.
    seekFile(stream->file, static_cast<int32_t>(remembered), 0);
    return read == 1 ? size : 0;
}

// The return value counts the data without the header, so an empty stream gives 0 even though its
// header has been written.
uint32_t streamWriteTagged(DataStream* stream, uint8_t* destination, uint32_t capacity) {
    if (destination == nullptr || capacity <= kTaggedHeaderSize) return 0;
    const uint32_t size = streamSize(stream);
    destination[0] = static_cast<uint8_t>(kTaggedByteOrderWord & 0xFF);
    destination[1] = static_cast<uint8_t>(kTaggedByteOrderWord >> 8);
    // The length goes out low byte first, like the word before it, so openTaggedStream reads it
    // back without reversal.
    for (int k = 0; k < 4; ++k) destination[2 + k] = static_cast<uint8_t>(size >> (8 * k));
    return streamReadAll(stream, destination + kTaggedHeaderSize, capacity - kTaggedHeaderSize);
}

uint8_t* streamBuffer(const DataStream* stream) {
    if (!isMemory(stream)) return nullptr;
    return stream->buffer;
}

}  // namespace vorex
