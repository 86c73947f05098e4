// Fuzz target of the projection shift grid container ("Morvane Projection Shift Grid"):
// the input is the container, once as the data file that a fixed Transverse Mercator CSIB
// names and once embedded in the same CSIB. A refused read leaves nothing allocated; a
// record that reads converts geodetic to grid coordinates and back, refuses conversions
// while the shift grid is closed, reopens it, converts again and releases everything.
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
#include "engine/projection/projection_shift_grid.h"
#include "fuzz/data_file_fuzz.h"

namespace {

using namespace vorex;
using namespace fuzzing;

constexpr size_t kMaxInput = 1 << 16;
constexpr char kFileName[] = "shift.psg";

std::vector<uint8_t> gFileCsib;

// Transverse Mercator (WGS-84, 3 degrees east) with the shift grid item given.
std::vector<uint8_t> shiftCsib(const uint8_t* item, uint32_t size, uint8_t gridFilesExternal) {
    CsibDescription d;
    initCsibDescription(&d);
    d.gridFilesExternal = gridFilesExternal;
    d.projectionType = 14;
    d.centralMeridian = 0.05235987755982988;
    d.falseEasting = 500000.0;
    d.projScale = 0.9996;
    d.shiftGridPresent = 1;
    d.shiftGridBlock = CsibBlock{item, size};
    return csibBytes(d);
}

void convert(CoordinateSystemRecord* record, bool expectFailure) {
    const Conversion cases[] = {
        {hvrLocalLLH, hvrNormalizedNEH, 0.8, 0.05, 10.0},
        {hvrNormalizedNEH, hvrLocalLLH, 5000000.0, 1000.0, 0.0},
        {hvrOrientatedNEH, hvrWGS84LLH, 5400000.0, 520000.0, 0.0},
        {hvrLocalLLH, hvrOrientatedNEH, -0.2, 3.0, 0.0},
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
    require(record->shiftGridPresent == 1);
    uint32_t size = 0;
    require(shiftGridBlockSize(record, record->gridFilesExternal, &size) == kStatusOk);
    convert(record, false);
    require(closeShiftGrid(record) == kStatusOk);
    require(closeShiftGrid(record) == kStatusFilesAlreadyClosed);
    convert(record, true);
    // Neither the file nor the saved item has changed, so the grids open again.
    require(reopenShiftGrid(record) == kStatusOk);
    convert(record, false);
    releaseRecord(&record);
    require(liveAllocationCount() == liveBefore);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    makeDataDirectory("vorex-shift-grid-fuzz", kFileName);
    gFileCsib = shiftCsib(reinterpret_cast<const uint8_t*>(kFileName), sizeof(kFileName), 1);
    require(!gFileCsib.empty());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return 0;
    writeDataFile(data, size);
    check(gFileCsib);
    check(shiftCsib(data, static_cast<uint32_t>(size), 0));
    return 0;
}
