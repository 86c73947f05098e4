// Counted shares of a coordinate-system record.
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

}  // namespace HALVIRAImpl
