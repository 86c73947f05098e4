// Grid datums (types 4 and 5) on synthetic shift grids: constant and linear shifts give
// closed-form results in the direct and in the iterated direction, for grids indexed by
// WGS-84 and by local positions; round trips; the height grid and its marker byte; the
// combined file in both byte orders; missing files, cut blocks, closed grids and failed
// allocations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/base/csib_reader.h"
#include "engine/base/platform.h"
#include "engine/datum/datum_methods.h"
#include "engine/datum/grid_datum.h"
#include "engine/grid/grid_file.h"
#include "engine/grid/grid_interpolation.h"
#include "support/grid_item_fixtures.h"
#include "support/test_support.h"

namespace vorex {
namespace {

using vorex_test::append;
using vorex_test::csibBlock;
using vorex_test::csibBytes;
using vorex_test::gridItem;
using vorex_test::GridItemForm;
using vorex_test::readRecord;
using vorex_test::RecordPtr;

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;
constexpr double kArcSecond = kDeg / 3600.0;
constexpr double kAngleTolerance = 1e-14;  // radians (about 0.1 mm)
// Type 4 blocks from version 1.2 on carry a marker byte after the longitude grid: 15 says that no
// height grid follows, 240 that one does. 240 is not the sole value for that; the marker test also
// loads a height grid behind a 1.
constexpr uint8_t kNoHeightMarker = 15;
constexpr uint8_t kHeightMarker = 240;

// Shifts as planes in degrees: value = c0 + cLat * latitude + cLon * longitude.
struct Plane {
    double c0, cLat, cLon;
    double at(double latDeg, double lonDeg) const { return c0 + cLat * latDeg + cLon * lonDeg; }
};

struct Shifts {
    Plane latitude, longitude;  // arc-seconds
    Plane height;               // metres
};

const Shifts kConstantShifts = {{1.0, 0.0, 0.0}, {1.0, 0.0, 0.0}, {0.0, 0.0, 0.0}};
// Gradients of up to 0.2 arc-seconds per degree, as real datum grids have.
const Shifts kLinearShifts = {{3.2, 0.05, -0.12}, {-4.5, 0.2, 0.08}, {-41.5, 0.3, -0.25}};

// Shift grids over latitude 40 .. 50, longitude 0 .. 20 (degrees).
std::vector<uint8_t> shiftImage(const Plane& plane, bool wgs84Referenced, uint8_t image) {
    // Rows start at 40 in steps of 1 degree and columns at 0 in steps of 2; 11 nodes each reach 50
    // and 20. The option bit decides which direction of the datum needs iteration. The image
    // argument is 0 for a grid that stands in a file and 1 for one embedded in a block.
    GridDescription d = plainGridDescription(40.0, 0.0, 1.0, 2.0, 11, 11);
    if (wgs84Referenced) d.options |= kGridOptionWgs84Referenced;
    return vorex_test::gridBytes(
        d, vorex_test::sampleGrid(d, [&](double y, double x) { return plane.at(y, x); }), image);
}

// The elevation and reserved members get non-zero values so that expectContract can tell a copied
// member from a cleared one. The memset comes first and also clears the padding, which matters
// where whole points are compared with memcmp.
GeodeticPoint point(double latDeg, double lonDeg, double height, bool hasHeight) {
    GeodeticPoint p;
    std::memset(&p, 0, sizeof p);
    p.latitude = latDeg * kDeg;
    p.longitude = lonDeg * kDeg;
    p.height = height;
    p.hasHeight = hasHeight ? 1 : 0;
    p.elevation = 17.25;
    p.hasElevation = 1;
    p.reserved[0] = 0xAB;
    p.reserved[1] = 0xCD;
    p.reservedWord = 0x01234567;
    return p;
}

// ---------------------------------------------------------------- type 4 CSIBs

struct ShiftGridsLayout {
    GridItemForm form = GridItemForm::kNamedImage;
    double version = 11.0;
    bool wgs84Referenced = true;
    bool heightGrid = false;
    uint8_t marker = 0;  // 0: chosen from heightGrid
};

// The flag belongs to the CSIB as a whole and must agree with the form of its items: 1 tells the
// reader that the block holds file names, 0 that it holds the grids themselves.
uint8_t filesExternal(GridItemForm form) { return form == GridItemForm::kFileName ? 1 : 0; }

// The type 4 block; for the file form the grid files are written into data.
std::vector<uint8_t> shiftGridsBlock(const ShiftGridsLayout& l, const Shifts& s,
                                     const vorex_test::ScratchDataDirectory* data = nullptr) {
    const Plane* planes[3] = {&s.latitude, &s.longitude, &s.height};
    const char* names[3] = {"lat.grd", "lon.grd", "height.grd"};
    // Before version 1.2 the block has no marker, hence no way to announce a height grid: with
    // version 1.1 count is 2 even if heightGrid is set, and no marker byte is written.
    const bool marker = l.version >= 1.2;
    const int count = marker && l.heightGrid ? 3 : 2;
    std::vector<uint8_t> block;
    for (int i = 0; i < count; ++i) {
        // The marker stands between the longitude item and the height item. A marker set in the
        // layout replaces the default value but does not change the number of grids.
        if (i == 2) block.push_back(l.marker != 0 ? l.marker : kHeightMarker);
        if (data != nullptr) data->write(names[i], shiftImage(*planes[i], l.wgs84Referenced, 0));
        append(&block, gridItem(l.form, names[i], shiftImage(*planes[i], l.wgs84Referenced, 1)));
    }
    if (marker && count == 2) block.push_back(l.marker != 0 ? l.marker : kNoHeightMarker);
    return block;
}

// A CSIB with the datum block; the valid range after it shows whether the reader stepped
// over the block exactly.
std::vector<uint8_t> datumCsib(uint8_t type, const std::vector<uint8_t>& block,
                               uint8_t gridFilesExternal, double version = 11.0) {
    CsibDescription d;
    initCsibDescription(&d);
    // Must be the version the block was built with, because the reader decides by it whether a
    // marker byte is there. With a mismatch it would be one byte off and validSouth would come out
    // wrong.
    d.version = version;
    d.gridFilesExternal = gridFilesExternal;
    d.datumType = type;
    d.semiMajorAxis = 6378388.0;
    d.semiMinorAxis = 6378388.0 * (1.0 - 1.0 / 297.0);
    d.datumBlock = csibBlock(block);
    d.validSouth = 0.25;
    d.validNorth = 0.5;
    return csibBytes(d);
}

EngineStatus readShiftGrids(const ShiftGridsLayout& l, const Shifts& s, RecordPtr* record,
                            const vorex_test::ScratchDataDirectory* data = nullptr) {
    return readRecord(datumCsib(4, shiftGridsBlock(l, s, data), filesExternal(l.form), l.version),
                      record);
}

// ---------------------------------------------------------------- closed forms

// Direct direction at position p (degrees): the shifts at p itself.
// forward: latitude - dLat, longitude + dLon, height + dH; inverse: the opposite signs.
void directShift(const Shifts& s, double sign, double lat, double lon, double h, double* outLat,
                 double* outLon, double* outH) {
    *outLat = lat + sign * s.latitude.at(lat, lon) / 3600.0;
    *outLon = lon - sign * s.longitude.at(lat, lon) / 3600.0;
    *outH = h - sign * s.height.at(lat, lon);
}

// Iterated direction: the position q with q = p + sign * shifts(q), solved as the 2 x 2
// linear system it is for planes.
void iteratedShift(const Shifts& s, double sign, double lat, double lon, double h, double* outLat,
                   double* outLon, double* outH) {
    // k turns arc-seconds into signed degrees. Moving the terms with qLat and qLon to the left
    // gives m11 qLat + m12 qLon = r1 and m21 qLat + m22 qLon = r2, solved below by Cramer's rule.
    const double k = sign / 3600.0;
    // qLat = lat + k (a0 + a1 qLat + a2 qLon); qLon = lon - k (b0 + b1 qLat + b2 qLon)
    const double m11 = 1.0 - k * s.latitude.cLat, m12 = -k * s.latitude.cLon;
    const double m21 = k * s.longitude.cLat, m22 = 1.0 + k * s.longitude.cLon;
    const double r1 = lat + k * s.latitude.c0, r2 = lon - k * s.longitude.c0;
    // With kLinearShifts and sign 1, det is about 1.0000083, far from zero. The height shift does
    // not act back on the position, so it is read once, at the solved position.
    const double det = m11 * m22 - m12 * m21;
    *outLat = (r1 * m22 - m12 * r2) / det;
    *outLon = (m11 * r2 - m21 * r1) / det;
    *outH = h - sign * s.height.at(*outLat, *outLon);
}

void expectContract(const GeodeticPoint& in, const GeodeticPoint& out) {
    EXPECT_EQ(out.elevation, in.elevation);
    EXPECT_EQ(out.hasElevation, in.hasElevation);
    EXPECT_EQ(out.reserved[0], in.reserved[0]);
    EXPECT_EQ(out.reserved[1], in.reserved[1]);
    EXPECT_EQ(out.reservedWord, in.reservedWord);
}

// A constant shift is the same at p and at the iterated position, so both kinds of grid share one
// expected answer: forward takes 45 degrees to 44.9997222 and 10 to 10.0002778. There is no height
// grid, so the height is compared for exact equality.
TEST(GridDatum, ConstantShiftsMoveByOneArcSecond) {
    for (bool wgs84 : {true, false}) {
        ShiftGridsLayout l;
        l.wgs84Referenced = wgs84;
        RecordPtr r;
        ASSERT_EQ(readShiftGrids(l, kConstantShifts, &r), kStatusOk);
        EXPECT_EQ(r->validSouth, 0.25);  // the block was stepped over exactly
        const GeodeticPoint in = point(45.0, 10.0, 250.0, true);
        GeodeticPoint out;
        ASSERT_EQ(r->datum.forward(r.get(), &in, &out), kStatusOk);
        EXPECT_NEAR(out.latitude, in.latitude - kArcSecond, kAngleTolerance);
        EXPECT_NEAR(out.longitude, in.longitude + kArcSecond, kAngleTolerance);
        EXPECT_EQ(out.height, 250.0);
        EXPECT_EQ(out.hasHeight, 1);
        expectContract(in, out);
        ASSERT_EQ(r->datum.inverse(r.get(), &in, &out), kStatusOk);
        EXPECT_NEAR(out.latitude, in.latitude + kArcSecond, kAngleTolerance);
        EXPECT_NEAR(out.longitude, in.longitude - kArcSecond, kAngleTolerance);
        EXPECT_EQ(out.height, 250.0);
        expectContract(in, out);
    }
}

TEST(GridDatum, LinearShiftsIterateOnlyInTheDirectionThatNeedsIt) {
    // Grids indexed by WGS-84 positions shift forward directly and invert by iteration;
    // grids indexed by local positions the other way round.
    for (bool wgs84 : {true, false}) {
        ShiftGridsLayout l;
        l.wgs84Referenced = wgs84;
        l.heightGrid = true;
        RecordPtr r;
        ASSERT_EQ(readShiftGrids(l, kLinearShifts, &r), kStatusOk);
        // The outermost samples keep at least 0.1 degree, or 360 arc-seconds, from the edges. The
        // shifts stay below 10 arc-seconds, so the iterated positions remain on the grid too.
        for (double lat : {40.5, 44.123, 49.9}) {
            for (double lon : {0.5, 7.77, 19.5}) {
                for (double sign : {-1.0, 1.0}) {  // -1 forward, +1 inverse
                    const GeodeticPoint in = point(lat, lon, 100.0, true);
                    GeodeticPoint out;
                    const EngineStatus status = sign < 0 ? r->datum.forward(r.get(), &in, &out)
                                                         : r->datum.inverse(r.get(), &in, &out);
                    ASSERT_EQ(status, kStatusOk);
                    double eLat, eLon, eH;
                    // True for the inverse on WGS-84 grids and for the forward direction on local
                    // ones: there the known point is not in the system the grid is indexed by. The
                    // other two combinations read the shift at the point itself.
                    const bool iterated = (sign > 0) == wgs84;
                    (iterated ? iteratedShift : directShift)(kLinearShifts, sign, lat, lon, 100.0,
                                                             &eLat, &eLon, &eH);
                    EXPECT_NEAR(out.latitude, eLat * kDeg, kAngleTolerance)
                        << wgs84 << " " << sign << " " << lat << " " << lon;
                    EXPECT_NEAR(out.longitude, eLon * kDeg, kAngleTolerance);
                    EXPECT_NEAR(out.height, eH, 1e-9);
                    EXPECT_EQ(out.hasHeight, 1);
                    expectContract(in, out);
                }
            }
        }
    }
}

// One of the two steps is direct and the other iterated, whichever way the grids are indexed. They
// cancel to 1e-15 rad only if the iteration runs on until it reaches rounding level and the two
// directions use opposite signs.
TEST(GridDatum, ForwardThenInverseReturnsThePoint) {
    for (bool wgs84 : {true, false}) {
        ShiftGridsLayout l;
        l.wgs84Referenced = wgs84;
        l.heightGrid = true;
        RecordPtr r;
        ASSERT_EQ(readShiftGrids(l, kLinearShifts, &r), kStatusOk);
        const GeodeticPoint wgs = point(47.31, 12.02, 631.5, true);
        GeodeticPoint local, back;
        ASSERT_EQ(r->datum.forward(r.get(), &wgs, &local), kStatusOk);
        ASSERT_EQ(r->datum.inverse(r.get(), &local, &back), kStatusOk);
        EXPECT_NEAR(back.latitude, wgs.latitude, 1e-15);
        EXPECT_NEAR(back.longitude, wgs.longitude, 1e-15);
        EXPECT_NEAR(back.height, wgs.height, 1e-10);
    }
}

// A cleared hasHeight must win over a height grid that is present: the 3.5 is copied as it is and
// the flag stays 0. With the default WGS-84 grids forward is the direct and inverse the iterated
// path, so both are covered.
TEST(GridDatum, PointWithoutHeightKeepsItsHeightUntouched) {
    ShiftGridsLayout l;
    l.heightGrid = true;
    RecordPtr r;
    ASSERT_EQ(readShiftGrids(l, kLinearShifts, &r), kStatusOk);
    const GeodeticPoint in = point(45.0, 10.0, 3.5, false);
    GeodeticPoint out;
    for (int direction = 0; direction < 2; ++direction) {
        ASSERT_EQ(direction == 0 ? r->datum.forward(r.get(), &in, &out)
                                 : r->datum.inverse(r.get(), &in, &out),
                  kStatusOk);
        EXPECT_EQ(out.hasHeight, 0);
        EXPECT_EQ(out.height, 3.5);
        expectContract(in, out);
    }
}

// One point lies 0.1 degree south of the grid, the other 0.1 degree east of it. The iteration
// starts at the point itself, so both directions fail in the first lookup and pass its status on.
TEST(GridDatum, PointOutsideAGridFailsWithTheInterpolationStatus) {
    for (bool wgs84 : {true, false}) {
        ShiftGridsLayout l;
        l.wgs84Referenced = wgs84;
        RecordPtr r;
        ASSERT_EQ(readShiftGrids(l, kLinearShifts, &r), kStatusOk);
        // A recognisable value that must still be there after each failure: the output may be
        // written only once the whole result is known.
        GeodeticPoint out = point(1, 2, 3, true);
        const GeodeticPoint before = out;
        for (const GeodeticPoint& in : {point(39.9, 10.0, 0, true), point(45.0, 20.1, 0, true)}) {
            EXPECT_EQ(r->datum.forward(r.get(), &in, &out), kStatusOutsideGrid);
            EXPECT_EQ(r->datum.inverse(r.get(), &in, &out), kStatusOutsideGrid);
            EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0);  // not written on failure
        }
    }
}

TEST(GridDatum, IterationThatNeverSettlesFails) {
    // dLatitude = 46 degrees - latitude: the inverse of 45 degrees swings between 45 and 46.
    const Shifts swinging = {{46.0 * 3600.0, -3600.0, 0.0}, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}};
    // By default the grids are indexed by WGS-84, so the inverse iterates. At 45 degrees the shift
    // is 3600 arc-seconds and leads to 46, where it is 0 and leads back to 45. Both latitudes are
    // on the grid, so no lookup fails and the limit on the number of passes ends it.
    ShiftGridsLayout l;
    RecordPtr r;
    ASSERT_EQ(readShiftGrids(l, swinging, &r), kStatusOk);
    const GeodeticPoint in = point(45.0, 10.0, 0.0, true);
    GeodeticPoint out;
    EXPECT_EQ(r->datum.inverse(r.get(), &in, &out), kStatusNotConverged);
}

