// The interface's data directory: a CSIB naming its geoid grid file loads once the directory
// holding the file is set, and not before or after it is cleared; refused paths leave the
// directory as it was. No COM module is started here, so no registry value can stand in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "com/coordinate_system_fixtures.h"
#include "support/grid_item_fixtures.h"
#include "vorex/vorex.h"

namespace {

using vorex::AngleUnit;
using vorex::CoordinateSystem;

// System 2 of the fixtures with its geoid grid named as a file of the data directory.
std::vector<uint8_t> namedGeoidCsib() {
    vorex::CsibDescription d;
    vorex::initCsibDescription(&d);
    d.projectionType = 14;
    d.projScale = 0.9996;
    d.falseEasting = 500000.0;
    d.centralMeridian = 9.0 * system_fixtures::kDeg;
    d.gridFilesExternal = 1;
    d.verticalType = 1;
    d.geoidName = "plane geoid";
    const std::vector<uint8_t> item =
        vorex_test::gridItem(vorex_test::GridItemForm::kFileName, "plane-geoid.grd", {});
    d.verticalBlock = vorex_test::csibBlock(item);
    return vorex_test::csibBytes(d);
}

std::vector<uint8_t> planeGeoidImage() {
    vorex::GridDescription g = vorex::plainGridDescription(40.0, 4.0, 0.5, 0.5, 25, 25);
    g.options |= vorex::kGridOptionWgs84Referenced;
    return vorex_test::gridBytes(g, vorex_test::sampleGrid(g, system_fixtures::geoidPlane), 1);
}

TEST(VorexApiDataDirectory, NamedGridFilesAreFoundInTheDirectorySet) {
    TempDirectory scratch;
    scratch.write("plane-geoid.grd", [] {
        const std::vector<uint8_t> image = planeGeoidImage();
        return std::string(image.begin(), image.end());
    }());
    const std::vector<uint8_t> csib = namedGeoidCsib();
    CoordinateSystem cs;

    ASSERT_TRUE(vorex::setDataDirectory("").ok());
    EXPECT_EQ("", vorex::dataDirectoryPath());
    EXPECT_EQ(-101, CoordinateSystem::tryFromCsib(csib.data(), csib.size(), &cs).code);

    ASSERT_TRUE(vorex::setDataDirectory(scratch.path()).ok());
    EXPECT_EQ(scratch.path() + "/", vorex::dataDirectoryPath());
    ASSERT_TRUE(CoordinateSystem::tryFromCsib(csib.data(), csib.size(), &cs).ok());
    EXPECT_NEAR(system_fixtures::geoidPlane(45.25, 10.5),
                cs.geoidSeparation(45.25, 10.5, AngleUnit::Degrees), 1e-9);

    // Not UTF-8, a NUL inside, too long for the engine: refused, the directory kept.
    for (const std::string& bad : {std::string("/tmp/\xff\xfe"), std::string("/tmp/a\0b", 8),
                                   std::string("/tmp/\xc0\xaf"), std::string(300, 'd')}) {
        EXPECT_EQ(-101, vorex::setDataDirectory(bad).code);
        EXPECT_EQ(scratch.path() + "/", vorex::dataDirectoryPath());
    }
    // A path beyond the Basic Multilingual Plane goes through as UTF-16 pairs and back.
    ASSERT_TRUE(vorex::setDataDirectory("/tmp/\xf0\x9f\x97\xba").ok());
    EXPECT_EQ("/tmp/\xf0\x9f\x97\xba/", vorex::dataDirectoryPath());

    // Systems loaded earlier keep their grid; later loads need the directory again.
    ASSERT_TRUE(vorex::setDataDirectory("").ok());
    EXPECT_EQ(-101, CoordinateSystem::tryFromCsib(csib.data(), csib.size(), &cs).code);
    EXPECT_NEAR(system_fixtures::geoidPlane(45.25, 10.5),
                cs.geoidSeparation(45.25, 10.5, AngleUnit::Degrees), 1e-9);
}

}  // namespace
