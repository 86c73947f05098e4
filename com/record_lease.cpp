// Counted shares of a coordinate-system record, and the record an attached object holds.
#include "com/record_lease.h"

#include <new>

#include "engine/base/platform.h"

namespace HALVIRAImpl {

// {5A0C7D2E-93B4-4F61-A8E2-1C6B7F30D945}
const IID IID_ICoordinateTransformerRecordLease = {
    0x5A0C7D2E, 0x93B4, 0x4F61, {0xA8, 0xE2, 0x1C, 0x6B, 0x7F, 0x30, 0xD9, 0x45}};

RecordShare* createRecordShare(vorex::CoordinateSystemRecord* record) {
    void* memory = vorex::allocateMemory(sizeof(RecordShare));
    if (memory == nullptr) return nullptr;
    RecordShare* share = new (memory) RecordShare;
    share->record = record;
    share->holders.store(1, std::memory_order_relaxed);
    return share;
}

void retainRecordShare(RecordShare* share) {
    if (share != nullptr) share->holders.fetch_add(1, std::memory_order_relaxed);
}

void releaseRecordShare(RecordShare* share) {
    if (share == nullptr) return;
    // The holder that brings the count to zero sees every other holder's use of the record
    // before it releases it.
    if (share->holders.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    vorex::releaseRecord(&share->record);
    share->~RecordShare();
    vorex::freeMemory(share);
}

AttachedRecord::~AttachedRecord() {
    releaseRecordShare(m_share);
    if (m_lender != nullptr) m_lender->Release();
}

void AttachedRecord::attach(ICoordinateTransformer* transformer) {
    ICoordinateTransformerRecordLease* lender = nullptr;
    if (FAILED(transformer->QueryInterface(IID_ICoordinateTransformerRecordLease,
                                           reinterpret_cast<void**>(&lender)))) {
        lender = nullptr;
    }
    // The record of the previous transformer is not kept for the new one.
    releaseRecordShare(m_share);
    m_share = nullptr;
    if (m_lender != nullptr) m_lender->Release();
    m_lender = lender;
}

HRESULT AttachedRecord::refresh(ICoordinateTransformer* transformer,
                                vorex::CoordinateSystemRecord** record) {
    if (m_lender == nullptr) {
        ICoordinateTransformerInternals* internals = nullptr;
        HRESULT hr = transformer->QueryInterface(IID_ICoordinateTransformerInternals,
                                                 reinterpret_cast<void**>(&internals));
        if (FAILED(hr)) return hr;
        INT_PTR handle = 0;
        hr = internals->GetRecordHandle(&handle);
        internals->Release();
        if (FAILED(hr)) return hr;
        *record = reinterpret_cast<vorex::CoordinateSystemRecord*>(handle);
        return S_OK;
    }

    // The count held on m_share keeps its address from being reused, so equal addresses
    // mean the transformer has not loaded another CSIB since the lease was taken.
    const RecordShare* current = nullptr;
    HRESULT hr = m_lender->CurrentRecordShare(&current);
    if (FAILED(hr)) return hr;
    if (current != m_share) {
        RecordShare* share = nullptr;
        hr = m_lender->LeaseRecord(&share);
        if (FAILED(hr)) return hr;
        // The old record goes here when no other object holds it any more.
        releaseRecordShare(m_share);
        m_share = share;
    }
    *record = m_share != nullptr ? m_share->record : nullptr;
    return S_OK;
}

}  // namespace HALVIRAImpl
