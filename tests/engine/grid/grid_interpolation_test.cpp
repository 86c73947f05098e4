// Grid interpolation: the four methods against closed forms, snapping to the bounds,
// longitude wrap, outside and no-data statuses, scaling, and the node window that reads
// its source only when a stencil leaves it.
#include "engine/grid/grid_interpolation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <thread>

#include "engine/base/platform.h"
#include "engine/base/temp_directory.h"
#include "engine/grid/grid_file.h"
#include "engine/grid/grid_writer.h"
#include "grid_test_support.h"

namespace vorex {
namespace {

using vorex_test::gridBytes;
using vorex_test::GridPtr;
using vorex_test::latticeValues;
using vorex_test::loadFile;
using vorex_test::loadImage;

class GridInterpolation : public ::testing::Test {
  protected:
    void SetUp() override {
        platformStartup();
        ASSERT_FALSE(scratch_.path().empty());
    }
    void TearDown() override { platformShutdown(); }

    // A grid whose node (i, j) holds f(X, Y) at the node's coordinates.
    GridPtr gridOf(GridDescription d, const std::function<double(double, double)>& f) {
        const std::vector<double> nodes = latticeValues(
            d, [&](int i, int j) { return f(d.minX + i * d.spacingX, d.minY + j * d.spacingY); });
        GridPtr grid;
        EXPECT_EQ(loadImage(gridBytes(d, nodes, 1), &grid), 0);
        return grid;
    }
    double at(GridFile* grid, double y, double x) {
        double value = std::numeric_limits<double>::quiet_NaN();
        const EngineStatus status = interpolateGrid(grid, y, x, &value);
        EXPECT_EQ(status, 0) << "at " << y << ", " << x;
        return value;
    }

