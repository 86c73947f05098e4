// The registry entries of the module in the system's registry: with "registered", every
// key and value that DllRegisterServer writes for the interfaces' marshalling code, the
// three classes and the type library; with "unregistered", that DllUnregisterServer removed
// the interface keys, the proxy/stub class, the class and ProgID keys and the type-library
// registration while the CLSID key itself stays.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

#include "tests/windows/wintest.h"

namespace {

const wchar_t kLibraryGuid[] = L"{BA3A60B6-8A9E-450E-9D9E-D6E02195CC2C}";

struct ClassEntry {
    const wchar_t* clsid;
    const wchar_t* progId;
    const wchar_t* description;
};

const ClassEntry kClasses[] = {
    {L"{AD2A5554-D726-431F-841D-63EB2626C958}", L"Morvane.Vesk.Geodetic.CoordinateTransformer",
     L"CoordinateTransformer Class"},
    {L"{A6A3F2BF-3648-4D80-B522-87B21C05C59B}", L"Morvane.Vesk.Geodetic.CoordinateCache",
     L"CoordinateCache Class"},
    {L"{73B846FA-1347-4709-B3D0-B6CA57E045EA}", L"Morvane.Vesk.Geodetic.CoordinateGeometry",
     L"CoordinateGeometry Class"},
};

// The interfaces whose marshalling code the module carries: the five of the type library
// and the internal one.
struct InterfaceEntry {
    const wchar_t* iid;
    const wchar_t* name;
};

const InterfaceEntry kInterfaces[] = {
    {L"{C0637477-7A3C-4C39-841F-15990A9804ED}", L"ICoordinateTransformer"},
    {L"{08EB1B19-BE31-41B0-9CF9-A32D0E514F92}", L"ICoordinateTransformerInternals"},
    {L"{EE1C5919-7EB5-4203-9170-14A0351E17BC}", L"ICoordinateTransformerDatabase"},
    {L"{231066AB-F73D-4743-82C3-FD461C6AB054}", L"ICoordinateCache"},
    {L"{12F3BF82-8D6C-4FB5-8B34-13EDDACDDCC9}", L"ICoordinateGeometry"},
    {L"{FEECF886-6E06-4E69-A530-0D14B5BEC1A6}", L"ICoordinateGeometry3D"},
};

// The proxy/stub class takes the GUID of the first interface of the marshalling code's
// table, which is ordered by interface GUID.
const wchar_t kProxyStubClsid[] = L"{08EB1B19-BE31-41B0-9CF9-A32D0E514F92}";

bool keyExists(const std::wstring& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

// The string value name (null: the default value) of HKEY_CLASSES_ROOT\path; false when the
// key or the value is missing or not a string.
bool stringValue(const std::wstring& path, const wchar_t* name, std::wstring* value) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    wchar_t buffer[1024] = {0};
    DWORD bytes = sizeof(buffer) - sizeof(wchar_t);
    DWORD type = 0;
    const LONG result =
        RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS || type != REG_SZ) return false;
    *value = buffer;
    return true;
}

bool hasValue(const std::wstring& path, const wchar_t* name, const std::wstring& expected) {
    std::wstring value;
    const bool ok = stringValue(path, name, &value) && value == expected;
    if (!ok) std::printf("  HKCR\\%ls: %ls\n", path.c_str(), name != nullptr ? name : L"(default)");
    return ok;
}

