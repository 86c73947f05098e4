// Activation stand-in: GUID texts, ProgID lookup and in-process creation through the
// registry stand-in.
#include "com_activation.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "utf8_text.h"

namespace {

typedef std::u16string WideText;

struct InprocServer {
    WideText path;
    LPFNGETCLASSOBJECT getClassObject;
};

std::mutex gServersMutex;
std::vector<InprocServer>& servers() {
    static std::vector<InprocServer> table;
    return table;
}

int hexValue(OLECHAR c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    return -1;
}

// Reads digits hex digits at text[*at], advancing *at; false on a non-digit.
bool readHex(const OLECHAR* text, size_t* at, int digits, uint32_t* value) {
    uint32_t result = 0;
    for (int i = 0; i < digits; ++i) {
        const int digit = hexValue(text[*at]);
        if (digit < 0) return false;
        result = result * 16 + static_cast<uint32_t>(digit);
        ++*at;
    }
    *value = result;
    return true;
}

// The default string value of HKEY_CLASSES_ROOT\path; false when absent or not a string.
bool readClassesText(const WideText& path, WideText* text) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
        return false;
    }
    DWORD type = 0;
    DWORD size = 0;
    bool good = RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
                (type == REG_SZ || type == REG_EXPAND_SZ);
    std::vector<BYTE> data(size + sizeof(OLECHAR));
    if (good) {
        good = RegQueryValueExW(key, nullptr, nullptr, &type, data.data(), &size) == ERROR_SUCCESS;
    }
    RegCloseKey(key);
    if (!good) return false;
    text->clear();
    for (DWORD i = 0; i + 1 < size; i += 2) {
        const OLECHAR c = static_cast<OLECHAR>(data[i] | (data[i + 1] << 8));
        if (c == 0) break;
        *text += c;
    }
    return true;
}

LPFNGETCLASSOBJECT findAnnouncedServer(const WideText& path) {
    std::lock_guard<std::mutex> hold(gServersMutex);
    for (const InprocServer& server : servers()) {
        if (server.path == path) return server.getClassObject;
    }
    return nullptr;
}

}  // namespace

int StringFromGUID2(REFGUID guid, OLECHAR* buffer, int size) {
    if (buffer == nullptr || size < 39) return 0;
    static const char kHex[] = "0123456789ABCDEF";
    int at = 0;
    auto put = [&](uint32_t value, int digits) {
        for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
            buffer[at++] = static_cast<OLECHAR>(kHex[(value >> shift) & 0xF]);
        }
    };
    buffer[at++] = u'{';
    put(guid.Data1, 8);
    buffer[at++] = u'-';
    put(guid.Data2, 4);
    buffer[at++] = u'-';
    put(guid.Data3, 4);
    buffer[at++] = u'-';
    put(guid.Data4[0], 2);
    put(guid.Data4[1], 2);
    buffer[at++] = u'-';
    for (int i = 2; i < 8; ++i) put(guid.Data4[i], 2);
    buffer[at++] = u'}';
    buffer[at++] = 0;
    return at;
}

HRESULT CLSIDFromString(const OLECHAR* text, CLSID* clsid) {
    if (text == nullptr || clsid == nullptr) return E_INVALIDARG;
    size_t at = 0;
    GUID guid;
    uint32_t value = 0;
    if (text[at++] != u'{') return CO_E_CLASSSTRING;
    if (!readHex(text, &at, 8, &value) || text[at++] != u'-') return CO_E_CLASSSTRING;
    guid.Data1 = value;
    if (!readHex(text, &at, 4, &value) || text[at++] != u'-') return CO_E_CLASSSTRING;
    guid.Data2 = static_cast<uint16_t>(value);
    if (!readHex(text, &at, 4, &value) || text[at++] != u'-') return CO_E_CLASSSTRING;
    guid.Data3 = static_cast<uint16_t>(value);
    for (int i = 0; i < 8; ++i) {
        if (i == 2 && text[at++] != u'-') return CO_E_CLASSSTRING;
        if (!readHex(text, &at, 2, &value)) return CO_E_CLASSSTRING;
        guid.Data4[i] = static_cast<uint8_t>(value);
    }
    if (text[at++] != u'}' || text[at] != 0) return CO_E_CLASSSTRING;
    *clsid = guid;
    return S_OK;
}

