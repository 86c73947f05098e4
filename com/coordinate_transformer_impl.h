// The work behind the transformer object: the loaded coordinate-system record and the bytes
// of the CSIB it was read from, the conversions and projection factors on that record, the
// flags and names it carries, and loading a new CSIB in its place.
//
// The COM class takes its locks and forwards here; these operations take no lock. Each
// returns an HRESULT and, where the method has one, a result code. A missing out location is
// E_POINTER. Without a record the operations that need one give E_FAIL (result code 1 first).
// Angles are radians, lengths metres.
#pragma once

#include <atomic>
#include <cstdint>

#include "com/com_platform.h"
#include "com/halvira_interfaces.h"
#include "com/record_lease.h"
#include "com/result_codes.h"
#include "engine/base/coordinate_system_record.h"

namespace HALVIRAImpl {

// Outcome of reading a CSIB, as LoadCSIB reports it.
struct CsibLoadResult {
    CSIBErrorCodes code;
    HRESULT hr;
    bool namesFile;  // ErrorData carries the full path of the last file the engine tried
};
CsibLoadResult csibLoadResult(vorex::EngineStatus status);
// Reports status as LoadCSIB does: the result code, ErrorData (a BSTR holding the last path
// the engine tried to open for the file errors, else left as it is) and the thread's error
// information; returns the HRESULT.
HRESULT reportCsibStatus(vorex::EngineStatus status, VARIANT* errorData, CSIBErrorCodes* errorCode);

// The six name groups of a record, as the name properties read them.
enum RecordName {
    kSiteName,
    kCoordinateSystemName,
    kZoneName,
    kDatumName,
    kEllipsoidName,
    kGeoidName
};

// Longest narrow name conversion, in UTF-16 units with the terminator.
constexpr int kMaxNarrowNameUnits = 256;

class CCoordinateTransformerImpl {
  public:
    // Reads the built-in default CSIB, so that a new transformer converts at once.
    CCoordinateTransformerImpl();
    CCoordinateTransformerImpl(const CCoordinateTransformerImpl&) = delete;
    CCoordinateTransformerImpl& operator=(const CCoordinateTransformerImpl&) = delete;

    // In the order of the implementation's operation table.
    virtual HRESULT IsWestGridAxis(VARIANT_BOOL* value);
    virtual HRESULT IsSouthGridAxis(VARIANT_BOOL* value);
    virtual HRESULT IsSouthAzimuth(VARIANT_BOOL* value);
    virtual HRESULT IsGeoidDefined(VARIANT_BOOL* value);
    virtual HRESULT IsMapProjectionDefined(VARIANT_BOOL* value);
    virtual HRESULT IsMapProjectionConformal(VARIANT_BOOL* value);
    virtual HRESULT IsSiteDefined(VARIANT_BOOL* value);
    // The record's address, 0 when there is none; S_OK.
    virtual HRESULT RecordHandle(INT_PTR* handle);
    // A new VT_ARRAY | VT_UI1 array (lower bound 0) holding the bytes of the last loaded CSIB.
    virtual HRESULT CSIB(VARIANT* csib);
    virtual HRESULT Transform(CoordinateTypes fromType, double fromX, double fromY, double fromZ,
                              CoordinateTypes toType, double* toX, double* toY, double* toZ,
                              TransformationErrorCodes* errorCode);
    // Altitude is the point's ellipsoidal height.
    virtual HRESULT CombinedFactor(double latitude, double longitude, double altitude,
                                   double* combinedFactor, TransformationErrorCodes* errorCode);
    virtual HRESULT ScaleFactor(double latitude, double longitude, double* scaleFactor,
                                TransformationErrorCodes* errorCode);
    virtual HRESULT Convergence(double latitude, double longitude, double* convergence,
                                TransformationErrorCodes* errorCode);
    // Replaces record and CSIB copy only when the new CSIB reads; otherwise both stay.
    virtual HRESULT LoadCSIB(const VARIANT& csib, VARIANT* errorData, CSIBErrorCodes* errorCode);
    virtual HRESULT WithinValidRange(double latitude, double longitude, VARIANT_BOOL* success);
    // Combined factor divided by scale factor, R / (R + h).
    virtual HRESULT ElevationScaleFactor(double latitude, double longitude, double altitude,
                                         double* elevationScaleFactor,
                                         TransformationErrorCodes* errorCode);

    virtual ~CCoordinateTransformerImpl();

    // The wide name when present and not empty, else the narrow name converted with the ANSI
    // code page (when it fits kMaxNarrowNameUnits), else an empty string.
    HRESULT Name(RecordName which, BSTR* name);

    // The current record share with one holder added for the caller; null without a record.
    // Called under the object lock, which orders it with LoadCSIB.
    RecordShare* LeaseRecord();
    // The address of the current record share (null without a record), safe to call without
    // any lock; an identity to compare with a share the caller holds, not a lease.
    const RecordShare* CurrentShare() const {
        return m_recordShare.load(std::memory_order_acquire);
    }

    vorex::CoordinateSystemRecord* Record() const { return m_record; }

  private:
    // Makes record (already read) and copy the current ones, dropping the previous pair.
    // Fails only when the share cannot be allocated; record and copy are then untouched.
    bool adopt(vorex::CoordinateSystemRecord* record, uint8_t* copy, uint32_t length);
    HRESULT flag(bool set, VARIANT_BOOL* value) const;

    vorex::CoordinateSystemRecord* m_record;  // null when none; m_recordShare->record
    uint8_t* m_csibCopy;                      // owned; may be null
    uint32_t m_csibLength;                    // bytes
    // The transformer's own count on m_record. Changed only under the object lock; atomic
    // because cache and geometry objects read its address without the lock.
    std::atomic<RecordShare*> m_recordShare;
};

}  // namespace HALVIRAImpl
