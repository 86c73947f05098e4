// The life of a transformer's record while caches convert on it: counted shares, a lease
// that outlives the load of another CSIB, cache and geometry objects that keep the record of
// their last call and move to a CSIB loaded since at their next call, and caches converting
// in a loop while another thread keeps loading CSIBs into their transformer (run under the
// sanitizers to see any use of a released record or a data race).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "com/coordinate_geometry.h"
#include "com/record_lease.h"
#include "engine/base/platform.h"
#include "tests/com/transformer_fixtures.h"

namespace {

using namespace transformer_test;
using HALVIRAImpl::RecordLease;
using HALVIRAImpl::RecordShare;

::testing::Environment* const gModule = ::testing::AddGlobalTestEnvironment(new ModuleEnvironment);

TEST(RecordShare, TheLastHolderReleasesTheRecord) {
    const uint32_t before = vorex::liveAllocationCount();
    vorex_test::RecordPtr read;
    ASSERT_EQ(vorex::kStatusOk,
              vorex_test::readRecord(vorex_test::csibBytes(transverseMercator(0.1, 1.0)), &read));
    RecordShare* share = HALVIRAImpl::createRecordShare(read.release());
    ASSERT_NE(nullptr, share);
    const uint32_t held = vorex::liveAllocationCount();
    HALVIRAImpl::retainRecordShare(share);
    HALVIRAImpl::retainRecordShare(share);
    HALVIRAImpl::releaseRecordShare(share);
    HALVIRAImpl::releaseRecordShare(share);
    EXPECT_EQ(held, vorex::liveAllocationCount());
    EXPECT_EQ(14, share->record->projectionType);
    HALVIRAImpl::releaseRecordShare(share);
    EXPECT_EQ(before, vorex::liveAllocationCount());
    HALVIRAImpl::releaseRecordShare(nullptr);
}

TEST(RecordShare, WithoutMemoryTheRecordStaysTheCallers) {
    vorex_test::RecordPtr read;
    ASSERT_EQ(vorex::kStatusOk,
              vorex_test::readRecord(vorex_test::csibBytes(transverseMercator(0.1, 1.0)), &read));
    vorex::setAllocationFailureAfter(1);
    RecordShare* share = HALVIRAImpl::createRecordShare(read.get());
    vorex::setAllocationFailureAfter(0);
    EXPECT_EQ(nullptr, share);
    EXPECT_EQ(14, read->projectionType);  // still whole; released by its holder
}

TEST(RecordLease, ALeaseKeepsTheOldRecordThroughALoad) {
    const uint32_t before = vorex::liveAllocationCount();
    {
        ComRef<ICoordinateTransformer> t;
        newTransformer(&t);
        CSIBErrorCodes code = hvrCSIBFail;
        ASSERT_EQ(S_OK,
                  loadBytes(t.get(), vorex_test::csibBytes(transverseMercator(0.1, 1.0)), &code));
        ComRef<HALVIRAImpl::ICoordinateTransformerRecordLease> lender;
        ASSERT_EQ(S_OK, t->QueryInterface(HALVIRAImpl::IID_ICoordinateTransformerRecordLease,
                                          lender.outVoid()));
        EXPECT_EQ(E_POINTER, lender->LeaseRecord(nullptr));
        RecordShare* share = nullptr;
        ASSERT_EQ(S_OK, lender->LeaseRecord(&share));
        ASSERT_NE(nullptr, share);
        RecordLease lease;
        lease.adopt(share);
        long handle = 0;
        ASSERT_EQ(S_OK, t->get_Handle(&handle));
        EXPECT_EQ(static_cast<long>(reinterpret_cast<INT_PTR>(lease.record())), handle);

        const uint32_t withOld = vorex::liveAllocationCount();
        ASSERT_EQ(S_OK,
                  loadBytes(t.get(), vorex_test::csibBytes(transverseMercator(0.2, 1.0)), &code));
        ASSERT_EQ(S_OK, t->get_Handle(&handle));
        EXPECT_NE(static_cast<long>(reinterpret_cast<INT_PTR>(lease.record())), handle);
        // The old record is whole until the lease goes.
        EXPECT_EQ(14, lease.record()->projectionType);
        EXPECT_EQ(0.1, lease.record()->centralMeridian);
        EXPECT_GT(vorex::liveAllocationCount(), withOld);  // old and new records both alive
        lease.adopt(nullptr);
        EXPECT_EQ(withOld, vorex::liveAllocationCount());  // same shape: old gone, new kept
    }
    EXPECT_EQ(before, vorex::liveAllocationCount());
}

// How an idle object stops holding the record of its last call.
enum MoveOn { kNextCall, kAnotherTransformer, kDestruction };
const MoveOn kMoves[] = {kNextCall, kAnotherTransformer, kDestruction};

HRESULT lookUp(ICoordinateCache* cache, double lat, double lon, double h, double* v) {
    TransformationErrorCodes code = hvrTransformationFail;
    HRESULT hr = cache->SetCoordinate(hvrWGS84LLH, lat, lon, h);
    if (SUCCEEDED(hr)) hr = cache->GetCoordinate(hvrOrientatedNEH, &v[0], &v[1], &v[2], &code);
    return SUCCEEDED(hr) && code != hvrTransformationOK ? E_FAIL : hr;
}

// A cache keeps the record of its last lookup while it is idle, also after the transformer
// has loaded another CSIB; its next lookup converts on the new system and lets the old
// record go, as do attaching another transformer and destroying the cache.
TEST(RecordLease, ACacheMovesToACsibLoadedBetweenTwoCallsAndReleasesTheOldRecord) {
    const uint32_t before = vorex::liveAllocationCount();
    {
        // Two systems of the same shape (the same allocations), far apart on the grid.
        const std::vector<uint8_t> first =
            vorex_test::csibBytes(transverseMercator(15.0 * kDeg, 1.0));
        const std::vector<uint8_t> second =
            vorex_test::csibBytes(transverseMercator(12.0 * kDeg, 1.0));
        const double lat = 46.0 * kDeg, lon = 14.0 * kDeg, h = 320.0;
        ComRef<ICoordinateTransformer> t, other;
        newTransformer(&t);
        newTransformer(&other);
        double expected[2][3];
        for (int system = 0; system < 2; ++system) {
            CSIBErrorCodes code = hvrCSIBFail;
            ASSERT_EQ(S_OK, loadBytes(t.get(), system == 0 ? first : second, &code));
            TransformationErrorCodes result = hvrTransformationFail;
            ASSERT_EQ(S_OK,
                      t->Transform(hvrWGS84LLH, lat, lon, h, hvrOrientatedNEH, &expected[system][0],
                                   &expected[system][1], &expected[system][2], &result));
            ASSERT_EQ(hvrTransformationOK, result);
        }
        ASSERT_GT(std::abs(expected[0][1] - expected[1][1]), 1000.0);

        for (MoveOn move : kMoves) {
            SCOPED_TRACE(move);
            CSIBErrorCodes code = hvrCSIBFail;
            ASSERT_EQ(S_OK, loadBytes(t.get(), first, &code));
            ComRef<ICoordinateCache> cache;
            newCache(&cache);
            ASSERT_EQ(S_OK, cache->putref_CoordinateTransformer(t.get()));
            double v[3] = {0, 0, 0};
            ASSERT_EQ(S_OK, lookUp(cache.get(), lat, lon, h, v));
            EXPECT_EQ(expected[0][0], v[0]);
            EXPECT_EQ(expected[0][1], v[1]);
            // A second lookup on the same system holds no further record.
            const uint32_t oneRecord = vorex::liveAllocationCount();
            ASSERT_EQ(S_OK, lookUp(cache.get(), lat, lon, h, v));
            EXPECT_EQ(oneRecord, vorex::liveAllocationCount());

            ASSERT_EQ(S_OK, loadBytes(t.get(), second, &code));
            // The idle cache still holds the first record beside the transformer's second.
            EXPECT_GT(vorex::liveAllocationCount(), oneRecord);
            switch (move) {
                case kNextCall:
                    ASSERT_EQ(S_OK, lookUp(cache.get(), lat, lon, h, v));
                    EXPECT_EQ(expected[1][0], v[0]);
                    EXPECT_EQ(expected[1][1], v[1]);
                    EXPECT_EQ(expected[1][2], v[2]);
                    break;
                case kAnotherTransformer:
                    ASSERT_EQ(S_OK, cache->putref_CoordinateTransformer(other.get()));
                    break;
                case kDestruction:
                    cache.reset();
                    break;
            }
            // Same shape: the first record is gone, the second kept by the transformer.
            EXPECT_EQ(oneRecord, vorex::liveAllocationCount());
        }
    }
    EXPECT_EQ(before, vorex::liveAllocationCount());
}

// The same for a geometry object: the ellipsoid of a CSIB loaded between two calls serves
// the second call, and the old record goes with it.
TEST(RecordLease, AGeometryObjectMovesToACsibLoadedBetweenTwoCallsAndReleasesTheOldRecord) {
    const uint32_t before = vorex::liveAllocationCount();
    {
        // Two spheres: along the equator the distance is the radius times the longitude
        // difference.
        auto sphere = [](double radius) {
            vorex::CsibDescription d;
            vorex::initCsibDescription(&d);
            d.semiMajorAxis = radius;
            d.semiMinorAxis = radius;
            return vorex_test::csibBytes(d);
        };
        const double r1 = 6371000.0, r2 = 3000000.0;
        constexpr double lon1 = 0.1, lon2 = 0.3;
        const std::vector<uint8_t> first = sphere(r1), second = sphere(r2);
        ComRef<ICoordinateTransformer> t, other;
        newTransformer(&t);
        newTransformer(&other);
        auto distance = [](ICoordinateGeometry* geometry, double* s) {
            double az = 0, back = 0;
            TransformationErrorCodes code = hvrTransformationFail;
            const HRESULT hr =
                geometry->InverseOnEllipsoid(0.0, lon1, 0.0, lon2, &az, &back, s, &code);
            return SUCCEEDED(hr) && code != hvrTransformationOK ? E_FAIL : hr;
        };

        for (MoveOn move : kMoves) {
            SCOPED_TRACE(move);
            CSIBErrorCodes code = hvrCSIBFail;
            ASSERT_EQ(S_OK, loadBytes(t.get(), first, &code));
            ComRef<ICoordinateGeometry> geometry;
            ASSERT_EQ(S_OK, HALVIRAImpl::createComponentObject<HALVIRAImpl::CCoordinateGeometry>(
                                nullptr, IID_ICoordinateGeometry, geometry.outVoid()));
            ASSERT_EQ(S_OK, geometry->putref_CoordinateTransformer(t.get()));
            double s = 0;
            ASSERT_EQ(S_OK, distance(geometry.get(), &s));
            EXPECT_NEAR(r1 * (lon2 - lon1), s, 1e-6);
            const uint32_t oneRecord = vorex::liveAllocationCount();

            ASSERT_EQ(S_OK, loadBytes(t.get(), second, &code));
            EXPECT_GT(vorex::liveAllocationCount(), oneRecord);
            switch (move) {
                case kNextCall:
                    ASSERT_EQ(S_OK, distance(geometry.get(), &s));
                    EXPECT_NEAR(r2 * (lon2 - lon1), s, 1e-6);
                    break;
                case kAnotherTransformer:
                    ASSERT_EQ(S_OK, geometry->putref_CoordinateTransformer(other.get()));
                    break;
                case kDestruction:
                    geometry.reset();
                    break;
            }
            EXPECT_EQ(oneRecord, vorex::liveAllocationCount());
        }
    }
    EXPECT_EQ(before, vorex::liveAllocationCount());
}

// Caches converting while their transformer's CSIB changes under them: every conversion is
// made whole on one of the two systems, and nothing is used after its release.
TEST(RecordLease, CachesConvertWhileAnotherThreadLoadsCsibs) {
    const uint32_t before = vorex::liveAllocationCount();
    {
        const std::vector<uint8_t> first =
            vorex_test::csibBytes(transverseMercator(15.0 * kDeg, 1.0));
        const std::vector<uint8_t> second =
            vorex_test::csibBytes(transverseMercator(12.0 * kDeg, 1.0));
        ComRef<ICoordinateTransformer> t;
        newTransformer(&t);
        const double lat = 46.0 * kDeg, lon = 14.0 * kDeg, h = 320.0;
        double expected[2][3];
        for (int system = 0; system < 2; ++system) {
            CSIBErrorCodes code = hvrCSIBFail;
            ASSERT_EQ(S_OK, loadBytes(t.get(), system == 0 ? first : second, &code));
            TransformationErrorCodes result = hvrTransformationFail;
            ASSERT_EQ(S_OK,
                      t->Transform(hvrWGS84LLH, lat, lon, h, hvrOrientatedNEH, &expected[system][0],
                                   &expected[system][1], &expected[system][2], &result));
            ASSERT_EQ(hvrTransformationOK, result);
        }
        ASSERT_GT(std::abs(expected[0][1] - expected[1][1]), 1000.0);

        constexpr int kConverters = 4;
        constexpr long kMaxConversions = 200000;
        constexpr long kMaxLoads = 1000000;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
        std::atomic<long> conversions{0}, failures{0}, loads{0}, loadFailures{0};
        std::atomic<int> running{kConverters};

        std::vector<std::thread> threads;
        for (int i = 0; i < kConverters; ++i) {
            threads.emplace_back([&] {
                ComRef<ICoordinateCache> cache;
                newCache(&cache);
                cache->putref_CoordinateTransformer(t.get());
                for (long n = 0; n < kMaxConversions && std::chrono::steady_clock::now() < deadline;
                     ++n) {
                    double v[3] = {0, 0, 0};
                    TransformationErrorCodes code = hvrTransformationFail;
                    HRESULT hr = cache->SetCoordinate(hvrWGS84LLH, lat, lon, h);
                    if (SUCCEEDED(hr)) {
                        hr = cache->GetCoordinate(hvrOrientatedNEH, &v[0], &v[1], &v[2], &code);
                    }
                    const bool onFirst =
                        v[0] == expected[0][0] && v[1] == expected[0][1] && v[2] == expected[0][2];
                    const bool onSecond =
                        v[0] == expected[1][0] && v[1] == expected[1][1] && v[2] == expected[1][2];
                    if (hr != S_OK || code != hvrTransformationOK || !(onFirst || onSecond)) {
                        ++failures;
                    }
                    ++conversions;
                }
                --running;
            });
        }
        threads.emplace_back([&] {
            // Keeps loading while a converter runs, so that loads and conversions overlap.
            for (long n = 0; n < kMaxLoads && running.load() > 0; ++n) {
                CSIBErrorCodes code = hvrCSIBFail;
                if (loadBytes(t.get(), n % 2 == 0 ? second : first, &code) != S_OK) {
                    ++loadFailures;
                }
                ++loads;
                std::this_thread::yield();
            }
        });
        for (std::thread& thread : threads) thread.join();

        EXPECT_GT(conversions.load(), 0);
        EXPECT_GT(loads.load(), 1);
        EXPECT_EQ(0, failures.load());
        EXPECT_EQ(0, loadFailures.load());
    }
    // Every record and CSIB copy was released by its last holder.
    EXPECT_EQ(before, vorex::liveAllocationCount());
}

}  // namespace
