// Scale factor, convergence and combined factor: the numeric fallbacks against the
// Transverse Mercator closed forms, the status rules, the combined factor formula and
// Robbins' distance.
#include "engine/projection/projection_factors.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/base/csib_fields.h"
#include "engine/projection/projection_methods.h"
#include "engine/projection/transverse_mercator.h"

namespace vorex {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;
constexpr double kA = kWgs84SemiMajorAxis;
constexpr double kB = kWgs84SemiMinorAxis;
constexpr double kE2 = (kA * kA - kB * kB) / (kA * kA);

// Entries standing in for a projection that provides no closed forms, or fails.
EngineStatus notProvidedScale19(CoordinateSystemRecord*, const GeodeticPoint*, double*) {
    return kStatusNoPointScale19;
}
EngineStatus notProvidedScale20(CoordinateSystemRecord*, const GeodeticPoint*, double*) {
    return kStatusNoPointScale;
}
EngineStatus positiveScale(CoordinateSystemRecord*, const GeodeticPoint*, double* k) {
    *k = 1234.0;
    return kStatusWgs84HeightNotSettled;
}
EngineStatus notProvidedConvergence(CoordinateSystemRecord*, const GeodeticPoint*, double*) {
    return kStatusNoConvergence;
}
EngineStatus otherFailureConvergence(CoordinateSystemRecord*, const GeodeticPoint*, double*) {
    return kStatusBadCsib;
}
EngineStatus undefinedConvergence(CoordinateSystemRecord*, const GeodeticPoint*, double* g) {
    *g = 5.0;
    return kStatusConvergenceUndefined;
}
EngineStatus failingForward(CoordinateSystemRecord*, const GeodeticPoint*, GridPoint* out) {
    out->north = 1.0;
    return kStatusOutsideGridArea;
}
EngineStatus failingInverse(CoordinateSystemRecord*, const GridPoint*, GeodeticPoint* out) {
    out->latitude = 1.0;
    return kStatusNotConverged;
}

// WGS-84 record with a type-14 projection on central meridian lam0, loaded by hand.
class FactorRecord {
  public:
    explicit FactorRecord(double centralMeridian = 0.0, double originLatitude = 0.0) {
        record_.semiMajorAxis = kA;
        record_.semiMinorAxis = kB;
        record_.flattening = (kA - kB) / kA;
        record_.eccentricitySquared = kE2;
        record_.eccentricity = std::sqrt(kE2);
        record_.projectionType = 14;
        record_.originLatitude = originLatitude;
        record_.centralMeridian = centralMeridian;
        record_.projScale = 0.9996;
        record_.gridScale = 1.0;
        EXPECT_EQ(kStatusOk, fillProjectionTable(&record_));
        const CsibCursor noBlock{nullptr, 0, 0};
        EXPECT_EQ(kStatusOk, record_.projection.load(&record_, &noBlock));
    }
    ~FactorRecord() { kTransverseMercatorMethods.release(&record_); }
    FactorRecord(const FactorRecord&) = delete;
    FactorRecord& operator=(const FactorRecord&) = delete;

    CoordinateSystemRecord* get() { return &record_; }
    ProjectionMethodTable& table() { return record_.projection; }