// ---------------------------------------------------------------- the lookups written out

// The lookups and the iteration of a grid datum as they are defined, one interpolateGrid
// per grid and point: what the datum's own lookups (a point located once for grids on one
// lattice, the grids' locks held for the whole point) must give bit for bit.
EngineStatus literalShift(const CoordinateSystemRecord* record, const GeodeticPoint& p,
                          bool forward, GeodeticPoint* out) {
    const GridDatum* d = static_cast<const GridDatum*>(record->datumParams);
    const double sign = forward ? -1.0 : 1.0;
    const bool withHeight = d->heightGrid != nullptr && p.hasHeight != 0;
    const bool iterate = forward ? d->latitudeGrid->wgs84Referenced == 0
                                 : d->latitudeGrid->wgs84Referenced != 0;
    double shift[3] = {0.0, 0.0, 0.0};
    auto lookUp = [&](const GeodeticPoint& at) {
        // The grids are indexed in degrees and hold arc-seconds, hence this factor and 4.848e-6 in
        // apply. The constants and the order of operations are part of the definition: another
        // rounding could change the last bit, and the results are compared with memcmp.
        const double y = at.latitude * 57.29577951308232;
        const double x = at.longitude * 57.29577951308232;
        EngineStatus status = interpolateGrid(d->latitudeGrid, y, x, &shift[0]);
        if (status == kStatusOk) status = interpolateGrid(d->longitudeGrid, y, x, &shift[1]);
        shift[2] = 0.0;
        if (status == kStatusOk && withHeight) {
            status = interpolateGrid(d->heightGrid, y, x, &shift[2]);
        }
        return status;
    };
    GeodeticPoint q = p;
    // Starts from p in each pass, not from the last q. Adding to q would pile the shifts up: a
    // constant 1 arc-second would have become 2 after the second pass.
    auto apply = [&] {
        q.latitude = p.latitude + sign * shift[0] * 4.84813681109536e-6;
        q.longitude = p.longitude - sign * shift[1] * 4.84813681109536e-6;
        if (withHeight) {
            q.height = p.height - sign * shift[2];
            q.hasHeight = 1;
        }
    };
    if (!iterate) {
        const EngineStatus status = lookUp(p);
        if (status != kStatusOk) return status;
        apply();
        *out = q;
        return kStatusOk;
    }
    // The largest double: no shift in these grids comes near it, so the first pass cannot satisfy
    // the comparison and at least two lookups are made.
    double previous[3] = {1.7976931348623157e308, 1.7976931348623157e308, 1.7976931348623157e308};
    for (int i = 0; i < 100; ++i) {
        const EngineStatus status = lookUp(q);
        if (status != kStatusOk) return status;
        apply();
        // Settling is judged on the shifts, in arc-seconds and metres, not on the position. A
        // gradient of 0.2 arc-seconds per degree shrinks an error by 0.2 / 3600, about 5.6e-5, in
        // each pass, so such grids need a handful of passes out of the 100. Without a height the
        // third shift is not looked up and is left out.
        if (std::fabs(shift[0] - previous[0]) < 1e-12 && std::fabs(shift[1] - previous[1]) < 1e-12 &&
            (!withHeight || std::fabs(shift[2] - previous[2]) < 1e-12)) {
            *out = q;
            return kStatusOk;
        }
        std::memcpy(previous, shift, sizeof previous);
    }
    return kStatusNotConverged;
}

