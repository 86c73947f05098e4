// The coordinate cache object: attaching a transformer, the lookups before a point is set
// and without a transformer, conversions on the transformer's current record, values kept
// across a change of coordinate system, and transformers that are not the component's own.
#include "com/coordinate_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

#include "com/module_counts.h"
#include "tests/com/transformer_fixtures.h"

namespace {

using namespace transformer_test;
using HALVIRAImpl::CCoordinateCache;
using HALVIRAImpl::createComponentObject;

::testing::Environment* const gModule = ::testing::AddGlobalTestEnvironment(new ModuleEnvironment);

// The value 10 that SetCoordinateRejectsUnknownTypes casts must stay outside this set. A type
// added to the enumeration has to be added here as well, or the no-point test will not cover it.
const CoordinateTypes kAllTypes[] = {
    hvrWGS84XYZ, hvrWGS84LLH,      hvrWGS84LLE,      hvrLocalXYZ,      hvrLocalLLH,
    hvrLocalLLE, hvrNormalizedNEH, hvrNormalizedNEE, hvrOrientatedNEH, hvrOrientatedNEE};

// For the LLH types the order is latitude, longitude, height, with angles in radians: 46 degrees
// north, 14 degrees east at 320 is {46.0 * kDeg, 14.0 * kDeg, 320.0}.
struct Triple {
    double x, y, z;
};

// GetCoordinate into a triple initialised to a marker value.
HRESULT get(ICoordinateCache* cache, CoordinateTypes type, Triple* out,
            TransformationErrorCodes* code) {
    *out = {99.0, 99.0, 99.0};
    *code = hvrTransformationOK;
    // Both presets are chosen to be unlike the expected failure results. A 99 left in place means
    // the cache wrote nothing, while 0 means it wrote zeros, and a hvrTransformationFail read
    // afterwards can only have come from the cache.
    return cache->GetCoordinate(type, &out->x, &out->y, &out->z, code);
}

// Gives the reference value the cache is compared with, by asking the transformer directly. The
// code starts at hvrTransformationFail so that success has to be reported by the call. It uses
// EXPECT rather than ASSERT because a fatal assertion can only stand in a function returning void.
Triple transformed(ICoordinateTransformer* t, CoordinateTypes from, Triple in, CoordinateTypes to) {
    Triple out{0, 0, 0};
    TransformationErrorCodes code = hvrTransformationFail;
    EXPECT_EQ(S_OK, t->Transform(from, in.x, in.y, in.z, to, &out.x, &out.y, &out.z, &code));
    EXPECT_EQ(hvrTransformationOK, code);
    return out;
}

// Replaces the system of an existing transformer, so a cache already attached to it sees the
// change without being told. The meridian is in radians. A failed ASSERT here leaves only this
// helper, and the calling test runs on.
void loadTm(ICoordinateTransformer* t, double centralMeridian) {
    CSIBErrorCodes code = hvrCSIBFail;
    ASSERT_EQ(S_OK,
              loadBytes(t, vorex_test::csibBytes(transverseMercator(centralMeridian, 1.0)), &code));
    ASSERT_EQ(hvrCSIBOK, code);
}

TEST(CoordinateCache, WithoutATransformerLookupsFail) {
    ComRef<ICoordinateCache> cache;
    newCache(&cache);
    ComRef<ICoordinateTransformer> none;
    // Having no transformer is not an error for the getter: it succeeds and hands back null, and
    // even a null out pointer is answered with S_OK.
    EXPECT_EQ(S_OK, cache->get_CoordinateTransformer(none.out()));
    EXPECT_EQ(nullptr, none.get());
    EXPECT_EQ(S_OK, cache->get_CoordinateTransformer(nullptr));

    // Storing a point needs no transformer; the lack of one shows only when a lookup has to
    // convert.
    ASSERT_EQ(S_OK, cache->SetCoordinate(hvrWGS84LLH, 0.5, 0.1, 10.0));
    Triple out;
    TransformationErrorCodes code;
    EXPECT_EQ(E_FAIL, get(cache.get(), hvrWGS84XYZ, &out, &code));
    EXPECT_EQ(hvrTransformationFail, code);
    EXPECT_EQ(99.0, out.x);  // nothing written
}

TEST(CoordinateCache, BeforeAnyPointEveryTypeFailsWithNoStartingCoordinate) {
    ComRef<ICoordinateTransformer> t;
    newTransformer(&t);
    ComRef<ICoordinateCache> cache;
    newCache(&cache);
    ASSERT_EQ(S_OK, cache->putref_CoordinateTransformer(t.get()));
    for (CoordinateTypes type : kAllTypes) {
        Triple out;
        TransformationErrorCodes code;
        // Here the call itself succeeds and the failure is carried by the result code, with the 99
        // markers overwritten by zeros. Without a transformer the lookup instead returns E_FAIL
        // and leaves the outputs alone.
        EXPECT_EQ(S_OK, get(cache.get(), type, &out, &code)) << type;
        EXPECT_EQ(hvrTransformationFail, code) << type;
        EXPECT_EQ(0.0, out.x) << type;
        EXPECT_EQ(0.0, out.y) << type;
        EXPECT_EQ(0.0, out.z) << type;
        // The last error belongs to the thread and later calls can replace it, so it is read in
        // the same pass as the lookup it describes.
        EXPECT_EQ(0x8000FFFFu, GetLastError()) << type;  // status -10002
    }
}

TEST(CoordinateCache, PutrefNullKeepsTheTransformerAndGetAddsAReference) {
    ComRef<ICoordinateTransformer> first, second;
    newTransformer(&first);
    newTransformer(&second);
    ComRef<ICoordinateCache> cache;
    newCache(&cache);
    ASSERT_EQ(S_OK, cache->putref_CoordinateTransformer(first.get()));
    // A null argument is refused and does not detach: the getter below must still return the first
    // transformer.
    EXPECT_EQ(E_POINTER, cache->putref_CoordinateTransformer(nullptr));
    ComRef<ICoordinateTransformer> held;
    ASSERT_EQ(S_OK, cache->get_CoordinateTransformer(held.out()));
    EXPECT_EQ(first.get(), held.get());

    ASSERT_EQ(S_OK, cache->putref_CoordinateTransformer(second.get()));
    ASSERT_EQ(S_OK, cache->get_CoordinateTransformer(held.out()));
    EXPECT_EQ(second.get(), held.get());
    // This reference has to go before the counting starts. Otherwise it would keep the second
    // transformer alive by itself, and the checks below would say nothing about the reference held
    // by the cache.
    held.reset();

    // The cache's reference keeps the transformer usable after the client lets it go.
    const long objects = HALVIRAImpl::moduleObjectCount();
    // The count is taken while the client still holds the second transformer. If it is unchanged
    // after the client's release, the object was not destroyed, so the cache must own a reference.
    second.reset();
    EXPECT_EQ(objects, HALVIRAImpl::moduleObjectCount());
    ASSERT_EQ(S_OK, cache->SetCoordinate(hvrWGS84LLH, 0.5, 0.1, 10.0));
    Triple out;
    TransformationErrorCodes code;
    // No loadTm call was made on this transformer, and the conversion from hvrWGS84LLH to
    // hvrLocalLLH is still expected to succeed.
    EXPECT_EQ(S_OK, get(cache.get(), hvrLocalLLH, &out, &code));
    EXPECT_EQ(hvrTransformationOK, code);
    cache.reset();
    // Releasing the cache also drops the last reference to the second transformer. With only the
    // two transformers and the cache counted, the number goes from 3 to 1, because the client
    // variable still holds the first.
    EXPECT_EQ(objects - 2, HALVIRAImpl::moduleObjectCount());  // cache and second transformer
}

TEST(CoordinateCache, SetCoordinateRejectsUnknownTypes) {
    ComRef<ICoordinateCache> cache;
    newCache(&cache);
    // The type is checked when the point is set, not at the first lookup, so this needs no
    // transformer. A rejected type gives E_INVALIDARG, while the small values 1, 2, 3 are accepted
    // for a known type.
    EXPECT_EQ(E_INVALIDARG, cache->SetCoordinate(static_cast<CoordinateTypes>(10), 1, 2, 3));
    EXPECT_EQ(S_OK, cache->SetCoordinate(hvrOrientatedNEE, 1, 2, 3));
}

TEST(CoordinateCache, ConvertsLikeTheTransformer) {
    ComRef<ICoordinateTransformer> t;
    newTransformer(&t);
    loadTm(t.get(), 15.0 * kDeg);
    ComRef<ICoordinateCache> cache;
    newCache(&cache);
    ASSERT_EQ(S_OK, cache->putref_CoordinateTransformer(t.get()));
    const Triple point{46.0 * kDeg, 14.0 * kDeg, 320.0};
    ASSERT_EQ(S_OK, cache->SetCoordinate(hvrWGS84LLH, point.x, point.y, point.z));
    // The last type is the one the point was set in, so the list also covers a lookup that asks
    // for the starting coordinate itself.
    for (CoordinateTypes type : {hvrOrientatedNEH, hvrNormalizedNEH, hvrLocalXYZ, hvrWGS84LLH}) {
        Triple out;
        TransformationErrorCodes code;
        ASSERT_EQ(S_OK, get(cache.get(), type, &out, &code)) << type;
        EXPECT_EQ(hvrTransformationOK, code) << type;
        const Triple expected = transformed(t.get(), hvrWGS84LLH, point, type);
        // Equality is exact, without a tolerance: cache and transformer work on the same record
        // from the same input and must agree to the last bit. A different route through the
        // conversions could break this by rounding alone.
        EXPECT_EQ(expected.x, out.x) << type;
        EXPECT_EQ(expected.y, out.y) << type;
        EXPECT_EQ(expected.z, out.z) << type;
    }
}

TEST(CoordinateCache, ANewSystemInTheTransformerServesLaterLookupsButKeepsCachedValues) {
    ComRef<ICoordinateTransformer> t;
    newTransformer(&t);
    loadTm(t.get(), 15.0 * kDeg);
    ComRef<ICoordinateCache> cache;
    newCache(&cache);
    ASSERT_EQ(S_OK, cache->putref_CoordinateTransformer(t.get()));
    const Triple point{46.0 * kDeg, 14.0 * kDeg, 320.0};
    // Has to be computed before the second loadTm call, since the transformer holds one system at
    // a time and could not give this value afterwards.
    const Triple onFirst = transformed(t.get(), hvrWGS84LLH, point, hvrNormalizedNEH);

    ASSERT_EQ(S_OK, cache->SetCoordinate(hvrWGS84LLH, point.x, point.y, point.z));
    Triple out;
    TransformationErrorCodes code;
    // This lookup is what puts the converted value into the cache. Without it, the lookup after
    // the change of system would convert for the first time and give the second system's value.
    ASSERT_EQ(S_OK, get(cache.get(), hvrNormalizedNEH, &out, &code));
    EXPECT_EQ(onFirst.y, out.y);

    loadTm(t.get(), 12.0 * kDeg);
    const Triple onSecond = transformed(t.get(), hvrWGS84LLH, point, hvrNormalizedNEH);
    // Makes sure the two systems can be told apart. At latitude 46 a degree of longitude is
    // roughly 77 km, so the point moves from about 77 km west of the 15 degree meridian to about
    // 155 km east of the 12 degree one.
    ASSERT_GT(std::abs(onSecond.y - onFirst.y), 1000.0);

    // Still the cached value of the first system.
    ASSERT_EQ(S_OK, get(cache.get(), hvrNormalizedNEH, &out, &code));
    EXPECT_EQ(hvrTransformationOK, code);
    EXPECT_EQ(onFirst.y, out.y);
    // Setting the point again converts on the second system.
    ASSERT_EQ(S_OK, cache->SetCoordinate(hvrWGS84LLH, point.x, point.y, point.z));
    ASSERT_EQ(S_OK, get(cache.get(), hvrNormalizedNEH, &out, &code));
    // Setting a point discards the converted values even when the new point equals the old one,
    // which makes it the way to pick up a changed system.
    EXPECT_EQ(onSecond.x, out.x);
    EXPECT_EQ(onSecond.y, out.y);
}

// A transformer of another making: answers ICoordinateTransformer and, when given a record
// handle, ICoordinateTransformerInternals, but never the component's record lease.
class ForeignTransformer : public ICoordinateTransformer, public ICoordinateTransformerInternals {
  public:
    // The handle is kept as a plain number and is not owned: whoever passes a record's address
    // must keep that record alive for as long as lookups may use it.
    explicit ForeignTransformer(INT_PTR handle, bool answersInternals)
        : handle_(handle), answersInternals_(answersInternals) {}

