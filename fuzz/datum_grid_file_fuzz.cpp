// Fuzz target of the combined datum grid file (datum type 5): the input is written as the
// data file that a fixed CSIB names, and the CSIB is read. A refused read leaves nothing
// allocated; a record that reads converts between WGS-84, local and grid coordinates both
// ways (the shifts applied directly and by iteration), closes and reopens its files,
// converts again and releases everything.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "com/com_platform.h"
#include "engine/base/coordinate_system_record.h"
#include "engine/base/csib_reader.h"
#include "engine/base/csib_writer.h"
#include "engine/base/platform.h"
#include "engine/pipeline/coordinate_cache_impl.h"
#include "fuzz/data_file_fuzz.h"

namespace {

using namespace vorex;
using namespace fuzzing;

constexpr size_t kMaxInput = 1 << 16;
constexpr char kFileName[] = "datum.cgf";

std::vector<uint8_t> gCsib;

// Datum type 5 naming the file, on International 1924 with Transverse Mercator.
std::vector<uint8_t> combinedFileCsib() {
    CsibDescription d;
    initCsibDescription(&d);
    d.gridFilesExternal = 1;
    d.datumType = 5;
    d.datumBlock = CsibBlock{reinterpret_cast<const uint8_t*>(kFileName), sizeof(kFileName)};
    d.semiMajorAxis = 6378388.0;
    d.semiMinorAxis = 6356911.946127946;
    d.projectionType = 14;
    d.centralMeridian = 0.16580627893946132;
    d.falseEasting = 500000.0;
    d.projScale = 0.9996;
    return csibBytes(d);
}

void convert(CoordinateSystemRecord* record) {
    const Conversion cases[] = {
        {hvrWGS84LLH, hvrLocalLLH, 0.85, 0.17, 100.0},
        {hvrLocalLLH, hvrWGS84LLH, 0.80, 0.12, 10.0},
        {hvrWGS84XYZ, hvrOrientatedNEH, 4200000.0, 700000.0, 4700000.0},
        {hvrOrientatedNEH, hvrWGS84LLH, 5400000.0, 520000.0, 0.0},
        {hvrWGS84LLH, hvrLocalLLH, 0.2, -3.0, 0.0},
    };
    convertEach(record, cases);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    makeDataDirectory("vorex-datum-file-fuzz", kFileName);
    gCsib = combinedFileCsib();
    require(!gCsib.empty());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return 0;
    writeDataFile(data, size);

    const uint32_t liveBefore = liveAllocationCount();
    CoordinateSystemRecord* record = nullptr;
    const EngineStatus status =
        readCsib(&record, gCsib.data(), static_cast<uint32_t>(gCsib.size()));
    if (status != kStatusOk) {
        require(status < 0 && record == nullptr);
        require(liveAllocationCount() == liveBefore);
        return 0;
    }
    require(record != nullptr);
    convert(record);
    require(record->datum.closeFiles(record) == kStatusOk);
    HALVIRAImpl::CCoordinateCacheImpl closed;
    closed.SetRecord(record);
    closed.SetCoordinate(hvrWGS84LLH, 0.85, 0.17, 100.0);
    double x = 0.0, y = 0.0, z = 0.0;
    require(closed.GetCoordinate(hvrLocalLLH, &x, &y, &z) != kStatusOk);
    // The file has not changed, so it opens again as it did.
    require(record->datum.reopenFiles(record) == kStatusOk);
    convert(record);
    releaseRecord(&record);
    require(liveAllocationCount() == liveBefore);
    return 0;
}
