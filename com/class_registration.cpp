// Class and type-library registration of the in-process server modules.
#include "com/class_registration.h"

namespace HALVIRAImpl {
namespace {

// Creates HKEY_CLASSES_ROOT\path (with the keys on the way) and, when value is given, sets
// its string value name (null: the default value).
LONG writeKey(const WideString& path, const WCHAR* name, const WideString* value) {
    HKEY key = nullptr;
    LONG error = RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr,
                                 REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key, nullptr);
    if (error != ERROR_SUCCESS) return error;
    if (value != nullptr) {
        const DWORD bytes = static_cast<DWORD>((value->size() + 1) * sizeof(WCHAR));
        error = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value->c_str()),
                               bytes);
    }
    RegCloseKey(key);
    return error;
}

}  // namespace

WideString widen(const char* text) {
    WideString out;
    for (; *text != '\0'; ++text) out += static_cast<WCHAR>(static_cast<unsigned char>(*text));
    return out;
}

WideString guidText(REFGUID guid) {
    WCHAR text[39];
    StringFromGUID2(guid, text, 39);
    return WideString(text);
}

HRESULT win32Failure(LONG error) {
    return error <= 0 ? static_cast<HRESULT>(error)
                      : static_cast<HRESULT>(0x80070000u | (static_cast<DWORD>(error) & 0xFFFFu));
}

LONG registerClassKeys(const ClassKeys& keys, const WideString& modulePath) {
    const WideString description = widen(keys.description);
    const WideString progId = widen(keys.progId);
    const WideString versionedProgId = progId + widen(".1");
    const WideString clsid = guidText(*keys.clsid);
    const WideString classKey = widen("CLSID\\") + clsid;
    const WideString libid = guidText(*keys.libid);
    const WideString both = widen("Both");
    const WideString threadingModel = widen("ThreadingModel");

    struct Write {
        WideString path;
        const WCHAR* name;
        const WideString* value;
        bool written;
    };
    const Write writes[] = {
        {versionedProgId, nullptr, &description, true},
        {versionedProgId + widen("\\CLSID"), nullptr, &clsid, true},
        {progId, nullptr, &description, true},
        {progId + widen("\\CLSID"), nullptr, &clsid, true},
        {progId + widen("\\CurVer"), nullptr, &versionedProgId, true},
        {classKey, nullptr, &description, true},
        {classKey + widen("\\ProgID"), nullptr, &versionedProgId, true},
        {classKey + widen("\\VersionIndependentProgID"), nullptr, &progId, true},
        {classKey + widen("\\Programmable"), nullptr, nullptr, keys.programmable},
        {classKey + widen("\\InprocServer32"), nullptr, &modulePath, true},
        {classKey + widen("\\InprocServer32"), threadingModel.c_str(), &both, true},
        {classKey + widen("\\TypeLib"), nullptr, &libid, true},
    };
    for (const Write& write : writes) {
        if (!write.written) continue;
        const LONG error = writeKey(write.path, write.name, write.value);
        if (error != ERROR_SUCCESS) return error;
    }
    return ERROR_SUCCESS;
}

void unregisterClassKeys(const CLSID& clsid, const char* progIdText) {
    const WideString progId = widen(progIdText);
    RegDeleteTreeW(HKEY_CLASSES_ROOT, (widen("CLSID\\") + guidText(clsid)).c_str());
    RegDeleteTreeW(HKEY_CLASSES_ROOT, (progId + widen(".1")).c_str());
    RegDeleteTreeW(HKEY_CLASSES_ROOT, progId.c_str());
}

HRESULT registerTypeLibrary(const WideString& modulePath) {
#ifdef _WIN32
    ITypeLib* library = nullptr;
    const HRESULT hr = LoadTypeLibEx(modulePath.c_str(), REGKIND_REGISTER, &library);
    if (library != nullptr) library->Release();
    return hr;
#else
    (void)modulePath;
    return S_OK;
#endif
}

}  // namespace HALVIRAImpl
