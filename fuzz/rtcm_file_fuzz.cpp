// Fuzz target of the RTCM transformation data file (datum type 6): the input is written as
// the data file that a fixed CSIB names, and the CSIB is read. The same bytes read from a
// memory stream give the same status. A refused read leaves nothing allocated; a record
// that reads converts between WGS-84, local and grid coordinates both ways (the inverse
// iterates over the residual grids), looks up each grid by each method at points steered
// by the input, refuses conversions while its files are closed, reopens them, converts
// again and releases everything.
#include <cmath>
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
#include "engine/datum/rtcm_file.h"
#include "engine/pipeline/coordinate_cache_impl.h"
#include "fuzz/data_file_fuzz.h"

namespace {

using namespace vorex;
using namespace fuzzing;

constexpr size_t kMaxInput = 1 << 18;
constexpr char kFileName[] = "trafo.rtd";

std::vector<uint8_t> gCsib;
RtcmTransformation* gObject = nullptr;

// Datum type 6 naming the file, with Transverse Mercator.
std::vector<uint8_t> rtcmFileCsib() {
    CsibDescription d;
    initCsibDescription(&d);
    d.gridFilesExternal = 1;
    d.datumType = 6;
    d.datumBlock = CsibBlock{reinterpret_cast<const uint8_t*>(kFileName), sizeof(kFileName)};
    d.projectionType = 14;
    d.centralMeridian = 0.16580627893946132;
    d.falseEasting = 500000.0;
    d.projScale = 0.9996;
    return csibBytes(d);
}

void convert(CoordinateSystemRecord* record, double latitude, double longitude) {
    const Conversion cases[] = {
        {hvrWGS84LLH, hvrLocalLLH, latitude, longitude, 100.0},
        {hvrLocalLLH, hvrWGS84LLH, latitude, longitude, 10.0},
        {hvrWGS84LLH, hvrLocalLLH, 0.85, 0.17, 100.0},
        {hvrWGS84XYZ, hvrOrientatedNEH, 4200000.0, 700000.0, 4700000.0},
        {hvrOrientatedNEH, hvrWGS84LLH, 5400000.0, 520000.0, 0.0},
    };
    convertEach(record, cases);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    makeDataDirectory("vorex-rtcm-fuzz", kFileName);
    gCsib = rtcmFileCsib();
    require(!gCsib.empty());
    gObject = static_cast<RtcmTransformation*>(std::calloc(1, sizeof(RtcmTransformation)));
    require(gObject != nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return 0;
    writeDataFile(data, size);

    const uint32_t liveBefore = liveAllocationCount();
    DataStream memory = openMemoryStream(data, static_cast<uint32_t>(size));
    const EngineStatus memoryStatus = readRtcmStream(&memory, gObject);
    if (memoryStatus == kStatusOk && gObject->rows > 0) {
        // Points steered by the last bytes of the input, around and inside the grid.
        double u = 0.5, v = 0.5;
        if (size >= 2) {
            u = (data[size - 2] - 32) / 192.0;
            v = (data[size - 1] - 32) / 192.0;
        }
        const double latitude = gObject->south + u * (gObject->north - gObject->south);
        const double longitude = gObject->west + v * (gObject->east - gObject->west);
        for (int grid = 0; grid <= 4; ++grid) {
            for (int method = -1; method <= 3; ++method) {
                double value = 0.0;
                const EngineStatus s =
                    rtcmGridValue(gObject, latitude, longitude, grid, method, &value);
                require(s == kStatusOk ? std::isfinite(value) : value == kRtcmNoData);
            }
        }
    } else {
        require(gObject->rows == 0);
    }
    resetRtcmTransformation(gObject);
    require(liveAllocationCount() == liveBefore);

    CoordinateSystemRecord* record = nullptr;
    const EngineStatus status =
        readCsib(&record, gCsib.data(), static_cast<uint32_t>(gCsib.size()));
    require(status == memoryStatus);
    if (status != kStatusOk) {
        require(status < 0 && record == nullptr);
        require(liveAllocationCount() == liveBefore);
        return 0;
    }
    require(record != nullptr);
    const auto* object = static_cast<const RtcmTransformation*>(record->datumParams);
    const double latitude = 0.5 * (object->south + object->north);
    const double longitude = 0.5 * (object->west + object->east);
    convert(record, latitude, longitude);
    require(record->datum.closeFiles(record) == kStatusOk);
    require(record->datum.closeFiles(record) == kStatusFilesAlreadyClosed);
    HALVIRAImpl::CCoordinateCacheImpl closed;
    closed.SetRecord(record);
    closed.SetCoordinate(hvrWGS84LLH, 0.85, 0.17, 100.0);
    double x = 0.0, y = 0.0, z = 0.0;
    require(closed.GetCoordinate(hvrLocalLLH, &x, &y, &z) != kStatusOk);
    // The file has not changed, so it reads again as it did.
    require(record->datum.reopenFiles(record) == kStatusOk);
    convert(record, latitude, longitude);
    releaseRecord(&record);
    require(liveAllocationCount() == liveBefore);
    return 0;
}
