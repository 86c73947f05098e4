// Turning engine statuses into HRESULTs, result codes and the thread's error information.
#pragma once

#include "com/com_platform.h"
#include "com/result_codes.h"
#include "engine/base/engine_status.h"

namespace HALVIRAImpl {

// HRESULT and CSIBErrorCodes value that a status stands for in the error information.
struct StatusResult {
    HRESULT hr;
    CSIBErrorCodes code;
};
StatusResult statusResult(vorex::EngineStatus status);

// For a failing status: sets the calling thread's error object (description = name of
// the CSIBErrorCodes value, source "MorvaneGeodeticComponent.SetupExtendedErrorInfo",
// GUID_NULL, help context 0) and its last-error value. Status 0 does nothing.
void SetupExtendedErrorInfo(vorex::EngineStatus status);

// S_OK/hvrTransformationOK for 0, E_INVALIDARG for -10001, E_OUTOFMEMORY for -26, and
// S_OK/hvrTransformationFail for any other status; sets the error information first.
HRESULT mapTransformationStatus(vorex::EngineStatus status, TransformationErrorCodes* code);

}  // namespace HALVIRAImpl
