// The public C++ interface: conversions, factors and separations equal to the component's
// own Transform / ScaleFactor / Convergence / CombinedFactor bit for bit (the path the vorex
// tool takes), batches equal to single points in any layout and on any number of threads,
// failing points isolated, loading errors as vorex::Error, names of the types.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "com/coordinate_system_fixtures.h"
#include "com/transformer_fixtures.h"
#include "vorex/vorex.h"

namespace {

using transformer_test::ComRef;
using vorex::AngleUnit;
using vorex::CoordinateSystem;
using vorex::CoordinateType;
using vorex::Point3;

constexpr double kDeg = system_fixtures::kDeg;

::testing::Environment* const kModule =
    ::testing::AddGlobalTestEnvironment(new transformer_test::ModuleEnvironment);

bool sameDouble(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Points as WGS-84 latitude, longitude (radians) and height over the fixtures' area.
struct Points {
    std::vector<double> x, y, z;
    size_t size() const { return x.size(); }
};

Points wgs84Grid(size_t rows, size_t columns) {
    Points p;
    for (size_t i = 0; i < rows; ++i) {
        for (size_t j = 0; j < columns; ++j) {
            p.x.push_back((41.0 + 10.0 * i / rows) * kDeg);
            p.y.push_back((6.0 + 9.0 * j / columns) * kDeg);
            p.z.push_back(100.0 + 7.0 * static_cast<double>((i + j) % 13));
        }
    }
    return p;
}

// The component's own transformer loaded with a fixture.
class ComponentTransformer {
  public:
    explicit ComponentTransformer(const std::vector<uint8_t>& csib) {
        transformer_test::newTransformer(&m_ref);
        CSIBErrorCodes code = hvrCSIBFail;
        EXPECT_EQ(S_OK, transformer_test::loadBytes(m_ref.get(), csib, &code));
    }
    // S_OK with hvrTransformationOK, else false.
    bool transform(int from, double x, double y, double z, int to, Point3* out) {
        TransformationErrorCodes code = hvrTransformationFail;
        const HRESULT hr = m_ref->Transform(static_cast<CoordinateTypes>(from), x, y, z,
                                            static_cast<CoordinateTypes>(to), &out->x, &out->y,
                                            &out->z, &code);
        return hr == S_OK && code == hvrTransformationOK;
    }
    ICoordinateTransformer* get() const { return m_ref.get(); }

  private:
    ComRef<ICoordinateTransformer> m_ref;
};

// Every pair of types from WGS-84 LLH through every target and back, on each fixture: the
// interface's one-point and batch results are the component's own doubles.
TEST(VorexApiConversion, EqualsTheComponentTransformBitForBit) {
    const Points p = wgs84Grid(12, 12);
    for (int k = 0; k < system_fixtures::kSystemCount; ++k) {
        SCOPED_TRACE(k);
        const std::vector<uint8_t> csib = system_fixtures::systemCsib(k);
        const CoordinateSystem cs = CoordinateSystem::fromCsib(csib.data(), csib.size());
        ComponentTransformer component(csib);
        for (int to = 0; to < vorex::kCoordinateTypeCount; ++to) {
            SCOPED_TRACE(to);
            std::vector<double> ox(p.size()), oy(p.size()), oz(p.size());
            std::vector<int32_t> status(p.size(), 12345);
            cs.convert(CoordinateType::Wgs84Llh, static_cast<CoordinateType>(to), p.size(),
                       p.x.data(), p.y.data(), p.z.data(), ox.data(), oy.data(), oz.data(),
                       status.data());
            size_t compared = 0;
            for (size_t i = 0; i < p.size(); ++i) {
                Point3 expected{};
                const bool ok = component.transform(1, p.x[i], p.y[i], p.z[i], to, &expected);
                ASSERT_EQ(ok, status[i] == 0) << i << " status " << status[i];
                if (!ok) {
                    EXPECT_TRUE(std::isnan(ox[i]) && std::isnan(oy[i]) && std::isnan(oz[i]));
                    continue;
                }
                ++compared;
                ASSERT_TRUE(sameDouble(expected.x, ox[i]) && sameDouble(expected.y, oy[i]) &&
                            sameDouble(expected.z, oz[i]))
                    << i;
                // And back from the target type to every other type, one point at a time.
                for (int back = 0; back < vorex::kCoordinateTypeCount; back += 3) {
                    Point3 viaComponent{};
                    Point3 viaApi{};
                    const bool componentOk =
                        component.transform(to, ox[i], oy[i], oz[i], back, &viaComponent);
                    const vorex::Status s =
                        cs.tryConvert(static_cast<CoordinateType>(to),
                                      static_cast<CoordinateType>(back), {ox[i], oy[i], oz[i]},
                                      &viaApi, AngleUnit::Radians);
                    ASSERT_EQ(componentOk, s.ok());
                    if (componentOk) {
                        ASSERT_TRUE(sameDouble(viaComponent.x, viaApi.x) &&
                                    sameDouble(viaComponent.y, viaApi.y) &&
                                    sameDouble(viaComponent.z, viaApi.z));
                    }
                }
            }
            EXPECT_GT(compared, p.size() / 2);
        }
    }
}

TEST(VorexApiConversion, FactorsEqualTheComponentsBitForBit) {
    const Points p = wgs84Grid(8, 8);
    const std::vector<uint8_t> csib = system_fixtures::systemCsib(3);
    const CoordinateSystem cs = CoordinateSystem::fromCsib(csib.data(), csib.size());
    ComponentTransformer component(csib);
    std::vector<double> k(p.size()), gamma(p.size()), combined(p.size());
    std::vector<int32_t> status(p.size());
    EXPECT_EQ(0u, cs.scaleFactors(p.size(), p.x.data(), p.y.data(), k.data(), status.data()));
    EXPECT_EQ(0u, cs.convergences(p.size(), p.x.data(), p.y.data(), gamma.data(), status.data()));
    EXPECT_EQ(0u, cs.combinedFactors(p.size(), p.x.data(), p.y.data(), p.z.data(),
                                     combined.data(), status.data()));
    for (size_t i = 0; i < p.size(); ++i) {
        double ek = 0.0, eg = 0.0, ec = 0.0;
        TransformationErrorCodes code = hvrTransformationFail;
        ASSERT_EQ(S_OK, component.get()->ScaleFactor(p.x[i], p.y[i], &ek, &code));
        ASSERT_EQ(S_OK, component.get()->Convergence(p.x[i], p.y[i], &eg, &code));
        ASSERT_EQ(S_OK, component.get()->CombinedFactor(p.x[i], p.y[i], p.z[i], &ec, &code));
        EXPECT_TRUE(sameDouble(ek, k[i]) && sameDouble(eg, gamma[i]) && sameDouble(ec, combined[i]))
            << i;
        EXPECT_TRUE(sameDouble(ek, cs.scaleFactor(p.x[i], p.y[i], AngleUnit::Radians)));
        EXPECT_NEAR(eg / kDeg, cs.convergence(p.x[i] / kDeg, p.y[i] / kDeg, AngleUnit::Degrees),
                    1e-12);
    }
    const CoordinateSystem wgs84;
    try {
        wgs84.scaleFactor(0.5, 0.1, AngleUnit::Radians);
        FAIL() << "a system without a projection has no scale factor";
    } catch (const vorex::Error& e) {
        EXPECT_EQ(-32, e.status().code);
        EXPECT_NE(nullptr, std::strstr(e.what(), "scale factor")) << e.what();
    }
}

// The separation of the fixture with the embedded geoid: a plane that bilinear interpolation
// reproduces, so N is the plane's value at the WGS-84 position.
TEST(VorexApiConversion, GeoidSeparationIsTheVerticalModels) {
    const std::vector<uint8_t> csib = system_fixtures::systemCsib(2);
    const CoordinateSystem cs = CoordinateSystem::fromCsib(csib.data(), csib.size());
    ASSERT_TRUE(cs.hasGeoid());
    const double lat[] = {41.25, 45.0, 50.75};
    const double lon[] = {5.5, 10.0, 15.25};
    double n[3];
    int32_t status[3];
    ASSERT_EQ(0u, cs.geoidSeparations(3, lat, lon, n, status, {AngleUnit::Degrees, 1}));
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(system_fixtures::geoidPlane(lat[i], lon[i]), n[i], 1e-9) << i;
        EXPECT_TRUE(sameDouble(n[i], cs.geoidSeparation(lat[i], lon[i], AngleUnit::Degrees)));
    }
    // Outside the grid: the grid's status, NaN; without a vertical model: -33.
    const double farLat = 60.0, farLon = 30.0;
    double farN = 0.0;
    int32_t farStatus = 0;
    EXPECT_EQ(1u, cs.geoidSeparations(1, &farLat, &farLon, &farN, &farStatus,
                                      {AngleUnit::Degrees, 1}));
    EXPECT_NE(0, farStatus);
    EXPECT_TRUE(std::isnan(farN));
    try {
        CoordinateSystem().geoidSeparation(45.0, 10.0, AngleUnit::Degrees);
        FAIL();
    } catch (const vorex::Error& e) {
        EXPECT_EQ(-33, e.status().code);
    }
}

TEST(VorexApiBatch, LayoutsThreadsAndInPlaceGiveTheSameDoubles) {
    const Points p = wgs84Grid(150, 150);  // 22 500 points: five parts of at least 4096
    const std::vector<uint8_t> csib = system_fixtures::systemCsib(3);
    const CoordinateSystem cs = CoordinateSystem::fromCsib(csib.data(), csib.size());
    const size_t n = p.size();
    std::vector<double> x1(n), y1(n), z1(n);
    std::vector<int32_t> s1(n);
    cs.convert(CoordinateType::Wgs84Llh, CoordinateType::OrientatedNeh, n, p.x.data(), p.y.data(),
               p.z.data(), x1.data(), y1.data(), z1.data(), s1.data(), {AngleUnit::Radians, 1});

    std::vector<double> x4(n), y4(n), z4(n);
    std::vector<int32_t> s4(n);
    cs.convert(CoordinateType::Wgs84Llh, CoordinateType::OrientatedNeh, n, p.x.data(), p.y.data(),
               p.z.data(), x4.data(), y4.data(), z4.data(), s4.data(), {AngleUnit::Radians, 8});

    std::vector<Point3> aos(n);
    for (size_t i = 0; i < n; ++i) aos[i] = {p.x[i], p.y[i], p.z[i]};
    std::vector<int32_t> sa(n);
    cs.convert(CoordinateType::Wgs84Llh, CoordinateType::OrientatedNeh, aos.data(), n, aos.data(),
               sa.data(), {AngleUnit::Radians, 3});

    Points inPlace = p;
    cs.convert(CoordinateType::Wgs84Llh, CoordinateType::OrientatedNeh, n, inPlace.x.data(),
               inPlace.y.data(), inPlace.z.data(), inPlace.x.data(), inPlace.y.data(),
               inPlace.z.data(), nullptr, {AngleUnit::Radians, 0});

    for (size_t i = 0; i < n; ++i) {
        ASSERT_EQ(0, s1[i]);
        ASSERT_EQ(0, s4[i]);
        ASSERT_EQ(0, sa[i]);
        ASSERT_TRUE(sameDouble(x1[i], x4[i]) && sameDouble(y1[i], y4[i]) && sameDouble(z1[i], z4[i]));
        ASSERT_TRUE(sameDouble(x1[i], aos[i].x) && sameDouble(y1[i], aos[i].y) &&
                    sameDouble(z1[i], aos[i].z));
        ASSERT_TRUE(sameDouble(x1[i], inPlace.x[i]) && sameDouble(y1[i], inPlace.y[i]) &&
                    sameDouble(z1[i], inPlace.z[i]));
    }
    // Failing points spread over the threads' chunks: the same statuses and count.
    Points bad = p;
    for (size_t i = 0; i < n; i += 997) bad.x[i] = std::nan("");
    const size_t expected = (n + 996) / 997;
    EXPECT_EQ(expected, cs.convert(CoordinateType::Wgs84Llh, CoordinateType::OrientatedNeh, n,
                                   bad.x.data(), bad.y.data(), bad.z.data(), x1.data(), y1.data(),
                                   z1.data(), s1.data(), {AngleUnit::Radians, 1}));
    EXPECT_EQ(expected, cs.convert(CoordinateType::Wgs84Llh, CoordinateType::OrientatedNeh, n,
                                   bad.x.data(), bad.y.data(), bad.z.data(), x4.data(), y4.data(),
                                   z4.data(), s4.data(), {AngleUnit::Radians, 8}));
    EXPECT_EQ(s1, s4);
}

// Many threads at once on one system and its copies, each with its own batches.
TEST(VorexApiBatch, OneSystemServesManyThreadsAtOnce) {
    const Points p = wgs84Grid(40, 50);
    const std::vector<uint8_t> csib = system_fixtures::systemCsib(2);
    const CoordinateSystem cs = CoordinateSystem::fromCsib(csib.data(), csib.size());
    const size_t n = p.size();
    std::vector<double> ex(n), ey(n), ez(n);
    cs.convert(CoordinateType::Wgs84Llh, CoordinateType::OrientatedNee, n, p.x.data(), p.y.data(),
               p.z.data(), ex.data(), ey.data(), ez.data(), nullptr);
    std::vector<int> mismatches(6, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            const CoordinateSystem copy = cs;
            std::vector<double> ox(n), oy(n), oz(n);
            for (int round = 0; round < 5; ++round) {
                copy.convert(CoordinateType::Wgs84Llh, CoordinateType::OrientatedNee, n,
                             p.x.data(), p.y.data(), p.z.data(), ox.data(), oy.data(), oz.data(),
                             nullptr);
                for (size_t i = 0; i < n; ++i) {
                    if (!sameDouble(ox[i], ex[i]) || !sameDouble(oy[i], ey[i]) ||
                        !sameDouble(oz[i], ez[i])) {
                        ++mismatches[t];
                    }
                }
            }
        });
    }
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < 6; ++t) EXPECT_EQ(0, mismatches[t]) << t;
}

