// Fuzz target of the multiple regression coefficient file (datum type 2): the input is
// written as the text file that a fixed CSIB names, and the CSIB is read. The same bytes
// read from a memory stream give the same status. A refused read leaves nothing allocated;
// a record that reads converts between WGS-84 and local coordinates both ways (the forward
// iterates) and releases everything.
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
#include "engine/datum/regression_model.h"
#include "engine/pipeline/coordinate_cache_impl.h"
#include "fuzz/data_file_fuzz.h"

namespace {

using namespace vorex;
using namespace fuzzing;

constexpr size_t kMaxInput = 1 << 16;
constexpr char kFileName[] = "model.mre";

std::vector<uint8_t> gCsib;

// Datum type 2 naming the file, on International 1924 with Transverse Mercator.
std::vector<uint8_t> regressionFileCsib() {
    CsibDescription d;
    initCsibDescription(&d);
    d.gridFilesExternal = 1;
    d.datumType = 2;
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
        {hvrLocalLLH, hvrWGS84LLH, -0.3, -2.9, 0.0},
        {hvrWGS84XYZ, hvrOrientatedNEH, 4200000.0, 700000.0, 4700000.0},
        {hvrOrientatedNEH, hvrWGS84LLH, 5400000.0, 520000.0, 0.0},
    };
    convertEach(record, cases);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    makeDataDirectory("vorex-regression-fuzz", kFileName);
    gCsib = regressionFileCsib();
    require(!gCsib.empty());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return 0;
    writeDataFile(data, size);

    const uint32_t liveBefore = liveAllocationCount();
    // The memory form of the same bytes.
    DataStream memory = openMemoryStream(data, static_cast<uint32_t>(size));
    RegressionModel model;
    std::memset(&model, 0, sizeof model);
    const EngineStatus memoryStatus = readRegressionCoefficients(&memory, &model);
    freeRegressionTerms(&model);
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
    convert(record);
    releaseRecord(&record);
    require(liveAllocationCount() == liveBefore);
    return 0;
}