    TempDirectory scratch_;
};

// Points spread over the whole grid, off the nodes, including the last cells.
std::vector<std::pair<double, double>> samplePoints(const GridDescription& d) {
    std::vector<std::pair<double, double>> points;
    for (int a = 0; a <= 23; ++a) {
        for (int b = 0; b <= 19; ++b) {
            const double ty = (b + 0.013 * a / 23.0) / 19.0 * 0.999;
            const double tx = (a + 0.017 * b / 19.0) / 23.0 * 0.999;
            points.push_back({d.minY + (d.maxY - d.minY) * ty, d.minX + (d.maxX - d.minX) * tx});
        }
    }
    return points;
}

TEST_F(GridInterpolation, BilinearReproducesBilinearSurfaces) {
    auto f = [](double x, double y) { return 3.0 + 2.0 * x - 1.5 * y + 0.25 * x * y; };
    GridDescription d = plainGridDescription(-4.0, 10.0, 0.5, 0.25, 9, 11);
    d.options = kGridOptionColumnMajor;
    d.outerAscending = 0;
    GridPtr grid = gridOf(d, f);
    for (const auto& p : samplePoints(d)) {
        EXPECT_NEAR(at(grid.get(), p.first, p.second), f(p.second, p.first), 1e-12);
    }
}

TEST_F(GridInterpolation, QuadraticReproducesBiquadraticSurfaces) {
    auto f = [](double x, double y) {
        return 1.0 - 0.5 * x + 0.75 * y + 0.3 * x * x - 0.2 * y * y + 0.1 * x * y +
               0.05 * x * x * y - 0.02 * x * y * y + 0.01 * x * x * y * y;
    };
    for (int16_t order : {3, 4, 5}) {
        GridDescription d = plainGridDescription(0.0, -3.0, 0.5, 0.5, 8, 10);
        d.methodBits = 0x08;
        d.order = order;
        GridPtr grid = gridOf(d, f);
        for (const auto& p : samplePoints(d)) {
            EXPECT_NEAR(at(grid.get(), p.first, p.second), f(p.second, p.first), 1e-11)
                << "order " << order;
        }
    }
}

TEST_F(GridInterpolation, SplineReproducesBilinearSurfacesAndFollowsSmoothData) {
    auto plane = [](double x, double y) { return 4.0 - x + 2.0 * y + 0.5 * x * y; };
    auto smooth = [](double x, double y) { return std::sin(x) * std::cos(y); };
    for (int16_t order : {2, 3, 4, 5}) {
        GridDescription d = plainGridDescription(0.0, 0.0, 0.05, 0.05, 41, 41);
        d.methodBits = 0x04;
        d.order = order;
        GridPtr linear = gridOf(d, plane);
        GridPtr curved = gridOf(d, smooth);
        double worst = 0;
        for (const auto& p : samplePoints(d)) {
            EXPECT_NEAR(at(linear.get(), p.first, p.second), plane(p.second, p.first), 1e-12)
                << "order " << order;
            worst = std::max(
                worst, std::fabs(at(curved.get(), p.first, p.second) - smooth(p.second, p.first)));
        }
        // The linear interpolation bound h^2/8 (|f_xx| + |f_yy|) holds for every stencil (the
        // natural end conditions keep short splines near it); five nodes do far better.
        const double linearBound = 0.05 * 0.05 / 8 * 2;
        EXPECT_LT(worst, order == 5 ? linearBound / 4 : linearBound) << "order " << order;
    }
}

TEST_F(GridInterpolation, SmallGridsKeepEveryStencilInTheirWindow) {
    // Node windows lowered to the counts (and to an odd size above the order): every stencil
    // still finds its nodes, and a bilinear surface comes back exactly.
    struct Case {
        int32_t countX, countY;
        uint8_t methodBits;
        int16_t order;
    };
    const Case cases[] = {{2, 2, 0x02, 2}, {4, 10, 0x02, 2}, {10, 4, 0x20, 2}, {4, 4, 0x04, 4},
                          {3, 7, 0x04, 3}, {6, 4, 0x04, 4},  {3, 3, 0x08, 3},  {4, 5, 0x08, 4}};
    auto f = [](double x, double y) { return 1.0 + 2.0 * x - 3.0 * y + 0.5 * x * y; };
    for (const Case& c : cases) {
        GridDescription d = plainGridDescription(0.0, 0.0, 1.0, 1.0, c.countY, c.countX);
        d.methodBits = c.methodBits;
        d.order = c.order;
        d.options = kGridOptionNoLongitudeWrap;
        GridPtr grid = gridOf(d, f);
        ASSERT_NE(grid.get(), nullptr);
        for (const auto& p : samplePoints(d)) {
            const double value = at(grid.get(), p.first, p.second);
            if (c.methodBits == 0x20) {
                EXPECT_TRUE(std::isfinite(value));
            } else {
                EXPECT_NEAR(value, f(p.second, p.first), 1e-12)
                    << c.countX << "x" << c.countY << " bits " << int(c.methodBits);
            }
        }
    }
}

TEST_F(GridInterpolation, SplinePassesThroughNodesUpToTheLastOne) {
    GridDescription d = plainGridDescription(0.0, 0.0, 1.0, 1.0, 7, 7);
    d.methodBits = 0x04;
    d.order = 5;
    d.options = kGridOptionNoLongitudeWrap;
    auto f = [](double x, double y) { return std::exp(0.3 * x) - y * y * 0.1 + x * y; };
    GridPtr grid = gridOf(d, f);
    for (int j = 0; j < 7; ++j) {
        for (int i = 0; i < 7; ++i) EXPECT_NEAR(at(grid.get(), j, i), f(i, j), 1e-12) << i << j;
    }
}

TEST_F(GridInterpolation, SmoothBilinearWeightsInClosedForm) {
    auto corner = [](double x, double y) { return x * 10.0 + y * 100.0 + x * x * y; };
    GridDescription d = plainGridDescription(0.0, 0.0, 1.0, 1.0, 6, 6);
    d.methodBits = 0x20;
    d.options = kGridOptionNoLongitudeWrap;
    GridPtr grid = gridOf(d, corner);
    auto s = [](double t) { return t * t * (3 - 2 * t); };
    for (double fx : {0.0, 0.1, 0.35, 0.5, 0.8}) {
        for (double fy : {0.0, 0.2, 0.5, 0.9}) {
            const double x = 2 + fx, y = 3 + fy;
            const double expected =
                (1 - s(fx)) * (1 - s(fy)) * corner(2, 3) + s(fx) * (1 - s(fy)) * corner(3, 3) +
                (1 - s(fx)) * s(fy) * corner(2, 4) + s(fx) * s(fy) * corner(3, 4);
            EXPECT_NEAR(at(grid.get(), y, x), expected, 1e-10) << fx << " " << fy;
        }
    }
    // Zero slope at a node: a step of 1e-4 changes the value by the square of it only.
    const double nodeValue = at(grid.get(), 3.0, 2.0);
    EXPECT_EQ(nodeValue, corner(2, 3));
    EXPECT_LT(std::fabs(at(grid.get(), 3.0, 2.0001) - nodeValue), 1e-5);
    EXPECT_LT(std::fabs(at(grid.get(), 3.0001, 2.0) - nodeValue), 1e-5);
}

TEST_F(GridInterpolation, BoundsSnapAndTheLastCellIsUsed) {
    auto f = [](double x, double y) { return 1000.0 * x + 10.0 * y; };
    GridDescription d = plainGridDescription(-1.0, 2.0, 0.5, 0.5, 5, 5);  // X 2 .. 4, Y -1 .. 1
    GridPtr grid = gridOf(d, f);
    const double corner = f(4.0, 1.0);
    EXPECT_EQ(at(grid.get(), 1.0, 4.0), corner);
    EXPECT_EQ(at(grid.get(), 1.0 - 5e-11, 4.0 - 5e-11), corner);  // snapped, exactly
    EXPECT_EQ(at(grid.get(), 1.0 + 5e-11, 4.0 + 5e-11), corner);  // inside after snapping
    EXPECT_EQ(at(grid.get(), -1.0 - 5e-11, 2.0 - 5e-11), f(2.0, -1.0));
    EXPECT_NE(at(grid.get(), 1.0 - 1e-8, 4.0), corner);  // beyond the snap distance

    double value = 42.0;
    EXPECT_EQ(interpolateGrid(grid.get(), 1.0 + 1e-9, 3.0, &value), kStatusOutsideGrid);
    EXPECT_EQ(interpolateGrid(grid.get(), -1.5, 3.0, &value), kStatusOutsideGrid);
    d.options = kGridOptionNoLongitudeWrap;
    grid = gridOf(d, f);
    EXPECT_EQ(interpolateGrid(grid.get(), 0.0, 4.0 + 1e-9, &value), kStatusOutsideGrid);
    EXPECT_EQ(interpolateGrid(grid.get(), 0.0, 1.99, &value), kStatusOutsideGrid);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(interpolateGrid(grid.get(), nan, 3.0, &value), kStatusOutsideGrid);
    EXPECT_EQ(interpolateGrid(grid.get(), 0.0, nan, &value), kStatusOutsideGrid);
    EXPECT_EQ(interpolateGrid(grid.get(), 0.0, std::numeric_limits<double>::infinity(), &value),
              kStatusOutsideGrid);
    EXPECT_EQ(value, 42.0);  // unchanged on failure
    EXPECT_EQ(interpolateGrid(grid.get(), 0.0, 3.0, nullptr), kStatusMissingOutput);
    EXPECT_EQ(interpolateGrid(nullptr, 0.0, 3.0, &value), kStatusMissingOutput);
}

TEST_F(GridInterpolation, LongitudesWrapByFullCircle) {
    auto f = [](double x, double y) { return x + 1000.0 * y; };
    struct Case {
        double minX, spacing;
        int32_t count;
        uint8_t options;
        double x;
        EngineStatus status;
        double evaluatedAt;
    };
    const Case cases[] = {
        {0.0, 10.0, 37, 0, -10.0, kStatusOk, 350.0},      // 0 .. 360
        {-180.0, 10.0, 37, 0, 190.0, kStatusOk, -170.0},  // -180 .. 180
        {-10.0, 1.0, 21, 0, 355.0, kStatusOk, -5.0},      // -10 .. 10
        {-10.0, 1.0, 21, 0, -365.0, kStatusOk, -5.0},
        {-10.0, 1.0, 21, 0, 720.0, kStatusOutsideGrid, 0},
        {0.0, 10.0, 37, kGridOptionNoLongitudeWrap, -10.0, kStatusOutsideGrid, 0},
        // A projected grid without the bit still shifts eastings below minX by 360.
        {1000.0, 10.0, 101, 0, 700.0, kStatusOk, 1060.0},
        {1000.0, 10.0, 101, kGridOptionNoLongitudeWrap, 700.0, kStatusOutsideGrid, 0},
    };
    for (const Case& c : cases) {
        GridDescription d = plainGridDescription(0.0, c.minX, 1.0, c.spacing, 3, c.count);
        d.options = c.options;
        GridPtr grid = gridOf(d, f);
        double value = -1;
        ASSERT_EQ(interpolateGrid(grid.get(), 1.5, c.x, &value), c.status) << c.minX << " " << c.x;
        if (c.status == kStatusOk) {
            EXPECT_NEAR(value, f(c.evaluatedAt, 1.5), 1e-9) << c.minX << " " << c.x;
        }
    }
}

TEST_F(GridInterpolation, NoDataNodesInTheStencil) {
    GridDescription d = plainGridDescription(0.0, 0.0, 1.0, 1.0, 8, 8);
    d.options = kGridOptionNoDataCheck | kGridOptionNoLongitudeWrap;
    d.noDataValue = -9999.0;
    auto f = [](double x, double y) {
        if (x == 5.0 && y == 4.0) return -9999.0 + 5e-6;  // within the tolerance
        return x + y;
    };
    GridPtr grid = gridOf(d, f);
    double value = 0;
    // The node is a stencil corner with weight 0 when evaluated on the neighbouring node.
    EXPECT_EQ(interpolateGrid(grid.get(), 4.0, 4.0 + 1e-9, &value), kStatusGridNoData);
    EXPECT_EQ(value, -9999.0);
    EXPECT_EQ(interpolateGrid(grid.get(), 4.5, 5.5, &value), kStatusGridNoData);
    // Held in the window but not in the stencil: a value.
    EXPECT_EQ(at(grid.get(), 4.5, 3.5), 8.0);
    EXPECT_EQ(at(grid.get(), 2.0, 5.0), 7.0);
    // Without the check the node is only a number.
    d.options = kGridOptionNoLongitudeWrap;
    grid = gridOf(d, f);
    EXPECT_NEAR(at(grid.get(), 4.0, 4.5), (8.0 + (-9999.0 + 5e-6)) / 2, 1e-9);
    // A node 2e-5 away from the marker holds data.
    d.options = kGridOptionNoDataCheck | kGridOptionNoLongitudeWrap;
    d.noDataValue = -9999.0 + 5e-6 + 2e-5;
    grid = gridOf(d, f);
    EXPECT_EQ(interpolateGrid(grid.get(), 4.0, 5.0, &value), kStatusOk);
}

TEST_F(GridInterpolation, ScaledIntegersAreDividedOnEntry) {
    for (uint8_t bits : {0x01, 0x02, 0x04, 0x20}) {
        GridDescription d = plainGridDescription(0.0, 0.0, 1.0, 1.0, 4, 4);
        d.valueTypeBits = bits;
        d.options = kGridOptionScaled;
        d.valueDivisor = 8.0;
        const std::vector<double> nodes =
            latticeValues(d, [](int i, int j) { return i * 3 - j * 5 + 7; });
        GridPtr grid;
        ASSERT_EQ(loadImage(gridBytes(d, nodes, 1), &grid), 0);
        EXPECT_EQ(at(grid.get(), 2.0, 1.0), (3 - 10 + 7) / 8.0);
        EXPECT_EQ(at(grid.get(), 2.5, 1.5), (4.5 - 12.5 + 7) / 8.0);
    }
}

// A header whose bounds disagree with its nodes (the maximum three cells past the last
// node, or half a cell short of it, or a minimum of -1e300 with an ordinary spacing) places
// its values nowhere it can be trusted: it is refused. Within half a spacing it loads.
TEST_F(GridInterpolation, BoundsThatDisagreeWithTheNodesAreRefused) {
    struct Case {
        double minY, maxY, minX, maxX, spacing;
        bool loads;
    };
    const Case cases[] = {
        {0.0, 5.0, 0.0, 8.0, 1.0, false},    {0.0, 8.0, 0.0, 5.0, 1.0, false},
        {0.0, 4.4, 0.0, 5.0, 1.0, false},    {-1e300, 5.0, 0.0, 5.0, 1.0, false},
        {0.0, 5.0, 0.0, 1e30, 1.0, false},   {0.0, 5.0, 0.0, 5.0, 1e-300, false},
        {0.0, 5.0, 0.0, 5.0, 1.0, true},     {0.0, 5.4, 0.0, 4.6, 1.0, true},
        {-90.0, 90.0, -180.0, 0.0, 36.0, true},
    };
    for (const Case& c : cases) {
        GridDescription d = plainGridDescription(c.minY, c.minX, c.spacing, c.spacing, 6, 6);
        d.maxY = c.maxY;
        d.maxX = c.maxX;
        d.options = kGridOptionNoLongitudeWrap;
        const std::vector<double> nodes = latticeValues(d, [](int i, int j) { return i + j; });
        GridPtr grid;
        EXPECT_EQ(loadImage(gridBytes(d, nodes, 1), &grid),
                  c.loads ? kStatusOk : kStatusBadDataFileFormat)
            << c.minY << " " << c.maxY << " " << c.minX << " " << c.maxX << " " << c.spacing;
    }
}

// A divisor so small that a stored value divided by it overflows is refused; the smallest
// divisor that keeps every value of the type finite loads.
TEST_F(GridInterpolation, DivisorsThatOverflowAValueAreRefused) {
    struct Case {
        uint8_t valueTypeBits;
        double divisor;
        bool loads;
    };
    const Case cases[] = {
        {0x04, 5.6e-307, false}, {0x04, 1e-290, true}, {0x02, 1e-305, false},
        {0x02, 1e-300, true},    {0x08, 1e-280, false}, {0x08, 1e-260, true},
        {0x10, 0.5, false},      {0x10, 1.0, true},     {0x10, -2.0, true},
    };
    for (const Case& c : cases) {
        GridDescription d = plainGridDescription(0.0, 0.0, 1.0, 1.0, 4, 4);
        d.valueTypeBits = c.valueTypeBits;
        d.options = kGridOptionNoLongitudeWrap | kGridOptionScaled;
        d.valueDivisor = c.divisor;
        const std::vector<double> nodes = latticeValues(d, [](int i, int j) { return i - j; });
        GridPtr grid;
        EXPECT_EQ(loadImage(gridBytes(d, nodes, 1), &grid),
                  c.loads ? kStatusOk : kStatusBadDataFileFormat)
            << int(c.valueTypeBits) << " " << c.divisor;
    }
}

TEST_F(GridInterpolation, PointsInTheWindowReadNoSource) {
    GridDescription d = plainGridDescription(0.0, 0.0, 1.0, 1.0, 20, 20);
    d.options = kGridOptionNoLongitudeWrap;
    auto f = [](double x, double y) { return x + 100.0 * y; };
    GridPtr grid = gridOf(d, f);
    EXPECT_DOUBLE_EQ(at(grid.get(), 10.3, 10.3), f(10.3, 10.3));
    EXPECT_EQ(grid->windowFirstX, 8);
    EXPECT_EQ(grid->windowLastY, 12);

    // Overwrite every stored value of the grid's own image copy: only a refill can see it.
    void* copy = nullptr;
    ASSERT_EQ(gridParameterAddress(grid.get(), 1, &copy), 0);
    const double changed = 1e6;
    for (int k = 0; k < 400; ++k) {
        std::memcpy(static_cast<uint8_t*>(copy) + 146 + 8 * k, &changed, 8);
    }
    const std::pair<double, double> inside[] = {
        {8.0, 8.0}, {11.99, 11.99}, {8.2, 11.7}, {11.9, 8.0}, {10.5, 9.5}};
    for (const auto& p : inside) {
        EXPECT_DOUBLE_EQ(at(grid.get(), p.first, p.second), f(p.second, p.first));
    }
    // A stencil outside the window refills it from the changed source.
    EXPECT_EQ(at(grid.get(), 15.5, 15.5), changed);
    EXPECT_EQ(at(grid.get(), 10.3, 10.3), changed);
}

TEST_F(GridInterpolation, FileGridReadsOnlyOnRefillAndForgetsAFailedOne) {
    // Big enough that the file's own buffering cannot hold it; both byte orders (refills
    // from a view convert big-endian elements one by one, little-endian ones row by row).
    GridDescription d = plainGridDescription(0.0, 0.0, 1.0, 1.0, 200, 200);
    d.options = kGridOptionNoLongitudeWrap;
    auto f = [](double x, double y) { return x - 0.5 * y; };
    const std::vector<double> nodes = latticeValues(d, [&](int i, int j) { return f(i, j); });
    for (int run = 0; run < 4; ++run) {
        const bool mapped = run < 2;
        d.bigEndian = run % 2;
        SCOPED_TRACE(::testing::Message() << (mapped ? "mapped" : "read") << " big "
                                          << int(d.bigEndian));
        const std::string path = scratch_.write("big.grd", [&] {
            const std::vector<uint8_t> bytes = gridBytes(d, nodes, 0);
            return std::string(bytes.begin(), bytes.end());
        }());
        GridPtr grid;
        ASSERT_EQ(loadFile(path, &grid), 0);
        ASSERT_NE(grid->fileView.bytes, nullptr);
        if (!mapped) closeFileView(&grid->fileView);
        EXPECT_EQ(at(grid.get(), 3.25, 190.5), f(190.5, 3.25));
        // The file loses its nodes; points in the window still have their values. A
        // mapped file is not read where it has no bytes left (on Linux that would be a
        // fault): the refill fails as the reads do.
        std::filesystem::resize_file(path, 146);
        EXPECT_EQ(at(grid.get(), 1.0, 189.0), f(189.0, 1.0));
        EXPECT_DOUBLE_EQ(at(grid.get(), 4.9, 192.9), f(192.9, 4.9));
        double value = 7.0;
        EXPECT_EQ(interpolateGrid(grid.get(), 150.0, 20.0, &value), kStatusFileReadFailed);
        EXPECT_EQ(value, 7.0);
        // The failed refill left no window behind: the first point must be read again.
        EXPECT_EQ(interpolateGrid(grid.get(), 3.25, 190.5, &value), kStatusFileReadFailed);
    }
}

// A grid file replaced or removed while its grid is loaded: the grid goes on with the
// file it opened.
TEST_F(GridInterpolation, FileReplacedOrRemovedWhileLoadedKeepsItsValues) {
    GridDescription d = plainGridDescription(0.0, 0.0, 1.0, 1.0, 60, 60);
    d.options = kGridOptionNoLongitudeWrap;
    auto f = [](double x, double y) { return 2.0 * x + 0.25 * y; };
    auto bytesOf = [&](double scale) {
        const std::vector<uint8_t> bytes = gridBytes(
            d, latticeValues(d, [&](int i, int j) { return scale * f(i, j); }), 0);
        return std::string(bytes.begin(), bytes.end());
    };
    const std::string path = scratch_.write("kept.grd", bytesOf(1.0));
    GridPtr grid;
    ASSERT_EQ(loadFile(path, &grid), 0);
    EXPECT_EQ(at(grid.get(), 3.5, 4.5), f(4.5, 3.5));
    std::filesystem::rename(scratch_.write("new.grd", bytesOf(-3.0)), path);
    EXPECT_EQ(at(grid.get(), 50.5, 40.5), f(40.5, 50.5));
    std::filesystem::remove(path);
    EXPECT_EQ(at(grid.get(), 20.25, 10.75), f(10.75, 20.25));
}

// A window filled straight from an image in memory holds what a window filled from the same
// grid's mapped file holds, and what one read from the file holds: every value type, both
// byte orders, every storage order, scaled values, with points jumping about the grid so
// that nearly every one refills it.
TEST_F(GridInterpolation, WindowsFromMemoryAndFromAFileAgreeBitForBit) {
    const uint8_t typeBits[] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20};
    for (uint8_t bits : typeBits) {
        for (uint8_t big = 0; big < 2; ++big) {
            for (uint8_t storage = 0; storage < 8; ++storage) {
                GridDescription d = plainGridDescription(-3.0, 20.0, 0.5, 0.25, 23, 29);
                d.options =
                    kGridOptionNoLongitudeWrap | ((storage & 1) ? kGridOptionColumnMajor : 0);
                d.outerAscending = (storage & 2) ? 1 : 0;
                d.innerAscending = (storage & 4) ? 1 : 0;
                d.valueTypeBits = bits;
                d.bigEndian = big;
                const bool integral = bits <= 0x04;
                if (integral) {
                    d.valueDivisor = 7.0;
                    d.options |= kGridOptionScaled;
                }
                const std::vector<double> nodes = latticeValues(d, [&](int i, int j) {
                    const double v = std::sin(0.7 * i) * 50.0 + std::cos(0.3 * j) * 60.0;
                    return integral ? std::round(v) : v / 3.0;
                });
                SCOPED_TRACE(::testing::Message() << "type bits " << int(bits) << " big "
                                                  << int(big) << " storage " << int(storage));
                const std::string path = scratch_.write("same.grd", [&] {
                    const std::vector<uint8_t> bytes = gridBytes(d, nodes, 0);
                    return std::string(bytes.begin(), bytes.end());
                }());
                GridPtr image, mapped, read;
                ASSERT_EQ(loadImage(gridBytes(d, nodes, 1), &image), 0);
                ASSERT_EQ(loadFile(path, &mapped), 0);
                ASSERT_NE(mapped->fileView.bytes, nullptr);  // refills convert it in place
                // The same file without its view: refills seek and read.
                ASSERT_EQ(loadFile(path, &read), 0);
                closeFileView(&read->fileView);
                std::vector<std::pair<double, double>> points = samplePoints(d);
                for (size_t k = 0; k < points.size(); ++k) {
                    const auto& p = points[(k * 151) % points.size()];
                    double fromImage = 0.0, fromView = 1.0, fromReads = 2.0;
                    ASSERT_EQ(interpolateGrid(image.get(), p.first, p.second, &fromImage), 0);
                    ASSERT_EQ(interpolateGrid(mapped.get(), p.first, p.second, &fromView), 0);
                    ASSERT_EQ(interpolateGrid(read.get(), p.first, p.second, &fromReads), 0);
                    ASSERT_EQ(fromImage, fromView) << p.first << ", " << p.second;
                    ASSERT_EQ(fromImage, fromReads) << p.first << ", " << p.second;
                }
            }
        }
    }
}

// Two grids on one lattice looked up at one location give what each gives on its own, and
// the statuses in order: the first grid's failure leaves the second untouched.
TEST_F(GridInterpolation, PairOfGridsGivesEachGridsOwnValueAndStatus) {
    GridDescription d = plainGridDescription(0.0, 0.0, 1.0, 1.0, 20, 20);
    d.options = kGridOptionNoLongitudeWrap | kGridOptionNoDataCheck;
    d.noDataValue = -500.0;
    auto f = [](double x, double y) { return 0.37 * x - 1.1 * y + 0.05 * x * y; };
    auto g = [](double x, double y) { return x == 15.0 && y == 15.0 ? -500.0 : std::sin(x) + y; };
    auto h = [](double x, double y) { return x == 3.0 && y == 17.0 ? -500.0 : x * x - y; };
    GridPtr first = gridOf(d, f), second = gridOf(d, g), noDataFirst = gridOf(d, h);
    ASSERT_TRUE(gridsShareLocations(first.get(), second.get()));
    GridPtr alone[2] = {gridOf(d, f), gridOf(d, g)};
    auto pairAt = [&](GridFile* a, GridFile* b, double y, double x, double* va, double* vb) {
        GridLocation location;
        EXPECT_EQ(locateOnGrid(a, y, x, &location), 0);
        return interpolatePairAtLocation(a, b, &location, va, vb);
    };
    // The windows of the two grids around other nodes that both hold the stencil.
    at(first.get(), 5.6, 5.6);
    at(second.get(), 4.2, 4.2);
    ASSERT_NE(first->windowFirstX, second->windowFirstX);
    for (const auto& p : samplePoints(d)) {
        double va = 0.0, vb = 0.0;
        const EngineStatus status = pairAt(first.get(), second.get(), p.first, p.second, &va, &vb);
        double ea = 1.0, eb = 2.0;
        ASSERT_EQ(interpolateGrid(alone[0].get(), p.first, p.second, &ea), 0);
        const EngineStatus expected = interpolateGrid(alone[1].get(), p.first, p.second, &eb);
        ASSERT_EQ(status, expected) << p.first << ", " << p.second;
        ASSERT_EQ(va, ea) << p.first << ", " << p.second;
        ASSERT_EQ(vb, eb) << p.first << ", " << p.second;
    }
    at(second.get(), 2.5, 2.5);  // a window away from the next point
    const int16_t secondWindowY = second->windowFirstY;
    double va = 7.0, vb = 8.0;
    EXPECT_EQ(pairAt(noDataFirst.get(), second.get(), 16.5, 3.2, &va, &vb), kStatusGridNoData);
    EXPECT_EQ(va, -500.0);
    EXPECT_EQ(vb, 8.0);
    EXPECT_EQ(second->windowFirstY, secondWindowY);  // not refilled for the point
}

TEST_F(GridInterpolation, MethodWithoutCodeIsRefused) {
    GridDescription d = plainGridDescription(0.0, 0.0, 1.0, 1.0, 4, 4);
    GridPtr grid = gridOf(d, [](double x, double y) { return x * y; });
    grid->method = 3;
    double value = 5.0;
    EXPECT_EQ(interpolateGrid(grid.get(), 1.0, 1.0, &value), kStatusBadInterpolationMethod);
    EXPECT_EQ(value, 5.0);
}

TEST_F(GridInterpolation, ThreadsShareOneGridThroughItsLock) {
    GridDescription d = plainGridDescription(0.0, 0.0, 1.0, 1.0, 60, 60);
    d.methodBits = 0x04;
    d.order = 5;
    d.options = kGridOptionNoLongitudeWrap;
    auto f = [](double x, double y) { return 3.0 * x - y; };
    GridPtr grid = gridOf(d, f);
    int wrong[2] = {0, 0};
    auto work = [&](int id) {
        for (int k = 0; k < 2000; ++k) {
            // Points far apart, so that every call refills the window.
            const double x = id == 0 ? 5.5 + (k % 7) * 7.0 : 52.25 - (k % 5) * 9.0;
            const double y = id == 0 ? 50.5 - (k % 3) * 20.0 : 4.75 + (k % 4) * 13.0;
            double value = 0;
            if (interpolateGrid(grid.get(), y, x, &value) != 0 ||
                std::fabs(value - f(x, y)) > 1e-9) {
                ++wrong[id];
            }
        }
    };
    std::thread first(work, 0), second(work, 1);
    first.join();
    second.join();
    EXPECT_EQ(wrong[0], 0);
    EXPECT_EQ(wrong[1], 0);
}

}  // namespace
}  // namespace vorex
