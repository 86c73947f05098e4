// Datum types 1 (Molodensky) and 3 (seven-parameter): loading from a CSIB block in both
// byte orders, refusal of short blocks and failed allocations, store, the small entries,
// and the transformations' round trips and point contracts.
#include "engine/datum/datum_methods.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/base/platform.h"
#include "engine/datum/datum_blocks.h"
#include "engine/datum/helmert.h"
#include "engine/pipeline/geodetic_ecef.h"
#include "support/test_support.h"

namespace vorex {
namespace {

constexpr double kArcSecond = 3.14159265358979323846 / (180.0 * 3600.0);
constexpr uint32_t kBlockOffset = 5;  // blocks are read where they stand, not at offset 0

// International 1924 and Airy 1830.
constexpr double kIntlA = 6378388.0, kIntlB = 6378388.0 * (1.0 - 1.0 / 297.0);
constexpr double kAiryA = 6377563.396, kAiryB = 6356256.909;

const double kMolodenskyShifts[3] = {-87.0, -98.0, -121.0};
const double kSevenParameters[7] = {
    446.448,        -125.157, 542.06, -0.15 * kArcSecond, -0.247 * kArcSecond, -0.842 * kArcSecond,
    1.0 - 20.489e-6};

CoordinateSystemRecord makeRecord(uint8_t datumType, double a, double b, uint8_t swap) {
    CoordinateSystemRecord record;
    std::memset(&record, 0, sizeof record);
    record.semiMajorAxis = a;
    record.semiMinorAxis = b;
    record.flattening = (a - b) / a;
    record.eccentricity = std::sqrt(1.0 - (b * b) / (a * a));
    record.eccentricitySquared = record.eccentricity * record.eccentricity;
    record.swapBytes = swap;
    record.datumType = datumType;
    return record;
}

// A CSIB-like byte run: kBlockOffset filler bytes, then the datum block.
std::vector<uint8_t> blockBytes(uint8_t datumType, uint8_t swap) {
    CsibOutput out;
    initCsibOutput(&out, swap);
    for (uint32_t i = 0; i < kBlockOffset; ++i) writeU8(&out, 0xCD);
    if (datumType == 1) {
        writeMolodenskyBlock(&out, kMolodenskyShifts);
    } else {
        writeSevenParameterBlock(&out, kSevenParameters);
    }
    EXPECT_EQ(out.status, kStatusOk);
    std::vector<uint8_t> bytes(out.bytes, out.bytes + out.size);
    freeCsibOutput(&out);
    return bytes;
}

GeodeticPoint makePoint(double latitude, double longitude, double height, bool hasHeight) {
    GeodeticPoint p;
    std::memset(&p, 0, sizeof p);
    p.latitude = latitude;
    p.longitude = longitude;
    p.height = height;
    p.hasHeight = hasHeight ? 1 : 0;
    p.elevation = -31.5;
    p.hasElevation = 1;
    p.reserved[0] = 0x12;
    p.reserved[1] = 0x34;
    p.reservedWord = 0xDEADBEEF;
    return p;
}

void expectPassThrough(const GeodeticPoint& in, const GeodeticPoint& out) {
    EXPECT_EQ(out.elevation, in.elevation);
    EXPECT_EQ(out.hasElevation, in.hasElevation);
    EXPECT_EQ(out.reserved[0], in.reserved[0]);
    EXPECT_EQ(out.reserved[1], in.reserved[1]);
    EXPECT_EQ(out.reservedWord, in.reservedWord);
}

double parameter(CoordinateSystemRecord* record, int16_t index) {
    void* address = nullptr;
    EXPECT_EQ(record->datum.parameterAddress(record, index, &address), kStatusOk);
    EXPECT_NE(address, nullptr) << index;
    return address ? *static_cast<double*>(address) : 0.0;
}

// A record of the given type loaded from a block in the given byte order.
class LoadedDatum {
  public:
    LoadedDatum(uint8_t datumType, uint8_t swap)
        : record_(makeRecord(datumType, datumType == 1 ? kIntlA : kAiryA,
                             datumType == 1 ? kIntlB : kAiryB, swap)),
          bytes_(blockBytes(datumType, swap)) {
        EXPECT_EQ(fillDatumTable(&record_), kStatusOk);
        const CsibCursor cursor = {bytes_.data(), static_cast<uint32_t>(bytes_.size()),
                                   kBlockOffset};
        EXPECT_EQ(record_.datum.load(&record_, &cursor), kStatusOk);
    }
    ~LoadedDatum() {
        if (record_.datum.release != nullptr) record_.datum.release(&record_);
    }
    CoordinateSystemRecord* record() { return &record_; }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

