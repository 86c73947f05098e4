// Vertical models: the tilted plane and the constant separation against closed forms, their
// blocks in both byte orders, refusal of short blocks and failed allocations; the geoid grid
// on a small synthetic grid embedded in the CSIB and as a data file; and the separation seen
// end to end through the conversion chain (WGS-84 LLH -> LLE gives h - N).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/base/csib_reader.h"
#include "engine/base/platform.h"
#include "engine/grid/grid_file.h"
#include "engine/pipeline/coordinate_cache_impl.h"
#include "engine/site/vertical_blocks.h"
#include "engine/site/vertical_methods.h"
#include "support/grid_item_fixtures.h"
#include "support/test_support.h"

namespace vorex {
namespace {

using HALVIRAImpl::CCoordinateCacheImpl;
using vorex_test::csibBlock;
using vorex_test::csibBytes;
using vorex_test::readRecord;
using vorex_test::RecordPtr;

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;
constexpr double kA = 6378137.0, kB = 6356752.3142;  // WGS-84 as the engine uses it
// Squared first eccentricity taken from the two axes, so the closed forms here rest on exactly the
// kA and kB above. It comes to about 0.0066944.
constexpr double kE2 = 1.0 - (kB * kB) / (kA * kA);
constexpr uint32_t kBlockOffset = 3;  // blocks are read where they stand, not at offset 0

// WGS-84 ECEF of (phi, lambda, h), written out here so the plane is checked against an
// independent evaluation.
void ecef(double phi, double lambda, double h, double x[3]) {
    // Radius of curvature in the prime vertical: kA at the equator, kA * kA / kB at the poles.
    const double nu = kA / std::sqrt(1.0 - kE2 * std::sin(phi) * std::sin(phi));
    x[0] = (nu + h) * std::cos(phi) * std::cos(lambda);
    x[1] = (nu + h) * std::cos(phi) * std::sin(lambda);
    // The factor 1 - kE2 turns nu into the polar measure. At the pole nu * (1 - kE2) is kB, so z
    // comes out as kB + h there.
    x[2] = (nu * (1.0 - kE2) + h) * std::sin(phi);
}

// Takes degrees and stores radians. The struct is cleared first, so a field not set here reads as
// zero and not as stack contents.
GeodeticPoint point(double latitudeDeg, double longitudeDeg, double height) {
    GeodeticPoint p;
    std::memset(&p, 0, sizeof p);
    p.latitude = latitudeDeg * kDeg;
    p.longitude = longitudeDeg * kDeg;
    p.height = height;
    p.hasHeight = 1;
    return p;
}

// Lets the engine's own writer lay out the seven values, so the tests do not depend on the byte
// layout. The swap given here must match the one the record is loaded with, or the doubles are
// read in the wrong byte order.
std::vector<uint8_t> planeBlock(const double values[kTiltedPlaneParameterCount], uint8_t swap) {
    CsibOutput out;
    initCsibOutput(&out, swap);
    // EXPECT and not ASSERT, because a gtest ASSERT can only stand in a function returning void.
    EXPECT_EQ(writeTiltedPlaneBlock(&out, values), kStatusOk);
    // The vector takes its own copy before the output buffer is freed, so the result may outlive
    // out.
    std::vector<uint8_t> bytes(out.bytes, out.bytes + out.size);
    freeCsibOutput(&out);
    return bytes;
}

std::vector<uint8_t> constantBlock(double n, uint8_t swap) {
    CsibOutput out;
    initCsibOutput(&out, swap);
    EXPECT_EQ(writeConstantSeparationBlock(&out, n), kStatusOk);
    std::vector<uint8_t> bytes(out.bytes, out.bytes + out.size);
    freeCsibOutput(&out);
    return bytes;
}

// A bare record with the vertical table of type, and the model loaded from block (placed
// kBlockOffset bytes into a byte run so the load must honour the cursor's offset).
class LoadedModel {
  public:
    // The order matters: verticalType picks the functions that fillVerticalTable installs, and
    // load is called through that table. The load status is kept and not checked here, so that
    // tests of refused blocks can use the same class.
    LoadedModel(uint8_t type, const std::vector<uint8_t>& block, uint8_t swap) {
        std::memset(&record_, 0, sizeof record_);
        record_.swapBytes = swap;
        record_.verticalType = type;
        EXPECT_EQ(fillVerticalTable(&record_), kStatusOk);
        // Filler with a recognisable value: a load that started at offset 0 would take these bytes
        // as part of its first number and give a wrong separation.
        bytes_.assign(kBlockOffset, 0xCD);
        bytes_.insert(bytes_.end(), block.begin(), block.end());
        // The length covers the filler too. For a block of n bytes the cursor holds n + 3 bytes
        // and stands at 3, so exactly n remain to be read.
        CsibCursor cursor = {bytes_.data(), static_cast<uint32_t>(bytes_.size()), kBlockOffset};
        status_ = record_.vertical.load(&record_, &cursor);
    }
    // Runs after failed loads as well, so release has to cope with a record whose verticalParams
    // is null.
    ~LoadedModel() { record_.vertical.release(&record_); }
    // A copy would share verticalParams with the original, and both destructors would release it.
    LoadedModel(const LoadedModel&) = delete;
    LoadedModel& operator=(const LoadedModel&) = delete;