// A shift grid of a lattice of its own: a plane with a ripple, so that the iteration takes
// several steps; optionally a no-data node.
std::vector<uint8_t> latticeShiftImage(GridDescription d, const Plane& plane, bool wgs84,
                                       bool noDataNode) {
    if (wgs84) d.options |= kGridOptionWgs84Referenced;
    std::vector<double> nodes = vorex_test::sampleGrid(d, [&](double y, double x) {
        return plane.at(y, x) + 0.3 * std::sin(1.3 * x) * std::cos(0.9 * y);
    });
    if (noDataNode) {
        d.options |= kGridOptionNoDataCheck;
        d.noDataValue = -9999.0;
        // Overwrites one node in the middle row: for the 11 x 11 base grid the index is 5 * 11 + 3
        // = 58. The value must stand in the description as well, with the check switched on, for
        // the node to count as missing.
        nodes[static_cast<size_t>(d.countY / 2) * d.countX + d.countX / 3] = d.noDataValue;
    }
    return vorex_test::gridBytes(d, nodes, 1);
}

// Runs a dense set of points through the loaded datum and through literalShift and asks for equal
// status and equal bytes. The latitude grid stays on the base lattice; the cases differ in whether
// the other two share it, so that both shared and separate locating are exercised.
TEST(GridDatum, LookupsGiveWhatTheLookupsWrittenOutGiveEverywhere) {
    const GridDescription base = plainGridDescription(40.0, 0.0, 1.0, 2.0, 11, 11);
    GridDescription finer = plainGridDescription(41.0, 1.0, 0.5, 0.75, 17, 25);
    finer.methodBits = 0x04;  // spline, order 4
    finer.order = 4;
    GridDescription nudged = base;  // bounds a hair apart: no longer the same lattice
    // Doubles near 40 are about 7e-15 apart, so 1e-12 is a real difference of some 140 steps,
    // although the interpolated values hardly change. Treating the two lattices as one would show
    // only in the last bits, which the byte comparison sees.
    nudged.minY = 40.0 + 1e-12;
    nudged.maxY = 50.0 + 1e-12;
    struct Case {
        const char* what;
        GridDescription longitude, height;
        bool noDataInLongitude;
    };
    const Case cases[] = {
        {"one lattice", base, base, false},
        {"longitude and height grids on lattices of their own", finer, nudged, false},
        {"a no-data node in the longitude grid", base, finer, true},
    };
    std::vector<GeodeticPoint> points;
    // Begins about half a degree outside the south-west corner and ends as far beyond the
    // north-east one: 65 latitudes by 55 longitudes, 3575 points, each run in two directions.
    for (double lat = 39.45; lat < 50.6; lat += 0.173) {
        for (double lon = -0.55; lon < 20.6; lon += 0.391) {
            // Every third point has no height, so lookups with and without the height grid are
            // mixed through the whole sweep.
            points.push_back(point(lat, lon, 120.0, points.size() % 3 != 0));
        }
    }
    // NaN makes ordinary range comparisons false, and infinity lies beyond any bound. The datum
    // must answer both with the same status as the single lookups.
    points.push_back(point(std::nan(""), 10.0, 0.0, true));
    points.push_back(point(45.0, HUGE_VAL, 0.0, true));
    for (const Case& c : cases) {
        for (bool wgs84 : {true, false}) {
            SCOPED_TRACE(::testing::Message() << c.what << (wgs84 ? ", WGS-84" : ", local"));
            std::vector<uint8_t> block;
            append(&block, gridItem(GridItemForm::kNamedImage, "lat.grd",
                                    latticeShiftImage(base, kLinearShifts.latitude, wgs84, false)));
            append(&block, gridItem(GridItemForm::kNamedImage, "lon.grd",
                                    latticeShiftImage(c.longitude, kLinearShifts.longitude, wgs84,
                                                      c.noDataInLongitude)));
            block.push_back(kHeightMarker);
            append(&block, gridItem(GridItemForm::kNamedImage, "height.grd",
                                    latticeShiftImage(c.height, kLinearShifts.height, wgs84, false)));
            RecordPtr r;
            ASSERT_EQ(readRecord(datumCsib(4, block, 0), &r), kStatusOk);
            int failures = 0, successes = 0;
            for (const GeodeticPoint& in : points) {
                for (bool forward : {true, false}) {
                    // Both outputs start out equal, so after a failure the byte comparison shows
                    // that the datum left its output alone, as literalShift does.
                    GeodeticPoint got = point(1, 2, 3, true), expected = got;
                    const EngineStatus status = forward ? r->datum.forward(r.get(), &in, &got)
                                                        : r->datum.inverse(r.get(), &in, &got);
                    ASSERT_EQ(status, literalShift(r.get(), in, forward, &expected))
                        << in.latitude / kDeg << " " << in.longitude / kDeg << " " << forward;
                    ASSERT_EQ(std::memcmp(&got, &expected, sizeof got), 0)
                        << in.latitude / kDeg << " " << in.longitude / kDeg << " " << forward;
                    ++(status == kStatusOk ? successes : failures);
                }
            }
            // The sweep reaches both inside and outside the grids (and the no-data node).
            EXPECT_GT(successes, 1000);
            EXPECT_GT(failures, 100);
        }
    }
}