HRESULT CLSIDFromProgID(const OLECHAR* progId, CLSID* clsid) {
    if (progId == nullptr || clsid == nullptr) return E_INVALIDARG;
    if (progId[0] == 0) return CO_E_CLASSSTRING;
    WideText text;
    if (!readClassesText(WideText(progId) + u"\\CLSID", &text)) return CO_E_CLASSSTRING;
    return CLSIDFromString(text.c_str(), clsid);
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* /*serverInfo*/, REFIID iid,
                         void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if ((context & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;
    OLECHAR braced[39];
    StringFromGUID2(clsid, braced, 39);
    WideText path;
    if (!readClassesText(WideText(u"CLSID\\") + braced + u"\\InprocServer32", &path)) {
        return REGDB_E_CLASSNOTREG;
    }
    LPFNGETCLASSOBJECT getClassObject = findAnnouncedServer(path);
    if (getClassObject == nullptr) {
        // A module of its own: loaded once and kept for the life of the process.
        void* module = dlopen(standin::toUtf8(path).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) return CO_E_DLLNOTFOUND;
        getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(dlsym(module, "DllGetClassObject"));
        if (getClassObject == nullptr) return CO_E_ERRORINDLL;
    }
    return getClassObject(clsid, iid, object);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid,
                         void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    IClassFactory* factory = nullptr;
    HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory,
                                  reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    hr = factory->CreateInstance(outer, iid, object);
    factory->Release();
    return hr;
}

void standinAddInprocServer(const OLECHAR* modulePath, LPFNGETCLASSOBJECT getClassObject) {
    if (modulePath == nullptr || getClassObject == nullptr) return;
    std::lock_guard<std::mutex> hold(gServersMutex);
    for (InprocServer& server : servers()) {
        if (server.path == modulePath) {
            server.getClassObject = getClassObject;
            return;
        }
    }
    servers().push_back(InprocServer{WideText(modulePath), getClassObject});
}

void standinRemoveInprocServer(const OLECHAR* modulePath) {
    if (modulePath == nullptr) return;
    std::lock_guard<std::mutex> hold(gServersMutex);
    std::vector<InprocServer>& table = servers();
    for (size_t i = 0; i < table.size(); ++i) {
        if (table[i].path == modulePath) {
            table.erase(table.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

DWORD standinModuleFileName(const void* address, OLECHAR* buffer, DWORD size) {
    if (buffer == nullptr || size == 0) return 0;
    std::string path;
    Dl_info info;
    // The main program is named as it was started (possibly found on the search path), so
    // only a name with a directory part is resolved; the rest is the running executable.
    if (address != nullptr && dladdr(address, &info) != 0 && info.dli_fname != nullptr &&
        std::strchr(info.dli_fname, '/') != nullptr) {
        char resolved[PATH_MAX];
        if (realpath(info.dli_fname, resolved) != nullptr) path = resolved;
    }
    if (path.empty()) {
        char resolved[PATH_MAX];
        const ssize_t length = readlink("/proc/self/exe", resolved, sizeof(resolved) - 1);
        if (length <= 0) return 0;
        path.assign(resolved, static_cast<size_t>(length));
    }
    const WideText wide = standin::fromUtf8(path);
    if (wide.size() + 1 > size) return 0;
    for (size_t i = 0; i < wide.size(); ++i) buffer[i] = wide[i];
    buffer[wide.size()] = 0;
    return static_cast<DWORD>(wide.size());
}