TEST(VorexApiBatch, AFailingPointGivesNaNAndItsStatusOnly) {
    const std::vector<uint8_t> csib = system_fixtures::systemCsib(0);
    const CoordinateSystem cs = CoordinateSystem::fromCsib(csib.data(), csib.size());
    const double nan = std::nan("");
    // Degrees; the second point is not finite, the third on the far side of the globe.
    const std::vector<double> lat = {45.0, nan, 10.0, 46.0};
    const std::vector<double> lon = {15.0, 15.0, 195.0, 14.0};
    const std::vector<double> h = {0.0, 0.0, 0.0, 10.0};
    std::vector<double> n(4), e(4), z(4);
    std::vector<int32_t> status(4);
    const size_t failed =
        cs.convert(CoordinateType::Wgs84Llh, CoordinateType::OrientatedNeh, 4, lat.data(),
                   lon.data(), h.data(), n.data(), e.data(), z.data(), status.data(),
                   {AngleUnit::Degrees, 1});
    EXPECT_EQ(2u, failed);
    EXPECT_EQ(0, status[0]);
    EXPECT_EQ(-10000, status[1]);
    EXPECT_EQ(-16, status[2]);
    EXPECT_EQ(0, status[3]);
    for (int i : {1, 2}) EXPECT_TRUE(std::isnan(n[i]) && std::isnan(e[i]) && std::isnan(z[i]));
    for (int i : {0, 3}) {
        const Point3 one = cs.convert(CoordinateType::Wgs84Llh, CoordinateType::OrientatedNeh,
                                      {lat[i], lon[i], h[i]}, AngleUnit::Degrees);
        EXPECT_TRUE(sameDouble(one.x, n[i]) && sameDouble(one.y, e[i]) && sameDouble(one.z, z[i]));
    }
    // The one-point form throws the same status; the try form leaves its output alone.
    try {
        cs.convert(CoordinateType::Wgs84Llh, CoordinateType::OrientatedNeh, {10.0, 195.0, 0.0},
                   AngleUnit::Degrees);
        FAIL();
    } catch (const vorex::Error& error) {
        EXPECT_EQ(-16, error.status().code);
        EXPECT_STREQ("convert: point outside the projection domain or grid area (status -16)",
                     error.what());
    }
    Point3 untouched{1.0, 2.0, 3.0};
    EXPECT_EQ(-10001, cs.tryConvert(static_cast<CoordinateType>(10), CoordinateType::Wgs84Llh,
                                    {0.0, 0.0, 0.0}, &untouched, AngleUnit::Radians)
                          .code);
    EXPECT_EQ(1.0, untouched.x);
    // A batch with a type outside 0 .. 9 fails every point with -10001.
    EXPECT_EQ(4u, cs.convert(CoordinateType::Wgs84Llh, static_cast<CoordinateType>(-1), 4,
                             lat.data(), lon.data(), h.data(), n.data(), e.data(), z.data(),
                             status.data()));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(-10001, status[i]);
    EXPECT_TRUE(std::isnan(n[0]));
}