// ---------------------------------------------------------------- type 4 blocks

struct MarkerCase {
    const char* name;
    double version;
    bool heightGrid;
    uint8_t marker;
    uint32_t markerBytes;
};

// Looks at the marker from three sides: validSouth shows that the reader consumed the block
// exactly, blockSize must count the marker, and store must give back the same bytes. The last case
// must be stored as 1 again, so the byte that was read is kept and not replaced by 240.
TEST(ShiftGridsBlock, MarkerByteDecidesWhetherAHeightGridFollows) {
    const MarkerCase cases[] = {
        {"1.1: no marker, two grids", 1.1, false, 0, 0},
        {"1.2: marker 15, two grids", 1.2, false, kNoHeightMarker, 1},
        {"11.0: marker 240, height grid", 11.0, true, kHeightMarker, 1},
        {"11.0: marker 1, height grid", 11.0, true, 1, 1},
    };
    for (const MarkerCase& c : cases) {
        ShiftGridsLayout l;
        l.version = c.version;
        l.heightGrid = c.heightGrid;
        l.marker = c.marker;
        const std::vector<uint8_t> block = shiftGridsBlock(l, kLinearShifts);
        RecordPtr r;
        ASSERT_EQ(readRecord(datumCsib(4, block, 0, c.version), &r), kStatusOk) << c.name;
        EXPECT_EQ(r->validSouth, 0.25) << c.name;
        uint32_t size = 0;
        ASSERT_EQ(r->datum.blockSize(r.get(), 0, &size), kStatusOk);
        EXPECT_EQ(size, block.size()) << c.name;
        const GeodeticPoint in = point(45.0, 10.0, 100.0, true);
        GeodeticPoint out;
        ASSERT_EQ(r->datum.forward(r.get(), &in, &out), kStatusOk);
        // At 45, 10 the plane gives -41.5 + 13.5 - 2.5 = -30.5 m, which the forward direction
        // adds: 69.5 m.
        const double expectedHeight =
            c.heightGrid ? 100.0 + kLinearShifts.height.at(45.0, 10.0) : 100.0;
        EXPECT_NEAR(out.height, expectedHeight, 1e-9) << c.name;
        CsibOutput stored;
        initCsibOutput(&stored, 0);
        EXPECT_EQ(r->datum.store(r.get(), &stored), kStatusOk);
        EXPECT_EQ(std::vector<uint8_t>(stored.bytes, stored.bytes + stored.size), block);
        freeCsibOutput(&stored);
    }
}

