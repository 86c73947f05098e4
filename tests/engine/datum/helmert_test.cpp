// Seven-parameter similarity: the exact rotation against its elementary factors, the
// rotation convention (coordinate frame), a published worked example, the exact reverse,
// and the 56-byte block in both byte orders.
#include "engine/datum/helmert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace vorex {
namespace {

constexpr double kArcSecond = 3.14159265358979323846 / (180.0 * 3600.0);

typedef double Matrix[3][3];

void multiply(const Matrix l, const Matrix r, Matrix out) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            out[i][j] = l[i][0] * r[0][j] + l[i][1] * r[1][j] + l[i][2] * r[2][j];
        }
    }
}

HelmertParameters makeHelmert(double tX, double tY, double tZ, double rX, double rY, double rZ,
                              double s) {
    const double seven[7] = {tX, tY, tZ, rX, rY, rZ, s};
    HelmertParameters p;
    initHelmert(&p, seven);
    return p;
}

TEST(HelmertRotation, IsTheProductOfTheThreeAxisRotations) {
    const double angles[][3] = {
        {0.3, -1.1, 2.0}, {1e-5, 2e-5, -3e-5}, {-2.5, 0.7, -0.4}, {0.0, 0.0, 1.0}, {1.0, 0.0, 0.0}};
    for (const auto& a : angles) {
        const double cx = std::cos(a[0]), sx = std::sin(a[0]);
        const double cy = std::cos(a[1]), sy = std::sin(a[1]);
        const double cz = std::cos(a[2]), sz = std::sin(a[2]);
        const Matrix r1 = {{1, 0, 0}, {0, cx, sx}, {0, -sx, cx}};
        const Matrix r2 = {{cy, 0, -sy}, {0, 1, 0}, {sy, 0, cy}};
        const Matrix r3 = {{cz, sz, 0}, {-sz, cz, 0}, {0, 0, 1}};
        Matrix r21, expected;
        multiply(r2, r1, r21);
        multiply(r3, r21, expected);

        const HelmertParameters p = makeHelmert(0, 0, 0, a[0], a[1], a[2], 1.0);
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                EXPECT_NEAR(p.rotation[i][j], expected[i][j], 1e-15)
                    << "R[" << i << "][" << j << "] at " << a[0] << " " << a[1] << " " << a[2];
            }
        }
    }
}

TEST(HelmertRotation, SmallAnglesFollowTheCoordinateFrameConvention) {
    // Coordinate frame rotation: R ~ [[1, rZ, -rY], [-rZ, 1, rX], [rY, -rX, 1]].
    const double rX = 2e-6, rY = -3e-6, rZ = 5e-6;
    const HelmertParameters p = makeHelmert(0, 0, 0, rX, rY, rZ, 1.0);
    const Matrix linear = {{1, rZ, -rY}, {-rZ, 1, rX}, {rY, -rX, 1}};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(p.rotation[i][j], linear[i][j], 1e-10);
    }
}

TEST(HelmertApply, MatchesTheCoordinateFrameWorkedExample) {
    // EPSG guidance note 7-2, coordinate frame rotation (method 9607), WGS 72 -> WGS 84:
    // tZ = 4.5 m, rZ = -0.554", dS = +0.219 ppm. Published to the centimetre; the exact
    // product gives X' = 3657660.774, so X is held to 1 cm and Y, Z to half of it.
    const HelmertParameters p = makeHelmert(0, 0, 4.5, 0, 0, -0.554 * kArcSecond, 1.0 + 0.219e-6);
    const double in[3] = {3657660.66, 255768.55, 5201382.11};
    double out[3];
    helmertApply(&p, in, out);
    EXPECT_NEAR(out[0], 3657660.78, 0.01);
    EXPECT_NEAR(out[1], 255778.43, 0.005);
    EXPECT_NEAR(out[2], 5201387.75, 0.005);
}

TEST(HelmertApply, TranslationAndScaleAlone) {
    const double in[3] = {4.0e6, -1.5e6, 4.7e6};
    double out[3];
    const HelmertParameters shift = makeHelmert(-87.0, -98.0, -121.0, 0, 0, 0, 1.0);
    helmertApply(&shift, in, out);
    EXPECT_EQ(out[0], in[0] - 87.0);
    EXPECT_EQ(out[1], in[1] - 98.0);
    EXPECT_EQ(out[2], in[2] - 121.0);

    const HelmertParameters scale = makeHelmert(0, 0, 0, 0, 0, 0, 1.000004);
    helmertApply(&scale, in, out);
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(out[i], in[i] * 1.000004);
}

