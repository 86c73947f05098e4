// Transverse Mercator, extended series (type 14): table entries, meridian distance, round
// trips, the footpoint domain failure and the longitude wrap.
#include "engine/projection/transverse_mercator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/base/platform.h"
#include "engine/projection/projection_methods.h"

namespace vorex {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;
constexpr double kA = kWgs84SemiMajorAxis;
constexpr double kB = kWgs84SemiMinorAxis;
constexpr double kE2 = (kA * kA - kB * kB) / (kA * kA);

// A record with the WGS-84 ellipsoid and a type-14 projection, loaded by hand.
class TmRecord {
  public:
    TmRecord(double originLatitude, double centralMeridian, double projScale) {
        record_.semiMajorAxis = kA;
        record_.semiMinorAxis = kB;
        record_.flattening = (kA - kB) / kA;
        record_.eccentricitySquared = kE2;
        record_.eccentricity = std::sqrt(kE2);
        record_.projectionType = 14;
        record_.originLatitude = originLatitude;
        record_.centralMeridian = centralMeridian;
        record_.projScale = projScale;
        record_.gridScale = 1.0;
        fillStatus_ = fillProjectionTable(&record_);
        if (fillStatus_ == kStatusOk) {
            const CsibCursor noBlock{nullptr, 0, 0};
            loadStatus_ = record_.projection.load(&record_, &noBlock);
        }
    }
    ~TmRecord() {
        if (record_.projection.release != nullptr) record_.projection.release(&record_);
    }
    TmRecord(const TmRecord&) = delete;
    TmRecord& operator=(const TmRecord&) = delete;

    CoordinateSystemRecord* get() { return &record_; }
    EngineStatus fillStatus() const { return fillStatus_; }
    EngineStatus loadStatus() const { return loadStatus_; }

    GridPoint forward(double latitude, double longitude) {
        GeodeticPoint in{};
        in.latitude = latitude;
        in.longitude = longitude;
        GridPoint out{};
        EXPECT_EQ(kStatusOk, record_.projection.forward(&record_, &in, &out));
        return out;
    }

    GeodeticPoint inverse(double north, double east) {
        GridPoint in{};
        in.north = north;
        in.east = east;
        GeodeticPoint out{};
        EXPECT_EQ(kStatusOk, record_.projection.inverse(&record_, &in, &out));
        return out;
    }

