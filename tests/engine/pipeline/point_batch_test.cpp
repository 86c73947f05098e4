// Block conversion against the cache point by point: for every pair of coordinate types on
// systems that take each kind of route (the direct seven-parameter stages, the other datums,
// the replayed steps with horizontal, vertical and both site adjustments, the cache for the
// rest), each point's three doubles and status are those of a fresh CCoordinateCacheImpl,
// as the transformer's Transform gives them, with failing and faulting points mixed in.
#include "engine/pipeline/point_batch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "com/coordinate_system_fixtures.h"
#include "engine/base/csib_reader.h"
#include "engine/pipeline/coordinate_cache_impl.h"

namespace {

using HALVIRAImpl::CCoordinateCacheImpl;
using system_fixtures::kDeg;

bool sameDouble(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Seven parameters and the Transverse Mercator alone: the direct stages.
vorex::CsibDescription sevenParameterTm() {
    vorex::CsibDescription d;
    vorex::initCsibDescription(&d);
    d.datumType = 3;
    d.semiMajorAxis = 6377397.155;
    d.semiMinorAxis = 6356078.962818;
    d.projectionType = 14;
    d.centralMeridian = 14.0 * kDeg;
    d.projScale = 0.9996;
    d.falseEasting = 500000.0;
    d.falseNorthing = -5000000.0;
    return d;
}

struct Loaded {
    vorex::CoordinateSystemRecord* record = nullptr;
    explicit Loaded(const std::vector<uint8_t>& csib) {
        EXPECT_EQ(vorex::kStatusOk,
                  vorex::readCsib(&record, csib.data(), static_cast<uint32_t>(csib.size())));
    }
    ~Loaded() { vorex::releaseRecord(&record); }
};

std::vector<std::vector<uint8_t>> systems() {
    std::vector<std::vector<uint8_t>> all;
    for (int k = 0; k < system_fixtures::kSystemCount; ++k) {
        all.push_back(system_fixtures::systemCsib(k));
    }
    const std::vector<uint8_t> seven = vorex_test::f64Bytes(
        {598.1, 73.7, 418.2, 0.202 / 206264.8, 0.045 / 206264.8, -2.455 / 206264.8, 1.0000067}, 0);
    vorex::CsibDescription d = sevenParameterTm();
    d.datumBlock = vorex_test::csibBlock(seven);
    all.push_back(vorex_test::csibBytes(d));
    // The same with a grid scale about the scale origin and both site adjustments.
    const std::vector<uint8_t> horizontal =
        vorex_test::f64Bytes({5000000.0, 500000.0, 12.5, -7.25, 1e-5, 1.00002}, 0);
    const std::vector<uint8_t> vertical =
        vorex_test::f64Bytes({5100000.0, 500000.0, 0.75, 2e-6, -3e-6}, 0);
    d.gridScale = 0.99995;
    d.scaleOriginFlag = 1;
    d.scaleOriginLatitude = 47.0 * kDeg;
    d.scaleOriginLongitude = 13.0 * kDeg;
    d.horizontalAdjustmentPresent = 1;
    d.horizontalAdjustmentBlock = vorex_test::csibBlock(horizontal);
    d.verticalAdjustmentPresent = 1;
    d.verticalAdjustmentBlock = vorex_test::csibBlock(vertical);
    all.push_back(vorex_test::csibBytes(d));
    // The topocentric plane, whose steps store what the point gives: the cache throughout.
    vorex::CsibDescription t;
    vorex::initCsibDescription(&t);
    t.projectionType = 10;
    t.originLatitude = 46.0 * kDeg;
    t.centralMeridian = 11.0 * kDeg;
    t.projScale = 1.0;
    const std::vector<uint8_t> plane = vorex_test::f64Bytes({0.1, 500.0, 0.0}, 0);  // theta, h0, h1
    t.projectionBlock = vorex_test::csibBlock(plane);
    all.push_back(vorex_test::csibBytes(t));
    return all;
}

struct Points {
    std::vector<double> x, y, z;
    void add(double a, double b, double c) {
        x.push_back(a);
        y.push_back(b);
        z.push_back(c);
    }
    size_t size() const { return x.size(); }
};

// One point on a fresh cache.
vorex::EngineStatus reference(vorex::CoordinateSystemRecord* record, int from, int to, double x,
                              double y, double z, double out[3]) {
    CCoordinateCacheImpl cache;
    cache.SetRecord(record);
    vorex::EngineStatus s = cache.SetCoordinate(static_cast<CoordinateTypes>(from), x, y, z);
    if (s == vorex::kStatusOk) {
        s = cache.GetCoordinate(static_cast<CoordinateTypes>(to), &out[0], &out[1], &out[2]);
    }
    return s;
}

// Points of type `from`: WGS-84 points over 40..52 N, 5..20 E (and one far outside every
// projection's domain) taken to that type, and points no conversion takes — not finite,
// beyond a pole, a longitude of millions of radians, values that overflow, the centre of
// the earth — one of them after every few good points, so that blocks with and without a
// faulting point, failing points next to each other and failures at the end of a block
// all occur.
Points pointsOf(vorex::CoordinateSystemRecord* record, int from) {
    const double bad[][3] = {
        {std::nan(""), 0.2, 10.0}, {2.0, 0.2, 10.0},      {0.8, 2e6, 10.0},
        {0.8, 0.2, 1e308},         {1e300, 1e300, 1e300}, {1.0, 1.0, 1.0},
        {-1e7, 5e7, 0.0},          {0.8, 0.2, -1e308},    {0.8, 0.2, std::nan("")},
    };
    Points p;
    size_t badNext = 0;
    for (int i = 0; i < 300; ++i) {
        double wgs84[3] = {(40.0 + 12.0 * ((i * 37) % 97) / 97.0) * kDeg,
                           (5.0 + 15.0 * ((i * 53) % 89) / 89.0) * kDeg, -50.0 + 13.0 * (i % 29)};
        if (i == 150) wgs84[1] = 120.0 * kDeg;
        double in[3];
        if (reference(record, hvrWGS84LLH, from, wgs84[0], wgs84[1], wgs84[2], in) == 0) {
            p.add(in[0], in[1], in[2]);
        }
        if (i % 11 == 3 || (i >= 60 && i < 64)) {
            const double* b = bad[badNext++ % (sizeof bad / sizeof bad[0])];
            p.add(b[0], b[1], b[2]);
        }
    }
    return p;
}

TEST(PointBatch, EveryPairOfTypesGivesEachPointWhatAFreshCacheGives) {
    int routed = 0;
    const std::vector<std::vector<uint8_t>> all = systems();
    for (size_t k = 0; k < all.size(); ++k) {
        Loaded loaded(all[k]);
        ASSERT_NE(nullptr, loaded.record);
        for (int from = 0; from < 10; ++from) {
            const Points p = pointsOf(loaded.record, from);
            for (int to = 0; to < 10; ++to) {
                SCOPED_TRACE(::testing::Message()
                             << "system " << k << " from " << from << " to " << to);
                uint8_t steps[8];
                if (vorex::pointBatchRoute(loaded.record, from, to, steps) >= 0) ++routed;
                const size_t n = p.size();
                std::vector<double> ox(n), oy(n), oz(n);
                std::vector<int32_t> status(n, 12345);
                const vorex::PointArrays v{p.x.data(), p.y.data(), p.z.data(), ox.data(),
                                           oy.data(),  oz.data(),  1};
                size_t failures = 0;
                ASSERT_EQ(vorex::kStatusOk,
                          vorex::convertPoints(loaded.record, static_cast<CoordinateTypes>(from),
                                               static_cast<CoordinateTypes>(to), &v, 1.0, 1.0, 0, n,
                                               status.data(), &failures));
                size_t failed = 0;
                for (size_t i = 0; i < n; ++i) {
                    double expected[3] = {0.0, 0.0, 0.0};
                    const int32_t s =
                        reference(loaded.record, from, to, p.x[i], p.y[i], p.z[i], expected);
                    ASSERT_EQ(s, status[i]) << "point " << i;
                    if (s != 0) {
                        ++failed;
                        EXPECT_TRUE(std::isnan(ox[i]) && std::isnan(oy[i]) && std::isnan(oz[i]));
                        continue;
                    }
                    ASSERT_TRUE(sameDouble(expected[0], ox[i]) && sameDouble(expected[1], oy[i]) &&
                                sameDouble(expected[2], oz[i]))
                        << "point " << i;
                }
                EXPECT_EQ(failed, failures);
            }
        }
    }
    // Most pairs of the plain systems run in blocks.
    EXPECT_GT(routed, 100);
}

// The routes the lookups take, written out for the systems the blocks serve most: a wrong
// route would still give each point a status, so the table is checked against the steps
// themselves by the test above; this one pins the shapes the direct stages rely on.
TEST(PointBatch, RoutesFollowTheSiteAdjustments) {
    struct Case {
        int system;  // index into systems()
        int from, to;
        std::vector<uint8_t> steps;
    } cases[] = {
        {4, 1, 8, {4, 10, 14}}, {4, 8, 1, {15, 16}},     {4, 1, 4, {4}},      {1, 1, 8, {18, 14}},
        {1, 4, 1, {10, 16}},    {3, 1, 8, {18, 12, 14}}, {3, 1, 6, {18, 12}}, {5, 1, 6, {18}},
        {0, 1, 5, {4}},         {2, 1, 7, {4, 11}},      {0, 9, 1, {15, 17}}, {0, 1, 1, {}},
    };
    const std::vector<std::vector<uint8_t>> all = systems();
    for (const Case& c : cases) {
        Loaded loaded(all[c.system]);
        uint8_t steps[8];
        const int n = vorex::pointBatchRoute(loaded.record, c.from, c.to, steps);
        EXPECT_EQ(c.steps, std::vector<uint8_t>(steps, steps + (n < 0 ? 0 : n)))
            << c.system << ": " << c.from << " -> " << c.to;
    }
    Loaded topocentric(all[6]);
    uint8_t steps[8];
    EXPECT_EQ(-1, vorex::pointBatchRoute(topocentric.record, 1, 8, steps));
    EXPECT_EQ(-1, vorex::pointBatchRoute(topocentric.record, 1, 10, steps));
}

}  // namespace
