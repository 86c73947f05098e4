// The engine's registry reader over the stand-in runtime's registry.
#include "com/registry_reader.h"

#ifndef _WIN32

#include "com/com_platform.h"

namespace HALVIRAImpl {

bool readRuntimeRegistry(vorex::RegistryStore store, const char16_t* keyName, const char16_t* name,
                         uint32_t* type, void* data, uint32_t* bytes) {
    HKEY key = nullptr;
    const HKEY hive = store == vorex::kRegistryCurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    if (RegOpenKeyExW(hive, keyName, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    DWORD valueType = 0;
    DWORD size = *bytes;
    const LSTATUS result =
        RegQueryValueExW(key, name, nullptr, &valueType, static_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS) return false;
    *type = valueType;
    *bytes = size;
    return true;
}

}  // namespace HALVIRAImpl

#endif
