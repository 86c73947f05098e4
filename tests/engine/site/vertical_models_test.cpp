// Vertical models: the tilted plane and the constant separation against closed forms, their
// blocks in both byte orders, refusal of short blocks and failed allocations, and the
// separation seen end to end through the conversion chain (WGS-84 LLH -> LLE gives h - N).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/base/csib_reader.h"
#include "engine/base/platform.h"
#include "engine/pipeline/coordinate_cache_impl.h"
#include "engine/site/vertical_blocks.h"
#include "engine/site/vertical_methods.h"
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
constexpr double kE2 = 1.0 - (kB * kB) / (kA * kA);
constexpr uint32_t kBlockOffset = 3;  // blocks are read where they stand, not at offset 0

// WGS-84 ECEF of (phi, lambda, h), written out here so the plane is checked against an
// independent evaluation.
void ecef(double phi, double lambda, double h, double x[3]) {
    const double nu = kA / std::sqrt(1.0 - kE2 * std::sin(phi) * std::sin(phi));
    x[0] = (nu + h) * std::cos(phi) * std::cos(lambda);
    x[1] = (nu + h) * std::cos(phi) * std::sin(lambda);
    x[2] = (nu * (1.0 - kE2) + h) * std::sin(phi);
}

GeodeticPoint point(double latitudeDeg, double longitudeDeg, double height) {
    GeodeticPoint p;
    std::memset(&p, 0, sizeof p);
    p.latitude = latitudeDeg * kDeg;
    p.longitude = longitudeDeg * kDeg;
    p.height = height;
    p.hasHeight = 1;
    return p;
}

std::vector<uint8_t> planeBlock(const double values[kTiltedPlaneParameterCount], uint8_t swap) {
    CsibOutput out;
    initCsibOutput(&out, swap);
    EXPECT_EQ(writeTiltedPlaneBlock(&out, values), kStatusOk);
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
    LoadedModel(uint8_t type, const std::vector<uint8_t>& block, uint8_t swap) {
        std::memset(&record_, 0, sizeof record_);
        record_.swapBytes = swap;
        record_.verticalType = type;
        EXPECT_EQ(fillVerticalTable(&record_), kStatusOk);
        bytes_.assign(kBlockOffset, 0xCD);
        bytes_.insert(bytes_.end(), block.begin(), block.end());
        CsibCursor cursor = {bytes_.data(), static_cast<uint32_t>(bytes_.size()), kBlockOffset};
        status_ = record_.vertical.load(&record_, &cursor);
    }
    ~LoadedModel() { record_.vertical.release(&record_); }
    LoadedModel(const LoadedModel&) = delete;
    LoadedModel& operator=(const LoadedModel&) = delete;

    EngineStatus status() const { return status_; }
    CoordinateSystemRecord* record() { return &record_; }
    double separation(const GeodeticPoint& p) {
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
        LoadedModel model(3, constantBlock(30.0, swap), swap);
        ASSERT_EQ(model.status(), kStatusOk);
        CoordinateSystemRecord* r = model.record();
        EXPECT_EQ(r->vertical.referencedToWgs84(r), 1);
        for (const GeodeticPoint& p :
             {point(0, 0, 0), point(-89.9, 179.9, -400), point(52.3, -4.1, 1e4)}) {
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
    double c, alpha, beta, s;                   // metres, radians, radians, factor
};

const PlaneCase kPlaneCases[] = {
    {"level at the equator", 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0},
    {"tilted with offset", 0.0, 0.0, 0.0, -2.5, 3e-5, -2e-5, 1.0},
    {"mid latitude, raised origin", 47.25, 8.5, 312.0, 48.2, 1.5e-5, 4e-5, 0.9},
    {"southern, large tilt", -33.9, 151.2, -20.0, 22.0, 0.2, -0.1, 1.0},
    {"no factor", 60.0, -150.0, 100.0, 7.0, 0.01, 0.02, 0.0},
};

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
    ecef(p.latitude, p.longitude, 0.0, x);
    const double d[3] = {x[0] - x0[0], x[1] - x0[1], x[2] - x0[2]};
    const double e = -std::sin(lam0) * d[0] + std::cos(lam0) * d[1];
    const double n = -std::sin(phi0) * std::cos(lam0) * d[0] -
                     std::sin(phi0) * std::sin(lam0) * d[1] + std::cos(phi0) * d[2];
    const double u = std::cos(phi0) * std::cos(lam0) * d[0] +
                     std::cos(phi0) * std::sin(lam0) * d[1] + std::sin(phi0) * d[2];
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
            for (double dLat : {-0.05, 0.0, 0.02}) {
                for (double dLon : {-0.03, 0.0, 0.04}) {
                    GeodeticPoint p = point(c.originLat + dLat, c.originLon + dLon, 1234.5);
                    const double expected = expectedPlaneSeparation(c, p);
                    EXPECT_NEAR(model.separation(p), expected, 1e-7) << c.name;
                    p.height = -50.0;  // the foot on the ellipsoid is what counts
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
        const double expected = c.s * std::cos(c.alpha) * std::cos(c.beta) * c.originHeight - c.c;
        EXPECT_NEAR(model.separation(point(c.originLat, c.originLon, 0.0)), expected, 1e-6)
            << c.name;
    }
}

TEST(TiltedPlane, WithoutFactorTheSeparationIsMinusTheOffset) {
    const double values[kTiltedPlaneParameterCount] = {4e6, 3e5, 4.9e6, 12.5, 0.3, 0.2, 0.0};
    LoadedModel model(2, planeBlock(values, 0), 0);
    ASSERT_EQ(model.status(), kStatusOk);
    EXPECT_EQ(model.separation(point(10, 20, 0)), -12.5);
    EXPECT_EQ(model.separation(point(-70, -120, 0)), -12.5);
    uint32_t size = 0;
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
            const std::vector<uint8_t>& block = blocks[type - 2];
            LoadedModel model(type, block, swap);
            ASSERT_EQ(model.status(), kStatusOk);
            CsibOutput out;
            initCsibOutput(&out, swap);
            EXPECT_EQ(model.record()->vertical.store(model.record(), &out), kStatusOk);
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
        for (size_t cut = 0; cut < block.size(); ++cut) {
            const uint32_t live = liveAllocationCount();
            LoadedModel model(type, std::vector<uint8_t>(block.begin(), block.begin() + cut), 0);
            EXPECT_EQ(model.status(), kStatusBadCsib) << int(type) << " cut " << cut;
            EXPECT_EQ(model.record()->verticalParams, nullptr);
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
        setAllocationFailureAfter(1);
        {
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
    ChainResult result{};
    double lat = 0, lon = 0;
    CCoordinateCacheImpl toElevation;
    toElevation.SetRecord(record);
    toElevation.SetCoordinate(hvrWGS84LLH, latDeg * kDeg, lonDeg * kDeg, h);
    result.toElevation = toElevation.GetCoordinate(hvrWGS84LLE, &lat, &lon, &result.elevation);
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

}  // namespace
}  // namespace vorex