TEST(HelmertReverse, UndoesApply) {
    const HelmertParameters cases[] = {
        makeHelmert(565.04, 49.91, 465.84, 0.409394 * kArcSecond, -0.359705 * kArcSecond,
                    1.86849 * kArcSecond, 1.0 + 4.0772e-6),
        makeHelmert(-1e3, 2e3, 5e2, 0.4, -1.2, 2.9, 0.97),  // large angles, exact matrix
    };
    const double points[][3] = {
        {3909833.018, -147097.1376, 5020322.4536}, {-2.0e7, 1.0e7, -3.0e6}, {0, 0, 0}};
    for (const HelmertParameters& p : cases) {
        for (const auto& x : points) {
            double there[3], back[3];
            helmertApply(&p, x, there);
            helmertReverse(&p, there, back);
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], x[i], 3e-8);  // a few ulp of 2e7 m
        }
    }
}

TEST(HelmertApply, InPlaceUseGivesTheSameResult) {
    const HelmertParameters p = makeHelmert(10, 20, 30, 0.1, 0.2, 0.3, 1.5);
    double x[3] = {1.0e6, 2.0e6, 3.0e6};
    double expected[3];
    helmertApply(&p, x, expected);
    helmertApply(&p, x, x);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(x[i], expected[i]);
    helmertReverse(&p, x, x);
    EXPECT_NEAR(x[0], 1.0e6, 1e-8);
    EXPECT_NEAR(x[1], 2.0e6, 1e-8);
    EXPECT_NEAR(x[2], 3.0e6, 1e-8);
}

class HelmertBlock : public ::testing::TestWithParam<uint8_t> {};

TEST_P(HelmertBlock, WriteThenReadKeepsEveryValue) {
    const uint8_t swap = GetParam();
    const HelmertParameters original =
        makeHelmert(-87.5, 1e-3, 121.25, 1.5e-6, -2.25e-6, 3.0e-5, 1.0000012);
    CsibOutput out;
    initCsibOutput(&out, swap);
    ASSERT_EQ(writeU8(&out, 0xEE), kStatusOk);  // the block need not start at offset 0
    ASSERT_EQ(writeHelmertBlock(&out, &original), kStatusOk);
    ASSERT_EQ(out.size, 1 + kHelmertBlockSize);

    // The first value is -87.5 in the chosen byte order.
    const double first = -87.5;
    uint8_t expected[8];
    std::memcpy(expected, &first, 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(out.bytes[1 + i], expected[swap ? 7 - i : i]) << i;
    }

    const CsibCursor cursor = {out.bytes, out.size, 1};
    HelmertParameters read;
    ASSERT_EQ(readHelmertBlock(&cursor, swap, &read), kStatusOk);
    EXPECT_EQ(read.tX, original.tX);
    EXPECT_EQ(read.tY, original.tY);
    EXPECT_EQ(read.tZ, original.tZ);
    EXPECT_EQ(read.rX, original.rX);
    EXPECT_EQ(read.rY, original.rY);
    EXPECT_EQ(read.rZ, original.rZ);
    EXPECT_EQ(read.scale, original.scale);
    EXPECT_EQ(0, std::memcmp(read.rotation, original.rotation, sizeof read.rotation));
    freeCsibOutput(&out);
}

TEST_P(HelmertBlock, TruncatedBlockIsRefusedAndLeavesTheOutput) {
    const uint8_t swap = GetParam();
    const HelmertParameters original = makeHelmert(1, 2, 3, 4e-6, 5e-6, 6e-6, 1.0);
    CsibOutput out;
    initCsibOutput(&out, swap);
    ASSERT_EQ(writeHelmertBlock(&out, &original), kStatusOk);
    const CsibCursor cursor = {out.bytes, kHelmertBlockSize - 1, 0};
    HelmertParameters read;
    std::memset(&read, 0x77, sizeof read);
    const HelmertParameters before = read;
    EXPECT_EQ(readHelmertBlock(&cursor, swap, &read), kStatusBadCsib);
    EXPECT_EQ(0, std::memcmp(&read, &before, sizeof read));
    freeCsibOutput(&out);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, HelmertBlock, ::testing::Values(0, 1));

}  // namespace
}  // namespace vorex
