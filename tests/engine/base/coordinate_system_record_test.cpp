// The coordinate-system record: releasing full, partial and absent records, and the
// table-filling operations' refusals.
#include "engine/base/coordinate_system_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>

#include "engine/base/csib_reader.h"
#include "engine/base/platform.h"

namespace {

using namespace vorex;

char* copyText(const char* text) {
    const uint32_t size = static_cast<uint32_t>(std::strlen(text) + 1);
    char* copy = static_cast<char*>(allocateMemory(size));
    std::memcpy(copy, text, size);
    return copy;
}

char16_t* copyWide(const char16_t* text) {
    uint32_t units = 0;
    while (text[units] != 0) ++units;
    char16_t* copy = static_cast<char16_t*>(allocateMemory(2 * (units + 1)));
    std::memcpy(copy, text, 2 * (units + 1));
    return copy;
}

CoordinateSystemRecord* newRecord() {
    void* memory = allocateMemory(sizeof(CoordinateSystemRecord));
    return new (memory) CoordinateSystemRecord{};
}

int gDatumReleases = 0;
void countingDatumRelease(CoordinateSystemRecord* record) {
    ++gDatumReleases;
    freeMemory(record->datumParams);
    record->datumParams = nullptr;
}

// Entries that no table holds, to see whether a refused fill touched the table.
EngineStatus markerTransform(CoordinateSystemRecord*, const GeodeticPoint*, GeodeticPoint*) {
    return 1;
}
EngineStatus markerLoad(CoordinateSystemRecord*, const CsibCursor*) { return 1; }

TEST(CoordinateSystemRecord, ReleaseToleratesNull) {
    releaseRecord(nullptr);
    CoordinateSystemRecord* none = nullptr;
    releaseRecord(&none);
    EXPECT_EQ(none, nullptr);
}

TEST(CoordinateSystemRecord, ReleaseFreesEveryTextAndCallsOnlyPresentReleases) {
    const uint32_t live = liveAllocationCount();
    CoordinateSystemRecord* r = newRecord();
    // A record abandoned part way: some texts, a datum with parameters, a projection
    // table that was never filled and a vertical table without a release entry.
    r->site.name = copyText("site");
    r->site.further = copyText("site 4th");
    r->coordinateSystem.wideName = copyWide(u"cs");
    r->zone.second = copyText("zone 2nd");
    r->ellipsoid.name = copyText("ellipsoid");
    r->leadingDatum.wideName = copyWide(u"leading");
    r->datumNames.further = copyText("datum 4th");
    r->datum.release = countingDatumRelease;
    r->datumParams = allocateMemory(64);
    r->projectionTexts.name = copyText("projection");
    r->projectionTexts.wideName = copyWide(u"projection");
    r->leadingVertical.second = copyText("lv");
    r->geoid.wideName = copyWide(u"geoid");
    r->horizontalAdjustmentTexts.name = copyText("h");
    r->verticalAdjustmentTexts.wideName = copyWide(u"v");
    r->siteHelmertTexts.second = copyText("pair");
    r->shiftGridTexts.wideName = copyWide(u"shift");
    r->shiftGridFileName = copyText("shift.grd");
    gDatumReleases = 0;
    releaseRecord(&r);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(gDatumReleases, 1);
    EXPECT_EQ(liveAllocationCount(), live);
}

TEST(CoordinateSystemRecord, FreshRecordReleasesWithoutCallingAnything) {
    const uint32_t live = liveAllocationCount();
    CoordinateSystemRecord* r = newRecord();
    releaseRecord(&r);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(liveAllocationCount(), live);
}

TEST(CoordinateSystemRecord, FillRefusesCodesOutOfRangeAndKeepsTheTable) {
    CoordinateSystemRecord r{};
    const DatumTransformFn marker = markerTransform;
    r.datum.forward = marker;
    r.projection.load = markerLoad;
    r.vertical.load = markerLoad;
    for (uint8_t type : {7, 8, 255}) {
        r.datumType = type;
        EXPECT_EQ(fillDatumTable(&r), kStatusBadDatumType) << int(type);
        EXPECT_EQ(r.datum.forward, marker);
    }
    for (uint8_t type : {21, 22, 255}) {
        r.projectionType = type;
        EXPECT_EQ(fillProjectionTable(&r), kStatusBadProjectionType) << int(type);
        EXPECT_EQ(r.projection.load, markerLoad);
    }
    for (uint8_t type : {4, 5, 255}) {
        r.verticalType = type;
        EXPECT_EQ(fillVerticalTable(&r), kStatusBadVerticalType) << int(type);
        EXPECT_EQ(r.vertical.load, markerLoad);
    }
}

TEST(CoordinateSystemRecord, TypeZeroEmptiesProjectionAndVerticalAndSetsEveryDatumEntry) {
    CoordinateSystemRecord r{};
    std::memset(&r.projection, 0x5A, sizeof(r.projection));
    std::memset(&r.vertical, 0x5A, sizeof(r.vertical));
    r.projectionType = 0;
    r.verticalType = 0;
    r.datumType = 0;
    ASSERT_EQ(fillProjectionTable(&r), kStatusOk);
    ASSERT_EQ(fillVerticalTable(&r), kStatusOk);
    ASSERT_EQ(fillDatumTable(&r), kStatusOk);
    const ProjectionMethodTable noProjection = {};
    const VerticalMethodTable noVertical = {};
    EXPECT_EQ(std::memcmp(&r.projection, &noProjection, sizeof(noProjection)), 0);
    EXPECT_EQ(std::memcmp(&r.vertical, &noVertical, sizeof(noVertical)), 0);

    const DatumMethodTable& t = r.datum;
    EXPECT_TRUE(t.load && t.closeFiles && t.reopenFiles && t.release && t.store && t.forward &&
                t.inverse && t.parameterAddress && t.blockSize);
    EXPECT_EQ(t.closeFiles, noFilesToClose);
    EXPECT_EQ(t.reopenFiles, noFilesToReopen);
    EXPECT_EQ(noFilesToClose(&r), kStatusOk);
    EXPECT_EQ(noFilesToReopen(&r), kStatusOk);
    GeodeticPoint in = {0.5, -1.25, 100.0, 60.0, 1, 1, {0, 0}, 0};
    GeodeticPoint out = {};
    ASSERT_EQ(t.forward(&r, &in, &out), kStatusOk);
    EXPECT_EQ(std::memcmp(&in, &out, sizeof(in)), 0);
}

TEST(CoordinateSystemRecord, ReadRecordReleasesToNothing) {
    const uint32_t live = liveAllocationCount();
    CoordinateSystemRecord* r = nullptr;
    ASSERT_EQ(readCsib(&r, kDefaultCsib, kDefaultCsibSize), kStatusOk);
    releaseRecord(&r);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(liveAllocationCount(), live);
}

}  // namespace
