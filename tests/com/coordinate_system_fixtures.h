// Coordinate systems that the stress and bad-input tests load into transformers: each one
// gives points, factors, geodesics and geoid separations of its own, so that a result tells
// which system it was computed on. One of them carries a geoid grid embedded in its CSIB.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/grid/grid_file.h"
#include "engine/grid/grid_writer.h"
#include "support/grid_item_fixtures.h"
#include "support/test_support.h"

namespace system_fixtures {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;

// A plane in degrees over 40..52 N, 4..16 E (bilinear interpolation reproduces it).
inline double geoidPlane(double latDeg, double lonDeg) {
    return 48.0 + 0.5 * latDeg - 1.5 * lonDeg;
}

// The embedded geoid grid of system 2, with its name.
inline std::vector<uint8_t> geoidGridItem() {
    vorex::GridDescription g = vorex::plainGridDescription(40.0, 4.0, 0.5, 0.5, 25, 25);
    g.options |= vorex::kGridOptionWgs84Referenced;
    return vorex_test::gridItem(vorex_test::GridItemForm::kNamedImage, "plane-geoid.grd",
                                vorex_test::gridBytes(g, vorex_test::sampleGrid(g, geoidPlane), 1));
}

constexpr int kSystemCount = 4;

// System k's CSIB:
//   0  WGS-84, Transverse Mercator on 15 E, valid range 40..52 N, 5..20 E;
//   1  International ellipsoid, Molodensky shift, Transverse Mercator on 12 E, constant
//      geoid separation 31.5 m, horizontal site adjustment;
//   2  International ellipsoid, Molodensky shift, Transverse Mercator on 9 E, the geoid grid
//      embedded, valid range 40..52 N, 4..16 E;
//   3  Bessel ellipsoid, seven-parameter datum, Transverse Mercator on 14 E with a false
//      northing and grid scale, vertical site adjustment, valid range across longitude 0.
inline std::vector<uint8_t> systemCsib(int k) {
    vorex::CsibDescription d;
    vorex::initCsibDescription(&d);
    d.projectionType = 14;
    d.projScale = 0.9996;
    d.falseEasting = 500000.0;
    const std::vector<uint8_t> molodensky = vorex_test::f64Bytes({-87.0, -98.0, -121.0}, 0);
    const std::vector<uint8_t> seven = vorex_test::f64Bytes(
        {598.1, 73.7, 418.2, 0.202 / 206264.8, 0.045 / 206264.8, -2.455 / 206264.8, 1.0000067}, 0);
    const std::vector<uint8_t> constant = vorex_test::f64Bytes({31.5}, 0);
    const std::vector<uint8_t> horizontal =
        vorex_test::f64Bytes({5000000.0, 500000.0, 12.5, -7.25, 1e-5, 1.00002}, 0);
    const std::vector<uint8_t> vertical =
        vorex_test::f64Bytes({5100000.0, 500000.0, 0.75, 2e-6, -3e-6}, 0);
    const std::vector<uint8_t> geoid = geoidGridItem();
    switch (k) {
        case 0:
            d.centralMeridian = 15.0 * kDeg;
            d.coordinateSystemName = "stress zero";
            d.validSouth = 40.0 * kDeg;
            d.validNorth = 52.0 * kDeg;
            d.validWest = 5.0 * kDeg;
            d.validEast = 20.0 * kDeg;
            break;
        case 1:
            d.datumType = 1;
            d.semiMajorAxis = 6378388.0;
            d.semiMinorAxis = 6378388.0 * (1.0 - 1.0 / 297.0);
            d.datumBlock = vorex_test::csibBlock(molodensky);
            d.centralMeridian = 12.0 * kDeg;
            d.coordinateSystemName = "stress one";
            d.verticalType = 3;
            d.geoidName = "constant";
            d.verticalBlock = vorex_test::csibBlock(constant);
            d.horizontalAdjustmentPresent = 1;
            d.horizontalAdjustmentBlock = vorex_test::csibBlock(horizontal);
            break;
        case 2:
            d.gridFilesExternal = 0;
            d.datumType = 1;
            d.semiMajorAxis = 6378388.0;
            d.semiMinorAxis = 6378388.0 * (1.0 - 1.0 / 297.0);
            d.datumBlock = vorex_test::csibBlock(molodensky);
            d.centralMeridian = 9.0 * kDeg;
            d.coordinateSystemName = "stress two";
            d.verticalType = 1;
            d.geoidName = "plane geoid";
            d.verticalBlock = vorex_test::csibBlock(geoid);
            d.validSouth = 40.0 * kDeg;
            d.validNorth = 52.0 * kDeg;
            d.validWest = 4.0 * kDeg;
            d.validEast = 16.0 * kDeg;
            break;
        default:
            d.datumType = 3;
            d.semiMajorAxis = 6377397.155;
            d.semiMinorAxis = 6356078.962818;
            d.datumBlock = vorex_test::csibBlock(seven);
            d.centralMeridian = 14.0 * kDeg;
            d.falseNorthing = -5000000.0;
            d.gridScale = 0.99995;
            d.coordinateSystemName = "stress three";
            d.verticalAdjustmentPresent = 1;
            d.verticalAdjustmentBlock = vorex_test::csibBlock(vertical);
            d.validSouth = 30.0 * kDeg;
            d.validNorth = 60.0 * kDeg;
            d.validWest = 350.0 * kDeg;
            d.validEast = 25.0 * kDeg;
            break;
    }
    return vorex_test::csibBytes(d);
}

}  // namespace system_fixtures