    EngineStatus status() const { return status_; }
    CoordinateSystemRecord* record() { return &record_; }
    double separation(const GeodeticPoint& p) {
        // A starting value that no test expects, so a call that reports success without writing a
        // result shows up as a mismatch.
        double n = -9999.0;
        EXPECT_EQ(record_.vertical.separation(&record_, &p, &n), kStatusOk);
        return n;
    }

  private:
    CoordinateSystemRecord record_;
    std::vector<uint8_t> bytes_;
    EngineStatus status_ = kStatusOk;
};

// ---------------------------------------------------------------- constant separation

TEST(ConstantSeparation, SameSeparationEverywhereInBothByteOrders) {
    for (uint8_t swap : {0, 1}) {
        // Vertical type 3 is the constant separation. Elsewhere in these tests 2 is the tilted
        // plane and 1 the geoid grid.
        LoadedModel model(3, constantBlock(30.0, swap), swap);
        ASSERT_EQ(model.status(), kStatusOk);
        CoordinateSystemRecord* r = model.record();
        EXPECT_EQ(r->vertical.referencedToWgs84(r), 1);
        for (const GeodeticPoint& p :
             {point(0, 0, 0), point(-89.9, 179.9, -400), point(52.3, -4.1, 1e4)}) {
            // Exact equality is meant: the value is carried through the block and handed back
            // without arithmetic that could round it.
            EXPECT_EQ(model.separation(p), 30.0);
        }
        uint32_t size = 0;
        EXPECT_EQ(r->vertical.blockSize(r, 0, &size), kStatusOk);
        EXPECT_EQ(size, kConstantSeparationBlockSize);
        EXPECT_EQ(r->vertical.blockSize(r, 1, nullptr), kStatusMissingOutput);
    }
}

// ---------------------------------------------------------------- tilted plane

struct PlaneCase {
    const char* name;
    double originLat, originLon, originHeight;  // degrees, metres
    // Listed in the order in which they follow the three origin coordinates in the block. The
    // offset c is added after the scaling by s, so s does not act on it.
    double c, alpha, beta, s;                   // metres, radians, radians, factor
};

// Even the level case is not zero away from its origin, because the ellipsoid curves away below
// the tangent plane. At the equator, 0.04 degrees to the east, the foot lies about 1.554 m below
// the plane, so N is about +1.554 m. The factor 0.9 shows whether s is applied, and 0.0 removes
// the plane altogether.
const PlaneCase kPlaneCases[] = {
    {"level at the equator", 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0},
    {"tilted with offset", 0.0, 0.0, 0.0, -2.5, 3e-5, -2e-5, 1.0},
    {"mid latitude, raised origin", 47.25, 8.5, 312.0, 48.2, 1.5e-5, 4e-5, 0.9},
    {"southern, large tilt", -33.9, 151.2, -20.0, 22.0, 0.2, -0.1, 1.0},
    {"no factor", 60.0, -150.0, 100.0, 7.0, 0.01, 0.02, 0.0},
};

// The block holds its origin as geocentric metres, so the geodetic origin is converted first. The
// order of the seven values is that of the block: x, y, z, c, alpha, beta, s.
std::vector<double> planeValues(const PlaneCase& c) {
    double x0[3];
    ecef(c.originLat * kDeg, c.originLon * kDeg, c.originHeight, x0);
    return {x0[0], x0[1], x0[2], c.c, c.alpha, c.beta, c.s};
}

// -((w . (east, north, up) components of d) * s + c), evaluated from its definition.
double expectedPlaneSeparation(const PlaneCase& c, const GeodeticPoint& p) {
    const double phi0 = c.originLat * kDeg, lam0 = c.originLon * kDeg;
    double x0[3], x[3];
    ecef(phi0, lam0, c.originHeight, x0);
    // Height 0 and not p.height: the plane is evaluated at the point's foot on the ellipsoid.
    ecef(p.latitude, p.longitude, 0.0, x);
    const double d[3] = {x[0] - x0[0], x[1] - x0[1], x[2] - x0[2]};
    // From here d is turned into east, north and up at the plane's origin, not at the point. The
    // angles of the tilt refer to these axes.
    const double e = -std::sin(lam0) * d[0] + std::cos(lam0) * d[1];
    const double n = -std::sin(phi0) * std::cos(lam0) * d[0] -
                     std::sin(phi0) * std::sin(lam0) * d[1] + std::cos(phi0) * d[2];
    const double u = std::cos(phi0) * std::cos(lam0) * d[0] +
                     std::cos(phi0) * std::sin(lam0) * d[1] + std::sin(phi0) * d[2];
    // Component of d along the tilted normal (sin beta, -sin alpha cos beta, cos alpha cos beta).
    // The squares of these three add up to 1, so the tilt does not scale w. With both angles zero
    // w is simply u.
    const double w = std::sin(c.beta) * e - std::sin(c.alpha) * std::cos(c.beta) * n +
                     std::cos(c.alpha) * std::cos(c.beta) * u;
    return -(w * c.s + c.c);
}

TEST(TiltedPlane, SeparationMatchesThePlaneAndIgnoresThePointsHeight) {
    for (const PlaneCase& c : kPlaneCases) {
        for (uint8_t swap : {0, 1}) {
            const std::vector<double> values = planeValues(c);
            LoadedModel model(2, planeBlock(values.data(), swap), swap);
            ASSERT_EQ(model.status(), kStatusOk) << c.name;
            CoordinateSystemRecord* r = model.record();
            EXPECT_EQ(r->vertical.referencedToWgs84(r), 1);
            // The steps reach some 5.6 km from the origin and include the origin itself. They are
            // uneven on purpose of coverage: a swapped sign or axis does not cancel out between
            // opposite points.
            for (double dLat : {-0.05, 0.0, 0.02}) {
                for (double dLon : {-0.03, 0.0, 0.04}) {
                    // A large height, so that a model which let it in would miss the expected
                    // value by far more than the tolerance whenever s is not zero.
                    GeodeticPoint p = point(c.originLat + dLat, c.originLon + dLon, 1234.5);
                    const double expected = expectedPlaneSeparation(c, p);
                    EXPECT_NEAR(model.separation(p), expected, 1e-7) << c.name;
                    p.height = -50.0;  // the foot on the ellipsoid is what counts
                    // Clearing the flag as well shows that the model neither uses the height nor
                    // insists on having one.
                    p.hasHeight = 0;
                    EXPECT_NEAR(model.separation(p), expected, 1e-7) << c.name;
                }
            }
        }
    }
}

TEST(TiltedPlane, AtTheOriginTheTiltDropsOut) {
    // Below the origin the point's foot lies h0 along the origin's normal:
    // N = s * cos(alpha) * cos(beta) * h0 - c, and -c for an origin on the ellipsoid.
    for (const PlaneCase& c : kPlaneCases) {
        const std::vector<double> values = planeValues(c);
        LoadedModel model(2, planeBlock(values.data(), 0), 0);
        ASSERT_EQ(model.status(), kStatusOk) << c.name;
        // At the origin's latitude and longitude d is -originHeight along up, so e and n vanish
        // and w is -originHeight * cos(alpha) * cos(beta). For the mid-latitude case this gives
        // 0.9 * 312 - 48.2, about 232.6 m; for the southern one about -19.5 - 22, or -41.5 m.
        const double expected = c.s * std::cos(c.alpha) * std::cos(c.beta) * c.originHeight - c.c;
        EXPECT_NEAR(model.separation(point(c.originLat, c.originLon, 0.0)), expected, 1e-6)
            << c.name;
    }
}

TEST(TiltedPlane, WithoutFactorTheSeparationIsMinusTheOffset) {
    // The origin need not lie on the ellipsoid here: with s = 0 the product w * s is zero for
    // every point, leaving exactly -12.5. That is why the comparisons below need no tolerance.
    const double values[kTiltedPlaneParameterCount] = {4e6, 3e5, 4.9e6, 12.5, 0.3, 0.2, 0.0};
    LoadedModel model(2, planeBlock(values, 0), 0);
    ASSERT_EQ(model.status(), kStatusOk);
    EXPECT_EQ(model.separation(point(10, 20, 0)), -12.5);
    EXPECT_EQ(model.separation(point(-70, -120, 0)), -12.5);
    uint32_t size = 0;
    // The second argument is the file mode, 1 for grids kept in data files. A plane has no grid,
    // so its size stays the fixed block size.
    EXPECT_EQ(model.record()->vertical.blockSize(model.record(), 1, &size), kStatusOk);
    EXPECT_EQ(size, kTiltedPlaneBlockSize);
}

// ---------------------------------------------------------------- blocks and loading

TEST(VerticalBlocks, StoreWritesBackTheBlockThatWasRead) {
    const double values[kTiltedPlaneParameterCount] = {4e6, 3e5, 4.9e6, 12.5, 0.3, 0.2, 0.7};
    for (uint8_t swap : {0, 1}) {
        const std::vector<std::vector<uint8_t>> blocks = {planeBlock(values, swap),
                                                          constantBlock(-17.25, swap)};
        for (uint8_t type : {2, 3}) {
            // Relies on the order of blocks above: type 2 takes index 0, the plane, and type 3
            // index 1, the constant.
            const std::vector<uint8_t>& block = blocks[type - 2];
            LoadedModel model(type, block, swap);
            ASSERT_EQ(model.status(), kStatusOk);
            CsibOutput out;
            initCsibOutput(&out, swap);
            EXPECT_EQ(model.record()->vertical.store(model.record(), &out), kStatusOk);
            // Compared byte for byte. Values such as 0.3 and 0.7 have no exact binary form, so a
            // store that rebuilt an angle from its sine could differ in the last bits and fail
            // here.
            EXPECT_EQ(std::vector<uint8_t>(out.bytes, out.bytes + out.size), block);
            freeCsibOutput(&out);
            EXPECT_EQ(model.record()->vertical.store(model.record(), nullptr),
                      kStatusMissingOutput);
        }
    }
}

TEST(VerticalBlocks, ShortBlocksAreRefusedWithoutAllocating) {
    const double values[kTiltedPlaneParameterCount] = {4e6, 3e5, 4.9e6, 12.5, 0.3, 0.2, 0.7};
    const std::vector<uint8_t> plane = planeBlock(values, 0);
    const std::vector<uint8_t> constant = constantBlock(1.0, 0);
    for (uint8_t type : {2, 3}) {
        const std::vector<uint8_t>& block = type == 2 ? plane : constant;
        // Tries every shorter length, from an empty block to one byte missing. The filler makes
        // this stricter: a check against the total length instead of the bytes left after the
        // cursor would accept a block that lacks up to 3 bytes.
        for (size_t cut = 0; cut < block.size(); ++cut) {
            const uint32_t live = liveAllocationCount();
            LoadedModel model(type, std::vector<uint8_t>(block.begin(), block.begin() + cut), 0);
            EXPECT_EQ(model.status(), kStatusBadCsib) << int(type) << " cut " << cut;
            EXPECT_EQ(model.record()->verticalParams, nullptr);
            // Checked while the model still exists, so memory that its destructor would give back
            // later counts as a fault of the refused load.
            EXPECT_EQ(liveAllocationCount(), live);
        }
    }
}

TEST(VerticalBlocks, FailedAllocationIsReportedWithoutALeak) {
    const double values[kTiltedPlaneParameterCount] = {4e6, 3e5, 4.9e6, 12.5, 0.3, 0.2, 0.7};
    const std::vector<uint8_t> plane = planeBlock(values, 0);
    const std::vector<uint8_t> constant = constantBlock(1.0, 0);
    for (uint8_t type : {2, 3}) {
        const uint32_t live = liveAllocationCount();
        // The argument is the ordinal of the allocation that fails, here the first one, and 0
        // switches this off again. The blocks are built beforehand, so the writer's own
        // allocations are not hit.
        setAllocationFailureAfter(1);
        {
            // The inner scope destroys the model, and so runs release, before the live count is
            // compared below.
            LoadedModel model(type, type == 2 ? plane : constant, 0);
            EXPECT_EQ(model.status(), kStatusOutOfMemory);
            EXPECT_EQ(model.record()->verticalParams, nullptr);
        }
        setAllocationFailureAfter(0);
        EXPECT_EQ(liveAllocationCount(), live);
    }
}

// ---------------------------------------------------------------- through the chain

// A CSIB with a Molodensky datum (so local and WGS-84 positions differ) and the model.
std::vector<uint8_t> modelCsib(uint8_t verticalType, const std::vector<uint8_t>& block,
                               uint8_t gridFilesExternal = 1) {
    CsibDescription d;
    initCsibDescription(&d);
    d.gridFilesExternal = gridFilesExternal;
    d.datumType = 1;
    d.semiMajorAxis = 6378388.0;
    // Semi-minor axis from a flattening of 1/297, about 6356911.946 m. Its difference from the
    // WGS-84 axes adds to the shift between the two datums.
    d.semiMinorAxis = 6378388.0 * (1.0 - 1.0 / 297.0);
    static const std::vector<uint8_t> datum = vorex_test::f64Bytes({-87.0, -98.0, -121.0}, 0);
    d.datumBlock = csibBlock(datum);
    d.verticalType = verticalType;
    d.geoidName = "test model";
    d.verticalBlock = csibBlock(block);
    return csibBytes(d);
}

// WGS-84 LLH -> LLE and back through the coordinate cache.
struct ChainResult {
    EngineStatus toElevation, toHeight;
    double elevation, height;
};

ChainResult throughChain(CoordinateSystemRecord* record, double latDeg, double lonDeg, double h) {
    // Starts zeroed. When the first conversion fails, the second still runs on whatever elevation
    // is held, so callers have to check toElevation before they read anything else.
    ChainResult result{};
    double lat = 0, lon = 0;
    CCoordinateCacheImpl toElevation;
    toElevation.SetRecord(record);
    toElevation.SetCoordinate(hvrWGS84LLH, latDeg * kDeg, lonDeg * kDeg, h);
    result.toElevation = toElevation.GetCoordinate(hvrWGS84LLE, &lat, &lon, &result.elevation);
    // A second cache, because the first one was given the height h itself. Starting afresh from
    // the elevation means the height has to be computed through the model.
    CCoordinateCacheImpl toHeight;
    toHeight.SetRecord(record);
    toHeight.SetCoordinate(hvrWGS84LLE, latDeg * kDeg, lonDeg * kDeg, result.elevation);
    result.toHeight = toHeight.GetCoordinate(hvrWGS84LLH, &lat, &lon, &result.height);
    return result;
}

TEST(VerticalModelChain, ElevationIsHeightMinusSeparation) {
    RecordPtr constant;
    ASSERT_EQ(readRecord(modelCsib(3, constantBlock(30.0, 0)), &constant), kStatusOk);
    ChainResult c = throughChain(constant.get(), 48.0, 11.0, 100.0);
    ASSERT_EQ(c.toElevation, kStatusOk);
    EXPECT_DOUBLE_EQ(c.elevation, 70.0);
    ASSERT_EQ(c.toHeight, kStatusOk);
    EXPECT_DOUBLE_EQ(c.height, 100.0);

    // Picked by index for its raised origin and its factor of 0.9, so reordering the table changes
    // what is tested here. The point below lies 0.05 degrees from that origin in both directions.
    const PlaneCase& pc = kPlaneCases[2];
    const std::vector<double> values = planeValues(pc);
    RecordPtr plane;
    ASSERT_EQ(readRecord(modelCsib(2, planeBlock(values.data(), 0)), &plane), kStatusOk);
    const GeodeticPoint p = point(47.3, 8.45, 512.0);
    c = throughChain(plane.get(), 47.3, 8.45, 512.0);
    ASSERT_EQ(c.toElevation, kStatusOk);
    EXPECT_NEAR(c.elevation, 512.0 - expectedPlaneSeparation(pc, p), 1e-7);
    ASSERT_EQ(c.toHeight, kStatusOk);
    EXPECT_NEAR(c.height, 512.0, 1e-7);
}

// ---------------------------------------------------------------- geoid grid

using vorex_test::gridItem;
using vorex_test::GridItemForm;

// A plane in degrees, which bilinear interpolation reproduces exactly.
double geoidN(double latDeg, double lonDeg) { return 10.0 + 2.0 * latDeg - 3.0 * lonDeg; }

// Builds the 121 nodes from geoidN. The image argument is 0 for a grid kept as a data file and 1
// for one embedded in the CSIB.
std::vector<uint8_t> geoidImage(bool wgs84Referenced, uint8_t image) {
    GridDescription d = plainGridDescription(40.0, 5.0, 1.0, 1.0, 11, 11);  // 40..50, 5..15
    if (wgs84Referenced) d.options |= kGridOptionWgs84Referenced;
    return vorex_test::gridBytes(d, vorex_test::sampleGrid(d, geoidN), image);
}

// The file mode has to agree with the form of the item: the reader takes the item as a file name
// in mode 1 and as an image otherwise.
uint8_t filesExternal(GridItemForm form) { return form == GridItemForm::kFileName ? 1 : 0; }

// A CSIB of the version with a Molodensky datum and a geoid grid item; the valid range
// after the vertical section tells whether the reader stepped over the item exactly.
std::vector<uint8_t> geoidCsib(GridItemForm form, const std::vector<uint8_t>& item,
                               double version = 11.0) {
    CsibDescription d;
    initCsibDescription(&d);
    d.version = version;
    d.gridFilesExternal = filesExternal(form);
    d.datumType = 1;
    d.semiMajorAxis = 6378388.0;
    d.semiMinorAxis = 6378388.0 * (1.0 - 1.0 / 297.0);
    static const std::vector<uint8_t> datum = vorex_test::f64Bytes({-87.0, -98.0, -121.0}, 0);
    d.datumBlock = csibBlock(datum);
    d.verticalType = 1;
    d.geoidName = "test geoid";
    d.verticalBlock = csibBlock(item);
    // Both limits are exact in binary, so they can be compared without a tolerance. A reader that
    // ended even one byte off would assemble other numbers from the bytes.
    d.validSouth = 0.125;
    d.validNorth = 0.75;
    return csibBytes(d);
}

struct GeoidCase {
    const char* name;
    GridItemForm form;
    // Goes with form: the tests pair the image without a name with version 1.0 and the other two
    // forms with 11.0.
    double version;
};

const GeoidCase kGeoidCases[] = {
    {"embedded with its name", GridItemForm::kNamedImage, 11.0},
    {"embedded image alone (1.0)", GridItemForm::kBareImage, 1.0},
    {"data file", GridItemForm::kFileName, 11.0},
};

TEST(GeoidGrid, SeparationComesFromTheGridWhereverItIsKept) {
    vorex_test::ScratchDataDirectory data;
    for (const GeoidCase& c : kGeoidCases) {
        for (bool wgs84 : {true, false}) {
            // Written anew on each pass so that the file carries the same reference flag as the
            // item. The record of the pass before has been released by then, since r lives inside
            // the loop.
            data.write("geoid.grd", geoidImage(wgs84, 0));
            const std::vector<uint8_t> item = gridItem(c.form, "geoid.grd", geoidImage(wgs84, 1));
            RecordPtr r;
            ASSERT_EQ(readRecord(geoidCsib(c.form, item, c.version), &r), kStatusOk) << c.name;
            if (c.version > 1.0) {  // a 1.0 CSIB ends with its vertical section
                EXPECT_EQ(r->validSouth, 0.125) << c.name;  // the item was stepped over exactly
                EXPECT_EQ(r->validNorth, 0.75) << c.name;
            }
            EXPECT_EQ(r->vertical.referencedToWgs84(r.get()), wgs84 ? 1 : 0) << c.name;
            // The outermost values lie on the edge nodes and must still be answered. Between
            // nodes, 42.37 and 9.81 give 10 + 84.74 - 29.43 = 65.31.
            for (double lat : {40.0, 42.37, 47.5, 50.0}) {
                for (double lon : {5.0, 9.81, 15.0}) {
                    double n = 0.0;
                    const GeodeticPoint p = point(lat, lon, 0.0);
                    ASSERT_EQ(r->vertical.separation(r.get(), &p, &n), kStatusOk) << c.name;
                    EXPECT_NEAR(n, geoidN(lat, lon), 1e-9) << c.name << " " << lat << " " << lon;
                }
            }
            uint32_t size = 0;
            // Asked in the mode the item was written in, since a name and an embedded image take
            // up different sizes.
            ASSERT_EQ(r->vertical.blockSize(r.get(), filesExternal(c.form), &size), kStatusOk);
            EXPECT_EQ(size, item.size()) << c.name;
            CsibOutput out;
            initCsibOutput(&out, 0);
            EXPECT_EQ(r->vertical.store(r.get(), &out), kStatusOk);
            EXPECT_EQ(std::vector<uint8_t>(out.bytes, out.bytes + out.size), item) << c.name;
            freeCsibOutput(&out);
        }
    }
}

TEST(GeoidGrid, PointOutsideTheGridFailsWithTheGridsStatus) {
    const std::vector<uint8_t> item =
        gridItem(GridItemForm::kNamedImage, "geoid.grd", geoidImage(true, 1));
    RecordPtr r;
    ASSERT_EQ(readRecord(geoidCsib(GridItemForm::kNamedImage, item), &r), kStatusOk);
    // A marker value: the failed call has to leave the caller's variable as it was.
    double n = 123.0;
    // About 11 cm north of the last row of nodes, which shows that the edge has no such margin.
    const GeodeticPoint p = point(50.0 + 1e-6, 10.0, 0.0);
    EXPECT_EQ(r->vertical.separation(r.get(), &p, &n), kStatusOutsideGrid);
    EXPECT_EQ(n, 123.0);
    ChainResult c = throughChain(r.get(), 39.5, 10.0, 100.0);
    EXPECT_EQ(c.toElevation, kStatusOutsideGrid);
}

TEST(GeoidGrid, MissingDataFileFailsTheLoadWithItsName) {
    vorex_test::ScratchDataDirectory data;
    const std::vector<uint8_t> item = gridItem(GridItemForm::kFileName, "no-such-geoid.grd", {});
    const uint32_t live = liveAllocationCount();
    RecordPtr r;
    EXPECT_EQ(readRecord(geoidCsib(GridItemForm::kFileName, item), &r), kStatusFileOpenFailed);
    EXPECT_EQ(liveAllocationCount(), live);
    const std::u16string tried = lastAttemptedPath();
    const std::u16string name = u"no-such-geoid.grd";
    // Must stop the test if it fails, because the subtraction below is unsigned and would wrap
    // round for a path shorter than the name.
    ASSERT_GE(tried.size(), name.size());
    EXPECT_EQ(tried.substr(tried.size() - name.size()), name);
}

TEST(GeoidGrid, CutItemsAreRefusedWithoutReadingPastThem) {
    const std::vector<uint8_t> image = geoidImage(true, 1);
    for (GridItemForm form : {GridItemForm::kNamedImage, GridItemForm::kBareImage}) {
        const std::vector<uint8_t> item = gridItem(form, "geoid.grd", image);
        // The last two cuts leave 20 bytes and nothing at all.
        for (size_t cut : {size_t{1}, size_t{17}, size_t{100}, item.size() - 20, item.size()}) {
            // The item is the last thing in this byte run, so a cut item cannot borrow
            // bytes from a later section.
            const std::vector<uint8_t> shorter(item.begin(), item.end() - static_cast<long>(cut));
            CoordinateSystemRecord record;
            std::memset(&record, 0, sizeof record);
            // The version tells load which layout to expect, so it has to fit the form before the
            // call.
            record.version = form == GridItemForm::kBareImage ? 1.0 : 11.0;
            record.verticalType = 1;
            ASSERT_EQ(fillVerticalTable(&record), kStatusOk);
            const uint32_t live = liveAllocationCount();
            CsibCursor cursor = {shorter.data(), static_cast<uint32_t>(shorter.size()), 0};
            // Any negative status will do, since the error depends on which part of the item the
            // cut falls in.
            EXPECT_LT(record.vertical.load(&record, &cursor), 0) << cut;
            EXPECT_EQ(record.verticalParams, nullptr);
            EXPECT_EQ(liveAllocationCount(), live);
        }
    }
}

TEST(GeoidGrid, ClosedGridAnswersClosedUntilReopened) {
    for (const GeoidCase& c : kGeoidCases) {
        // This test writes no data file, so a record of that form could not be read in the first
        // place.
        if (c.form == GridItemForm::kFileName) continue;
        const std::vector<uint8_t> item = gridItem(c.form, "geoid.grd", geoidImage(false, 1));
        RecordPtr r;
        ASSERT_EQ(readRecord(geoidCsib(c.form, item, c.version), &r), kStatusOk) << c.name;
        CoordinateSystemRecord* record = r.get();
        ASSERT_EQ(record->vertical.closeFiles(record), kStatusOk);
        EXPECT_EQ(record->vertical.closeFiles(record), kStatusFilesAlreadyClosed);
        double n = 0.0;
        uint32_t size = 0;
        const GeodeticPoint p = point(45.0, 10.0, 0.0);
        // The status comes back through the same return value as the answer 0 or 1, so a caller
        // has to tell the two apart before using it as a flag.
        EXPECT_EQ(record->vertical.referencedToWgs84(record), kStatusFilesClosed);
        EXPECT_EQ(record->vertical.separation(record, &p, &n), kStatusFilesClosed);
        EXPECT_EQ(record->vertical.blockSize(record, 0, &size), kStatusFilesClosed);
        // After the read the record's version is no longer the CSIB's; the kept item is
        // still read in its own layout.
        ASSERT_EQ(record->vertical.reopenFiles(record), kStatusOk) << c.name;
        EXPECT_EQ(record->vertical.referencedToWgs84(record), 0);
        ASSERT_EQ(record->vertical.separation(record, &p, &n), kStatusOk);
        EXPECT_NEAR(n, geoidN(45.0, 10.0), 1e-9);
        ASSERT_EQ(record->vertical.blockSize(record, 0, &size), kStatusOk);
        EXPECT_EQ(size, item.size());
        EXPECT_EQ(record->vertical.blockSize(record, 0, nullptr), kStatusMissingOutput);
    }
}

TEST(GeoidGrid, EveryFailedAllocationIsReportedWithoutALeak) {
    const std::vector<uint8_t> item =
        gridItem(GridItemForm::kNamedImage, "geoid.grd", geoidImage(true, 1));
    bool loaded = false;
    // Fails the first allocation, then the second, and so on until a load gets through. If a load
    // made 12 allocations, passes 1 to 12 would have to fail cleanly and pass 13 would succeed and
    // end the loop.
    for (uint32_t ordinal = 1; ordinal < 200 && !loaded; ++ordinal) {
        CoordinateSystemRecord record;
        std::memset(&record, 0, sizeof record);
        record.version = 11.0;
        record.verticalType = 1;
        ASSERT_EQ(fillVerticalTable(&record), kStatusOk);
        const uint32_t live = liveAllocationCount();
        CsibCursor cursor = {item.data(), static_cast<uint32_t>(item.size()), 0};
        setAllocationFailureAfter(ordinal);
        const EngineStatus status = record.vertical.load(&record, &cursor);
        // Switched off straight after the load, before any check, so the pending failure cannot
        // strike a later engine call.
        setAllocationFailureAfter(0);
        if (status == kStatusOk) {
            loaded = true;
            // Needed on success alone: a failed load has to clean up after itself, which the live
            // count below confirms.
            record.vertical.release(&record);
        } else {
            EXPECT_TRUE(status == kStatusOutOfMemory || status == kStatusGridOutOfMemory)
                << ordinal << ": " << status;
            EXPECT_EQ(record.verticalParams, nullptr);
        }
        EXPECT_EQ(liveAllocationCount(), live) << ordinal;
    }
    // Without this, a load that failed on every pass would go unnoticed, and so would one that
    // needed more allocations than the loop tries.
    EXPECT_TRUE(loaded);
}

TEST(GeoidGridChain, WgsReferencedGridIsReadAtTheWgs84Position) {
    const std::vector<uint8_t> item =
        gridItem(GridItemForm::kNamedImage, "geoid.grd", geoidImage(true, 1));
    RecordPtr r;
    ASSERT_EQ(readRecord(geoidCsib(GridItemForm::kNamedImage, item), &r), kStatusOk);
    const ChainResult c = throughChain(r.get(), 46.2, 7.3, 500.0);
    ASSERT_EQ(c.toElevation, kStatusOk);
    // N is 10 + 92.4 - 21.9 = 80.5 at this position, so the elevation is 419.5. Looking the grid
    // up at the local position would miss this by far more than 1e-9.
    EXPECT_NEAR(c.elevation, 500.0 - geoidN(46.2, 7.3), 1e-9);
    ASSERT_EQ(c.toHeight, kStatusOk);
    EXPECT_NEAR(c.height, 500.0, 1e-9);
}

TEST(GeoidGridChain, LocallyReferencedGridIsReadAtTheLocalPosition) {
    const std::vector<uint8_t> item =
        gridItem(GridItemForm::kNamedImage, "geoid.grd", geoidImage(false, 1));
    RecordPtr r;
    ASSERT_EQ(readRecord(geoidCsib(GridItemForm::kNamedImage, item), &r), kStatusOk);
    // The local position and height come from the datum alone (no vertical model involved).
    CCoordinateCacheImpl cache;
    cache.SetRecord(r.get());
    cache.SetCoordinate(hvrWGS84LLH, 46.2 * kDeg, 7.3 * kDeg, 500.0);
    double lat = 0, lon = 0, localHeight = 0, elevation = 0;
    ASSERT_EQ(cache.GetCoordinate(hvrLocalLLH, &lat, &lon, &localHeight), kStatusOk);
    const double localN = geoidN(lat / kDeg, lon / kDeg);
    // The datum moves the point by some arc-seconds: N differs noticeably between the two.
    ASSERT_GT(std::fabs(localN - geoidN(46.2, 7.3)), 1e-3);
    const ChainResult c = throughChain(r.get(), 46.2, 7.3, 500.0);
    ASSERT_EQ(c.toElevation, kStatusOk);
    elevation = c.elevation;
    // Both terms are local ones: the height above the local ellipsoid less N at the local latitude
    // and longitude.
    EXPECT_NEAR(elevation, localHeight - localN, 1e-7);
    ASSERT_EQ(c.toHeight, kStatusOk);
    // The way back also passes through the datum shift, so the tolerance is wider than the 1e-9
    // used for the grid referenced to WGS-84.
    EXPECT_NEAR(c.height, 500.0, 1e-5);
}

}  // namespace
}  // namespace vorex
