// Many threads interpolating one grid at once: each point gets exactly the status and the
// value that one thread alone gets, for every method, with the grid read from a file and
// from an embedded image, with points that jump across the grid (every call refills the
// node window) and points that walk (the window is shared and mostly kept), and points
// outside the grid and on no-data nodes among them. The grids of a grid datum, which share
// one lock, the same way: threads shifting points both ways while others interpolate the
// longitude grid alone.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/points.h"
#include "engine/base/temp_directory.h"
#include "engine/datum/grid_datum.h"
#include "engine/grid/grid_interpolation.h"
#include "grid_test_support.h"
#include "support/test_support.h"

namespace vorex {
namespace {

using vorex_test::GridPtr;

constexpr int kThreads = 8;
constexpr int kPointsPerThread = 1000;

struct Probe {
    double y, x;
};
struct Outcome {
    EngineStatus status;
    double value;
};

bool sameOutcome(const Outcome& a, const Outcome& b) {
    return a.status == b.status && std::memcmp(&a.value, &b.value, sizeof a.value) == 0;
}

// A geographic grid 40..60 N, -10..25 E at 0.1 degree with a smooth surface and a few
// no-data nodes.
GridDescription gridDescription(uint8_t methodBits, int16_t order) {
    GridDescription d = plainGridDescription(40.0, -10.0, 0.1, 0.1, 201, 351);
    d.methodBits = methodBits;
    d.order = order;
    d.options = kGridOptionNoDataCheck;
    d.valueTypeBits = 0x08;  // single, converted when nodes enter the window
    return d;
}

std::vector<double> gridNodes(const GridDescription& d) {
    return vorex_test::latticeValues(d, [](int i, int j) {
        if ((i * 7 + j * 13) % 997 == 0) return -9999.0;
        return 40.0 + 5.0 * std::sin(i * 0.05) * std::cos(j * 0.07) + 0.01 * i - 0.02 * j;
    });
}

// The points of one thread's run: jumps anywhere (a few outside), then a walk.
std::vector<Probe> probes(uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> lat(39.9, 60.1), lon(-10.1, 25.1), step(-0.03, 0.03);
    std::vector<Probe> points;
    for (int k = 0; k < kPointsPerThread / 2; ++k) points.push_back({lat(random), lon(random)});
    Probe p{50.0, 7.0};
    for (int k = 0; k < kPointsPerThread / 2; ++k) {
        p.y = std::fmin(60.0, std::fmax(40.0, p.y + step(random)));
        p.x = std::fmin(25.0, std::fmax(-10.0, p.x + step(random)));
        points.push_back(p);
    }
    return points;
}

struct MethodCase {
    const char* name;
    uint8_t methodBits;
    int16_t order;
};

const MethodCase kMethods[] = {
    {"bilinear", 0x02, 2},
    {"spline 5", 0x04, 5},
    {"quadratic", 0x08, 3},
};

// body(t) on each of kThreads threads, all released at once so that their work overlaps.
template <class Body>
void runTogether(const Body& body) {
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < kThreads) std::this_thread::yield();
            body(t);
        });
    }
    for (std::thread& thread : threads) thread.join();
}

TEST(GridConcurrency, ThreadsGetExactlyTheValuesOfOneThread) {
    TempDirectory dir;
    for (const MethodCase& m : kMethods) {
        const GridDescription d = gridDescription(m.methodBits, m.order);
        const std::vector<double> nodes = gridNodes(d);
        const std::vector<uint8_t> file = vorex_test::gridBytes(d, nodes, 0);
        const std::vector<uint8_t> image = vorex_test::gridBytes(d, nodes, 1);
        ASSERT_FALSE(file.empty());
        const std::string path = dir.write("grid.grd", std::string(file.begin(), file.end()));
        for (bool fromFile : {true, false}) {
            SCOPED_TRACE(testing::Message() << m.name << (fromFile ? ", file" : ", image"));
            GridPtr grid;
            ASSERT_EQ(
                fromFile ? vorex_test::loadFile(path, &grid) : vorex_test::loadImage(image, &grid),
                kStatusOk);

            // Each thread has its own points; one thread first computes them all alone.
            std::vector<std::vector<Probe>> points(kThreads);
            std::vector<std::vector<Outcome>> alone(kThreads);
            int outside = 0, noData = 0;
            for (int t = 0; t < kThreads; ++t) {
                points[t] = probes(1234u + t);
                for (const Probe& p : points[t]) {
                    Outcome o{0, 0.0};
                    o.status = interpolateGrid(grid.get(), p.y, p.x, &o.value);
                    outside += o.status == kStatusOutsideGrid;
                    noData += o.status == kStatusGridNoData;
                    alone[t].push_back(o);
                }
            }
            EXPECT_GT(outside, 0);  // the runs do cover the failures
            EXPECT_GT(noData, 0);

            std::vector<std::vector<Outcome>> together(kThreads);
            for (int t = 0; t < kThreads; ++t) together[t].reserve(points[t].size());
            runTogether([&](int t) {
                for (const Probe& p : points[t]) {
                    Outcome o{0, 0.0};
                    o.status = interpolateGrid(grid.get(), p.y, p.x, &o.value);
                    together[t].push_back(o);
                }
            });

            for (int t = 0; t < kThreads; ++t) {
                int differing = 0;
                for (size_t k = 0; k < points[t].size(); ++k) {
                    if (!sameOutcome(together[t][k], alone[t][k])) {
                        if (++differing <= 3) {
                            ADD_FAILURE() << "thread " << t << " point " << points[t][k].y << ", "
                                          << points[t][k].x << ": status " << together[t][k].status
                                          << " value " << together[t][k].value << ", alone "
                                          << alone[t][k].status << " " << alone[t][k].value;
                        }
                    }
                }
                EXPECT_EQ(differing, 0) << "thread " << t;
            }
        }
    }
}