  private:
    CoordinateSystemRecord record_;
    std::vector<uint8_t> bytes_;
};

struct DatumCase {
    uint8_t type;
    uint8_t swap;
};

class DatumBlock : public ::testing::TestWithParam<DatumCase> {};

TEST_P(DatumBlock, LoadReadsTheBlockAndStoreWritesItBack) {
    const DatumCase c = GetParam();
    LoadedDatum datum(c.type, c.swap);
    CoordinateSystemRecord* record = datum.record();
    ASSERT_NE(record->datumParams, nullptr);

    if (c.type == 1) {
        EXPECT_EQ(parameter(record, kMolodenskyDeltaX), -87.0);
        EXPECT_EQ(parameter(record, kMolodenskyDeltaY), -98.0);
        EXPECT_EQ(parameter(record, kMolodenskyDeltaZ), -121.0);
        EXPECT_EQ(parameter(record, kMolodenskyDeltaA), 6378137.0 - kIntlA);
        EXPECT_EQ(parameter(record, kMolodenskyDeltaF), 0.003352810664747 - record->flattening);
    } else {
        for (int16_t i = 0; i < kSevenParameterCount; ++i) {
            EXPECT_EQ(parameter(record, i), kSevenParameters[i]) << i;
        }
    }

    CsibOutput out;
    initCsibOutput(&out, c.swap);
    ASSERT_EQ(record->datum.store(record, &out), kStatusOk);
    uint32_t size = 0;
    ASSERT_EQ(record->datum.blockSize(record, 1, &size), kStatusOk);
    ASSERT_EQ(out.size, size);
    EXPECT_EQ(0, std::memcmp(out.bytes, datum.bytes().data() + kBlockOffset, size));
    freeCsibOutput(&out);
}

TEST_P(DatumBlock, TruncatedBlockIsRefusedWithoutAllocating) {
    const DatumCase c = GetParam();
    CoordinateSystemRecord record = makeRecord(c.type, kIntlA, kIntlB, c.swap);
    ASSERT_EQ(fillDatumTable(&record), kStatusOk);
    const std::vector<uint8_t> bytes = blockBytes(c.type, c.swap);
    const uint32_t live = liveAllocationCount();
    // The bytes end one short of the block; the buffer behind them must not be read.
    const CsibCursor cursor = {bytes.data(), static_cast<uint32_t>(bytes.size() - 1), kBlockOffset};
    EXPECT_EQ(record.datum.load(&record, &cursor), kStatusBadCsib);
    EXPECT_EQ(record.datumParams, nullptr);
    EXPECT_EQ(liveAllocationCount(), live);

    const CsibCursor pastEnd = {bytes.data(), static_cast<uint32_t>(bytes.size()),
                                static_cast<uint32_t>(bytes.size()) + 8};
    EXPECT_EQ(record.datum.load(&record, &pastEnd), kStatusBadCsib);
    EXPECT_EQ(record.datumParams, nullptr);
}

TEST_P(DatumBlock, FailedAllocationIsReported) {
    const DatumCase c = GetParam();
    CoordinateSystemRecord record = makeRecord(c.type, kIntlA, kIntlB, c.swap);
    ASSERT_EQ(fillDatumTable(&record), kStatusOk);
    const std::vector<uint8_t> bytes = blockBytes(c.type, c.swap);
    const CsibCursor cursor = {bytes.data(), static_cast<uint32_t>(bytes.size()), kBlockOffset};
    const uint32_t live = liveAllocationCount();
    setAllocationFailureAfter(1);
    EXPECT_EQ(record.datum.load(&record, &cursor), kStatusOutOfMemory);
    setAllocationFailureAfter(0);
    EXPECT_EQ(record.datumParams, nullptr);
    EXPECT_EQ(liveAllocationCount(), live);
}

TEST_P(DatumBlock, ReleaseFreesAndClearsTheParameters) {
    const DatumCase c = GetParam();
    const uint32_t live = liveAllocationCount();
    {
        LoadedDatum datum(c.type, c.swap);
        EXPECT_EQ(liveAllocationCount(), live + 1);
        datum.record()->datum.release(datum.record());
        EXPECT_EQ(datum.record()->datumParams, nullptr);
        EXPECT_EQ(liveAllocationCount(), live);
    }  // a second release on the cleared record is harmless
    EXPECT_EQ(liveAllocationCount(), live);
}

TEST_P(DatumBlock, SmallEntries) {
    const DatumCase c = GetParam();
    LoadedDatum datum(c.type, c.swap);
    CoordinateSystemRecord* record = datum.record();
    const uint32_t expected = c.type == 1 ? kMolodenskyBlockSize : kHelmertBlockSize;
    for (uint8_t external : {0, 1}) {
        uint32_t size = 0;
        EXPECT_EQ(record->datum.blockSize(record, external, &size), kStatusOk);
        EXPECT_EQ(size, expected);
    }
    EXPECT_EQ(record->datum.blockSize(record, 0, nullptr), kStatusMissingOutput);
    EXPECT_EQ(record->datum.parameterAddress(record, 0, nullptr), kStatusMissingOutput);
    const int16_t count = static_cast<int16_t>(c.type == 1 ? int{kMolodenskyParameterCount}
                                                           : int{kSevenParameterCount});
    for (int16_t index : {static_cast<int16_t>(-1), count, static_cast<int16_t>(1000)}) {
        void* address = &address;
        EXPECT_EQ(record->datum.parameterAddress(record, index, &address), kStatusOk);
        EXPECT_EQ(address, nullptr) << index;
    }
    EXPECT_EQ(record->datum.closeFiles(record), kStatusOk);
    EXPECT_EQ(record->datum.reopenFiles(record), kStatusOk);
}

INSTANTIATE_TEST_SUITE_P(TypesAndByteOrders, DatumBlock,
                         ::testing::Values(DatumCase{1, 0}, DatumCase{1, 1}, DatumCase{3, 0},
                                           DatumCase{3, 1}),
                         [](const ::testing::TestParamInfo<DatumCase>& info) {
                             return std::string(info.param.type == 1 ? "Molodensky" : "Helmert") +
                                    (info.param.swap ? "Swapped" : "Native");
                         });

TEST_P(DatumBlock, CsibWithTheDatumSectionReadsBack) {
    const DatumCase c = GetParam();
    const std::vector<uint8_t> bytes = blockBytes(c.type, c.swap);
    const std::vector<uint8_t> block(bytes.begin() + kBlockOffset, bytes.end());
    CsibDescription description;
    initCsibDescription(&description);
    description.swapBytes = c.swap;
    description.datumType = c.type;
    description.semiMajorAxis = kIntlA;
    description.semiMinorAxis = kIntlB;
    description.datumBlock = vorex_test::csibBlock(block);
    description.siteName = "after the datum block";
    const std::vector<uint8_t> csib = vorex_test::csibBytes(description);
    ASSERT_FALSE(csib.empty());

    vorex_test::RecordPtr record;
    ASSERT_EQ(vorex_test::readRecord(csib, &record), kStatusOk);
    EXPECT_EQ(record->datumType, c.type);
    EXPECT_EQ(record->projectionType, 0);  // the reader stepped over exactly the block
    if (c.type == 1) {
        EXPECT_EQ(parameter(record.get(), kMolodenskyDeltaZ), -121.0);
        EXPECT_EQ(parameter(record.get(), kMolodenskyDeltaA), 6378137.0 - kIntlA);
    } else {
        EXPECT_EQ(parameter(record.get(), kSevenParameterScale), kSevenParameters[6]);
    }

    // The same CSIB cut inside the datum block is refused and leaves nothing allocated.
    const uint32_t live = liveAllocationCount();
    const size_t blockEnd = std::search(csib.begin(), csib.end(), block.begin(), block.end()) -
                            csib.begin() + block.size();
    ASSERT_LE(blockEnd, csib.size());
    const std::vector<uint8_t> cut(csib.begin(), csib.begin() + blockEnd - 1);
    vorex_test::RecordPtr refused;
    EXPECT_EQ(vorex_test::readRecord(cut, &refused), kStatusBadCsib);
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(liveAllocationCount(), live);
}

// Points over a wide area, in radians and metres.
struct Sample {
    double latitude, longitude, height;
};
const Sample kSamples[] = {
    {0.9, 0.05, 73.0}, {0.0, 0.0, 0.0},     {-0.6, 2.5, -50.0}, {1.45, -3.0, 4000.0},
    {-1.4, 1.0, 12.0}, {0.7854, -0.3, 1e4}, {0.3, 3.1, 0.0},
};

class DatumRoundTrip : public ::testing::TestWithParam<uint8_t> {};

TEST_P(DatumRoundTrip, ForwardThenInverseReturnsTheWgs84Point) {
    LoadedDatum datum(GetParam(), 0);
    CoordinateSystemRecord* record = datum.record();
    for (const Sample& s : kSamples) {
        for (bool hasHeight : {true, false}) {
            if (!hasHeight && GetParam() == 3) continue;  // needs a height
            const GeodeticPoint wgs = makePoint(s.latitude, s.longitude, s.height, hasHeight);
            GeodeticPoint local, back;
            ASSERT_EQ(record->datum.forward(record, &wgs, &local), kStatusOk);
            ASSERT_EQ(record->datum.inverse(record, &local, &back), kStatusOk);
            EXPECT_EQ(local.hasHeight, hasHeight ? 1 : 0);
            EXPECT_EQ(back.hasHeight, hasHeight ? 1 : 0);
            // The local point differs from the WGS-84 one by the datum shift.
            EXPECT_GT(std::fabs(local.latitude - wgs.latitude) +
                          std::fabs(local.longitude - wgs.longitude),
                      1e-7);
            EXPECT_NEAR(back.latitude, wgs.latitude, 1e-12) << s.latitude << " " << s.longitude;
            EXPECT_NEAR(back.longitude, wgs.longitude, 1e-12) << s.latitude << " " << s.longitude;
            if (hasHeight) {
                EXPECT_NEAR(back.height, wgs.height, 1e-6);
            }
            expectPassThrough(wgs, local);
            expectPassThrough(wgs, back);
        }
    }
}

TEST_P(DatumRoundTrip, InverseThenForwardReturnsTheLocalPoint) {
    LoadedDatum datum(GetParam(), 0);
    CoordinateSystemRecord* record = datum.record();
    for (const Sample& s : kSamples) {
        const GeodeticPoint local = makePoint(s.latitude, s.longitude, s.height, true);
        GeodeticPoint wgs, back;
        ASSERT_EQ(record->datum.inverse(record, &local, &wgs), kStatusOk);
        ASSERT_EQ(record->datum.forward(record, &wgs, &back), kStatusOk);
        EXPECT_NEAR(back.latitude, local.latitude, 1e-12);
        EXPECT_NEAR(back.longitude, local.longitude, 1e-12);
        EXPECT_NEAR(back.height, local.height, 1e-6);
    }
}

INSTANTIATE_TEST_SUITE_P(Types, DatumRoundTrip, ::testing::Values(1, 3),
                         [](const ::testing::TestParamInfo<uint8_t>& info) {
                             return std::string(info.param == 1 ? "Molodensky" : "Helmert");
                         });

// A Molodensky record on the given ellipsoid, loaded from its shifts.
class MolodenskyDatum {
  public:
    MolodenskyDatum(const double shifts[3], double a, double b, double flattening)
        : record_(makeRecord(1, a, b, 0)) {
        record_.flattening = flattening;
        EXPECT_EQ(fillDatumTable(&record_), kStatusOk);
        CsibOutput out;
        initCsibOutput(&out, 0);
        writeMolodenskyBlock(&out, shifts);
        const CsibCursor cursor = {out.bytes, out.size, 0};
        EXPECT_EQ(record_.datum.load(&record_, &cursor), kStatusOk);
        freeCsibOutput(&out);
    }
    ~MolodenskyDatum() { record_.datum.release(&record_); }
    CoordinateSystemRecord* record() { return &record_; }