// Degrees in and out are the radian results scaled by 180 / pi, as the vorex tool scales them.
TEST(VorexApiConversion, DegreesScaleOnlyTheAngles) {
    const std::vector<uint8_t> csib = system_fixtures::systemCsib(1);
    const CoordinateSystem cs = CoordinateSystem::fromCsib(csib.data(), csib.size());
    const double toRadians = 0.017453292519943295769236907684886;
    const double toDegrees = 57.295779513082320876798154814105;
    const Point3 inDegrees{47.5, 11.25, 520.0};
    const Point3 grid = cs.convert(CoordinateType::LocalLlh, CoordinateType::OrientatedNee,
                                   inDegrees, AngleUnit::Degrees);
    const Point3 gridFromRadians =
        cs.convert(CoordinateType::LocalLlh, CoordinateType::OrientatedNee,
                   {inDegrees.x * toRadians, inDegrees.y * toRadians, inDegrees.z},
                   AngleUnit::Radians);
    EXPECT_TRUE(sameDouble(grid.x, gridFromRadians.x) && sameDouble(grid.y, gridFromRadians.y) &&
                sameDouble(grid.z, gridFromRadians.z));
    const Point3 back = cs.convert(CoordinateType::OrientatedNee, CoordinateType::Wgs84Llh, grid,
                                   AngleUnit::Degrees);
    const Point3 backRadians = cs.convert(CoordinateType::OrientatedNee, CoordinateType::Wgs84Llh,
                                          grid, AngleUnit::Radians);
    EXPECT_TRUE(sameDouble(back.x, backRadians.x * toDegrees) &&
                sameDouble(back.y, backRadians.y * toDegrees) && sameDouble(back.z, backRadians.z));
}