    // Both bases carry their own IUnknown, so each branch casts to the base that was asked for;
    // the pointers differ. IUnknown is answered through ICoordinateTransformer each time, which
    // keeps the identity pointer the same for every query.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IUnknown || iid == IID_ICoordinateTransformer) {
            *object = static_cast<ICoordinateTransformer*>(this);
        } else if (iid == IID_ICoordinateTransformerInternals && answersInternals_) {
            *object = static_cast<ICoordinateTransformerInternals*>(this);
        } else {
            *object = nullptr;
            // The out pointer was cleared first, as COM requires of a failed query.
            return E_NOINTERFACE;
        }
        // The returned pointer carries a reference that the caller must release.
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    // Never deletes, because the tests create these objects on the stack. The count exists only so
    // that a test can compare references taken with references returned.
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
    // Reports success even for a handle of 0, so the cache has to look at the value and not just
    // at the return code.
    HRESULT STDMETHODCALLTYPE GetRecordHandle(INT_PTR* handle) override {
        *handle = handle_;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE LoadCSIB(VARIANT, VARIANT*, CSIBErrorCodes*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Convergence(double, double, double*,
                                          TransformationErrorCodes*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ScaleFactor(double, double, double*,
                                          TransformationErrorCodes*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CombinedFactor(double, double, double, double*,
                                             TransformationErrorCodes*) override {
        return E_NOTIMPL;
    }
    // Since this is not implemented, a lookup that succeeds with such a transformer must have done
    // its conversion on the record behind the handle.
    HRESULT STDMETHODCALLTYPE Transform(CoordinateTypes, double, double, double, CoordinateTypes,
                                        double*, double*, double*,
                                        TransformationErrorCodes*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE WithinValidRange(double, double, VARIANT_BOOL*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_Handle(long*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_CSIB(VARIANT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_IsSiteDefined(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_IsMapProjectionDefined(VARIANT_BOOL*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_IsGeoidDefined(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_IsSouthAzimuth(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_IsSouthGridAxis(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_IsWestGridAxis(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_SiteName(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_CoordinateSystemName(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ZoneName(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_DatumName(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_EllipsoidName(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_GeoidName(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_IsMapProjectionConformal(VARIANT_BOOL*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ElevationScaleFactor(double, double, double, double*,
                                                   TransformationErrorCodes*) override {
        return E_NOTIMPL;
    }

    // Starts at 1 for the test's own hold, so 1 is also the value expected once a cache has let
    // go. It is public for the tests to read.
    std::atomic<ULONG> references{1};

  private:
    INT_PTR handle_;
    bool answersInternals_;
};

TEST(CoordinateCache, ATransformerWithoutTheInternalInterfaceFailsTheLookup) {
    // Declared before the cache, so it is destroyed after it: the cache can still call Release on
    // it if an assertion ends the test early.
    ForeignTransformer foreign(0, false);
    ComRef<ICoordinateCache> cache;
    newCache(&cache);
    // Attaching succeeds although the internal interface is refused; the refusal only comes out in
    // the lookup, as E_NOINTERFACE.
    ASSERT_EQ(S_OK, cache->putref_CoordinateTransformer(&foreign));
    ASSERT_EQ(S_OK, cache->SetCoordinate(hvrWGS84LLH, 0.5, 0.1, 10.0));
    Triple out;
    TransformationErrorCodes code;
    EXPECT_EQ(E_NOINTERFACE, get(cache.get(), hvrWGS84XYZ, &out, &code));
    EXPECT_EQ(99.0, out.x);  // nothing written
    // The cache holds a reference until this point, so the count can be compared with 1 only after
    // the reset.
    cache.reset();
    EXPECT_EQ(1u, foreign.references.load());  // every reference taken was returned
}

TEST(CoordinateCache, ATransformerGivingOnlyTheRecordHandleIsUsedThroughIt) {
    const std::vector<uint8_t> csib = vorex_test::csibBytes(transverseMercator(0.2, 1.0));
    vorex_test::RecordPtr record;
    ASSERT_EQ(vorex::kStatusOk, vorex_test::readRecord(csib, &record));
    // The handle is the record's address as an integer. The record pointer keeps ownership and is
    // declared earlier, so it outlives this object.
    ForeignTransformer foreign(reinterpret_cast<INT_PTR>(record.get()), true);
    ComRef<ICoordinateCache> cache;
    newCache(&cache);
    ASSERT_EQ(S_OK, cache->putref_CoordinateTransformer(&foreign));
    ASSERT_EQ(S_OK, cache->SetCoordinate(hvrLocalLLH, 0.8, 0.2, 10.0));
    Triple out;
    TransformationErrorCodes code;
    ASSERT_EQ(S_OK, get(cache.get(), hvrNormalizedNEH, &out, &code));
    EXPECT_EQ(hvrTransformationOK, code);
    ComRef<ICoordinateTransformer> same;
    // The reference value comes from one of the component's own transformers loaded with the same
    // bytes, so both sides convert with equal parameters and the results can be compared exactly.
    newTransformer(&same);
    CSIBErrorCodes loaded = hvrCSIBFail;
    ASSERT_EQ(S_OK, loadBytes(same.get(), csib, &loaded));
    const Triple expected =
        transformed(same.get(), hvrLocalLLH, {0.8, 0.2, 10.0}, hvrNormalizedNEH);
    EXPECT_EQ(expected.x, out.x);
    EXPECT_EQ(expected.y, out.y);
    cache.reset();
    EXPECT_EQ(1u, foreign.references.load());

    // A handle of 0 is no record: E_FAIL with result code 1.
    ForeignTransformer empty(0, true);
    newCache(&cache);
    ASSERT_EQ(S_OK, cache->putref_CoordinateTransformer(&empty));
    ASSERT_EQ(S_OK, cache->SetCoordinate(hvrLocalLLH, 0.8, 0.2, 10.0));
    EXPECT_EQ(E_FAIL, get(cache.get(), hvrNormalizedNEH, &out, &code));
    EXPECT_EQ(hvrTransformationFail, code);
}

TEST(CoordinateCache, AnswersOnlyItsInterfaceAndCanBeAggregated) {
    ComRef<ICoordinateCache> cache;
    newCache(&cache);
    void* p = nullptr;
    EXPECT_EQ(E_NOINTERFACE, cache->QueryInterface(IID_ICoordinateTransformer, &p));
    EXPECT_EQ(E_NOINTERFACE, cache->QueryInterface(IID_ICoordinateTransformerInternals, &p));

    // A minimal controlling object: it answers IUnknown itself and passes other queries to the
    // inner object, so that clients see the two as one.
    struct Outer : public IUnknown {
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
            if (iid == IID_IUnknown) {
                *object = static_cast<IUnknown*>(this);
                AddRef();
                return S_OK;
            }
            return inner->QueryInterface(iid, object);
        }
        ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
        ULONG STDMETHODCALLTYPE Release() override { return --references; }
        std::atomic<ULONG> references{1};
        // The inner object's own IUnknown, held as a raw pointer. Its reference is counted by the
        // inner object and not by the outer one, and must be released by hand at the end.
        IUnknown* inner = nullptr;
    } outer;
    // COM aggregation requires IID_IUnknown to be requested at creation. The pointer returned is
    // the one IUnknown of the inner object that does not forward to the outer.
    ASSERT_EQ(S_OK, createComponentObject<CCoordinateCache>(
                        &outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)));
    ICoordinateCache* aggregated = nullptr;
    ASSERT_EQ(S_OK,
              outer.QueryInterface(IID_ICoordinateCache, reinterpret_cast<void**>(&aggregated)));
    // The reference on the aggregated interface is counted on the outer object: 1 at the start
    // plus 1 for this pointer.
    EXPECT_EQ(2u, outer.references.load());
    IUnknown* identity = nullptr;
    ASSERT_EQ(S_OK, aggregated->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)));
    // COM identity: asking the inner interface for IUnknown must lead to the outer object. This
    // raises the count to 3, and the two releases below bring it back to 1.
    EXPECT_EQ(static_cast<IUnknown*>(&outer), identity);
    identity->Release();
    aggregated->Release();
    EXPECT_EQ(1u, outer.references.load());
    // Comes last, because the aggregated interface belongs to the inner object and must not be
    // used after this release.
    outer.inner->Release();
}

}  // namespace
