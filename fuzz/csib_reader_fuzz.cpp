// Fuzz target of the CSIB reader: any byte string goes to readCsib. A refused CSIB must
// leave nothing allocated and the out pointer unwritten. A CSIB that reads is put through
// the conversion chain (every coordinate type to every other, at points taken from the
// record and from the input's last bytes), the projection factors, the methods' parameter
// addresses, file entries and store entries (the datum's store must give back its block),
// read again with one allocation made to fail, and released; the engine's count of live
// blocks must come back to where it started each time.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "com/com_platform.h"
#include "engine/base/coordinate_system_record.h"
#include "engine/base/csib_fields.h"
#include "engine/base/csib_reader.h"
#include "engine/base/platform.h"
#include "engine/pipeline/coordinate_cache_impl.h"
#include "engine/projection/projection_factors.h"

namespace {

using namespace vorex;

// Inputs above this size add nothing a smaller one could not reach.
constexpr size_t kMaxInput = 1 << 16;

// A broken rule of the reader: stop so that libFuzzer keeps the input.
void require(bool condition) {
    if (!condition) std::abort();
}

// A value usable as a coordinate, else the fallback.
double usable(double value, double fallback) { return std::isfinite(value) ? value : fallback; }

struct Point {
    CoordinateTypes type;
    double x, y, z;
};

void convertEverywhere(CoordinateSystemRecord* record, const Point& start) {
    for (int to = hvrWGS84XYZ; to <= hvrOrientatedNEE; ++to) {
        HALVIRAImpl::CCoordinateCacheImpl cache;
        cache.SetRecord(record);
        require(cache.SetCoordinate(start.type, start.x, start.y, start.z) == kStatusOk);
        double x = 0.0, y = 0.0, z = 0.0;
        cache.GetCoordinate(static_cast<CoordinateTypes>(to), &x, &y, &z);
        // A second request reuses the cached steps and may ask for the rest of the chain.
        cache.GetCoordinate(static_cast<CoordinateTypes>(hvrWGS84XYZ + (to + 5) % 10), &x, &y, &z);
    }
}

void runConversions(CoordinateSystemRecord* record, const uint8_t* data, size_t size) {
    const double lat = usable(record->originLatitude, 0.0);
    const double lon = usable(record->centralMeridian, 0.0);
    const double north = usable(record->falseNorthing, 0.0);
    const double east = usable(record->falseEasting, 0.0);
    Point points[] = {
        {hvrWGS84XYZ, 3980581.0, 102000.0, 4966824.0},
        {hvrWGS84LLH, 0.8, 0.2, 100.0},
        {hvrWGS84LLE, -0.6, 2.9, 5.0},
        {hvrLocalXYZ, 6378137.0, 0.0, 0.0},
        {hvrLocalLLH, lat + 0.01, lon + 0.02, 50.0},
        {hvrLocalLLE, lat, lon, 0.0},
        {hvrNormalizedNEH, north + 1000.0, east - 2000.0, 20.0},
        {hvrNormalizedNEE, north, east, 0.0},
        {hvrOrientatedNEH, north - 500.0, east + 500.0, 1.0},
        {hvrOrientatedNEE, 0.0, 0.0, 0.0},
    };
    for (const Point& point : points) convertEverywhere(record, point);

    // The last 24 bytes as a point in each type: values the fuzzer can steer.
    if (size >= 24) {
        double values[3];
        std::memcpy(values, data + size - 24, sizeof(values));
        for (int type = hvrWGS84XYZ; type <= hvrOrientatedNEE; ++type) {
            convertEverywhere(
                record, {static_cast<CoordinateTypes>(type), values[0], values[1], values[2]});
        }
    }

    GeodeticPoint at = {};
    at.latitude = lat;
    at.longitude = lon + 0.03;
    at.height = 30.0;
    at.hasHeight = 1;
    double value = 0.0;
    scaleFactorAt(record, &at, &value);
    convergenceAt(record, &at, &value);
    combinedFactorAt(record, &at, &value);
}

// The parameter addresses of every index a method might answer, and the file entries
// (closed, then reopened before the record is used again).
void touchEntries(CoordinateSystemRecord* record) {
    MethodParameterAddressFn addresses[] = {record->datum.parameterAddress,
                                            record->projection.parameterAddress,
                                            record->vertical.parameterAddress};
    for (MethodParameterAddressFn address : addresses) {
        if (address == nullptr) continue;
        for (int16_t index = -1; index <= 16; ++index) {
            void* where = nullptr;
            address(record, index, &where);
        }
    }
    MethodFilesFn closes[] = {record->datum.closeFiles, record->projection.closeFiles,
                              record->vertical.closeFiles};
    MethodFilesFn reopens[] = {record->datum.reopenFiles, record->projection.reopenFiles,
                               record->vertical.reopenFiles};
    for (int i = 0; i < 3; ++i) {
        if (closes[i] != nullptr) closes[i](record);
        if (reopens[i] != nullptr) reopens[i](record);
    }
}

// Offset of the datum block: after the magic, the version, six texts, 24 reserved bytes,
// the file mode and datum type, six more texts and the two semi-axes.
size_t datumBlockOffset(const uint8_t* data, size_t size) {
    size_t at = 16;
    for (int text = 0; text < 12; ++text) {
        const void* end = at < size ? std::memchr(data + at, 0, size - at) : nullptr;
        if (end == nullptr) return size;
        at = static_cast<size_t>(static_cast<const uint8_t*>(end) - data) + 1;
        if (text == 5) at += 24 + 2;
    }
    at += 16;
    return at < size ? at : size;
}

// The store entries write each method's block back. In the record's own byte order the
// datum's store gives back the very bytes of its block.
void storeBlocks(CoordinateSystemRecord* record, const uint8_t* data, size_t size) {
    MethodStoreFn stores[] = {record->datum.store, record->projection.store,
                              record->vertical.store};
    for (MethodStoreFn store : stores) {
        if (store == nullptr) continue;
        for (uint8_t swap = 0; swap <= 1; ++swap) {
            CsibOutput out;
            initCsibOutput(&out, swap);
            const EngineStatus status = store(record, &out);
            if (store == record->datum.store && swap == record->swapBytes && status == kStatusOk) {
                uint32_t blockSize = 0;
                require(record->datum.blockSize(record, record->gridFilesExternal, &blockSize) ==
                        kStatusOk);
                const size_t at = datumBlockOffset(data, size);
                require(out.size == blockSize && at + blockSize <= size);
                require(blockSize == 0 || std::memcmp(out.bytes, data + at, blockSize) == 0);
            }
            freeCsibOutput(&out);
        }
    }
}

// Reads the input again with the allocation of the given ordinal failing.
void readWithFailingAllocation(const uint8_t* data, uint32_t size, uint32_t ordinal,
                               uint32_t liveBefore) {
    CoordinateSystemRecord* sentinel = reinterpret_cast<CoordinateSystemRecord*>(&sentinel);
    CoordinateSystemRecord* record = sentinel;
    setAllocationFailureAfter(ordinal);
    const EngineStatus status = readCsib(&record, data, size);
    setAllocationFailureAfter(0);
    if (status == kStatusOk) {
        require(record != sentinel && record != nullptr);
        releaseRecord(&record);
    } else {
        // A grid's node window reports its own out-of-memory status.
        require(status == kStatusOutOfMemory || status == kStatusGridOutOfMemory);
        require(record == sentinel);
    }
    require(liveAllocationCount() == liveBefore);
}

// Offset of the file-mode byte: after the magic, the version, six texts and 24 reserved
// bytes; size when the input ends before it.
size_t fileModeOffset(const uint8_t* data, size_t size) {
    size_t at = 16;
    for (int text = 0; text < 6; ++text) {
        const void* end = at < size ? std::memchr(data + at, 0, size - at) : nullptr;
        if (end == nullptr) return size;
        at = static_cast<size_t>(static_cast<const uint8_t*>(end) - data) + 1;
    }
    at += 24;
    return at < size ? at : size;
}

// File mode 1 names data files; every other value embeds them, so the CSIB must read as
// it does with file mode 0.
void compareFileModes(const uint8_t* data, size_t size, EngineStatus status, uint32_t liveBefore) {
    const size_t at = fileModeOffset(data, size);
    if (at >= size || data[at] <= 1) return;
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(size));
    require(copy != nullptr);
    std::memcpy(copy, data, size);
    copy[at] = 0;
    CoordinateSystemRecord* record = nullptr;
    const EngineStatus embedded = readCsib(&record, copy, static_cast<uint32_t>(size));
    releaseRecord(&record);
    std::free(copy);
    require(embedded == status);
    require(liveAllocationCount() == liveBefore);
}

