// Fuzz target of the data streams. The input gives some content bytes and a script of
// operations (reads of any element size, seeks from each origin, single bytes, lines,
// whole-content copies). The content is written to a file and the script is run on a file
// stream and on a memory stream over the same bytes: every result, every byte read and every
// position must agree. The whole input is also opened as a tagged block, whose content must
// lie inside it, and a memory stream's tagged form must open again to the same content.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/base/platform.h"
#include "engine/grid/data_stream.h"

namespace {

using namespace vorex;

constexpr size_t kMaxInput = 1 << 14;
constexpr uint32_t kMaxElementSize = 24;
constexpr uint32_t kMaxCount = 64;
constexpr int32_t kMaxLine = 96;

std::string gFilePath;

void require(bool condition) {
    if (!condition) std::abort();
}

enum Operation { kRead, kSeek, kTell, kGetChar, kReadLine, kReadAll, kSizes, kOperationCount };

// One operation on both streams; the results must be the same.
void step(FuzzedDataProvider* script, DataStream* file, DataStream* memory) {
    switch (script->ConsumeIntegralInRange<int>(0, kOperationCount - 1)) {
        case kRead: {
            const uint32_t elementSize =
                script->ConsumeIntegralInRange<uint32_t>(0, kMaxElementSize);
            const uint32_t count = script->ConsumeIntegralInRange<uint32_t>(0, kMaxCount);
            std::vector<uint8_t> a(kMaxElementSize * kMaxCount, 0xA5);
            std::vector<uint8_t> b(a);
            const uint32_t readA = streamRead(file, a.data(), elementSize, count);
            const uint32_t readB = streamRead(memory, b.data(), elementSize, count);
            require(readA == readB);
            require(readA <= count);
            require(std::memcmp(a.data(), b.data(), static_cast<size_t>(readA) * elementSize) == 0);
            break;
        }
        case kSeek: {
            const int32_t size = static_cast<int32_t>(memory->size);
            const int32_t offset =
                script->ConsumeBool() ? script->ConsumeIntegralInRange<int32_t>(-size - 2, size + 2)
                                      : script->ConsumeIntegral<int32_t>();
            const int32_t origin = script->ConsumeIntegralInRange<int32_t>(-1, 3);
            const int32_t seekA = streamSeek(file, offset, origin);
            const int32_t seekB = streamSeek(memory, offset, origin);
            require(seekA == seekB);
            break;
        }
        case kTell:
            break;
        case kGetChar:
            require(streamGetChar(file) == streamGetChar(memory));
            break;
        case kReadLine: {
            const int32_t maximum = script->ConsumeIntegralInRange<int32_t>(0, kMaxLine);
            char a[kMaxLine + 1];
            char b[kMaxLine + 1];
            std::memset(a, 0x5A, sizeof(a));
            std::memset(b, 0x5A, sizeof(b));
            const char* lineA = streamReadLine(file, a, maximum);
            const char* lineB = streamReadLine(memory, b, maximum);
            require((lineA == nullptr) == (lineB == nullptr));
            require(std::memcmp(a, b, sizeof(a)) == 0);
            break;
        }
        case kReadAll: {
            const uint32_t capacity = script->ConsumeIntegralInRange<uint32_t>(0, memory->size + 4);
            std::vector<uint8_t> a(capacity + 1, 0x3C);
            std::vector<uint8_t> b(a);
            const uint32_t copiedA = streamReadAll(file, a.data(), capacity);
            const uint32_t copiedB = streamReadAll(memory, b.data(), capacity);
            require(copiedA == copiedB);
            require(a == b);
            break;
        }
        case kSizes:
            require(streamSize(file) == streamSize(memory));
            require(streamTaggedSize(file) == streamTaggedSize(memory));
            break;
    }
    require(streamTell(file) == streamTell(memory));
    require(streamTell(memory) <= memory->size);
}

void checkTagged(const uint8_t* data, uint32_t size) {
    DataStream tagged = openTaggedStream(data, size);
    if (streamIsOpen(&tagged)) {
        require(size >= kTaggedHeaderSize);
        require(tagged.buffer == data + kTaggedHeaderSize);
        require(tagged.size <= size - kTaggedHeaderSize);
        // The tagged form of the content opens again to the same content.
        const uint32_t taggedSize = streamTaggedSize(&tagged);
        require(taggedSize == tagged.size + kTaggedHeaderSize);
        std::vector<uint8_t> image(taggedSize);
        const uint32_t copied = streamWriteTagged(&tagged, image.data(), taggedSize);
        if (copied != 0) {
            require(copied == tagged.size);
            DataStream again = openTaggedStream(image.data(), taggedSize);
            require(streamIsOpen(&again));
            require(again.size == tagged.size);
            require(std::memcmp(again.buffer, tagged.buffer, tagged.size) == 0);
            streamClose(&again);
        }
    }
    streamClose(&tagged);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/vorex-stream-fuzz-XXXXXX";
    const int descriptor = mkstemp(pattern);
    require(descriptor >= 0);
    close(descriptor);
    gFilePath = pattern;
    std::atexit([] { std::remove(gFilePath.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return 0;
    const uint32_t liveBefore = liveAllocationCount();
    checkTagged(data, static_cast<uint32_t>(size));

    FuzzedDataProvider script(data, size);
    const std::vector<uint8_t> content =
        script.ConsumeBytes<uint8_t>(script.ConsumeIntegralInRange<size_t>(0, size));
    FILE* out = std::fopen(gFilePath.c_str(), "wb");
    require(out != nullptr);
    require(std::fwrite(content.data(), 1, content.size(), out) == content.size());
    require(std::fclose(out) == 0);

    DataStream file = openFileStream(gFilePath.c_str(), "rb");
    require(streamIsOpen(&file));
    // An empty content gives no memory stream; a one-byte stand-in buffer of size 0 does.
    const uint8_t empty = 0;
    DataStream memory = openMemoryStream(content.empty() ? &empty : content.data(),
                                         static_cast<uint32_t>(content.size()));
    require(streamIsOpen(&memory));
    require(streamBuffer(&file) == nullptr);

    while (script.remaining_bytes() > 0) step(&script, &file, &memory);

    require(streamClose(&file) == 0);
    require(streamClose(&memory) == 0);
    require(!streamIsOpen(&file) && !streamIsOpen(&memory));
    require(liveAllocationCount() == liveBefore);
    return 0;
}