TEST(ShiftGridsBlock, GridFilesAreFoundInTheDataDirectory) {
    vorex_test::ScratchDataDirectory data;
    ShiftGridsLayout l;
    l.form = GridItemForm::kFileName;
    l.heightGrid = true;
    RecordPtr r;
    ASSERT_EQ(readShiftGrids(l, kLinearShifts, &r, &data), kStatusOk);
    EXPECT_EQ(r->validSouth, 0.25);
    uint32_t size = 0;
    ASSERT_EQ(r->datum.blockSize(r.get(), 1, &size), kStatusOk);
    // Names are stored with a terminating zero: 7 + 7 + 10 characters, three terminators and one
    // marker byte make 28.
    EXPECT_EQ(size, std::string("lat.grd").size() + std::string("lon.grd").size() +
                        std::string("height.grd").size() + 3 + 1);
    const GeodeticPoint in = point(42.0, 3.0, 10.0, true);
    GeodeticPoint out;
    ASSERT_EQ(r->datum.forward(r.get(), &in, &out), kStatusOk);
    double eLat, eLon, eH;
    directShift(kLinearShifts, -1.0, 42.0, 3.0, 10.0, &eLat, &eLon, &eH);
    EXPECT_NEAR(out.latitude, eLat * kDeg, kAngleTolerance);
    EXPECT_NEAR(out.height, eH, 1e-9);
}