TEST(VorexApiGeodesic, InverseAndForwardCloseOnTheLocalEllipsoid) {
    const std::vector<uint8_t> csib = system_fixtures::systemCsib(3);  // Bessel
    const CoordinateSystem cs = CoordinateSystem::fromCsib(csib.data(), csib.size());
    for (vorex::GeodesicFormula method :
         {vorex::GeodesicFormula::Vincenty, vorex::GeodesicFormula::Robbins}) {
        const vorex::GeodesicLine line =
            cs.geodesicInverse(48.0, 11.0, 48.9, 12.3, AngleUnit::Degrees, method);
        EXPECT_NEAR(140000.0, line.distance, 10000.0);
        const vorex::GeodesicEnd end = cs.geodesicForward(48.0, 11.0, line.azimuth12,
                                                          line.distance, AngleUnit::Degrees, method);
        EXPECT_NEAR(48.9, end.latitude, 1e-7);
        EXPECT_NEAR(12.3, end.longitude, 1e-7);
        double lat1 = 48.0, lon1 = 11.0, lat2 = 48.9, lon2 = 12.3, s = 0.0, a12 = 0.0;
        int32_t status = 1;
        EXPECT_EQ(0u, cs.geodesicInverses(1, &lat1, &lon1, &lat2, &lon2, &s, &a12, nullptr,
                                          &status, method, {AngleUnit::Degrees, 1}));
        EXPECT_TRUE(sameDouble(s, line.distance) && sameDouble(a12, line.azimuth12));
    }
    // A point that is not a number fails alone, with the geodesic's status.
    double lat1 = std::nan(""), lon1 = 0.0, lat2 = 0.0, lon2 = 17.0, s = 0.0;
    int32_t status = 0;
    const CoordinateSystem wgs84;
    EXPECT_EQ(1u, wgs84.geodesicInverses(1, &lat1, &lon1, &lat2, &lon2, &s, nullptr, nullptr,
                                         &status, vorex::GeodesicFormula::Vincenty,
                                      {AngleUnit::Degrees, 1}));
    EXPECT_EQ(-20003, status);
    EXPECT_TRUE(std::isnan(s));
}

