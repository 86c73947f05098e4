// Fuzz target of the combined projection grid container ("Morvane Combined Projection
// Grid", projection type 19): the input is the container, once as the data file that a
// fixed CSIB names and once embedded in the same CSIB after the name. A refused read leaves
// nothing allocated; a record that reads converts grid to geodetic coordinates and back
// (the plane lookup and the bounded forward search), refuses conversions while its grids
// are closed, reopens them, converts again and releases everything.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "com/com_platform.h"
#include "engine/base/coordinate_system_record.h"
#include "engine/base/csib_reader.h"
#include "engine/base/csib_writer.h"
#include "engine/base/platform.h"
#include "engine/pipeline/coordinate_cache_impl.h"
#include "engine/projection/combined_projection_grid.h"
#include "fuzz/data_file_fuzz.h"

namespace {

using namespace vorex;
using namespace fuzzing;

constexpr size_t kMaxInput = 1 << 16;
constexpr char kFileName[] = "combined.cpg";

std::vector<uint8_t> gFileCsib;

// Type 19 naming the container; with gridFilesExternal 0 the container follows the name.
std::vector<uint8_t> combinedCsib(const uint8_t* container, uint32_t size,
                                  uint8_t gridFilesExternal) {
    CsibOutput block;
    initCsibOutput(&block, 0);
    writeCombinedProjectionGridBlock(&block, 11.0, 0, reinterpret_cast<const uint8_t*>(kFileName),
                                     sizeof(kFileName) - 1, container, size);
    CsibDescription d;
    initCsibDescription(&d);
    d.gridFilesExternal = gridFilesExternal;
    d.projectionType = 19;
    d.projectionBlock = CsibBlock{block.bytes, block.size};
    CsibOutput out;
    initCsibOutput(&out, 0);
    std::vector<uint8_t> bytes;
    if (block.status == kStatusOk && writeCsib(&d, &out) == kStatusOk) {
        bytes.assign(out.bytes, out.bytes + out.size);
    }
    freeCsibOutput(&out);
    freeCsibOutput(&block);
    return bytes;
}

void convert(CoordinateSystemRecord* record, bool expectFailure) {
    const Conversion cases[] = {
        {hvrNormalizedNEH, hvrLocalLLH, 1000.0, 2000.0, 0.0},
        {hvrLocalLLH, hvrNormalizedNEH, 0.9, 0.1, 10.0},
        {hvrOrientatedNEH, hvrLocalLLH, -50000.0, 120000.0, 0.0},
        {hvrLocalLLH, hvrOrientatedNEH, -0.2, 3.1, 0.0},
    };
    convertEach(record, cases, expectFailure);
}

void check(const std::vector<uint8_t>& csib) {
    const uint32_t liveBefore = liveAllocationCount();
    CoordinateSystemRecord* record = nullptr;
    const EngineStatus status = readCsib(&record, csib.data(), static_cast<uint32_t>(csib.size()));
    if (status != kStatusOk) {
        require(status < 0 && record == nullptr);
        require(liveAllocationCount() == liveBefore);
        return;
    }
    uint32_t size = 0;
    require(record->projection.blockSize(record, record->gridFilesExternal, &size) == kStatusOk);
    convert(record, false);
    require(record->projection.closeFiles(record) == kStatusOk);
    require(record->projection.closeFiles(record) == kStatusFilesAlreadyClosed);
    convert(record, true);
    require(record->projection.reopenFiles(record) == kStatusOk);
    convert(record, false);
    releaseRecord(&record);
    require(liveAllocationCount() == liveBefore);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    makeDataDirectory("vorex-combined-grid-fuzz", kFileName);
    gFileCsib = combinedCsib(nullptr, 0, 1);
    require(!gFileCsib.empty());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return 0;
    writeDataFile(data, size);
    check(gFileCsib);
    check(combinedCsib(data, static_cast<uint32_t>(size), 0));
    return 0;
}
