// The in-process server module: start and stop, the table of creatable classes, and the
// four entry points (class objects, unload test, registration, unregistration).
//
// Registration writes, under HKEY_CLASSES_ROOT, for each class of the table:
//   <ProgID>.1                      default = description; CLSID = class GUID in braces
//   <ProgID>                        default = description; CLSID = class GUID;
//                                   CurVer = "<ProgID>.1"
//   CLSID\{class GUID}              default = description; ProgID = "<ProgID>.1";
//                                   VersionIndependentProgID = "<ProgID>"; Programmable;
//                                   InprocServer32 = module path, ThreadingModel = "Both";
//                                   TypeLib = library GUID in braces
// Unregistration removes the class's key under CLSID with its subkeys and both ProgID
// keys; the CLSID key itself stays.
//
// On Windows the module also carries the marshalling code of its interfaces: registration
// first writes Interface\{IID} (ProxyStubClsid32 = the proxy/stub class) for the five
// interfaces of the type library and ICoordinateTransformerInternals, with the proxy/stub
// class's own key, and unregistration first removes them. The component-private
// ICoordinateTransformerRecordLease has no IDL definition and is not marshalled (it hands
// out addresses of counted shares); a transformer reached through a proxy serves cache and
// geometry objects through ICoordinateTransformerInternals alone.
#pragma once

#include <cstddef>

#include "com/class_factory.h"
#include "com/com_platform.h"

namespace HALVIRAImpl {

// One creatable class. create is null for a class whose object cannot be made (its class
// object is then not available; its registration is still written).
struct ClassRegistration {
    const CLSID* clsid;
    const char* progId;       // version-independent ProgID; the version-dependent one adds ".1"
    const char* description;  // default value of the class and ProgID keys
    ObjectCreator create;
};

// The component's classes: CoordinateTransformer, CoordinateCache, CoordinateGeometry.
extern const ClassRegistration kComponentClasses[];
extern const size_t kComponentClassCount;

// The table the entry points serve; the component's classes unless replaced. Tests put a
// table of their own in place; null restores the component's.
void setClassTable(const ClassRegistration* classes, size_t count);

// Module load: records the instance handle, creates the platform state (no data directory)
// and the engine lock; on Linux also announces the module to the activation stand-in and
// gives the engine the stand-in's registry to read the data directory from.
// Nested calls only count; false when the engine lock cannot be created.
bool moduleStartup(void* instance);
// Module unload (the last of nested calls): withdraws the module and its registry reader,
// frees the platform state and closes the engine lock.
void moduleShutdown();

// The module's full path as registered under InprocServer32, with its terminator; false
// (and an empty text) when it cannot be had or does not fit.
bool moduleFileName(WCHAR* buffer, DWORD size);

}  // namespace HALVIRAImpl

#ifndef _WIN32
// The module's entry points, as Windows declares them for an in-process server.
extern "C" {
HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object);
HRESULT DllCanUnloadNow();
HRESULT DllRegisterServer();
HRESULT DllUnregisterServer();
}
#endif