TEST(VorexApiLoading, BadCsibsAndFilesAreErrorsWithTheEngineStatus) {
    const std::vector<uint8_t> csib = system_fixtures::systemCsib(3);
    std::vector<uint8_t> truncated(csib.begin(), csib.begin() + csib.size() / 2);
    std::vector<uint8_t> badMagic = csib;
    badMagic[0] = 'X';
    for (const std::vector<uint8_t>* bytes : {&truncated, &badMagic}) {
        try {
            CoordinateSystem::fromCsib(bytes->data(), bytes->size());
            FAIL();
        } catch (const vorex::Error& e) {
            EXPECT_EQ(-5, e.status().code);
        }
    }
    CoordinateSystem kept;
    EXPECT_EQ(-5, CoordinateSystem::tryFromCsib(truncated.data(), truncated.size(), &kept).code);
    EXPECT_EQ(138u, kept.csib().size());  // still the built-in default

    const std::string path = ::testing::TempDir() + "vorex_api_test_system.csib";
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(csib.data()), csib.size());
    }
    const CoordinateSystem fromFile = CoordinateSystem::fromCsibFile(path);
    EXPECT_EQ(csib, fromFile.csib());
    EXPECT_EQ("stress three", fromFile.name());
    EXPECT_TRUE(fromFile.hasProjection());
    std::remove(path.c_str());
    try {
        CoordinateSystem::fromCsibFile(path);
        FAIL();
    } catch (const vorex::Error& e) {
        EXPECT_EQ(-101, e.status().code);
        EXPECT_NE(nullptr, std::strstr(e.what(), path.c_str())) << e.what();
    }
}