  private:
    CoordinateSystemRecord record_;
};

TEST(MolodenskyDatum, NoShiftOnWgs84IsTheIdentity) {
    const double zero[3] = {0.0, 0.0, 0.0};
    MolodenskyDatum datum(zero, 6378137.0, 6356752.3142, 0.003352810664747);
    CoordinateSystemRecord* record = datum.record();
    for (const Sample& s : kSamples) {
        for (bool hasHeight : {true, false}) {
            const GeodeticPoint in = makePoint(s.latitude, s.longitude, s.height, hasHeight);
            GeodeticPoint out;
            ASSERT_EQ(record->datum.forward(record, &in, &out), kStatusOk);
            EXPECT_EQ(0, std::memcmp(&in, &out, sizeof in));
            ASSERT_EQ(record->datum.inverse(record, &in, &out), kStatusOk);
            EXPECT_EQ(0, std::memcmp(&in, &out, sizeof in));
        }
    }
}

TEST(MolodenskyDatum, PointWithoutHeightKeepsItsHeightField) {
    LoadedDatum datum(1, 0);
    CoordinateSystemRecord* record = datum.record();
    const GeodeticPoint in = makePoint(0.9, 0.05, 555.5, false);
    GeodeticPoint out;
    ASSERT_EQ(record->datum.inverse(record, &in, &out), kStatusOk);
    EXPECT_EQ(out.hasHeight, 0);
    EXPECT_EQ(out.height, 555.5);
    ASSERT_EQ(record->datum.forward(record, &in, &out), kStatusOk);
    EXPECT_EQ(out.hasHeight, 0);
    EXPECT_EQ(out.height, 555.5);
}

TEST(MolodenskyDatum, AbridgedFormMatchesTheFullFormAtZeroHeightOnOneEllipsoid) {
    // With no ellipsoid difference both forms reduce to the same three-shift terms.
    MolodenskyDatum datum(kMolodenskyShifts, 6378137.0, 6356752.3142, 0.003352810664747);
    CoordinateSystemRecord* record = datum.record();
    for (const Sample& s : kSamples) {
        const GeodeticPoint withHeight = makePoint(s.latitude, s.longitude, 0.0, true);
        const GeodeticPoint without = makePoint(s.latitude, s.longitude, 0.0, false);
        GeodeticPoint a, b;
        ASSERT_EQ(record->datum.inverse(record, &withHeight, &a), kStatusOk);
        ASSERT_EQ(record->datum.inverse(record, &without, &b), kStatusOk);
        EXPECT_NEAR(a.latitude, b.latitude, 1e-15);
        EXPECT_NEAR(a.longitude, b.longitude, 1e-15);
    }
}

TEST(MolodenskyDatum, ForwardThatCannotSettleFails) {
    // Shifts of the order of the earth's radius make the fixed point repel.
    const double huge[3] = {6.0e6, -6.0e6, 6.0e6};
    MolodenskyDatum datum(huge, kIntlA, kIntlB, (kIntlA - kIntlB) / kIntlA);
    CoordinateSystemRecord* record = datum.record();
    const GeodeticPoint in = makePoint(0.5, 0.5, 100.0, true);
    GeodeticPoint out;
    EXPECT_EQ(record->datum.forward(record, &in, &out), kStatusNotConverged);
    EXPECT_EQ(out.hasHeight, 1);
    expectPassThrough(in, out);
}

TEST(HelmertDatum, TranslationOnlyMovesTheEcefVectorByT) {
    const double seven[7] = {-87.0, -98.0, -121.0, 0.0, 0.0, 0.0, 1.0};
    CoordinateSystemRecord record = makeRecord(3, kIntlA, kIntlB, 0);
    ASSERT_EQ(fillDatumTable(&record), kStatusOk);
    CsibOutput block;
    initCsibOutput(&block, 0);
    writeSevenParameterBlock(&block, seven);
    const CsibCursor cursor = {block.bytes, block.size, 0};
    ASSERT_EQ(record.datum.load(&record, &cursor), kStatusOk);
    freeCsibOutput(&block);

    for (const Sample& s : kSamples) {
        const GeodeticPoint local = makePoint(s.latitude, s.longitude, s.height, true);
        GeodeticPoint wgs;
        ASSERT_EQ(record.datum.inverse(&record, &local, &wgs), kStatusOk);
        double lx, ly, lz, wx, wy, wz;
        ASSERT_EQ(ecefFromGeodetic(kIntlA, kIntlB, &local, &lx, &ly, &lz), kStatusOk);
        ASSERT_EQ(ecefFromGeodetic(kWgs84SemiMajorAxis, kWgs84SemiMinorAxis, &wgs, &wx, &wy, &wz),
                  kStatusOk);
        EXPECT_NEAR(wx - lx, -87.0, 1e-6);
        EXPECT_NEAR(wy - ly, -98.0, 1e-6);
        EXPECT_NEAR(wz - lz, -121.0, 1e-6);
    }
    record.datum.release(&record);
}

TEST(HelmertDatum, PointWithoutHeightIsRefused) {
    LoadedDatum datum(3, 0);
    CoordinateSystemRecord* record = datum.record();
    const GeodeticPoint in = makePoint(0.9, 0.05, 20.0, false);  // carries an elevation
    GeodeticPoint out;
    std::memset(&out, 0x3C, sizeof out);
    const GeodeticPoint before = out;
    EXPECT_EQ(record->datum.forward(record, &in, &out), kStatusHelmertNoHeight);
    EXPECT_EQ(record->datum.inverse(record, &in, &out), kStatusHelmertNoHeight);
    EXPECT_EQ(0, std::memcmp(&out, &before, sizeof out));
}

}  // namespace
}  // namespace vorex
