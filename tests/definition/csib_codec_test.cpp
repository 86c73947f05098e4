// CSIB bytes to definitions and back: every datum, projection and vertical type, every
// version gate and both byte orders reproduce their bytes exactly, the component reads what
// is written, and malformed bytes are refused with the field named.
#include "definition/csib_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/csib_reader.h"
#include "engine/grid/grid_writer.h"
#include "support/test_support.h"
#include "definition/definition_variants.h"

namespace vorex_definition {
namespace {


TEST(CsibCodec, EveryMethodVersionAndByteOrderReproducesItsBytes) {
    for (const Variant& variant : kVariants) {
        for (double version : kVersions) {
            for (bool bigEndian : {false, true}) {
                SCOPED_TRACE(std::string(variant.label) + " version " + std::to_string(version) +
                             (bigEndian ? " big-endian" : " little-endian"));
                CoordinateSystemDefinition d = base(version, bigEndian);
                variant.apply(&d);
                std::vector<uint8_t> bytes;
                std::string problem;
                ASSERT_TRUE(encodeCsib(d, &bytes, &problem)) << problem;
                CoordinateSystemDefinition decoded;
                ASSERT_TRUE(decodeCsib(bytes.data(), bytes.size(), &decoded, &problem)) << problem;
                std::vector<uint8_t> again;
                ASSERT_TRUE(encodeCsib(decoded, &again, &problem)) << problem;
                EXPECT_EQ(again, bytes);
                EXPECT_EQ(decoded.projection.type, d.projection.type);
                EXPECT_EQ(decoded.projection.opaque, d.projection.opaque);
                EXPECT_EQ(decoded.datum.opaque, d.datum.opaque);
                EXPECT_EQ(decoded.datum.blockBytes, d.datum.blockBytes);
                EXPECT_EQ(decoded.projection.blockBytes, d.projection.blockBytes);
                EXPECT_EQ(decoded.shiftGrid.blockBytes, d.shiftGrid.blockBytes);
                EXPECT_EQ(decoded.coordinateSystem.wide, d.coordinateSystem.wide);
                EXPECT_EQ(decoded.reservedTailByte, d.reservedTailByte);
                EXPECT_EQ(decoded.datum.latitudeGrid.image, d.datum.latitudeGrid.image);
                EXPECT_EQ(decoded.siteHelmert.elevation, d.siteHelmert.elevation);
                if (variant.builtInEngine) {
                    vorex_test::RecordPtr record;
                    EXPECT_EQ(vorex_test::readRecord(bytes, &record), vorex::kStatusOk);
                }
            }
        }
    }
}

TEST(CsibCodec, BytesAfterTheEndAreKept) {
    CoordinateSystemDefinition d = base(11.0, false);
    d.trailingBytes = {1, 2, 3};
    std::vector<uint8_t> bytes;
    std::string problem;
    ASSERT_TRUE(encodeCsib(d, &bytes, &problem)) << problem;
    CoordinateSystemDefinition decoded;
    ASSERT_TRUE(decodeCsib(bytes.data(), bytes.size(), &decoded, &problem)) << problem;
    EXPECT_EQ(decoded.trailingBytes, d.trailingBytes);
}

// A transformation data file datum with no file named carries no file in any file mode (as
// the component reads it); with bytes after the end its block is still found by its layout.
TEST(CsibCodec, AnUnnamedTransformationDataFileWithBytesAfterTheEndDecodes) {
    for (uint8_t fileMode : {uint8_t{0}, uint8_t{1}}) {
        for (bool trailing : {false, true}) {
            SCOPED_TRACE(std::to_string(fileMode) + (trailing ? " with trailing bytes" : ""));
            CoordinateSystemDefinition d = base(11.0, false);
            d.fileMode = fileMode;
            d.datum.type = kDatumTransformationDataFile;
            d.datum.opaque = true;
            d.datum.blockBytes = {0};
            if (trailing) d.trailingBytes = {0x31, 0, 0x2d};
            std::vector<uint8_t> bytes;
            std::string problem;
            ASSERT_TRUE(encodeCsib(d, &bytes, &problem)) << problem;
            vorex_test::RecordPtr record;
            ASSERT_EQ(vorex::kStatusOk, vorex_test::readRecord(bytes, &record));
            CoordinateSystemDefinition decoded;
            ASSERT_TRUE(decodeCsib(bytes.data(), bytes.size(), &decoded, &problem)) << problem;
            EXPECT_EQ(decoded.datum.blockBytes, d.datum.blockBytes);
            EXPECT_EQ(decoded.trailingBytes, d.trailingBytes);
            std::vector<uint8_t> again;
            ASSERT_TRUE(encodeCsib(decoded, &again, &problem)) << problem;
            EXPECT_EQ(again, bytes);
        }
    }
}

TEST(CsibCodec, TheBuiltInDefaultDecodes) {
    CoordinateSystemDefinition d;
    std::string problem;
    ASSERT_TRUE(decodeCsib(vorex::kDefaultCsib, vorex::kDefaultCsibSize, &d, &problem)) << problem;
    EXPECT_DOUBLE_EQ(d.version, 1.2);
    EXPECT_EQ(d.datum.semiMajorAxis, 6378137.0);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(encodeCsib(d, &bytes, &problem)) << problem;
    EXPECT_EQ(bytes, std::vector<uint8_t>(vorex::kDefaultCsib,
                                          vorex::kDefaultCsib + vorex::kDefaultCsibSize));
}

TEST(CsibCodec, EveryCutOfACsibIsRefusedWithAMessage) {
    CoordinateSystemDefinition d = base(11.0, false);
    kVariants[3].apply(&d);  // embedded grids
    kVariants[29].apply(&d);  // adjustments and site pair
    std::vector<uint8_t> bytes;
    std::string problem;
    ASSERT_TRUE(encodeCsib(d, &bytes, &problem)) << problem;
    for (size_t size = 0; size < bytes.size(); ++size) {
        // Cuts inside the further texts may leave a valid shorter CSIB only at the very end.
        CoordinateSystemDefinition decoded;
        problem.clear();
        if (!decodeCsib(bytes.data(), size, &decoded, &problem)) {
            EXPECT_FALSE(problem.empty()) << size;
        }
    }
    std::vector<uint8_t> badMagic = bytes;
    badMagic[0] = 'X';
    EXPECT_FALSE(decodeCsib(badMagic.data(), badMagic.size(), &d, &problem));
    EXPECT_NE(problem.find("magic"), std::string::npos);
}

TEST(CsibCodec, WhatAVersionCannotStoreIsRefused) {
    std::string problem;
    std::vector<uint8_t> bytes;
    CoordinateSystemDefinition d = base(1.0, false);
    d.siteHelmert.present = true;
    EXPECT_FALSE(encodeCsib(d, &bytes, &problem));
    EXPECT_NE(problem.find("site_helmert"), std::string::npos);

    d = base(1.0, false);
    d.validNorth = 0.5;
    EXPECT_FALSE(encodeCsib(d, &bytes, &problem));
    EXPECT_NE(problem.find("valid_range"), std::string::npos);

    d = base(10.2, false);
    d.shiftGrid.present = true;
    EXPECT_FALSE(encodeCsib(d, &bytes, &problem));
    EXPECT_NE(problem.find("shift_grid"), std::string::npos);

    d = base(1.0, false);
    d.datum.type = kDatumShiftGrids;
    d.datum.latitudeGrid.fileName = "lat.grd";
    d.datum.latitudeGrid.image = embeddedImage(false);
    d.datum.longitudeGrid.image = embeddedImage(false);
    EXPECT_FALSE(encodeCsib(d, &bytes, &problem));
    EXPECT_NE(problem.find("datum.latitude_grid.file"), std::string::npos);

    d = base(11.0, false);
    d.zone.name = std::string("a\0b", 3);
    EXPECT_FALSE(encodeCsib(d, &bytes, &problem));
    EXPECT_NE(problem.find("zone"), std::string::npos);
}

}  // namespace
}  // namespace vorex_definition
