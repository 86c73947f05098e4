// Elevations through the whole chain: a system with a Molodensky datum, a Transverse
// Mercator grid and a geoid grid, taken from WGS-84 LLH to orientated NEE and back, with the
// geoid referenced to WGS-84 and to the local datum. The geoid is a plane in degrees, which
// bilinear interpolation reproduces exactly, so the elevation can be checked in closed form
// at the position where the model is read.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/grid/grid_file.h"
#include "engine/pipeline/coordinate_cache_impl.h"
#include "support/grid_item_fixtures.h"
#include "support/test_support.h"

namespace vorex {
namespace {

using HALVIRAImpl::CCoordinateCacheImpl;
using vorex_test::csibBlock;
using vorex_test::csibBytes;
using vorex_test::gridItem;
using vorex_test::GridItemForm;
using vorex_test::readRecord;
using vorex_test::RecordPtr;

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;

double geoidN(double latDeg, double lonDeg) { return 48.0 + 0.5 * latDeg - 1.5 * lonDeg; }

std::vector<uint8_t> geoidCsib(bool wgs84Referenced) {
    GridDescription g = plainGridDescription(40.0, 4.0, 0.5, 0.5, 25, 25);  // 40..52, 4..16
    if (wgs84Referenced) g.options |= kGridOptionWgs84Referenced;
    static std::vector<uint8_t> item;
    item = gridItem(GridItemForm::kNamedImage, "geoid.grd",
                    vorex_test::gridBytes(g, vorex_test::sampleGrid(g, geoidN), 1));

    CsibDescription d;
    initCsibDescription(&d);
    d.gridFilesExternal = 0;
    d.datumType = 1;  // Molodensky from the International ellipsoid
    d.semiMajorAxis = 6378388.0;
    d.semiMinorAxis = 6378388.0 * (1.0 - 1.0 / 297.0);
    static const std::vector<uint8_t> datum = vorex_test::f64Bytes({-87.0, -98.0, -121.0}, 0);
    d.datumBlock = csibBlock(datum);
    d.projectionType = 14;
    d.centralMeridian = 9.0 * kDeg;
    d.projScale = 0.9996;
    d.falseEasting = 500000.0;
    d.falseNorthing = 0.0;
    d.verticalType = 1;
    d.geoidName = "plane geoid";
    d.verticalBlock = csibBlock(item);
    return csibBytes(d);
}

struct Point {
    double lat, lon, h;
};

const Point kPoints[] = {
    {46.2, 7.3, 500.0}, {41.0, 9.0, 0.0}, {50.5, 11.8, 2500.0}, {44.4, 6.1, -30.0}};

class ElevationChain : public ::testing::TestWithParam<bool> {};

TEST_P(ElevationChain, OrientatedNeeRoundTripReturnsTheStartingPoint) {
    const bool wgs84Referenced = GetParam();
    RecordPtr record;
    ASSERT_EQ(readRecord(geoidCsib(wgs84Referenced), &record), kStatusOk);
    for (const Point& p : kPoints) {
        SCOPED_TRACE(testing::Message() << p.lat << ", " << p.lon);
        CCoordinateCacheImpl forward;
        forward.SetRecord(record.get());
        forward.SetCoordinate(hvrWGS84LLH, p.lat * kDeg, p.lon * kDeg, p.h);
        double north = 0, east = 0, elevation = 0;
        ASSERT_EQ(forward.GetCoordinate(hvrOrientatedNEE, &north, &east, &elevation), kStatusOk);

        // The elevation is the height above the model where the model is read.
        double lat = 0, lon = 0, height = 0;
        if (wgs84Referenced) {
            EXPECT_NEAR(elevation, p.h - geoidN(p.lat, p.lon), 1e-9);
        } else {
            ASSERT_EQ(forward.GetCoordinate(hvrLocalLLH, &lat, &lon, &height), kStatusOk);
            EXPECT_NEAR(elevation, height - geoidN(lat / kDeg, lon / kDeg), 1e-9);
        }

        CCoordinateCacheImpl back;
        back.SetRecord(record.get());
        back.SetCoordinate(hvrOrientatedNEE, north, east, elevation);
        ASSERT_EQ(back.GetCoordinate(hvrWGS84LLH, &lat, &lon, &height), kStatusOk);
        // Within 3 degrees of the central meridian the grid round trip closes to well under a
        // micrometre; 1e-12 rad is 6 micrometres on the ground.
        EXPECT_NEAR(lat, p.lat * kDeg, 1e-12);
        EXPECT_NEAR(lon, p.lon * kDeg, 1e-12);
        EXPECT_NEAR(height, p.h, 1e-6);
    }
}

INSTANTIATE_TEST_SUITE_P(GeoidReference, ElevationChain, ::testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Wgs84Referenced" : "LocallyReferenced";
                         });

}  // namespace
}  // namespace vorex
