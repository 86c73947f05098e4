// The module: start and stop, class objects, the unload test and the class registrations.
#include "com/server_module.h"

#include <string>

#include "com/class_registration.h"
#include "com/engine_lock.h"
#include "com/halvira_interfaces.h"
#include "com/module_counts.h"
#include "com/registry_reader.h"
#include "engine/base/platform.h"

#ifndef _WIN32
#include "com_standin/com_activation.h"
#endif

#ifdef _WIN32
// The marshalling code of the interfaces (com/halvira_proxy.c), its entry points under the
// prefix Prx. Its proxy/stub class is the one whose GUID is the first interface identity
// of its table; it records the module handle when it sees the module load.
extern "C" {
BOOL WINAPI PrxDllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);
HRESULT STDAPICALLTYPE PrxDllGetClassObject(REFCLSID clsid, REFIID iid, void** object);
HRESULT STDAPICALLTYPE PrxDllCanUnloadNow();
HRESULT STDAPICALLTYPE PrxDllRegisterServer();
HRESULT STDAPICALLTYPE PrxDllUnregisterServer();
}
#endif

namespace HALVIRAImpl {
namespace {

// Longest module path kept, in UTF-16 units with the terminator.
constexpr DWORD kModulePathUnits = 1024;

const ClassRegistration* gClasses = kComponentClasses;
size_t gClassCount = kComponentClassCount;

void* gInstance = nullptr;
int gStartCount = 0;

// The interfaces' marshalling code (HKEY_CLASSES_ROOT\Interface\{IID} with
// ProxyStubClsid32 naming the module's proxy/stub class, and that class's key) and the type
// library are registered from the Windows module itself; the Linux build has neither and
// calls its objects directly.
HRESULT registerMarshalling() {
#ifdef _WIN32
    return PrxDllRegisterServer();
#else
    return S_OK;
#endif
}

void unregisterMarshalling() {
#ifdef _WIN32
    PrxDllUnregisterServer();
#endif
}

void unregisterTypeLibrary() {
#ifdef _WIN32
    // Registered by LoadTypeLibEx under the module's own system kind.
    UnRegisterTypeLib(LIBID_HALVIRALib, 4, 0, 0x0409, sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32);
#endif
}

const ClassRegistration* findClass(REFCLSID clsid) {
    for (size_t i = 0; i < gClassCount; ++i) {
        if (*gClasses[i].clsid == clsid) return &gClasses[i];
    }
    return nullptr;
}

}  // namespace

void setClassTable(const ClassRegistration* classes, size_t count) {
    if (classes == nullptr) {
        gClasses = kComponentClasses;
        gClassCount = kComponentClassCount;
    } else {
        gClasses = classes;
        gClassCount = count;
    }
}

bool moduleFileName(WCHAR* buffer, DWORD size) {
    if (buffer == nullptr || size == 0) return false;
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

bool moduleStartup(void* instance) {
    if (gStartCount++ > 0) return true;
    gInstance = instance;
    vorex::platformStartup();
    if (!createEngineLock()) {
        vorex::platformShutdown();
        gStartCount = 0;
        return false;
    }
#ifndef _WIN32
    // The data directory is named in the stand-in runtime's registry.
    vorex::setRegistryReader(&readRuntimeRegistry);
    WCHAR path[kModulePathUnits];
    if (moduleFileName(path, kModulePathUnits)) standinAddInprocServer(path, &DllGetClassObject);
#endif
    return true;
}

void moduleShutdown() {
    if (gStartCount == 0 || --gStartCount > 0) return;
#ifndef _WIN32
    WCHAR path[kModulePathUnits];
    if (moduleFileName(path, kModulePathUnits)) standinRemoveInprocServer(path);
    vorex::setRegistryReader(nullptr);
#endif
    vorex::platformShutdown();
    closeEngineLock();
    gInstance = nullptr;
}

}  // namespace HALVIRAImpl

using namespace HALVIRAImpl;

#ifdef _WIN32
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(instance);
        PrxDllMain(instance, reason, reserved);
        return moduleStartup(instance) ? TRUE : FALSE;
    }
    if (reason == DLL_PROCESS_DETACH) moduleShutdown();
    return TRUE;
}
#define HALVIRA_ENTRY STDAPI
#else
#define HALVIRA_ENTRY extern "C" HRESULT
#endif

HALVIRA_ENTRY DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
#ifdef _WIN32
    // The proxy/stub class answers for itself; for any other class it is unavailable there.
    const HRESULT proxyStub = PrxDllGetClassObject(clsid, iid, object);
    if (proxyStub != CLASS_E_CLASSNOTAVAILABLE) return proxyStub;
    *object = nullptr;
#endif
    const ClassRegistration* entry = findClass(clsid);
    if (entry == nullptr || entry->create == nullptr) return CLASS_E_CLASSNOTAVAILABLE;
    return createClassObject(entry->create, iid, object);
}

HALVIRA_ENTRY DllCanUnloadNow() {
#ifdef _WIN32
    // Proxies and stubs handed out keep the module loaded as well.
    if (PrxDllCanUnloadNow() != S_OK) return S_FALSE;
#endif
    return moduleCanUnload() ? S_OK : S_FALSE;
}

HALVIRA_ENTRY DllRegisterServer() {
    HRESULT hr = registerMarshalling();
    if (FAILED(hr)) return hr;
    WCHAR path[kModulePathUnits];
    if (!moduleFileName(path, kModulePathUnits)) return SELFREG_E_CLASS;
    const WideString modulePath(path);
    for (size_t i = 0; i < gClassCount; ++i) {
        const ClassRegistration& entry = gClasses[i];
        const LONG error = registerClassKeys(
            {entry.clsid, entry.progId, entry.description, &LIBID_HALVIRALib, true}, modulePath);
        if (error != ERROR_SUCCESS) return win32Failure(error);
    }
    return registerTypeLibrary(modulePath);
}

HALVIRA_ENTRY DllUnregisterServer() {
    unregisterMarshalling();
    for (size_t i = 0; i < gClassCount; ++i) {
        unregisterClassKeys(*gClasses[i].clsid, gClasses[i].progId);
    }
    unregisterTypeLibrary();
    return S_OK;
}