void checkRegistered(const ClassEntry& entry) {
    const std::wstring progId = entry.progId;
    const std::wstring versioned = progId + L".1";
    const std::wstring classKey = std::wstring(L"CLSID\\") + entry.clsid;
    WT_CHECK(hasValue(versioned, nullptr, entry.description));
    WT_CHECK(hasValue(versioned + L"\\CLSID", nullptr, entry.clsid));
    WT_CHECK(hasValue(progId, nullptr, entry.description));
    WT_CHECK(hasValue(progId + L"\\CLSID", nullptr, entry.clsid));
    WT_CHECK(hasValue(progId + L"\\CurVer", nullptr, versioned));
    WT_CHECK(hasValue(classKey, nullptr, entry.description));
    WT_CHECK(hasValue(classKey + L"\\ProgID", nullptr, versioned));
    WT_CHECK(hasValue(classKey + L"\\VersionIndependentProgID", nullptr, progId));
    WT_CHECK(keyExists(classKey + L"\\Programmable"));
    WT_CHECK(hasValue(classKey + L"\\InprocServer32", L"ThreadingModel", L"Both"));
    WT_CHECK(hasValue(classKey + L"\\TypeLib", nullptr, kLibraryGuid));
    // The module's full path, naming the file that is there.
    std::wstring module;
    if (WT_CHECK(stringValue(classKey + L"\\InprocServer32", nullptr, &module))) {
        WT_CHECK(module.size() > 2 && module[1] == L':');
        WT_CHECK(GetFileAttributesW(module.c_str()) != INVALID_FILE_ATTRIBUTES);
    }
}

void checkUnregistered(const ClassEntry& entry) {
    const std::wstring progId = entry.progId;
    WT_CHECK(!keyExists(progId + L".1"));
    WT_CHECK(!keyExists(progId));
    WT_CHECK(!keyExists(std::wstring(L"CLSID\\") + entry.clsid));
}

// Every interface names the module's proxy/stub class, and that class is served by the
// module file the classes are registered with.
void checkMarshallingRegistered() {
    for (const InterfaceEntry& entry : kInterfaces) {
        const std::wstring key = std::wstring(L"Interface\\") + entry.iid;
        WT_CHECK(hasValue(key, nullptr, entry.name));
        WT_CHECK(hasValue(key + L"\\ProxyStubClsid32", nullptr, kProxyStubClsid));
    }
    std::wstring classModule;
    std::wstring proxyModule;
    const std::wstring proxyKey = std::wstring(L"CLSID\\") + kProxyStubClsid;
    if (WT_CHECK(stringValue(std::wstring(L"CLSID\\") + kClasses[0].clsid + L"\\InprocServer32",
                             nullptr, &classModule)) &&
        WT_CHECK(stringValue(proxyKey + L"\\InprocServer32", nullptr, &proxyModule))) {
        WT_CHECK(lstrcmpiW(classModule.c_str(), proxyModule.c_str()) == 0);
    }
    WT_CHECK(hasValue(proxyKey + L"\\InprocServer32", L"ThreadingModel", L"Both"));
}

void checkMarshallingUnregistered() {
    for (const InterfaceEntry& entry : kInterfaces) {
        WT_CHECK(!keyExists(std::wstring(L"Interface\\") + entry.iid));
    }
    WT_CHECK(!keyExists(std::wstring(L"CLSID\\") + kProxyStubClsid));
    WT_CHECK(keyExists(L"Interface"));
}

}  // namespace

int main(int argc, char** argv) {
    const bool registered = argc == 2 && std::strcmp(argv[1], "registered") == 0;
    const bool unregistered = argc == 2 && std::strcmp(argv[1], "unregistered") == 0;
    if (!registered && !unregistered) {
        std::printf("usage: registration_wintest registered|unregistered\n");
        return 2;
    }
    for (const ClassEntry& entry : kClasses) {
        if (registered) {
            checkRegistered(entry);
        } else {
            checkUnregistered(entry);
        }
    }
    if (registered) {
        checkMarshallingRegistered();
    } else {
        checkMarshallingUnregistered();
    }
    const std::wstring library = std::wstring(L"TypeLib\\") + kLibraryGuid;
    if (registered) {
        WT_CHECK(hasValue(library + L"\\4.0", nullptr, L"Morvane Geodetic 4.0 Type Library"));
    } else {
        WT_CHECK(!keyExists(library));
        WT_CHECK(keyExists(L"CLSID"));
    }
    return wintest::finish();
}