  private:
    CoordinateSystemRecord record_{};
    EngineStatus fillStatus_ = kStatusOk;
    EngineStatus loadStatus_ = kStatusOk;
};

// Meridian arc from the equator to latitude, by Simpson's rule over the meridian radius
// of curvature (independent of the series under test).
double meridianArc(double latitude) {
    const int n = 4000;
    const double h = latitude / n;
    auto rho = [](double phi) {
        const double s = std::sin(phi);
        return kA * (1.0 - kE2) / std::pow(1.0 - kE2 * s * s, 1.5);
    };
    double sum = rho(0.0) + rho(latitude);
    for (int i = 1; i < n; ++i) sum += (i % 2 == 1 ? 4.0 : 2.0) * rho(i * h);
    return sum * h / 3.0;
}

TEST(TransverseMercatorTable, FillsAllElevenEntriesAndLoadsTheBlock) {
    const uint32_t before = liveAllocationCount();
    {
        TmRecord tm(0.0, 0.0, 0.9996);
        ASSERT_EQ(kStatusOk, tm.fillStatus());
        ASSERT_EQ(kStatusOk, tm.loadStatus());
        const ProjectionMethodTable& t = tm.get()->projection;
        EXPECT_TRUE(t.load && t.closeFiles && t.reopenFiles && t.release && t.store && t.forward &&
                    t.inverse && t.pointScale && t.convergence && t.parameterAddress &&
                    t.blockSize);
        EXPECT_EQ(kStatusOk, t.closeFiles(tm.get()));
        EXPECT_EQ(kStatusOk, t.reopenFiles(tm.get()));
        ASSERT_NE(nullptr, tm.get()->projectionParams);
        EXPECT_EQ(before + 1, liveAllocationCount());

        const auto* p =
            static_cast<const TransverseMercatorParameters*>(tm.get()->projectionParams);
        const double eps2 = (kA * kA - kB * kB) / (kB * kB);
        EXPECT_DOUBLE_EQ(eps2, p->eps2);
        EXPECT_DOUBLE_EQ(eps2 / 4.0, p->c1);
        EXPECT_DOUBLE_EQ(-eps2 * eps2 / 32.0, p->c2);
        EXPECT_DOUBLE_EQ(7.0 * std::pow(eps2, 5) / 2560.0, p->c5);

        int marker = 0;
        void* address = &marker;
        EXPECT_EQ(kStatusOk, t.parameterAddress(tm.get(), 3, &address));
        EXPECT_EQ(nullptr, address);
        EXPECT_EQ(kStatusMissingOutput, t.parameterAddress(tm.get(), 0, nullptr));
        uint32_t size = 99;
        EXPECT_EQ(kStatusOk, t.blockSize(tm.get(), 0, &size));
        EXPECT_EQ(0u, size);
        EXPECT_EQ(kStatusOk, t.blockSize(tm.get(), 1, &size));
        EXPECT_EQ(0u, size);
        EXPECT_EQ(kStatusMissingOutput, t.blockSize(tm.get(), 0, nullptr));

        t.release(tm.get());
        EXPECT_EQ(nullptr, tm.get()->projectionParams);
        EXPECT_EQ(before, liveAllocationCount());
        t.release(tm.get());  // a second release frees the null block harmlessly
    }
    EXPECT_EQ(before, liveAllocationCount());
}

TEST(TransverseMercatorTable, AllocationFailureIsOutOfMemoryWithoutLeak) {
    CoordinateSystemRecord record{};
    record.semiMajorAxis = kA;
    record.semiMinorAxis = kB;
    record.eccentricitySquared = kE2;
    record.projectionType = 14;
    ASSERT_EQ(kStatusOk, fillProjectionTable(&record));
    const uint32_t before = liveAllocationCount();
    const CsibCursor noBlock{nullptr, 0, 0};
    setAllocationFailureAfter(1);
    EXPECT_EQ(kStatusOutOfMemory, record.projection.load(&record, &noBlock));
    setAllocationFailureAfter(0);
    EXPECT_EQ(nullptr, record.projectionParams);
    EXPECT_EQ(before, liveAllocationCount());
}

// Type 14 has no block of its own: loading reads nothing, even from a cursor already at
// the end of the CSIB, and storing writes nothing in either byte order.
TEST(TransverseMercatorBlock, LoadReadsNothingAndStoreWritesNothingInBothByteOrders) {
    const uint8_t csib[4] = {1, 2, 3, 4};
    for (uint8_t swap = 0; swap <= 1; ++swap) {
        CoordinateSystemRecord record{};
        record.semiMajorAxis = kA;
        record.semiMinorAxis = kB;
        record.eccentricitySquared = kE2;
        record.swapBytes = swap;
        record.projectionType = 14;
        ASSERT_EQ(kStatusOk, fillProjectionTable(&record));
        const CsibCursor atEnd{csib, sizeof csib, sizeof csib};
        ASSERT_EQ(kStatusOk, record.projection.load(&record, &atEnd));
        EXPECT_EQ(sizeof csib, atEnd.offset);

        CsibOutput out;
        initCsibOutput(&out, swap);
        EXPECT_EQ(kStatusOk, record.projection.store(&record, &out));
        EXPECT_EQ(0u, out.size);
        EXPECT_EQ(kStatusOk, writeTransverseMercatorBlock(&out));
        EXPECT_EQ(0u, out.size);
        uint32_t size = 7;
        ASSERT_EQ(kStatusOk, record.projection.blockSize(&record, 0, &size));
        EXPECT_EQ(out.size, size);
        freeCsibOutput(&out);
        record.projection.release(&record);
    }
}

TEST(TransverseMercatorPoleDistance, MatchesTheMeridianArcFromBothPoles) {
    TransverseMercatorParameters p{};
    computeTransverseMercatorParameters(kA, kB, 0.0, &p);
    const double quarter = meridianArc(kPi / 2.0);
    EXPECT_NEAR(0.0, transverseMercatorPoleDistance(&p, kB, 1.0), 1e-9);
    EXPECT_NEAR(quarter, transverseMercatorPoleDistance(&p, kB, 0.0), 1e-4);
    // The whole meridian at the south pole, where the series ratio has no finite limit.
    EXPECT_NEAR(2.0 * quarter, transverseMercatorPoleDistance(&p, kB, -1.0), 1e-4);
    EXPECT_NEAR(2.0 * quarter, transverseMercatorPoleDistance(&p, kB, -1.0 + 1e-14), 1e-4);
    for (double deg : {-89.0, -60.0, -12.5, 12.5, 45.0, 75.0, 89.9}) {
        const double phi = deg * kDeg;
        const double x = std::sin(phi) / std::sqrt(1.0 + p.eps2 * std::cos(phi) * std::cos(phi));
        EXPECT_NEAR(quarter - meridianArc(phi), transverseMercatorPoleDistance(&p, kB, x), 1e-4)
            << deg;
    }
}

TEST(TransverseMercatorForward, CentralMeridianGivesTheMeridianArcFromTheOrigin) {
    const double k0 = 0.9996;
    for (double originDeg : {0.0, 49.0, -30.0}) {
        TmRecord tm(originDeg * kDeg, 0.2, k0);
        ASSERT_EQ(kStatusOk, tm.loadStatus());
        const GridPoint origin = tm.forward(originDeg * kDeg, 0.2);
        EXPECT_NEAR(0.0, origin.north, 1e-6);
        EXPECT_NEAR(0.0, origin.east, 1e-9);
        for (double deg : {-70.0, -30.0, -5.0, 0.0, 5.0, 49.0, 60.0, 85.0}) {
            const GridPoint g = tm.forward(deg * kDeg, 0.2);
            EXPECT_EQ(0.0, g.east) << originDeg << " " << deg;
            EXPECT_NEAR(k0 * (meridianArc(deg * kDeg) - meridianArc(originDeg * kDeg)), g.north,
                        1e-4)
                << originDeg << " " << deg;
        }
    }
}

// On the central meridian the northing is k0 times the meridian term alone; it must be that
// of the pole distance as written (the reduced colatitude by atan2), at every latitude of
// both hemispheres and next to the poles, for origins north and south.
TEST(TransverseMercatorForward, CentralMeridianNorthingIsThatOfThePoleDistanceAsWritten) {
    const double k0 = 0.9996;
    for (double originDeg : {0.0, 49.0, -30.0}) {
        TmRecord tm(originDeg * kDeg, 0.2, k0);
        ASSERT_EQ(kStatusOk, tm.loadStatus());
        const auto* params =
            static_cast<const TransverseMercatorParameters*>(tm.get()->projectionParams);
        double worst = 0.0;
        for (int i = -4000; i <= 4000; ++i) {
            const double phi = (i / 4000.0) * (kPi / 2) * (1.0 - 1e-15);
            const double c = std::cos(phi);
            const double x = std::fabs(std::sin(phi)) / std::sqrt(1.0 + params->eps2 * c * c);
            const double f = transverseMercatorPoleDistance(params, kB, x);
            const double md =
                phi >= 0.0 ? params->poleToNorthOrigin - f : f - params->poleToSouthOrigin;
            // Near a pole the sine x holds the reduced latitude only to ulp / cos: the pole
            // distance as written carries that much rounding (3e-7 m at 0.1 degree).
            const double written = 2.5e-16 * kB / std::sqrt(std::max(1.0 - x * x, 1e-12));
            worst = std::max(worst, std::fabs(tm.forward(phi, 0.2).north - k0 * md) - k0 * written);
        }
        // Beyond that, the rounding of a pole distance of up to 2e7 m.
        EXPECT_LT(worst, 1e-8) << originDeg;
    }
}

TEST(TransverseMercatorForward, CopiesHeightElevationAndFlags) {
    TmRecord tm(0.0, 0.0, 1.0);
    GeodeticPoint in{};
    in.latitude = 0.5;
    in.longitude = 0.01;
    in.height = 123.25;
    in.elevation = -4.5;
    in.hasHeight = 1;
    in.hasElevation = 0;
    GridPoint out{};
    ASSERT_EQ(kStatusOk, tm.get()->projection.forward(tm.get(), &in, &out));
    EXPECT_EQ(123.25, out.height);
    EXPECT_EQ(-4.5, out.elevation);
    EXPECT_EQ(1, out.hasHeight);
    EXPECT_EQ(0, out.hasElevation);
    GeodeticPoint back{};
    out.hasElevation = 1;
    ASSERT_EQ(kStatusOk, tm.get()->projection.inverse(tm.get(), &out, &back));
    EXPECT_EQ(123.25, back.height);
    EXPECT_EQ(-4.5, back.elevation);
    EXPECT_EQ(1, back.hasHeight);
    EXPECT_EQ(1, back.hasElevation);
}

struct RoundTripCase {
    double originDeg;
    double latitudeDeg;
    double deltaLongitudeDeg;
    double toleranceMm;  // on the ground, in latitude and in longitude
};

// The truncated forward and inverse series agree to a micrometre within 3 degrees of the
// central meridian (at the origin itself to the footpoint iteration's tolerance, 1.6e-16 in
// the sine of the reduced latitude, some 1.5e-9 m, and a unit or two in the last place of
// the latitude) and to half a millimetre within 6; further out they drift apart
// with the ninth power of the distance. The last eleven rows put the origin at a pole
// (northings counted from the south or the north pole), with points in both hemispheres
// and on the origin's pole itself.
const RoundTripCase kRoundTrips[] = {
    {0.0, 0.0, 0.0, 1e-6},     {0.0, 0.0, 3.0, 1e-3},     {0.0, 1e-7, 2.0, 1e-3},
    {0.0, 10.0, -2.0, 1e-3},   {0.0, 45.0, 3.0, 1e-3},    {0.0, -45.0, -3.0, 1e-3},
    {49.0, 49.0, 0.0, 3e-6},   {49.0, 52.0, 2.5, 1e-3},   {-30.0, -30.0, 2.0, 1e-3},
    {-30.0, 15.0, 3.0, 1e-3},  {0.0, 0.0, -6.0, 0.5},     {0.0, 60.0, -6.0, 0.5},
    {0.0, -33.0, 5.9, 0.5},    {0.0, 80.0, 6.0, 0.5},     {0.0, -89.5, 6.0, 0.5},
    {49.0, 52.0, 4.0, 0.5},    {49.0, 30.0, -5.0, 0.5},   {49.0, -20.0, 3.0, 0.5},
    {-30.0, -50.0, -6.0, 0.5}, {0.0, 30.0, 10.0, 40.0},   {0.0, 5.0, 12.0, 150.0},
    {-90.0, -90.0, 0.0, 1e-6}, {-90.0, -60.0, 3.0, 1e-3}, {-90.0, -5.0, -2.0, 1e-3},
    {-90.0, 0.0, 3.0, 1e-3},   {-90.0, 35.0, -3.0, 1e-3}, {-90.0, 80.0, 6.0, 0.5},
    {90.0, 90.0, 0.0, 1e-6},   {90.0, 70.0, -3.0, 1e-3},  {90.0, 2.0, 2.0, 1e-3},
    {90.0, -25.0, 3.0, 1e-3},  {90.0, -80.0, -6.0, 0.5},
};

TEST(TransverseMercatorRoundTrip, InverseReproducesForward) {
    const double lam0 = 21.0 * kDeg;
    for (const RoundTripCase& c : kRoundTrips) {
        TmRecord tm(c.originDeg * kDeg, lam0, 0.9996);
        const double phi = c.latitudeDeg * kDeg;
        const double lam = lam0 + c.deltaLongitudeDeg * kDeg;
        const GridPoint g = tm.forward(phi, lam);
        const GeodeticPoint back = tm.inverse(g.north, g.east);
        const double metresPerRadian = 6.37e6;
        EXPECT_NEAR(0.0, (back.latitude - phi) * metresPerRadian * 1e3, c.toleranceMm)
            << c.originDeg << " " << c.latitudeDeg << " " << c.deltaLongitudeDeg;
        EXPECT_NEAR(0.0, (back.longitude - lam) * std::cos(phi) * metresPerRadian * 1e3,
                    c.toleranceMm)
            << c.originDeg << " " << c.latitudeDeg << " " << c.deltaLongitudeDeg;
    }
}

// The pole on the origin's side comes back exactly although rounding may carry its
// northing a hair past the pole; half a degree from the far pole the footpoint still
// converges (within about 0.3 degree of it the starting value cos(D / b) lies on the wrong
// side of the pole and the iteration leaves the domain).
TEST(TransverseMercatorRoundTrip, PolesOnTheCentralMeridianComeBack) {
    struct Case {
        double originDeg;
        double latitudeDeg;
    };
    const Case cases[] = {{0.0, 90.0},   {49.0, 90.0}, {-30.0, -90.0}, {-90.0, -90.0},
                          {90.0, 90.0},  {0.0, -89.5}, {49.0, -89.5},  {-30.0, 89.5},
                          {-90.0, 89.5}, {90.0, -89.5}};
    for (const Case& c : cases) {
        TmRecord tm(c.originDeg * kDeg, 0.3, 1.0);
        const GridPoint g = tm.forward(c.latitudeDeg * kDeg, 0.3);
        const GeodeticPoint back = tm.inverse(g.north, g.east);
        EXPECT_NEAR(c.latitudeDeg, back.latitude / kDeg, 1e-9) << c.originDeg;
        EXPECT_NEAR(0.3, back.longitude, 1e-12) << c.originDeg;
    }
}

// Northings past a pole have no footpoint: beyond the pole on the origin's side, and
// beyond the whole meridian on the other side.
TEST(TransverseMercatorInverse, NorthingBeyondAPoleFailsWithoutWriting) {
    const double quarter = meridianArc(kPi / 2.0);
    struct Case {
        double originDeg;
        double north;
    };
    const Case cases[] = {
        {0.0, 2.6e7},
        {0.0, -2.6e7},
        {0.0, 0.9996 * quarter + 2000.0},
        {0.0, -(0.9996 * quarter + 2000.0)},
        {49.0, 0.9996 * (quarter - meridianArc(49.0 * kDeg)) + 100.0},
        {49.0, -3.6e7},
        {-30.0, -(0.9996 * (quarter - meridianArc(30.0 * kDeg)) + 100.0)},
        {-30.0, 3.6e7},
        // From a pole origin every northing runs towards the other pole.
        {-90.0, -100.0},
        {-90.0, 2.0 * 0.9996 * quarter + 100.0},
        {90.0, 100.0},
        {90.0, -(2.0 * 0.9996 * quarter + 100.0)},
    };
    for (const Case& c : cases) {
        TmRecord tm(c.originDeg * kDeg, 0.0, 0.9996);
        GridPoint in{};
        in.north = c.north;
        in.east = 1000.0;
        GeodeticPoint out{};
        out.latitude = 7.0;
        out.longitude = 8.0;
        EXPECT_EQ(kStatusBadCsib, tm.get()->projection.inverse(tm.get(), &in, &out))
            << c.originDeg << " " << c.north;
        EXPECT_EQ(7.0, out.latitude);
        EXPECT_EQ(8.0, out.longitude);
    }
}

TEST(TransverseMercatorLongitude, ATurnAwayIsTheSameMeridian) {
    const double lam0 = 0.4;
    TmRecord tm(0.0, lam0, 0.9996);
    for (double deg : {-40.0, 20.0, 70.0}) {
        const double phi = deg * kDeg;
        const GridPoint wrapped = tm.forward(phi, lam0 + 2.0 * kPi - 0.1);
        const GridPoint direct = tm.forward(phi, lam0 - 0.1);
        EXPECT_NEAR(direct.north, wrapped.north, 1e-9 * std::fabs(direct.north) + 1e-6);
        EXPECT_NEAR(direct.east, wrapped.east, 1e-9 * std::fabs(direct.east) + 1e-6);
        // Also the wrap back the other way, and several turns out.
        const GridPoint west = tm.forward(phi, lam0 - 2.0 * kPi + 0.1);
        const GridPoint east = tm.forward(phi, lam0 + 0.1);
        const GridPoint far = tm.forward(phi, lam0 + 6.0 * kPi + 0.1);
        EXPECT_NEAR(east.east, west.east, 1e-9 * std::fabs(east.east) + 1e-6);
        EXPECT_NEAR(east.east, far.east, 1e-9 * std::fabs(east.east) + 1e-6);

        GeodeticPoint p{};
        p.latitude = phi;
        double k1 = 0, k2 = 0, g1 = 0, g2 = 0;
        p.longitude = lam0 + 2.0 * kPi - 0.1;
        ASSERT_EQ(kStatusOk, tm.get()->projection.pointScale(tm.get(), &p, &k1));
        ASSERT_EQ(kStatusOk, tm.get()->projection.convergence(tm.get(), &p, &g1));
        p.longitude = lam0 - 0.1;
        ASSERT_EQ(kStatusOk, tm.get()->projection.pointScale(tm.get(), &p, &k2));
        ASSERT_EQ(kStatusOk, tm.get()->projection.convergence(tm.get(), &p, &g2));
        EXPECT_NEAR(k2, k1, 1e-12 * k2);
        EXPECT_NEAR(g2, g1, 1e-12);
    }
}

// Beyond 14 degrees from the central meridian the series leave the projection (the inverse
// is 3 m off at 16 degrees, 41 m at 60, and 180 degrees away the scale factor would be 108):
// every entry fails there instead of answering; at the limit they answer.
TEST(TransverseMercatorDomain, BeyondFourteenDegreesEveryEntryFails) {
    const double lam0 = 9.0 * kDeg;
    TmRecord tm(0.0, lam0, 0.9996);
    CoordinateSystemRecord* r = tm.get();
    for (double offDeg : {14.5, -14.5, 60.0, 180.0, -171.9}) {
        for (double latDeg : {-74.48, 0.0, 50.0, 89.0}) {
            GeodeticPoint p{};
            p.latitude = latDeg * kDeg;
            p.longitude = lam0 + offDeg * kDeg;
            GridPoint g{};
            double value = 0.0;
            EXPECT_EQ(kStatusOutsideProjectionDomain, r->projection.forward(r, &p, &g)) << offDeg;
            EXPECT_EQ(kStatusOutsideProjectionDomain, r->projection.pointScale(r, &p, &value));
            EXPECT_EQ(kStatusOutsideProjectionDomain, r->projection.convergence(r, &p, &value));
        }
    }
    for (double offDeg : {13.99, -13.99}) {
        const GridPoint g = tm.forward(50.0 * kDeg, lam0 + offDeg * kDeg);
        const GeodeticPoint back = tm.inverse(g.north, g.east);
        EXPECT_NEAR(back.longitude, lam0 + offDeg * kDeg, 1e-6);
    }
    // Eastings no point within the limit reaches, and ones whose series longitude lies
    // beyond it (30 degrees of longitude at 50 N is about 2150 km).
    for (double east : {3e7, -1e8, 1e300, 2.15e6, -2.15e6}) {
        GridPoint g{};
        g.north = 5.5e6;
        g.east = east;
        GeodeticPoint back{};
        EXPECT_EQ(kStatusOutsideProjectionDomain, r->projection.inverse(r, &g, &back)) << east;
    }
    GeodeticPoint nan{};
    nan.latitude = std::nan("");
    GridPoint g{};
    EXPECT_EQ(kStatusOutsideProjectionDomain, r->projection.forward(r, &nan, &g));
}

TEST(TransverseMercatorFactors, ClosedFormsOnTheCentralMeridianAndTheEquator) {
    TmRecord tm(0.0, 0.1, 0.9996);
    GeodeticPoint p{};
    double k = 0, gamma = 1;
    // Central meridian: k = k0, no convergence.
    p.latitude = 0.8;
    p.longitude = 0.1;
    ASSERT_EQ(kStatusOk, tm.get()->projection.pointScale(tm.get(), &p, &k));
    ASSERT_EQ(kStatusOk, tm.get()->projection.convergence(tm.get(), &p, &gamma));
    EXPECT_DOUBLE_EQ(0.9996, k);
    EXPECT_EQ(0.0, gamma);
    // Equator: no convergence; the scale grows with the distance from the central meridian.
    p.latitude = 0.0;
    p.longitude = 0.1 + 3.0 * kDeg;
    ASSERT_EQ(kStatusOk, tm.get()->projection.convergence(tm.get(), &p, &gamma));
    EXPECT_EQ(0.0, gamma);
    ASSERT_EQ(kStatusOk, tm.get()->projection.pointScale(tm.get(), &p, &k));
    EXPECT_GT(k, 0.9996 * 1.0013);
    EXPECT_LT(k, 0.9996 * 1.0015);
}

// The footpoint iteration starts from the footpoint latitude's series and carries the
// reduced latitude along its steps; it must land on the footpoint of the plain Newton
// iteration from x = cos(d / b) (same step, tolerance and limit, atan2 in every pole
// distance) to within rounding, over the whole meridian of five ellipsoids.
TEST(TransverseMercatorFootpoint, IsThatOfTheIterationFromTheSphericalStart) {
    // The earth's ellipsoids, a sphere, one flattened far enough (1/20) that the start and
    // the steps take their general forms, and one drawn out along its axis.
    const double ellipsoids[][2] = {{kA, kB},
                                    {6378388.0, 6378388.0 * (1.0 - 1.0 / 297.0)},
                                    {6371000.0, 6371000.0},
                                    {kA, kA * (1.0 - 1.0 / 20.0)},
                                    {kB, kA}};
    for (const auto& e : ellipsoids) {
        const double a = e[0], b = e[1];
        TransverseMercatorParameters params{};
        computeTransverseMercatorParameters(a, b, 0.0, &params);
        const double meridian = params.poleToNorthOrigin + params.poleToSouthOrigin;
        double worstSettled = 0.0, worstAtLimit = 0.0, worstMetres = 0.0;
        for (int i = 0; i <= 4000; ++i) {
            const double d = meridian * i / 4000.0;
            double plain = std::cos(d / b);
            bool settled = false;
            for (int k = 0; k < 10 && !settled; ++k) {
                const double f = transverseMercatorPoleDistance(&params, b, plain);
                const double r = (1.0 - plain * plain) / (params.eps2 * plain * plain + 1.0);
                const double dx = std::sqrt(r) * (f - d) / b;
                plain += dx;
                settled = std::fabs(dx) < 1.6e-16;
            }
            double x = 7.0;
            ASSERT_TRUE(transverseMercatorFootpoint(&params, a, b, d, &x)) << d;
            double& worst = settled ? worstSettled : worstAtLimit;
            worst = std::max(worst, std::fabs(x - plain));
            // One unit in the last place of x moves the parallel by b ulp / cos(reduced
            // latitude) along the meridian: some 3e-7 m at 0.1 degree from a pole.
            const double cosine = std::sqrt(std::max(1.0 - x * x, 1e-12));
            const double metres = std::fabs(transverseMercatorPoleDistance(&params, b, x) -
                                            transverseMercatorPoleDistance(&params, b, plain)) -
                                  b * std::fabs(x - plain) / cosine;
            worstMetres = std::max(worstMetres, metres);
        }
        // Both stop in the rounding of the series, each within some 7e-16 of its root (on
        // either side: the plain iteration's pole distance rounds to 2e-9 m, its iterate
        // to one step tolerance); where the plain iteration runs to its limit without
        // settling, its iterates wander by some ten times the step tolerance. Beyond what
        // the difference in x itself amounts to, the pole distances agree to the rounding
        // of the series.
        EXPECT_LT(worstSettled, 1e-15) << a;
        EXPECT_LT(worstAtLimit, 1.6e-15) << a;
        EXPECT_LT(worstMetres, 3e-8) << a;
    }
}

}  // namespace
}  // namespace vorex

