// The coordinate-system database component as an in-process server module of its own
// (CoordinateSystemDatabase.dll on Windows, libCoordinateSystemDatabase.so over the COM
// stand-in elsewhere): class objects, the unload test and the class registrations.
//
// Registration writes, under HKEY_CLASSES_ROOT, for each class:
//   <ProgID>.1          default = description; CLSID = class GUID in braces
//   <ProgID>            default = description; CLSID = class GUID; CurVer = "<ProgID>.1"
//   CLSID\{class GUID}  default = description; ProgID; VersionIndependentProgID;
//                       InprocServer32 = module path, ThreadingModel = "Both";
//                       TypeLib = the library GUID
// On Windows the module's type library (its first type-library resource) is registered as
// well, so that the system's type-library marshaller carries the automation-compatible
// record and conversion interfaces between apartments. The conversion class is "Morvane.CoordinateSystemDatabase.CSIB"; the record classes are
// "Morvane.CoordinateSystemDatabase.CoordinateSystemRecord", "...DatumRecord" and
// "...GeoidRecord". Unregistration removes the class keys and both ProgID keys.
#include <atomic>
#include <new>
#include <string>

#include "com/class_registration.h"
#include "com/com_platform.h"
#include "com/coordinate_system_database.h"
#include "database/database_objects.h"
#include "engine/base/platform.h"

namespace {

using HALVIRAImpl::WideString;

typedef HRESULT (*Creator)(IUnknown* outer, REFIID iid, void** object);

struct DatabaseClass {
    const CLSID* clsid;
    const char* progId;
    const char* description;
    Creator create;
};

const DatabaseClass kClasses[] = {
    {&CLSID_CSIBConversion, VOREX_DATABASE_PROGID, "CSIBConversion Class",
     &vorex_database::createConversion},
    {&CLSID_CoordinateSystemRecord, "Morvane.CoordinateSystemDatabase.CoordinateSystemRecord",
     "CoordinateSystemRecord Class", &vorex_database::createSystemRecord},
    {&CLSID_DatumRecord, "Morvane.CoordinateSystemDatabase.DatumRecord", "DatumRecord Class",
     &vorex_database::createDatumRecord},
    {&CLSID_GeoidRecord, "Morvane.CoordinateSystemDatabase.GeoidRecord", "GeoidRecord Class",
     &vorex_database::createGeoidRecord},
};

constexpr DWORD kModulePathUnits = 1024;
void* gInstance = nullptr;
std::atomic<long> gServerLocks{0};

// A class object: no count of its own (it lives as long as the module); its references
// count as the module's objects while held.
class ClassObject final : public IClassFactory {
  public:
    explicit ClassObject(Creator create) : m_create(create) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (iid != IID_IUnknown && iid != IID_IClassFactory) return E_NOINTERFACE;
        *object = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++m_references); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--m_references); }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid,
                                             void** object) override {
        return m_create(outer, iid, object);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        if (lock) {
            ++gServerLocks;
        } else if (gServerLocks > 0) {
            --gServerLocks;
        }
        return S_OK;
    }
    long references() const { return m_references.load(); }

  private:
    Creator m_create;
    std::atomic<long> m_references{0};
};

ClassObject gClassObjects[] = {ClassObject(kClasses[0].create), ClassObject(kClasses[1].create),
                               ClassObject(kClasses[2].create), ClassObject(kClasses[3].create)};

bool moduleFileName(WCHAR* buffer, DWORD size) {
#ifdef _WIN32
    const DWORD length = GetModuleFileNameW(static_cast<HMODULE>(gInstance), buffer, size);
#else
    const DWORD length = standinModuleFileName(&gInstance, buffer, size);
#endif
    if (length == 0 || length >= size) {
        buffer[0] = 0;
        return false;
    }
    return true;
}

void unregisterTypeLibrary() {
#ifdef _WIN32
    UnRegisterTypeLib(LIBID_CoordinateSystemDatabase, 1, 0, 0,
                      sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32);
#endif
}

}  // namespace

#ifdef _WIN32
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
    if (reason == DLL_PROCESS_ATTACH) {
        gInstance = instance;
        DisableThreadLibraryCalls(instance);
        vorex::platformStartup();
    } else if (reason == DLL_PROCESS_DETACH) {
        vorex::platformShutdown();
    }
    return TRUE;
}
#define VOREX_DATABASE_ENTRY STDAPI
#else
namespace {
// Module load and unload, as DllMain does them on Windows.
__attribute__((constructor)) void loadDatabaseModule() { vorex::platformStartup(); }
__attribute__((destructor)) void unloadDatabaseModule() { vorex::platformShutdown(); }
}  // namespace
#define VOREX_DATABASE_ENTRY extern "C" __attribute__((visibility("default"))) HRESULT
#endif

VOREX_DATABASE_ENTRY DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    for (size_t i = 0; i < sizeof(kClasses) / sizeof(kClasses[0]); ++i) {
        if (*kClasses[i].clsid == clsid) return gClassObjects[i].QueryInterface(iid, object);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

VOREX_DATABASE_ENTRY DllCanUnloadNow() {
    if (vorex_database::liveObjectCount() != 0 || gServerLocks.load() != 0) return S_FALSE;
    for (const ClassObject& classObject : gClassObjects) {
        if (classObject.references() != 0) return S_FALSE;
    }
    return S_OK;
}

VOREX_DATABASE_ENTRY DllRegisterServer() {
    WCHAR path[kModulePathUnits];
    if (!moduleFileName(path, kModulePathUnits)) return SELFREG_E_CLASS;
    const WideString modulePath(path);
    for (const DatabaseClass& entry : kClasses) {
        const LONG error = HALVIRAImpl::registerClassKeys(
            {entry.clsid, entry.progId, entry.description, &LIBID_CoordinateSystemDatabase, false},
            modulePath);
        if (error != ERROR_SUCCESS) return HALVIRAImpl::win32Failure(error);
    }
    return HALVIRAImpl::registerTypeLibrary(modulePath);
}

VOREX_DATABASE_ENTRY DllUnregisterServer() {
    for (const DatabaseClass& entry : kClasses) {
        HALVIRAImpl::unregisterClassKeys(*entry.clsid, entry.progId);
    }
    unregisterTypeLibrary();
    return S_OK;
}
