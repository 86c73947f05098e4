// Keeping a transformer's coordinate-system record alive while another object converts on it.
//
// A transformer holds its record in a RecordShare: the record and a count of its holders.
// The transformer itself is one holder. A cache (or geometry) object that converts on the
// record outside the transformer's lock holds a lease on a share through
// ICoordinateTransformerRecordLease, a component-private interface that is not in the type
// library. When the transformer loads another CSIB it makes a new share and drops its own
// count on the old one; the old record lives on until the last lease on it is returned, and
// whoever returns the last count releases the record (releaseRecord).
//
// A share is never made current again once replaced, and its address cannot be reused while
// anyone holds a count on it. A holder can therefore tell whether its share is still the
// transformer's current one by comparing addresses, without a lock and without touching the
// count (CurrentRecordShare, AttachedRecord).
#pragma once

#include <atomic>

#include "com/com_platform.h"
#include "com/halvira_interfaces.h"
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
    // [out] share: the address of the transformer's current record share (null when it has
    // no record), read without any lock and without adding a holder. It is an identity
    // only: the caller compares it with a share it holds a count on and never reaches
    // through it otherwise, since the share may be released at any moment. E_POINTER for a
    // null share location.
    virtual HRESULT STDMETHODCALLTYPE CurrentRecordShare(const RecordShare** share) = 0;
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

// The record of the transformer a cache or geometry object is attached to, kept from one
// call to the next. The owner serialises every use under its own object lock.
//
// For the component's own transformer it holds the transformer's lease interface (one
// counted reference, taken when the transformer is attached) and a lease on the share it
// converted on last. At each call the held share is compared with the transformer's current
// one: while they are the same the held share serves the call without touching the
// transformer's lock or any count shared with other threads; once the transformer has
// loaded another CSIB a new lease is taken under the transformer's lock and the old one is
// returned. So an idle owner keeps the record of its last call alive until its next call,
// until another transformer is attached, or until it is destroyed, even when the
// transformer has moved on to another CSIB meanwhile.
//
// A transformer of another making, answering only ICoordinateTransformerInternals, gives
// the bare record address at each call, which must then stay valid on its own.
class AttachedRecord {
  public:
    AttachedRecord() : m_lender(nullptr), m_share(nullptr) {}
    // Returns the lease and the lease interface.
    ~AttachedRecord();
    AttachedRecord(const AttachedRecord&) = delete;
    AttachedRecord& operator=(const AttachedRecord&) = delete;

    // transformer (not null) is attached in place of the previous one: takes its lease
    // interface when it answers one, and returns the previous interface and lease.
    void attach(ICoordinateTransformer* transformer);
    // [out] record: the current record of transformer (the one given to attach), null when
    // it has none; it stays valid until the next refresh, attach or destruction. A failed
    // query of a foreign transformer is returned, *record then untouched.
    HRESULT refresh(ICoordinateTransformer* transformer, vorex::CoordinateSystemRecord** record);

  private:
    ICoordinateTransformerRecordLease* m_lender;  // counted; null for a foreign transformer
    RecordShare* m_share;                         // one count held; null when none
};

}  // namespace HALVIRAImpl
