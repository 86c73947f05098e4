// CSIBs found by fuzzing the reader (fuzz/csib_reader_fuzz.cpp), replayed with the fuzz
// target's rules: a CSIB is read or refused without a block left allocated; a file mode
// other than 1 reads as file mode 0 does; a record that reads answers every coordinate type
// from every other and releases everything. The sanitizer build (VOREX_SANITIZE) also
// reports undefined behaviour on the way (an overflowing float-to-integer conversion only
// when built with clang: GCC's -fsanitize=undefined leaves float-cast-overflow out).
//
// Inputs under inputs/csib_reader/ replay in the normal suite. Inputs under open/ show
// faults that are not mended yet; their tests are disabled until they are (run them with
// --gtest_also_run_disabled_tests), and an input moves up one folder with its fix.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "com/result_codes.h"
#include "engine/base/coordinate_system_record.h"
#include "engine/base/csib_reader.h"
#include "engine/base/csib_writer.h"
#include "engine/base/platform.h"
#include "engine/grid/grid_writer.h"
#include "engine/pipeline/coordinate_cache_impl.h"
#include "support/test_support.h"

namespace {

using namespace vorex;
namespace fs = std::filesystem;

fs::path inputDirectory(const char* sub) {
    return fs::path(VOREX_SOURCE_DIR) / "tests" / "fuzz_regressions" / "inputs" / sub;
}

std::vector<fs::path> inputsIn(const fs::path& directory) {
    std::vector<fs::path> files;
    if (!fs::is_directory(directory)) return files;
    for (const auto& entry : fs::directory_iterator(directory)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    return files;
}

std::vector<uint8_t> fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Offset of the file-mode byte (after magic, version, six texts and 24 reserved bytes), or
// the size when the CSIB ends before it.
size_t fileModeOffset(const std::vector<uint8_t>& bytes) {
    size_t at = 16;
    for (int text = 0; text < 6; ++text) {
        while (at < bytes.size() && bytes[at] != 0) ++at;
        if (at >= bytes.size()) return bytes.size();
        ++at;
    }
    at += 24;
    return at < bytes.size() ? at : bytes.size();
}

EngineStatus readAndRelease(const std::vector<uint8_t>& bytes) {
    CoordinateSystemRecord* record = nullptr;
    const EngineStatus status =
        readCsib(&record, bytes.data(), static_cast<uint32_t>(bytes.size()));
    releaseRecord(&record);
    return status;
}

void convertEverywhere(CoordinateSystemRecord* record) {
    const double starts[][3] = {
        {3980581.0, 102000.0, 4966824.0}, {0.85, 0.17, 100.0}, {5400000.0, 500000.0, 20.0}};
    for (int from = hvrWGS84XYZ; from <= hvrOrientatedNEE; ++from) {
        for (int to = hvrWGS84XYZ; to <= hvrOrientatedNEE; ++to) {
            const double* start = starts[from < hvrNormalizedNEH ? (from % 3 == 0 ? 0 : 1) : 2];
            HALVIRAImpl::CCoordinateCacheImpl cache;
            cache.SetRecord(record);
            ASSERT_EQ(cache.SetCoordinate(static_cast<CoordinateTypes>(from), start[0], start[1],
                                          start[2]),
                      kStatusOk);
            double x = 0.0, y = 0.0, z = 0.0;
            cache.GetCoordinate(static_cast<CoordinateTypes>(to), &x, &y, &z);
        }
    }
}

void replay(const fs::path& path) {
    SCOPED_TRACE(path.filename().string());
    const std::vector<uint8_t> bytes = fileBytes(path);
    const uint32_t liveBefore = liveAllocationCount();
    CoordinateSystemRecord* record = nullptr;
    const EngineStatus status =
        readCsib(&record, bytes.data(), static_cast<uint32_t>(bytes.size()));
    if (status == kStatusOk) {
        ASSERT_NE(record, nullptr);
        convertEverywhere(record);
        releaseRecord(&record);
    } else {
        EXPECT_LT(status, 0);
        EXPECT_EQ(record, nullptr);
    }
    EXPECT_EQ(liveAllocationCount(), liveBefore);

    const size_t at = fileModeOffset(bytes);
    if (at < bytes.size() && bytes[at] > 1) {
        std::vector<uint8_t> embedded = bytes;
        embedded[at] = 0;
        EXPECT_EQ(status, readAndRelease(embedded)) << "file mode " << int{bytes[at]};
    }
    EXPECT_EQ(liveAllocationCount(), liveBefore);
}

TEST(CsibReaderFuzzRegression, InputsReadOrAreRefusedCleanly) {
    const std::vector<fs::path> inputs = inputsIn(inputDirectory("csib_reader"));
    if (inputs.empty()) GTEST_SKIP() << "no mended inputs yet";
    for (const fs::path& path : inputs) replay(path);
}

// Inputs waiting in open/ for their fault to be mended (none at present).
TEST(CsibReaderFuzzRegression, DISABLED_OpenInputsReadOrAreRefusedCleanly) {
    const std::vector<fs::path> open = inputsIn(inputDirectory("csib_reader/open"));
    if (open.empty()) GTEST_SKIP() << "no open faults";
    for (const fs::path& path : open) replay(path);
}

// File mode 1 names data files, any other value embeds them. A grid item under file mode 2
// was once loaded as a file named by the item (refused with -101 when no such file exists)
// although the reader steps over it as an embedded image (input file_mode_18_grid_item.csib;
// geoid_index_beyond_int_range.csib is an embedded geoid whose spacing makes a point's
// fractional node index overflow the integer cell index).
TEST(CsibReaderFuzzRegression, FileModeOtherThanOneReadsTheEmbeddedGeoid) {
    GridDescription grid = plainGridDescription(45.0, 5.0, 1.0, 1.0, 11, 11);
    std::vector<double> nodes;
    for (int j = 0; j < 11; ++j) {
        for (int i = 0; i < 11; ++i) nodes.push_back(40.0 + 0.5 * i - 0.25 * j);
    }
    CsibOutput image;
    initCsibOutput(&image, 0);
    const char name[] = "geoid.grd";
    writeBytes(&image, name, sizeof(name));
    ASSERT_EQ(writeGrid(&grid, nodes.data(), 1, &image), kStatusOk);
    const std::vector<uint8_t> item(image.bytes, image.bytes + image.size);
    freeCsibOutput(&image);

    double separations[2] = {0.0, 0.0};
    const uint8_t modes[2] = {0, 2};
    for (int k = 0; k < 2; ++k) {
        CsibDescription d;
        initCsibDescription(&d);
        d.gridFilesExternal = modes[k];
        d.verticalType = 1;
        d.geoidName = "embedded geoid";
        d.verticalBlock = vorex_test::csibBlock(item);
        vorex_test::RecordPtr record;
        ASSERT_EQ(vorex_test::readRecord(vorex_test::csibBytes(d), &record), kStatusOk)
            << "file mode " << int{modes[k]};
        GeodeticPoint point = {};
        point.latitude = 0.85;   // 48.70 degrees
        point.longitude = 0.17;  // 9.74 degrees
        ASSERT_EQ(record->vertical.separation(record.get(), &point, &separations[k]), kStatusOk);
    }
    EXPECT_EQ(separations[1], separations[0]);
}

}  // namespace
