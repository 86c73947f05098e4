// Keeping a transformer's coordinate-system record alive while another object converts on it.
//
// A transformer holds its record in a RecordShare: the record and a count of its holders.
// The transformer itself is one holder. A cache (or geometry) object that is about to convert
// on the record outside the transformer's lock takes a lease on the current share through
// ICoordinateTransformerRecordLease, a component-private interface that is not in the type
// library. When the transformer loads another CSIB it drops its own count on the old share
// and makes a new one; the old record lives on until the last lease on it is returned, and
// whoever returns the last count releases the record (releaseRecord).
#pragma once

#include <atomic>

#include "com/com_platform.h"
#include "engine/base/coordinate_system_record.h"

namespace HALVIRAImpl {

struct RecordShare {
    vorex::CoordinateSystemRecord* record;  // owned; released with the last count
    std::atomic<long> holders;
};

// A share of record with one holder (the caller), or null when out of memory; record is
// then still the caller's.
RecordShare* createRecordShare(vorex::CoordinateSystemRecord* record);
// Adds a holder. Null is ignored.
void retainRecordShare(RecordShare* share);
// Removes a holder; the last one releases the record and the share. Null is ignored.
void releaseRecordShare(RecordShare* share);

// The identity of ICoordinateTransformerRecordLease (its own GUID, not in the type library).
extern const IID IID_ICoordinateTransformerRecordLease;

// Answered by the component's own transformer object.
struct ICoordinateTransformerRecordLease : public IUnknown {
    // [out] share: the transformer's current record share with one holder added for the
    // caller (null when the transformer has no record), taken under the transformer's lock.
    // The caller returns it with releaseRecordShare. E_POINTER for a null share location.
    virtual HRESULT STDMETHODCALLTYPE LeaseRecord(RecordShare** share) = 0;
};

// Holds one count on a share for its scope.
class RecordLease {
  public:
    RecordLease() : m_share(nullptr) {}
    ~RecordLease() { releaseRecordShare(m_share); }
    RecordLease(const RecordLease&) = delete;
    RecordLease& operator=(const RecordLease&) = delete;

    // Takes over a count the caller already holds, returning the one held before.
    void adopt(RecordShare* share) {
        releaseRecordShare(m_share);
        m_share = share;
    }
    vorex::CoordinateSystemRecord* record() const {
        return m_share != nullptr ? m_share->record : nullptr;
    }

  private:
    RecordShare* m_share;
};

}  // namespace HALVIRAImpl