  private:
    CoordinateSystemRecord record_{};
};

GeodeticPoint pointAt(double latitudeDeg, double longitudeDeg) {
    GeodeticPoint p{};
    p.latitude = latitudeDeg * kDeg;
    p.longitude = longitudeDeg * kDeg;
    return p;
}

struct FallbackCase {
    double latitudeDeg;
    double deltaLongitudeDeg;
};

// Within 3 degrees of the central meridian, where the forward and inverse series agree to
// a micrometre (further out their disagreement, not the method, dominates a 5 m step).
const FallbackCase kFallbackCases[] = {
    {0.0, 0.0},  {0.0, 1.0},  {0.0, 3.0},    {1e-6, -2.0}, {-10.0, 3.0}, {15.0, 1.0},
    {30.0, 2.0}, {45.0, 3.0}, {-45.0, -3.0}, {60.0, 1.0},  {70.0, 3.0},  {85.0, -2.0},
};

// The numeric point scale (5 m grid step, Robbins distance) agrees with the closed form.
// The numeric convergence is the azimuth of a 100 m chord of the grid-north line, whose
// image on the ellipsoid turns by E / (k0^2 rho nu) per metre: the chord leans by half of
// that over 100 m, i.e. 50 E / (k0^2 rho nu), which the closed form plus that lean matches.
TEST(NumericFallback, AgreesWithTheTransverseMercatorClosedForms) {
    const double lam0 = 9.0;
    const double k0 = 0.9996;
    for (const FallbackCase& c : kFallbackCases) {
        FactorRecord closed(lam0 * kDeg);
        FactorRecord numeric(lam0 * kDeg);
        numeric.table().pointScale = c.latitudeDeg < 20.0 ? notProvidedScale19 : notProvidedScale20;
        numeric.table().convergence = notProvidedConvergence;
        const GeodeticPoint p = pointAt(c.latitudeDeg, lam0 + c.deltaLongitudeDeg);

        double kClosed = 0, kNumeric = 0, gClosed = 0, gNumeric = 0;
        ASSERT_EQ(kStatusOk, scaleFactorAt(closed.get(), &p, &kClosed));
        ASSERT_EQ(kStatusOk, scaleFactorAt(numeric.get(), &p, &kNumeric));
        ASSERT_EQ(kStatusOk, convergenceAt(closed.get(), &p, &gClosed));
        ASSERT_EQ(kStatusOk, convergenceAt(numeric.get(), &p, &gNumeric));
        EXPECT_NEAR(kClosed, kNumeric, 1e-8) << c.latitudeDeg << " " << c.deltaLongitudeDeg;

        GridPoint g{};
        ASSERT_EQ(kStatusOk, closed.table().forward(closed.get(), &p, &g));
        const double w = 1.0 - kE2 * std::sin(p.latitude) * std::sin(p.latitude);
        const double nu = kA / std::sqrt(w);
        const double rho = kA * (1.0 - kE2) / (w * std::sqrt(w));
        const double lean = 0.5 * kNumericConvergenceStep * g.east / (k0 * k0 * rho * nu);
        const double arcsec = 3600.0 / kDeg;
        EXPECT_NEAR((gClosed + lean) * arcsec, gNumeric * arcsec, 0.003)
            << c.latitudeDeg << " " << c.deltaLongitudeDeg;
    }
}

TEST(FactorStatus, WithoutAProjectionEachOperationFailsAndWritesNothing) {
    CoordinateSystemRecord empty{};
    empty.semiMajorAxis = kA;
    empty.semiMinorAxis = kB;
    empty.eccentricitySquared = kE2;
    GeodeticPoint p = pointAt(10.0, 10.0);
    p.hasHeight = 1;
    double out = 42.0;
    EXPECT_EQ(kStatusNoScaleProjection, scaleFactorAt(&empty, &p, &out));
    EXPECT_EQ(kStatusNoConvergenceProjection, convergenceAt(&empty, &p, &out));
    EXPECT_EQ(kStatusNoScaleProjection, combinedFactorAt(&empty, &p, &out));
    EXPECT_EQ(42.0, out);
}

TEST(FactorStatus, UndefinedConvergenceIsPassedOnNotComputed) {
    FactorRecord r;
    r.table().convergence = undefinedConvergence;
    const GeodeticPoint p = pointAt(30.0, 2.0);
    double gamma = 42.0;
    EXPECT_EQ(kStatusConvergenceUndefined, convergenceAt(r.get(), &p, &gamma));
    EXPECT_EQ(42.0, gamma);
}

// Every answer other than success from the projection's own entry sends the operation to
// the numeric method; the entry's status never reaches the caller.
TEST(FactorStatus, AnyOtherEntryStatusFallsBackToTheNumericMethod) {
    const GeodeticPoint p = pointAt(30.0, 2.0);
    FactorRecord numeric;
    numeric.table().pointScale = notProvidedScale20;
    numeric.table().convergence = notProvidedConvergence;
    double kNumeric = 0, gNumeric = 0;
    ASSERT_EQ(kStatusOk, scaleFactorAt(numeric.get(), &p, &kNumeric));
    ASSERT_EQ(kStatusOk, convergenceAt(numeric.get(), &p, &gNumeric));

    FactorRecord odd;
    odd.table().pointScale = positiveScale;
    odd.table().convergence = otherFailureConvergence;
    double k = 0, gamma = 0;
    ASSERT_EQ(kStatusOk, scaleFactorAt(odd.get(), &p, &k));
    ASSERT_EQ(kStatusOk, convergenceAt(odd.get(), &p, &gamma));
    EXPECT_EQ(kNumeric, k);
    EXPECT_EQ(gNumeric, gamma);
    EXPECT_NEAR(1.0, k, 0.001);
}

TEST(FactorStatus, NumericMethodsPassOnForwardAndInverseFailures) {
    const GeodeticPoint p = pointAt(30.0, 2.0);
    for (int failing = 0; failing < 2; ++failing) {
        FactorRecord r;
        r.table().pointScale = notProvidedScale20;
        r.table().convergence = notProvidedConvergence;
        if (failing == 0) {
            r.table().forward = failingForward;
        } else {
            r.table().inverse = failingInverse;
        }
        const EngineStatus expected = failing == 0 ? kStatusOutsideGridArea : kStatusNotConverged;
        GeodeticPoint withHeight = p;
        withHeight.hasHeight = 1;
        double out = 42.0;
        EXPECT_EQ(expected, scaleFactorAt(r.get(), &p, &out));
        EXPECT_EQ(expected, convergenceAt(r.get(), &p, &out));
        EXPECT_EQ(expected, combinedFactorAt(r.get(), &withHeight, &out));
        EXPECT_EQ(expected, numericScale(r.get(), &p, &out));
        EXPECT_EQ(42.0, out);
    }
}

TEST(FactorGridScale, DoublesTheScaleFactorFromEitherMethodButNotTheConvergence) {
    const GeodeticPoint p = pointAt(-40.0, 4.0);
    FactorRecord closed;
    FactorRecord numeric;
    numeric.table().pointScale = notProvidedScale19;
    double k1 = 0, kn1 = 0, g1 = 0;
    ASSERT_EQ(kStatusOk, scaleFactorAt(closed.get(), &p, &k1));
    ASSERT_EQ(kStatusOk, scaleFactorAt(numeric.get(), &p, &kn1));
    ASSERT_EQ(kStatusOk, convergenceAt(closed.get(), &p, &g1));

    closed.get()->gridScale = 2.0;
    numeric.get()->gridScale = 2.0;
    double k2 = 0, kn2 = 0, g2 = 0;
    ASSERT_EQ(kStatusOk, scaleFactorAt(closed.get(), &p, &k2));
    ASSERT_EQ(kStatusOk, scaleFactorAt(numeric.get(), &p, &kn2));
    ASSERT_EQ(kStatusOk, convergenceAt(closed.get(), &p, &g2));
    EXPECT_DOUBLE_EQ(2.0 * k1, k2);
    EXPECT_DOUBLE_EQ(2.0 * kn1, kn2);
    EXPECT_EQ(g1, g2);
}

TEST(CombinedFactor, IsScaleTimesRadiusOverRadiusPlusHeight) {
    FactorRecord r;
    GeodeticPoint p = pointAt(47.0, 2.5);
    double k = 0;
    ASSERT_EQ(kStatusOk, scaleFactorAt(r.get(), &p, &k));
    const double s = std::sin(p.latitude);
    const double nu = kA / std::sqrt(1.0 - kE2 * s * s);

    struct Case {
        uint8_t hasHeight, hasElevation;
        double height, elevation, expectedH;
    };
    const Case cases[] = {
        {1, 0, 0.0, 0.0, 0.0},           // at the ellipsoid the combined factor is the scale
        {1, 0, 1500.0, 0.0, 1500.0},     // height alone
        {1, 1, 1500.0, -300.0, 1500.0},  // height wins over elevation
        {0, 1, 99.0, 812.5, 812.5},      // elevation when there is no height
        {1, 0, -120.0, 0.0, -120.0},     // below the ellipsoid
    };
    for (const Case& c : cases) {
        p.hasHeight = c.hasHeight;
        p.hasElevation = c.hasElevation;
        p.height = c.height;
        p.elevation = c.elevation;
        double cf = 0;
        ASSERT_EQ(kStatusOk, combinedFactorAt(r.get(), &p, &cf));
        EXPECT_NEAR(k * nu / (nu + c.expectedH), cf, 1e-15) << c.expectedH;
    }

    p.hasHeight = 0;
    p.hasElevation = 0;
    double cf = 42.0;
    EXPECT_EQ(kStatusCombinedFactorNoHeight, combinedFactorAt(r.get(), &p, &cf));
    EXPECT_EQ(42.0, cf);
}

TEST(CombinedFactor, FixedRadiusReplacesThePrimeVerticalRadius) {
    FactorRecord r;
    r.get()->useFixedRadius = 1;
    r.get()->fixedRadius = 6.4e6;
    r.get()->gridScale = 1.5;
    GeodeticPoint p = pointAt(-12.0, -1.0);
    double k = 0, cf = 0;
    ASSERT_EQ(kStatusOk, scaleFactorAt(r.get(), &p, &k));
    p.hasHeight = 1;
    p.height = 6.4e6;  // a height equal to the radius halves the factor
    ASSERT_EQ(kStatusOk, combinedFactorAt(r.get(), &p, &cf));
    EXPECT_DOUBLE_EQ(k / 2.0, cf);
    p.height = 250.0;
    ASSERT_EQ(kStatusOk, combinedFactorAt(r.get(), &p, &cf));
    EXPECT_DOUBLE_EQ(k * 6.4e6 / (6.4e6 + 250.0), cf);
}

// Meridian arc by Simpson's rule over the meridian radius of curvature.
double meridianArc(double latitude1, double latitude2) {
    const int n = 2000;
    const double h = (latitude2 - latitude1) / n;
    auto rho = [](double phi) {
        const double s = std::sin(phi);
        return kA * (1.0 - kE2) / std::pow(1.0 - kE2 * s * s, 1.5);
    };
    double sum = rho(latitude1) + rho(latitude2);
    for (int i = 1; i < n; ++i) sum += (i % 2 == 1 ? 4.0 : 2.0) * rho(latitude1 + i * h);
    return std::fabs(sum * h / 3.0);
}

TEST(RobbinsDistance, AlongAMeridianIsTheMeridianArc) {
    const double pairs[][2] = {
        {0.0, 5.0 / 6.4e6},           {0.0, -1.0 * kDeg},         {30.0 * kDeg, 30.0 * kDeg + 8e-7},
        {-61.0 * kDeg, -60.0 * kDeg}, {45.0 * kDeg, 44.0 * kDeg}, {89.0 * kDeg, 89.9 * kDeg},
    };
    for (const auto& pair : pairs) {
        double s = 0, az12 = 0, az21 = 0;
        robbinsDistance(pair[0], 0.3, pair[1], 0.3, kA, kB, &s, &az12, &az21);
        const double arc = meridianArc(pair[0], pair[1]);
        EXPECT_NEAR(arc, s, 1e-9 * arc + 1e-9) << pair[0] << " " << pair[1];
        EXPECT_NEAR(pair[1] > pair[0] ? 0.0 : kPi, az12, 1e-9) << pair[0] << " " << pair[1];
    }
}

TEST(RobbinsDistance, OnTheEquatorIsTheShorterArcOfTheEquator) {
    struct Case {
        double lam1, lam2, expectedArc;
    };
    const Case cases[] = {
        {0.1, 0.3, 0.2},
        {0.3, 0.1, 0.2},
        {-3.0, 3.0, 2.0 * kPi - 6.0},
        {-kPi, 0.5, kPi - 0.5},  // -pi is taken as +pi
    };
    for (const Case& c : cases) {
        double s = 0, az12 = 0, az21 = 0;
        robbinsDistance(0.0, c.lam1, 0.0, c.lam2, kA, kB, &s, &az12, &az21);
        EXPECT_NEAR(kA * c.expectedArc, s, 1e-6) << c.lam1 << " " << c.lam2;
    }
}

TEST(RobbinsDistance, IdenticalPointsAndOnePoleAreZeroApart) {
    double s = 1, az12 = 1, az21 = 1;
    robbinsDistance(0.7, 0.2, 0.7, 0.2, kA, kB, &s, &az12, &az21);
    EXPECT_EQ(0.0, s);
    EXPECT_EQ(0.0, az12);
    s = 1;
    robbinsDistance(kPi / 2, 0.2, kPi / 2, 2.9, kA, kB, &s, &az12, &az21);
    EXPECT_EQ(0.0, s);
}

}  // namespace
}  // namespace vorex