// The latitude item comes before the missing lon.grd, so whatever was allocated for it has to be
// given back; the live allocation count would show it left behind. lastAttemptedPath reports the
// name as the block gives it, without the data directory.
TEST(ShiftGridsBlock, MissingGridFileFailsWithItsName) {
    vorex_test::ScratchDataDirectory data;
    ShiftGridsLayout l;
    l.form = GridItemForm::kFileName;
    const std::vector<uint8_t> block = shiftGridsBlock(l, kLinearShifts, &data);
    std::remove(data.file("lon.grd").c_str());
    const uint32_t live = liveAllocationCount();
    RecordPtr r;
    EXPECT_EQ(readRecord(datumCsib(4, block, 1), &r), kStatusFileOpenFailed);
    EXPECT_EQ(liveAllocationCount(), live);
    EXPECT_EQ(std::u16string(lastAttemptedPath()), u"lon.grd");
}

TEST(ShiftGridsBlock, CutBlocksAreRefusedWithoutReadingPastThem) {
    ShiftGridsLayout l;
    l.heightGrid = true;
    const std::vector<uint8_t> block = shiftGridsBlock(l, kLinearShifts);
    // The latitude and longitude items have the same size, as their names are equally long and
    // their lattices equal. So 2 * itemSize is the place of the marker, and a cut 4 bytes further
    // on keeps the marker and three letters of height.grd.
    uint32_t itemSize = static_cast<uint32_t>(
        gridItem(GridItemForm::kNamedImage, "lat.grd", shiftImage(kLinearShifts.latitude, 1, 1))
            .size());
    // Cuts inside each item, just before the marker and inside the height grid's name.
    const size_t ends[] = {
        3, itemSize - 1, itemSize + 5, 2 * itemSize, 2 * itemSize + 4, block.size() - 1};
    for (size_t end : ends) {
        // A copy of exactly the cut length, so that a read past the end leaves the allocation,
        // where a memory checker can notice it, instead of finding the rest of the block.
        const std::vector<uint8_t> shorter(block.begin(), block.begin() + end);
        CoordinateSystemRecord record;
        std::memset(&record, 0, sizeof record);
        record.version = 11.0;
        record.datumType = 4;
        ASSERT_EQ(fillDatumTable(&record), kStatusOk);
        const uint32_t live = liveAllocationCount();
        CsibCursor cursor = {shorter.data(), static_cast<uint32_t>(shorter.size()), 0};
        const EngineStatus status = record.datum.load(&record, &cursor);
        EXPECT_LT(status, 0) << end;
        if (end == 2 * itemSize) {
            EXPECT_EQ(status, kStatusBadCsib);  // the marker is missing
        }
        EXPECT_EQ(record.datumParams, nullptr);
        EXPECT_EQ(liveAllocationCount(), live) << end;
    }
}

// ---------------------------------------------------------------- type 5 combined file

