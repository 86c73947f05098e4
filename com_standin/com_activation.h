// Activation for platforms without Windows: GUID texts, ProgID lookup and the creation of
// in-process objects through the class registrations in HKEY_CLASSES_ROOT. A module
// announces itself with standinAddInprocServer under the path it registers as
// InprocServer32; other registered paths are loaded as shared objects exporting
// DllGetClassObject.
#pragma once

#include "registry.h"
#include "unknown.h"
#include "win_types.h"

enum CLSCTX {
    CLSCTX_INPROC_SERVER = 0x1,
    CLSCTX_INPROC_HANDLER = 0x2,
    CLSCTX_LOCAL_SERVER = 0x4,
    CLSCTX_REMOTE_SERVER = 0x10,
    CLSCTX_ALL = 0x17
};

constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3u);
constexpr HRESULT CO_E_DLLNOTFOUND = static_cast<HRESULT>(0x800401F8u);
constexpr HRESULT CO_E_ERRORINDLL = static_cast<HRESULT>(0x800401F9u);

typedef HRESULT (*LPFNGETCLASSOBJECT)(REFCLSID clsid, REFIID iid, void** object);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case with its terminator: 39 units,
// the count returned; 0 when size is below 39.
int StringFromGUID2(REFGUID guid, OLECHAR* buffer, int size);
// Reads the braced form (either case); CO_E_CLASSSTRING for anything else.
HRESULT CLSIDFromString(const OLECHAR* text, CLSID* clsid);
// The CLSID named by HKEY_CLASSES_ROOT\<ProgID>\CLSID; CO_E_CLASSSTRING when the ProgID
// is not registered or its value is not a GUID.
HRESULT CLSIDFromProgID(const OLECHAR* progId, CLSID* clsid);

// The class object of a class registered with an InprocServer32 path.
// REGDB_E_CLASSNOTREG: no registration (or no in-process context asked for);
// CO_E_DLLNOTFOUND / CO_E_ERRORINDLL: the module cannot be loaded or lacks the entry point;
// otherwise the module's DllGetClassObject result.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* serverInfo, REFIID iid,
                         void** object);
// CoGetClassObject for IClassFactory, then CreateInstance(outer, iid, object).
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object);

// Announces (or withdraws) the module registered under modulePath, linked into this process.
void standinAddInprocServer(const OLECHAR* modulePath, LPFNGETCLASSOBJECT getClassObject);
void standinRemoveInprocServer(const OLECHAR* modulePath);

// Full path of the executable or shared object holding address, as GetModuleFileNameW
// gives it: the units written without the terminator, 0 on failure or when it does not fit.
DWORD standinModuleFileName(const void* address, OLECHAR* buffer, DWORD size);
