// The registry entries of an in-process server's creatable classes, written and removed
// under HKEY_CLASSES_ROOT, and its type library's registration: what the component's module
// and the coordinate-system database module register alike. For a class:
//   <ProgID>.1          default = description; CLSID = class GUID in braces
//   <ProgID>            default = description; CLSID = class GUID; CurVer = "<ProgID>.1"
//   CLSID\{class GUID}  default = description; ProgID = "<ProgID>.1";
//                       VersionIndependentProgID = "<ProgID>"; Programmable (when asked);
//                       InprocServer32 = module path, ThreadingModel = "Both";
//                       TypeLib = library GUID in braces
#pragma once

#include <string>

#include "com/com_platform.h"

namespace HALVIRAImpl {

typedef std::basic_string<WCHAR> WideString;

// Each byte of text as one UTF-16 unit (the names here are ASCII).
WideString widen(const char* text);
// The GUID in braces.
WideString guidText(REFGUID guid);
// The HRESULT of a Win32 error code.
HRESULT win32Failure(LONG error);

struct ClassKeys {
    const CLSID* clsid;
    const char* progId;       // version-independent; the version-dependent one adds ".1"
    const char* description;  // default value of the class and ProgID keys
    const GUID* libid;
    bool programmable;
};

// Writes the class's entries in the order above; the first failure's Win32 code.
LONG registerClassKeys(const ClassKeys& keys, const WideString& modulePath);
// Removes the class's key under CLSID with its subkeys and both ProgID keys.
void unregisterClassKeys(const CLSID& clsid, const char* progId);

// Registers the type library that is the module's first type-library resource (Windows;
// elsewhere there is none and this succeeds).
HRESULT registerTypeLibrary(const WideString& modulePath);

}  // namespace HALVIRAImpl
