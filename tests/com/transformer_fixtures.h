// Shared by the transformer, cache and record lifetime tests: counted interface holders,
// the module started for the engine lock, CSIB fixtures and VARIANTs holding them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "com/coordinate_cache.h"
#include "com/coordinate_transformer.h"
#include "com/server_module.h"
#include "engine/base/csib_writer.h"
#include "support/test_support.h"

namespace transformer_test {

constexpr double kDeg = 3.14159265358979323846 / 180.0;

// Holds one reference to an interface.
template <class T>
class ComRef {
  public:
    ComRef() = default;
    explicit ComRef(T* p) : p_(p) {}
    ~ComRef() { reset(); }
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    void reset() {
        if (p_ != nullptr) p_->Release();
        p_ = nullptr;
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T** out() {
        reset();
        return &p_;
    }
    void** outVoid() { return reinterpret_cast<void**>(out()); }

  private:
    T* p_ = nullptr;
};

// The module loaded for the whole test program, so that the engine lock exists.
class ModuleEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { ASSERT_TRUE(HALVIRAImpl::moduleStartup(nullptr)); }
    void TearDown() override { HALVIRAImpl::moduleShutdown(); }
};

inline ComRef<ICoordinateTransformer>* newTransformer(ComRef<ICoordinateTransformer>* ref) {
    EXPECT_EQ(S_OK, HALVIRAImpl::createComponentObject<HALVIRAImpl::CCoordinateTransformer>(
                        nullptr, IID_ICoordinateTransformer, ref->outVoid()));
    return ref;
}

inline ComRef<ICoordinateCache>* newCache(ComRef<ICoordinateCache>* ref) {
    EXPECT_EQ(S_OK, HALVIRAImpl::createComponentObject<HALVIRAImpl::CCoordinateCache>(
                        nullptr, IID_ICoordinateCache, ref->outVoid()));
    return ref;
}

// A Transverse Mercator grid (type 14) on WGS-84 without datum shift.
inline vorex::CsibDescription transverseMercator(double centralMeridian, double gridScale) {
    vorex::CsibDescription d;
    vorex::initCsibDescription(&d);
    d.projectionType = 14;
    d.centralMeridian = centralMeridian;
    d.falseEasting = 500000.0;
    d.falseNorthing = 0.0;
    d.projScale = 0.9996;
    d.gridScale = gridScale;
    return d;
}

// A VARIANT holding bytes as VT_ARRAY | VT_UI1; the caller clears it.
inline VARIANT byteArrayVariant(const std::vector<uint8_t>& bytes) {
    VARIANT v;
    VariantInit(&v);
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
    void* data = nullptr;
    if (array != nullptr && SafeArrayAccessData(array, &data) == S_OK) {
        if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
        SafeArrayUnaccessData(array);
        v.vt = VT_ARRAY | VT_UI1;
        v.parray = array;
    }
    return v;
}

// Loads bytes given as a byte array; returns the HRESULT, code in *code.
inline HRESULT loadBytes(ICoordinateTransformer* t, const std::vector<uint8_t>& bytes,
                         CSIBErrorCodes* code) {
    VARIANT csib = byteArrayVariant(bytes);
    VARIANT errorData;
    VariantInit(&errorData);
    const HRESULT hr = t->LoadCSIB(csib, &errorData, code);
    VariantClear(&errorData);
    VariantClear(&csib);
    return hr;
}

}  // namespace transformer_test