TEST(VorexApiNames, TypesReadFromEveryFormTheToolAccepts) {
    for (int t = 0; t < vorex::kCoordinateTypeCount; ++t) {
        const auto type = static_cast<CoordinateType>(t);
        vorex::CoordinateType parsed = CoordinateType::Wgs84Xyz;
        ASSERT_TRUE(vorex::parseCoordinateType(vorex::coordinateTypeName(type), &parsed));
        EXPECT_EQ(type, parsed);
        ASSERT_TRUE(vorex::parseCoordinateType(std::to_string(t), &parsed));
        EXPECT_EQ(type, parsed);
    }
    vorex::CoordinateType parsed = CoordinateType::Wgs84Xyz;
    EXPECT_TRUE(vorex::parseCoordinateType("HVRORIENTATEDNEH", &parsed));
    EXPECT_EQ(CoordinateType::OrientatedNeh, parsed);
    EXPECT_FALSE(vorex::parseCoordinateType("orientated", &parsed));
    EXPECT_FALSE(vorex::parseCoordinateType("10", &parsed));
    EXPECT_STREQ("", vorex::coordinateTypeName(static_cast<CoordinateType>(12)));
    EXPECT_STREQ(VOREX_VERSION_STRING, vorex::versionString());
}

}  // namespace
