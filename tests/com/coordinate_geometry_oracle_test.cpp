// The geometry object's ellipsoid problems on WGS-84 against GeographicLib: geodesic
// distances, and normal-section azimuths computed exactly from the chord between the two
// points in the local east-north frame; the height above the ellipsoid against the geodesic
// on the raised ellipsoid of the same flattening.
#include <gtest/gtest.h>

#include <GeographicLib/Geocentric.hpp>
#include <GeographicLib/Geodesic.hpp>
#include <cmath>

#include "com/coordinate_geometry.h"
#include "tests/com/transformer_fixtures.h"

namespace {

using namespace transformer_test;

::testing::Environment* const gModule = ::testing::AddGlobalTestEnvironment(new ModuleEnvironment);

constexpr double kPi = 3.14159265358979323846;
constexpr double kA = 6378137.0;
// The flattening below is derived from this rounded semi-minor axis, giving about 0.0033528, so
// that GeographicLib computes on the same ellipsoid as the engine and not on one differing in the
// last digits.
constexpr double kB = 6356752.3142;  // the engine's WGS-84
constexpr double kF = (kA - kB) / kA;

// The remainder brings the difference into -pi to pi, so directions on either side of north
// compare as close: 0.001 and 2 pi - 0.001 give 0.002. It also makes it irrelevant whether an
// azimuth is expressed from 0 to 2 pi or from -pi to pi.
double azimuthGap(double x, double y) { return std::fabs(std::remainder(x - y, 2.0 * kPi)); }

// Azimuth (radians) at point 1 of the plane through point 1's normal and point 2: the
// normal-section azimuth, exactly.
double normalSectionAzimuth(double lat1, double lon1, double lat2, double lon2) {
    const GeographicLib::Geocentric earth(kA, kF);
    double x1, y1, z1, x2, y2, z2;
    // GeographicLib takes degrees, while the sines and cosines below need radians, hence the
    // separate phi and lambda.
    earth.Forward(lat1, lon1, 0.0, x1, y1, z1);
    earth.Forward(lat2, lon2, 0.0, x2, y2, z2);
    const double dx = x2 - x1, dy = y2 - y1, dz = z2 - z1;
    const double phi = lat1 * kDeg, lambda = lon1 * kDeg;
    // Projects the chord on the unit east and north vectors at point 1. The part along the normal
    // is left out because it lies in the section plane and does not alter the direction.
    const double east = -std::sin(lambda) * dx + std::cos(lambda) * dy;
    const double north = -std::sin(phi) * std::cos(lambda) * dx -
                         std::sin(phi) * std::sin(lambda) * dy + std::cos(phi) * dz;
    // East comes first, so the angle runs clockwise from north: a chord pointing due east gives pi
    // / 2.
    return std::atan2(east, north);
}

// Lines (degrees) from 1 km to some hundreds of kilometres in every direction and latitude.
struct Line {
    double lat1, lon1, lat2, lon2;
};
// The first line is about 1 km: 0.009 degrees of latitude at the equator, at some 110.6 km per
// degree. Others cross the equator and the zero meridian, or join points of equal latitude.
const Line kShortLines[] = {
    {0.0, 0.0, 0.009, 0.0},       {45.0, 10.0, 45.005, 10.007}, {-33.9, 18.4, -33.0, 18.9},
    {52.0, 4.0, 51.2, 5.5},       {60.0, 25.0, 61.0, 23.0},     {-70.0, 100.0, -70.5, 102.0},
    {10.0, -80.0, 11.5, -79.0},   {35.0, 139.0, 34.0, 141.0},   {80.0, 0.0, 80.5, 5.0},
    {-45.0, 170.0, -44.0, 171.5}, {0.5, -0.5, -0.5, 0.5},       {23.0, 45.0, 23.0, 47.5},
};

// Each test gets a new transformer and geometry object, so a method or height set in one test does
// not carry over to the next. No coordinate system is loaded into the transformer.
class GeometryOnWgs84 : public ::testing::Test {
  protected:
    void SetUp() override {
        newTransformer(&transformer_);
        ASSERT_EQ(S_OK, HALVIRAImpl::createComponentObject<HALVIRAImpl::CCoordinateGeometry>(
                            nullptr, IID_ICoordinateGeometry, geometry_.outVoid()));
        ASSERT_EQ(S_OK, geometry_->putref_CoordinateTransformer(transformer_.get()));
    }
    ComRef<ICoordinateTransformer> transformer_;
    ComRef<ICoordinateGeometry> geometry_;
};

// Tolerances per method on the short lines: distance (metres) and azimuth (radians). A
// forward problem may miss its end point by the distance tolerance plus the azimuth
// tolerance over the line's length.
struct MethodTolerance {
    GeometryMethods method;
    double distance, azimuth;
};
// Robbins is allowed 200 times the distance error and 10 times the azimuth error of Vincenty.
const MethodTolerance kMethods[] = {
    {hvrVincenty, 1e-5, 5e-9},
    {hvrRobbins, 2e-3, 5e-8},
};

TEST_F(GeometryOnWgs84, InverseGivesTheGeodesicDistanceAndNormalSectionAzimuths) {
    const GeographicLib::Geodesic geodesic(kA, kF);
    for (const MethodTolerance& m : kMethods) {
        ASSERT_EQ(S_OK, geometry_->put_GeometryMethod(m.method));
        for (const Line& l : kShortLines) {
            double s12 = 0, azi1 = 0, azi2 = 0;
            // Only the distance is used from here. The azimuths it returns are those of the
            // geodesic, whereas the object is expected to give those of the normal section.
            geodesic.Inverse(l.lat1, l.lon1, l.lat2, l.lon2, s12, azi1, azi2);
            double az = 0, back = 0, s = 0;
            TransformationErrorCodes code = hvrTransformationFail;
            ASSERT_EQ(S_OK,
                      geometry_->InverseOnEllipsoid(l.lat1 * kDeg, l.lon1 * kDeg, l.lat2 * kDeg,
                                                    l.lon2 * kDeg, &az, &back, &s, &code));
            EXPECT_EQ(hvrTransformationOK, code);
            EXPECT_NEAR(s12, s, m.distance) << m.method << " " << l.lat2 << " " << l.lon2;
            EXPECT_LT(azimuthGap(normalSectionAzimuth(l.lat1, l.lon1, l.lat2, l.lon2), az),
                      m.azimuth)
                << m.method << " " << l.lat2 << " " << l.lon2;
            // The back azimuth is the direction from point 2 to point 1, so the reference swaps
            // the points. The two normal sections differ slightly, so it cannot be derived from
            // the first azimuth.
            EXPECT_LT(azimuthGap(normalSectionAzimuth(l.lat2, l.lon2, l.lat1, l.lon1), back),
                      m.azimuth)
                << m.method << " " << l.lat2 << " " << l.lon2;
        }
    }
}

TEST_F(GeometryOnWgs84, ForwardReachesThePointOfTheNormalSection) {
    const GeographicLib::Geodesic geodesic(kA, kF);
    for (const MethodTolerance& m : kMethods) {
        ASSERT_EQ(S_OK, geometry_->put_GeometryMethod(m.method));
        for (const Line& l : kShortLines) {
            // Start azimuth and length of the line to the end point, then where the object
            // goes with them.
            double s12 = 0, azi1 = 0, azi2 = 0;
            geodesic.Inverse(l.lat1, l.lon1, l.lat2, l.lon2, s12, azi1, azi2);
            const double azimuth = normalSectionAzimuth(l.lat1, l.lon1, l.lat2, l.lon2);
            double lat = 0, lon = 0, back = 0;
            TransformationErrorCodes code = hvrTransformationFail;
            ASSERT_EQ(S_OK, geometry_->ForwardOnEllipsoid(l.lat1 * kDeg, l.lon1 * kDeg, azimuth,
                                                          s12, &lat, &lon, &back, &code));
            EXPECT_EQ(hvrTransformationOK, code);
            double miss = 0;
            // The result is turned back into degrees, and the miss is measured as the geodesic
            // distance in metres between the expected and the reached end point.
            geodesic.Inverse(l.lat2, l.lon2, lat / kDeg, lon / kDeg, miss);
            // For a line of 100 km this allows 1e-5 + 1e5 * 5e-9, about 0.5 mm, for Vincenty and
            // 2e-3 + 1e5 * 5e-8 = 7 mm for Robbins.
            EXPECT_LT(miss, m.distance + s12 * m.azimuth)
                << m.method << " " << l.lat2 << " " << l.lon2;
            EXPECT_LT(azimuthGap(normalSectionAzimuth(l.lat2, l.lon2, l.lat1, l.lon1), back),
                      m.azimuth)
                << m.method << " " << l.lat2 << " " << l.lon2;
        }
    }
}

// The method is not set here, so the test runs on whatever a new geometry object uses by default.
TEST_F(GeometryOnWgs84, VincentyDistancesOverLongLinesAndNearlyAntipodalPoints) {
    const GeographicLib::Geodesic geodesic(kA, kF);
    // Near the antipode the shortest path along the equator ends: beyond 180 * (1 - f), about
    // 179.4 degrees of longitude, the geodesic leaves it. The line to 179.7 lies past that limit.
    const Line kLongLines[] = {
        {51.5, 0.0, 40.7, -74.0}, {-33.9, 151.2, 35.7, 139.7}, {0.0, 0.0, 0.5, 179.5},
        {0.0, 0.0, 0.0, 179.7},   {10.0, 20.0, -10.0, -160.2}, {-60.0, -70.0, 55.0, 100.0},
    };
    for (const Line& l : kLongLines) {
        double s12 = 0;
        geodesic.Inverse(l.lat1, l.lon1, l.lat2, l.lon2, s12);
        double az = 0, back = 0, s = 0;
        TransformationErrorCodes code = hvrTransformationFail;
        ASSERT_EQ(S_OK, geometry_->InverseOnEllipsoid(l.lat1 * kDeg, l.lon1 * kDeg, l.lat2 * kDeg,
                                                      l.lon2 * kDeg, &az, &back, &s, &code));
        EXPECT_EQ(hvrTransformationOK, code) << l.lat2 << " " << l.lon2;
        // Only distances are compared, because over such lengths the normal section and the
        // geodesic part too far for the azimuth checks used on short lines.
        EXPECT_NEAR(s12, s, 1e-3) << l.lat2 << " " << l.lon2;
    }
}

TEST_F(GeometryOnWgs84, HeightAboveEllipsoidIsTheRaisedEllipsoidOfTheSameFlattening) {
    const double h = 1000.0;
    // Keeping the flattening means the semi-minor axis grows by h * (1 - f), about 996.6 m, and
    // not by the full 1000 m.
    const GeographicLib::Geodesic raised(kA + h, kF);
    ASSERT_EQ(S_OK, geometry_->put_HeightAboveEllipsoid(h));
    ComRef<ICoordinateGeometry3D> g3;
    // A second interface of the same object, so the height set above also applies to calls made
    // through it.
    ASSERT_EQ(S_OK, geometry_->QueryInterface(IID_ICoordinateGeometry3D, g3.outVoid()));
    for (const Line& l : kShortLines) {
        double s12 = 0;
        raised.Inverse(l.lat1, l.lon1, l.lat2, l.lon2, s12);
        double az = 0, back = 0, s = 0;
        TransformationErrorCodes code = hvrTransformationFail;
        ASSERT_EQ(S_OK, geometry_->InverseOnEllipsoid(l.lat1 * kDeg, l.lon1 * kDeg, l.lat2 * kDeg,
                                                      l.lon2 * kDeg, &az, &back, &s, &code));
        EXPECT_EQ(hvrTransformationOK, code);
        EXPECT_NEAR(s12, s, 1e-5) << l.lat2 << " " << l.lon2;

        // With heights: the horizontal part on the raised ellipsoid and the height difference.
        double fv = 0, bv = 0, slope = 0;
        code = hvrTransformationFail;
        ASSERT_EQ(S_OK, g3->InverseOnEllipsoid(l.lat1 * kDeg, l.lon1 * kDeg, 20.0, l.lat2 * kDeg,
                                               l.lon2 * kDeg, 520.0, &az, &fv, &back, &bv, &slope,
                                               &code));
        EXPECT_EQ(hvrTransformationOK, code);
        // The heights 20 and 520 enter only through their difference of 500; they do not raise the
        // ellipsoid any further. For the first line, with s12 near 995 m, the slope is about 1114
        // m.
        EXPECT_NEAR(std::hypot(s12, 500.0), slope, 1e-5);
        // The vertical angle is measured from the zenith, so a level line would give pi / 2 and a
        // rising one less: the first line gives about 1.105 radians.
        EXPECT_NEAR(std::atan2(s12, 500.0), fv, 1e-9);
    }
}

}  // namespace