namespace vorex {
namespace {

// The pole distance as written, in extended precision.
long double poleDistanceWide(const TransverseMercatorParameters& params, long double x) {
    const long double s = std::sqrt(1.0L - x * x);
    const long double colatitude = std::atan2(s, x);
    const long double q1 = s > 1e-8L ? colatitude / s + x : 1.0L / x + x;
    long double p = x * x * x;
    const long double q2 = 1.5L * q1 + p;
    p *= x * x;
    const long double q3 = 1.25L * q2 + p;
    p *= x * x;
    const long double q4 = 1.1666666666667L * q3 + p;
    p *= x * x;
    const long double q5 = 1.125L * q4 + p;
    return kB * (colatitude + s * (q1 * params.c1 + q2 * params.c2 + q3 * params.c3 +
                                   q4 * params.c4 + q5 * params.c5));
}

// The inverse as the series are written, in extended precision from the footpoint of the
// plain Newton iteration from x = cos(d / b) run to its end: the footpoint latitude
// atan2(x a, sqrt(1 - x^2) b), nu and rho there, and the latitude and longitude series term
// by term in E' / nu. Over the projection's domain (origins north of the equator, northings
// on both sides of it, eastings to the longitude limit) the inverse gives the same point to
// a few units in the last place (near the poles too, where the sine of the footpoint's
// reduced latitude alone fixes its cosine only to some x / sqrt(1 - x^2) units).
TEST(TransverseMercatorInverse, IsTheSeriesAsWrittenOverTheDomain) {
    const double k0 = 0.9996;
    const double lam0 = 9.0 * kDeg;
    double worstLatitude = 0.0, worstLongitude = 0.0;
    int compared = 0;
    for (double originDeg : {0.0, 49.0}) {
        TmRecord tm(originDeg * kDeg, lam0, k0);
        TransverseMercatorParameters params{};
        computeTransverseMercatorParameters(kA, kB, originDeg * kDeg, &params);
        for (int i = -44; i <= 44; ++i) {
            for (int j = -20; j <= 20; ++j) {
                const double north = 2.0e5 * i;
                const double east = 0.24 * k0 * kA * j / 20.0;
                GridPoint in{};
                in.north = north;
                in.east = east;
                GeodeticPoint out{};
                if (tm.get()->projection.inverse(tm.get(), &in, &out) != kStatusOk) continue;
                using Wide = long double;
                const Wide d = std::fabs(north / Wide(k0) - params.poleToOrigin);
                Wide x = std::cos(d / kB);
                for (int k = 0; k < 20; ++k) {
                    const Wide r = (1.0L - x * x) / (params.eps2 * x * x + 1.0L);
                    x += std::sqrt(r) * (poleDistanceWide(params, x) - d) / kB;
                }
                const Wide e2 = 1.0L - Wide(kB) * kB / (Wide(kA) * kA);
                const Wide phiF = std::atan2(x * kA, std::sqrt(1.0L - x * x) * kB);
                const Wide s = std::sin(phiF), c = std::cos(phiF), t = std::tan(phiF);
                const Wide nu = kA / std::sqrt(1.0L - e2 * s * s);
                const Wide rho = kA * (1.0L - e2) / std::pow(1.0L - e2 * s * s, 1.5L);
                const Wide n2 = params.eps2 * c * c, t2 = t * t;
                const Wide n4 = n2 * n2, n6 = n4 * n2, n8 = n6 * n2, n10 = n8 * n2;
                const Wide t4 = t2 * t2, t6 = t4 * t2;
                const Wide e = east / Wide(k0);
                const Wide latitude =
                    phiF - t / rho *
                               (e * e / (2.0 * nu) -
                                std::pow(e, 4) / (24.0 * std::pow(nu, 3)) *
                                    (5.0 + 3.0 * t2 + n2 - 4.0 * n4 - 9.0 * t2 * n2) +
                                std::pow(e, 6) / (720.0 * std::pow(nu, 5)) *
                                    (61.0 + 90.0 * t2 + 45.0 * t4 + 46.0 * n2 - 252.0 * t2 * n2 -
                                     90.0 * t4 * n2 - 3.0 * n4 - 66.0 * t2 * n4 + 225.0 * t4 * n4 +
                                     100.0 * n6 + 84.0 * t2 * n6 + 88.0 * n8 - 192.0 * t2 * n8) -
                                std::pow(e, 8) / (40320.0 * std::pow(nu, 7)) *
                                    (1385.0 + 3633.0 * t2 + 4095.0 * t4 + 1575.0 * t6));
                const Wide longitude =
                    lam0 +
                    (e / nu - std::pow(e, 3) / (6.0 * std::pow(nu, 3)) * (1.0 + 2.0 * t2 + n2) +
                     std::pow(e, 5) / (120.0 * std::pow(nu, 5)) *
                         (5.0 + 28.0 * t2 + 24.0 * t4 + 6.0 * n2 + 8.0 * t2 * n2 - 3.0 * n4 +
                          4.0 * t2 * n4 - 4.0 * n6 + 24.0 * t2 * n6) -
                     std::pow(e, 7) / (5040.0 * std::pow(nu, 7)) *
                         (61.0 + 662.0 * t2 + 1320.0 * t4 + 720.0 * t6 + 107.0 * n2 +
                          440.0 * t2 * n2 + 336.0 * t4 * n2 + 43.0 * n4 + 234.0 * t2 * n4 +
                          192.0 * t4 * n4 + 97.0 * n6 - 772.0 * t2 * n6 - 408.0 * t4 * n6 +
                          188.0 * n8 - 2392.0 * t2 * n8 + 1536.0 * t4 * n8 - 88.0 * n10 -
                          1632.0 * t2 * n10 + 1920.0 * t4 * n10)) /
                        c;
                worstLatitude =
                    std::max(worstLatitude, static_cast<double>(std::fabs(out.latitude - latitude)));
                // Along the parallel: the secant of the footpoint latitude magnifies the
                // rounding near the poles.
                worstLongitude =
                    std::max(worstLongitude, static_cast<double>(std::fabs(out.longitude - longitude)) *
                                                 std::cos(out.latitude));
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 4000);
    EXPECT_LT(worstLatitude, 2e-15);
    EXPECT_LT(worstLongitude, 2e-15);
}

}  // namespace
}  // namespace vorex
