// Engine status to HRESULT and result code, and the thread's extended error information.
#include "com/error_reporting.h"

namespace HALVIRAImpl {

namespace {

// Interface-specific failures (facility 4) and the component's own (facility 0x116).
constexpr HRESULT kItfError4 = static_cast<HRESULT>(0x80040004u);
constexpr HRESULT kItfError5 = static_cast<HRESULT>(0x80040005u);
constexpr HRESULT kItfError6 = static_cast<HRESULT>(0x80040006u);
constexpr HRESULT kItfError7 = static_cast<HRESULT>(0x80040007u);
constexpr HRESULT kItfError8 = static_cast<HRESULT>(0x80040008u);
constexpr HRESULT kComponentError1 = static_cast<HRESULT>(0x81160001u);
constexpr HRESULT kComponentError2 = static_cast<HRESULT>(0x81160002u);
constexpr HRESULT kComponentError3 = static_cast<HRESULT>(0x81160003u);
// Facility 7 carries a Win32 error in the low 16 bits: 0xA1 is 10 * 16 + 1 = 161. The next two are
// built the same way.
constexpr HRESULT kBadPathName = static_cast<HRESULT>(0x800700A1u);  // Win32 161
constexpr HRESULT kOpenFailed = static_cast<HRESULT>(0x8007006Eu);   // Win32 110
constexpr HRESULT kReadFault = static_cast<HRESULT>(0x8007001Eu);    // Win32 30

// Names of the CSIBErrorCodes values, in code order; the description of the error object.
const OLECHAR* const kCodeNames[] = {
    OLESTR("hvrCSIBOK"),          OLESTR("hvrCSIBFail"),      OLESTR("hvrCSIBInvalid"),
    OLESTR("hvrCSIBUnsupported"), OLESTR("hvrCSIBFileError"),
};
// SetupExtendedErrorInfo indexes the table with the code and checks no bounds. Five names require
// hvrCSIBFileError to be 4. The assertion compares the count only, so the order has to be kept by
// hand.
static_assert(sizeof(kCodeNames) / sizeof(kCodeNames[0]) == hvrCSIBFileError + 1,
              "one name per CSIBErrorCodes value");

const OLECHAR kErrorSource[] = OLESTR("MorvaneGeodeticComponent.SetupExtendedErrorInfo");

}  // namespace

// Cases are grouped by the pair they return, not by HRESULT alone: -5 and -10001 both give
// E_INVALIDARG, but with hvrCSIBInvalid and hvrCSIBFail.
StatusResult statusResult(vorex::EngineStatus status) {
    switch (status) {
        case 0:
            return {S_OK, hvrCSIBOK};
        case -1:
        case -2:
        case -3:
        case -4:
        case -31:
        case -32:
        case -33:
            return {kItfError6, hvrCSIBFail};
        case -5:
        case -6:
        case -18:
        case -112:
        case -204:
            return {E_INVALIDARG, hvrCSIBInvalid};
        case -7:
        case -8:
        case -9:
        case -10:
        case -11:
        case -12:
        case -13:
        case -14:
        case -15:
        case -19:
        case -20:
        case -21:
        case -22:
        case -23:
            return {kItfError4, hvrCSIBUnsupported};
        case -16:
        case -108:
            return {kItfError7, hvrCSIBFail};
        case -17:
            return {kBadPathName, hvrCSIBFileError};
        case -24:
        case -25:
        case -30:
        case -110:
        case -403:
        case -404:
        case -405:
        case -10002:
            return {E_UNEXPECTED, hvrCSIBFail};
        case -26:
        case -107:
            return {E_OUTOFMEMORY, hvrCSIBFail};
        case -27:
        case -29:
        case -34:
        case -20001:
            return {kComponentError2, hvrCSIBFail};
        case -28:
        case -20002:
            return {kComponentError3, hvrCSIBFail};
        // Shares its HRESULT with the group that starts at -1 but reports another code, so the two
        // groups cannot be merged.
        case -35:
        case -38:
            return {kItfError6, hvrCSIBUnsupported};
        case -36:
        case -37:
        case -111:
        case -113:
            return {kItfError5, hvrCSIBFileError};
        case -101:
        case -202:
            return {kOpenFailed, hvrCSIBFileError};
        case -102:
        case -103:
        case -203:
            return {kReadFault, hvrCSIBFileError};
        case -104:
        case -105:
        case -106:
            return {kItfError5, hvrCSIBInvalid};
        case -109:
            return {kItfError8, hvrCSIBFail};
        case -201:
        case -301:
        case -401:
        case -402:
            return {E_UNEXPECTED, hvrCSIBInvalid};
        case -10000:
        case -20003:
            return {kComponentError1, hvrCSIBFail};
        case -10001:
            return {E_INVALIDARG, hvrCSIBFail};
        // Takes every status not listed, positive values included, so an unknown status counts as
        // a failure.
        default:
            return {E_FAIL, hvrCSIBFail};
    }
}

void SetupExtendedErrorInfo(vorex::EngineStatus status) {
    const StatusResult result = statusResult(status);
    // Only status 0 maps to a success here. Returning early leaves the thread's error object and
    // last-error value from an earlier failure in place, so they mean something only after a
    // failed call.
    if (SUCCEEDED(result.hr)) return;

    // A failure to build the error object leaves the thread without one; the last-error
    // value is set all the same.
    ICreateErrorInfo* creator = nullptr;
    if (SUCCEEDED(CreateErrorInfo(&creator)) && creator != nullptr) {
        HRESULT hr = creator->SetDescription(const_cast<LPOLESTR>(kCodeNames[result.code]));
        // Each step runs only if the one before it worked, so a half-filled error object is never
        // handed to the thread.
        if (SUCCEEDED(hr)) hr = creator->SetGUID(GUID_NULL);
        if (SUCCEEDED(hr)) hr = creator->SetHelpContext(0);
        if (SUCCEEDED(hr)) hr = creator->SetHelpFile(nullptr);
        if (SUCCEEDED(hr)) hr = creator->SetSource(const_cast<LPOLESTR>(kErrorSource));
        IErrorInfo* errorInfo = nullptr;
        if (SUCCEEDED(hr)) {
            // SetErrorInfo takes the reading interface, while the object was filled through the
            // creating one, hence the query.
            hr = creator->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&errorInfo));
        }
        if (SUCCEEDED(hr) && errorInfo != nullptr) {
            // The thread keeps its own reference and drops its previous error object, so both
            // local references are released below.
            SetErrorInfo(0, errorInfo);
            errorInfo->Release();
        }
        creator->Release();
    }
    // Comes last because the COM calls above may change the last-error value. It stores the whole
    // HRESULT: status -17 leaves 0x800700A1, not 161.
    SetLastError(static_cast<DWORD>(result.hr));
}

// The error information and the returned HRESULT come from separate mappings and can differ.
// Status -5 records E_INVALIDARG for the thread, yet the caller gets S_OK with
// hvrTransformationFail, so the HRESULT alone does not show success.
HRESULT mapTransformationStatus(vorex::EngineStatus status, TransformationErrorCodes* code) {
    SetupExtendedErrorInfo(status);
    HRESULT hr = S_OK;
    TransformationErrorCodes result = hvrTransformationFail;
    switch (status) {
        case vorex::kStatusOk:
            result = hvrTransformationOK;
            break;
        case vorex::kStatusUnknownCoordinateType:
            hr = E_INVALIDARG;
            break;
        case vorex::kStatusOutOfMemory:
            hr = E_OUTOFMEMORY;
            break;
        default:
            break;
    }
    // A null code is accepted; a failure such as -5 then shows only in the thread's error
    // information.
    if (code != nullptr) *code = result;
    return hr;
}

}  // namespace HALVIRAImpl