// The data directory of the run: VOREX_FUZZ_DATA_DIRECTORY (written by make_seed_corpus),
// so that CSIBs naming data files reach the file-backed methods. None when it is not set.
void useDataDirectory() {
    const char* directory = std::getenv("VOREX_FUZZ_DATA_DIRECTORY");
    if (directory == nullptr || directory[0] == 0) return;
    std::u16string path;
    for (const char* c = directory; *c != 0; ++c) path.push_back(static_cast<unsigned char>(*c));
    path.push_back(u'/');
    require(vorex::setDataDirectory(path.c_str()) == vorex::kStatusOk);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    useDataDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return 0;
    const uint32_t length = static_cast<uint32_t>(size);
    const uint32_t liveBefore = liveAllocationCount();

    CoordinateSystemRecord* sentinel = reinterpret_cast<CoordinateSystemRecord*>(&sentinel);
    CoordinateSystemRecord* record = sentinel;
    const EngineStatus status = readCsib(&record, data, length);
    if (status != kStatusOk) {
        require(status < 0);
        require(record == sentinel);
        require(liveAllocationCount() == liveBefore);
        compareFileModes(data, size, status, liveBefore);
        return 0;
    }
    require(record != sentinel && record != nullptr);
    require(record->version == 11.0);
    require(record->swapBytes <= 1);
    const uint32_t blocks = liveAllocationCount() - liveBefore;

    runConversions(record, data, size);
    touchEntries(record);
    runConversions(record, data, size);
    storeBlocks(record, data, size);
    releaseRecord(&record);
    require(record == nullptr);
    require(liveAllocationCount() == liveBefore);
    compareFileModes(data, size, status, liveBefore);

    // One allocation of the read fails: the read is refused with an out-of-memory status
    // and frees the rest.
    // Which one is taken from the input, so that the fuzzer reaches each of them.
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
    readWithFailingAllocation(data, length, 1 + hash % (blocks + 1), liveBefore);
    return 0;
}