// The combined file: header length 61 (in the layout's byte order), 61 header bytes, the
// layout code and the grid offsets, then the grid files (little-endian) one after another.
std::vector<uint8_t> combinedFile(bool bigEndianLayout, bool heightGrid, bool wgs84) {
    // The length 61 becomes 3D 00 or 00 3D. The block that names the file does not say which, so
    // the reader has to learn the byte order from the file. The grids keep their own order and are
    // not touched by this choice.
    auto u16 = [&](std::vector<uint8_t>* to, uint16_t v) {
        if (bigEndianLayout) {
            to->push_back(static_cast<uint8_t>(v >> 8));
            to->push_back(static_cast<uint8_t>(v));
        } else {
            to->push_back(static_cast<uint8_t>(v));
            to->push_back(static_cast<uint8_t>(v >> 8));
        }
    };
    auto u32 = [&](std::vector<uint8_t>* to, uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            const int shift = bigEndianLayout ? 24 - 8 * i : 8 * i;
            to->push_back(static_cast<uint8_t>(v >> shift));
        }
    };
    const Plane* planes[3] = {&kLinearShifts.latitude, &kLinearShifts.longitude,
                              &kLinearShifts.height};
    const int count = heightGrid ? 3 : 2;
    std::vector<uint8_t> file;
    u16(&file, 61);
    for (int i = 0; i < 61; ++i) file.push_back(static_cast<uint8_t>('a' + i % 26));
    u16(&file, heightGrid ? 2 : 1);
    // With three grids the layout fields end at 2 + 61 + 2 + 12 = 77 and the first grid starts at
    // 84; with two it is 73 and 80.
    const uint32_t first = static_cast<uint32_t>(file.size()) + 4 * count + 7;  // a gap
    std::vector<std::vector<uint8_t>> grids;
    uint32_t offset = first;
    for (int i = 0; i < count; ++i) {
        grids.push_back(shiftImage(*planes[i], wgs84, 0));
        u32(&file, offset);
        offset += static_cast<uint32_t>(grids.back().size()) + 3;
    }
    for (const std::vector<uint8_t>& grid : grids) {
        // Pads up to first before the first grid and by 3 bytes before each later one, in step
        // with the offsets computed above. A reader that took the grids as adjacent would meet
        // 0xEE bytes in place of the start of a grid.
        file.resize(file.size() + (file.size() < first ? first - file.size() : 3), 0xEE);
        append(&file, grid);
    }
    return file;
}

std::vector<uint8_t> nameBlock(const std::string& name) {
    std::vector<uint8_t> block(name.begin(), name.end());
    block.push_back(0);
    return block;
}

TEST(CombinedGridFile, GridsAreReadAtTheirOffsetsInEitherByteOrder) {
    vorex_test::ScratchDataDirectory data;
    for (bool bigEndian : {false, true}) {
        for (bool heightGrid : {false, true}) {
            data.write("datum.cgf", combinedFile(bigEndian, heightGrid, false));
            const std::vector<uint8_t> block = nameBlock("datum.cgf");
            RecordPtr r;
            ASSERT_EQ(readRecord(datumCsib(5, block, 1), &r), kStatusOk) << bigEndian << heightGrid;
            EXPECT_EQ(r->validSouth, 0.25);
            uint32_t size = 0;
            ASSERT_EQ(r->datum.blockSize(r.get(), 1, &size), kStatusOk);
            EXPECT_EQ(size, block.size());
            // The block can only be written as a file name, so asking for the embedded form is an
            // error and not a size.
            EXPECT_EQ(r->datum.blockSize(r.get(), 0, &size), kStatusBadDatumType);
            // Local-indexed grids: the inverse is direct.
            const GeodeticPoint in = point(43.2, 15.5, 80.0, true);
            GeodeticPoint out;
            ASSERT_EQ(r->datum.inverse(r.get(), &in, &out), kStatusOk);
            double eLat, eLon, eH;
            directShift(kLinearShifts, 1.0, 43.2, 15.5, 80.0, &eLat, &eLon, &eH);
            EXPECT_NEAR(out.latitude, eLat * kDeg, kAngleTolerance);
            EXPECT_NEAR(out.longitude, eLon * kDeg, kAngleTolerance);
            EXPECT_NEAR(out.height, heightGrid ? eH : 80.0, 1e-9);
        }
    }
}

TEST(CombinedGridFile, LoadFailures) {
    vorex_test::ScratchDataDirectory data;
    std::vector<uint8_t> badHeader = combinedFile(false, false, true);
    // The bytes 60, 0 give 61 in neither byte order, so the header fits neither layout.
    badHeader[0] = 60;
    data.write("bad.cgf", badHeader);
    std::vector<uint8_t> cut = combinedFile(false, true, true);
    // The three offsets occupy bytes 65 to 76, so a file of 70 bytes ends one byte into the
    // second.
    cut.resize(70);  // the layout fields end inside the offsets
    data.write("cut.cgf", cut);
    data.write("good.cgf", combinedFile(false, true, true));
    struct Case {
        const char* name;
        uint8_t gridFilesExternal;
        EngineStatus expected;
    } cases[] = {
        {"missing.cgf", 1, kStatusFileOpenFailed},
        {"bad.cgf", 1, kStatusBadDataFileFormat},
        {"cut.cgf", 1, kStatusFileReadFailed},
        {"good.cgf", 0, kStatusBadDatumType},  // a combined file is never embedded
    };
    for (const Case& c : cases) {
        const uint32_t live = liveAllocationCount();
        RecordPtr r;
        EXPECT_EQ(readRecord(datumCsib(5, nameBlock(c.name), c.gridFilesExternal), &r), c.expected)
            << c.name;
        EXPECT_EQ(liveAllocationCount(), live) << c.name;
    }
    RecordPtr r;
    ASSERT_EQ(readRecord(datumCsib(5, nameBlock("missing.cgf"), 1), &r), kStatusFileOpenFailed);
    EXPECT_EQ(std::u16string(lastAttemptedPath()), u"missing.cgf");
}

