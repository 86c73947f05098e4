// Registry stand-in: the Win32 registry calls the component uses, for platforms without
// Windows. Each hive is one text file, read on every call and rewritten after each change:
//   HKEY_CURRENT_USER   $XDG_CONFIG_HOME/vorex/registry-user (else ~/.config/vorex/...)
//   HKEY_CLASSES_ROOT   $XDG_CONFIG_HOME/vorex/registry-classes (per user)
//   HKEY_LOCAL_MACHINE  /etc/vorex/registry-machine
// Key and value names are case-insensitive (ASCII and Latin-1 letters), case-preserving.
// Parameters, return codes and buffer rules are those of the Win32 functions of the same name.
#pragma once

#include <cstdint>

#include "win_types.h"

struct HKEY__;
typedef HKEY__* HKEY;
typedef HKEY* PHKEY;
typedef LONG LSTATUS;
typedef DWORD REGSAM;
typedef DWORD* LPDWORD;
typedef BYTE* LPBYTE;
struct SECURITY_ATTRIBUTES;  // defined with the kernel objects; only null is passed here

// The predefined hive handles; closing them is allowed and does nothing.
#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u)))

#ifndef ERROR_SUCCESS
#define ERROR_SUCCESS 0L
#endif
#ifndef ERROR_FILE_NOT_FOUND
#define ERROR_FILE_NOT_FOUND 2L
#endif
#ifndef ERROR_ACCESS_DENIED
#define ERROR_ACCESS_DENIED 5L
#endif
#ifndef ERROR_INVALID_HANDLE
#define ERROR_INVALID_HANDLE 6L
#endif
#ifndef ERROR_OUTOFMEMORY
#define ERROR_OUTOFMEMORY 14L
#endif
#ifndef ERROR_WRITE_FAULT
#define ERROR_WRITE_FAULT 29L
#endif
#ifndef ERROR_INVALID_PARAMETER
#define ERROR_INVALID_PARAMETER 87L
#endif
#ifndef ERROR_BAD_PATHNAME
#define ERROR_BAD_PATHNAME 161L
#endif
#ifndef ERROR_MORE_DATA
#define ERROR_MORE_DATA 234L
#endif
#ifndef ERROR_KEY_DELETED
#define ERROR_KEY_DELETED 1018L
#endif

// Value types.
#define REG_NONE 0ul
#define REG_SZ 1ul
#define REG_EXPAND_SZ 2ul
#define REG_BINARY 3ul
#define REG_DWORD 4ul

// Access rights; a key opened without a right refuses the calls that need it.
#define KEY_QUERY_VALUE 0x0001ul
#define KEY_SET_VALUE 0x0002ul
#define KEY_CREATE_SUB_KEY 0x0004ul
#define KEY_ENUMERATE_SUB_KEYS 0x0008ul
#define KEY_NOTIFY 0x0010ul
#define KEY_READ 0x20019ul
#define KEY_WRITE 0x20006ul
#define KEY_ALL_ACCESS 0xF003Ful

// RegCreateKeyExW options and dispositions.
#define REG_OPTION_NON_VOLATILE 0x0ul
#define REG_CREATED_NEW_KEY 0x1ul
#define REG_OPENED_EXISTING_KEY 0x2ul

// An empty or null subKey opens a new handle to hKey itself.
LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                      PHKEY phkResult);
// Null or empty lpValueName is the key's default value. Data is returned as stored (no
// terminator added); ERROR_MORE_DATA with *lpcbData set to the size when it does not fit.
LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                         LPBYTE lpData, LPDWORD lpcbData);
// Creates every missing key on the way; opens the key if it exists.
LSTATUS RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass,
                        DWORD dwOptions, REGSAM samDesired,
                        SECURITY_ATTRIBUTES* const lpSecurityAttributes, PHKEY phkResult,
                        LPDWORD lpdwDisposition);
LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType,
                       const BYTE* lpData, DWORD cbData);
// Deletes a key without subkeys (ERROR_ACCESS_DENIED when it has some) and its values.
LSTATUS RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey);
// Deletes a key with all its subkeys and values; a null subKey empties hKey but keeps it.
LSTATUS RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey);
LSTATUS RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName);
LSTATUS RegCloseKey(HKEY hKey);

// Test hook: keeps the given hive in the file at path from now on; null restores the
// default file. Tests point every hive they touch at a temporary file.
void standinRegistrySetHiveFile(HKEY hive, const char* path);