TEST(GridConcurrency, DatumGridsOnOneLockGiveTheValuesOfOneThread) {
    // Latitude and longitude shift grids (arc-seconds) on one lattice, no-data nodes in the
    // longitude grid: a point looked up locks once for both.
    std::vector<uint8_t> block;
    for (int g = 0; g < 2; ++g) {
        GridDescription d = gridDescription(0x02, 2);
        std::vector<double> nodes = gridNodes(d);
        if (g == 0) {
            d.options = 0;
            for (double& v : nodes) v = v == -9999.0 ? 1.5 : v / 10.0;
        }
        // A grid item: the name, its NUL, then the image.
        const char* name = g == 0 ? "lat.grd" : "lon.grd";
        block.insert(block.end(), name, name + std::strlen(name) + 1);
        const std::vector<uint8_t> image = vorex_test::gridBytes(d, nodes, 1);
        block.insert(block.end(), image.begin(), image.end());
    }
    block.push_back(15);  // no height grid
    CsibDescription c;
    initCsibDescription(&c);
    c.gridFilesExternal = 0;
    c.datumType = 4;
    c.semiMajorAxis = 6378388.0;
    c.semiMinorAxis = 6378388.0 * (1.0 - 1.0 / 297.0);
    c.datumBlock = vorex_test::csibBlock(block);
    vorex_test::RecordPtr record;
    ASSERT_EQ(vorex_test::readRecord(vorex_test::csibBytes(c), &record), kStatusOk);
    const GridDatum* datum = static_cast<const GridDatum*>(record->datumParams);
    ASSERT_EQ(datum->longitudeGrid->lock, datum->latitudeGrid->lock);

    constexpr double kDeg = 3.14159265358979323846 / 180.0;
    struct Result {
        EngineStatus status;
        GeodeticPoint point;
    };
    auto shift = [&](int t, const Probe& p) {
        GeodeticPoint in;
        std::memset(&in, 0, sizeof in);
        in.latitude = p.y * kDeg;
        in.longitude = p.x * kDeg;
        Result r;
        std::memset(&r, 0, sizeof r);
        r.status = t % 2 == 0 ? record->datum.forward(record.get(), &in, &r.point)
                              : record->datum.inverse(record.get(), &in, &r.point);
        return r;
    };
    std::vector<std::vector<Probe>> points(kThreads);
    std::vector<std::vector<Result>> alone(kThreads), together(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        points[t] = probes(77u + t);
        for (const Probe& p : points[t]) alone[t].push_back(shift(t, p));
    }
    for (int t = 0; t < kThreads; ++t) together[t].reserve(points[t].size());
    runTogether([&](int t) {
        for (const Probe& p : points[t]) {
            together[t].push_back(shift(t, p));
            // The longitude grid on its own, through the lock it borrows.
            double value = 0.0;
            if (t == 0) interpolateGrid(datum->longitudeGrid, p.y, p.x, &value);
        }
    });
    for (int t = 0; t < kThreads; ++t) {
        int differing = 0;
        for (size_t k = 0; k < points[t].size(); ++k) {
            differing += together[t][k].status != alone[t][k].status ||
                         std::memcmp(&together[t][k].point, &alone[t][k].point,
                                     sizeof(GeodeticPoint)) != 0;
        }
        EXPECT_EQ(differing, 0) << "thread " << t;
    }
}

}  // namespace
}  // namespace vorex