// ---------------------------------------------------------------- both types

TEST(GridDatumFiles, ClosedGridsAnswerClosedUntilReopened) {
    vorex_test::ScratchDataDirectory data;
    data.write("datum.cgf", combinedFile(true, true, true));
    ShiftGridsLayout old;
    old.version = 1.0;  // the items are bare images, which the reopening must still read
    old.form = GridItemForm::kBareImage;
    const std::vector<std::vector<uint8_t>> csibs = {
        datumCsib(4, shiftGridsBlock(old, kLinearShifts), 0, 1.0),
        datumCsib(5, nameBlock("datum.cgf"), 1)};
    for (const std::vector<uint8_t>& csib : csibs) {
        RecordPtr r;
        ASSERT_EQ(readRecord(csib, &r), kStatusOk);
        CoordinateSystemRecord* record = r.get();
        const GeodeticPoint in = point(45.0, 10.0, 100.0, true);
        GeodeticPoint expected, out;
        ASSERT_EQ(record->datum.forward(record, &in, &expected), kStatusOk);
        // Closing leaves the record loaded but unable to convert until reopenFiles; a second close
        // is reported, not ignored. The result from before the closing serves as reference, and
        // equality is exact because the same grid data must come back.
        ASSERT_EQ(record->datum.closeFiles(record), kStatusOk);
        EXPECT_EQ(record->datum.closeFiles(record), kStatusFilesAlreadyClosed);
        EXPECT_EQ(record->datum.forward(record, &in, &out), kStatusFilesClosed);
        EXPECT_EQ(record->datum.inverse(record, &in, &out), kStatusFilesClosed);
        uint32_t size = 0;
        if (record->datumType == 4) {
            EXPECT_EQ(record->datum.blockSize(record, 0, &size), kStatusFilesClosed);
        }
        ASSERT_EQ(record->datum.reopenFiles(record), kStatusOk);
        ASSERT_EQ(record->datum.forward(record, &in, &out), kStatusOk);
        EXPECT_EQ(out.latitude, expected.latitude);
        EXPECT_EQ(out.longitude, expected.longitude);
        EXPECT_EQ(out.height, expected.height);
        // Asks for the form that the record was loaded with, so that the null output is the only
        // thing wrong: type 5 answers the embedded form with a different status.
        EXPECT_EQ(record->datum.blockSize(record, record->gridFilesExternal, nullptr),
                  kStatusMissingOutput);
    }
}

// Raises the allocation limit step by step until the load gets through, so that it is made to fail
// at one allocation after another. After every attempt the live count must be back where it was,
// whether by the loader's own clean-up or by release.
TEST(GridDatumFiles, EveryFailedAllocationIsReportedWithoutALeak) {
    vorex_test::ScratchDataDirectory data;
    data.write("datum.cgf", combinedFile(false, true, true));
    ShiftGridsLayout l;
    l.heightGrid = true;
    const std::vector<uint8_t> shiftBlock = shiftGridsBlock(l, kLinearShifts);
    const std::vector<uint8_t> fileBlock = nameBlock("datum.cgf");
    for (uint8_t type : {4, 5}) {
        const std::vector<uint8_t>& block = type == 4 ? shiftBlock : fileBlock;
        bool loaded = false;
        // The bound ends the loop for a load that does not succeed; loaded then stays false and
        // the check after the loop reports it.
        for (uint32_t ordinal = 1; ordinal < 400 && !loaded; ++ordinal) {
            CoordinateSystemRecord record;
            std::memset(&record, 0, sizeof record);
            record.version = 11.0;
            record.gridFilesExternal = type == 5 ? 1 : 0;
            record.datumType = type;
            ASSERT_EQ(fillDatumTable(&record), kStatusOk);
            const uint32_t live = liveAllocationCount();
            CsibCursor cursor = {block.data(), static_cast<uint32_t>(block.size()), 0};
            // Armed for the load only. 0 switches it off again before the result is looked at, so
            // that release and the test's own work do not hit the limit.
            setAllocationFailureAfter(ordinal);
            const EngineStatus status = record.datum.load(&record, &cursor);
            setAllocationFailureAfter(0);
            if (status == kStatusOk) {
                loaded = true;
                record.datum.release(&record);
            } else {
                // File opens allocate too; their failure reads as a file that cannot be opened.
                EXPECT_TRUE(status == kStatusOutOfMemory || status == kStatusGridOutOfMemory ||
                            status == kStatusFileOpenFailed)
                    << int(type) << " " << ordinal << ": " << status;
                EXPECT_EQ(record.datumParams, nullptr);
            }
            EXPECT_EQ(liveAllocationCount(), live) << int(type) << " " << ordinal;
        }
        EXPECT_TRUE(loaded) << int(type);
    }
}

}  // namespace
}  // namespace vorex
