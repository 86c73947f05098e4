// The CoordinateCache class: locking, the attached transformer and the record lease.
#include "com/coordinate_cache.h"

#include "com/record_lease.h"

namespace HALVIRAImpl {

CCoordinateCache::CCoordinateCache(IUnknown* outer)
    : ComponentObject(outer), m_transformer(nullptr) {}

CCoordinateCache::~CCoordinateCache() {
    if (m_transformer != nullptr) m_transformer->Release();
}

void* CCoordinateCache::findInterface(REFIID iid) {
    if (iid == IID_ICoordinateCache) return static_cast<ICoordinateCache*>(this);
    return nullptr;
}

HRESULT STDMETHODCALLTYPE
CCoordinateCache::get_CoordinateTransformer(ICoordinateTransformer** pVal) {
    ObjectLockHolder lock(m_lock);
    if (pVal != nullptr) {
        if (m_transformer != nullptr) m_transformer->AddRef();
        *pVal = m_transformer;
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE
CCoordinateCache::putref_CoordinateTransformer(ICoordinateTransformer* newVal) {
    ObjectLockHolder lock(m_lock);
    if (newVal == nullptr) return E_POINTER;
    newVal->AddRef();
    if (m_transformer != nullptr) m_transformer->Release();
    m_transformer = newVal;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CCoordinateCache::SetCoordinate(CoordinateTypes Type, double X, double Y,
                                                          double Z) {
    ObjectLockHolder lock(m_lock);
    return m_impl.SetCoordinateResult(Type, X, Y, Z);
}

HRESULT STDMETHODCALLTYPE CCoordinateCache::GetCoordinate(CoordinateTypes Type, double* X,
                                                          double* Y, double* Z,
                                                          TransformationErrorCodes* ErrorCode) {
    ObjectLockHolder lock(m_lock);
    if (m_transformer == nullptr) {
        // The record kept from before (none until a transformer is attached).
        return m_impl.GetCoordinateResult(Type, X, Y, Z, ErrorCode);
    }

    // The component's own transformer lends its record for the conversion. Any other
    // object answering ICoordinateTransformerInternals gives the bare address, which must
    // then stay valid on its own.
    RecordLease lease;
    ICoordinateTransformerRecordLease* lender = nullptr;
    HRESULT hr = m_transformer->QueryInterface(IID_ICoordinateTransformerRecordLease,
                                               reinterpret_cast<void**>(&lender));
    if (SUCCEEDED(hr)) {
        RecordShare* share = nullptr;
        hr = lender->LeaseRecord(&share);
        lender->Release();
        if (FAILED(hr)) return hr;
        lease.adopt(share);
        m_impl.SetRecord(lease.record());
    } else {
        ICoordinateTransformerInternals* internals = nullptr;
        hr = m_transformer->QueryInterface(IID_ICoordinateTransformerInternals,
                                           reinterpret_cast<void**>(&internals));
        if (FAILED(hr)) return hr;
        INT_PTR handle = 0;
        hr = internals->GetRecordHandle(&handle);
        internals->Release();
        if (FAILED(hr)) return hr;
        m_impl.SetRecord(reinterpret_cast<vorex::CoordinateSystemRecord*>(handle));
    }

    hr = m_impl.GetCoordinateResult(Type, X, Y, Z, ErrorCode);
    // The lease ends with this call; the record is fetched again by the next one.
    m_impl.SetRecord(nullptr);
    return hr;
}

}  // namespace HALVIRAImpl
