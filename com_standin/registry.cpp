// Registry stand-in: hives kept as text files, one key per "[path]" line followed by its
// values as "name=type:hexbytes" lines. Names are stored in UTF-8 with '%' escapes for the
// characters the format reserves; "@" is the default value.
#include "registry.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "utf8_text.h"

// An open key: its hive, its path (folded for lookups) and the rights it was opened with.
struct HKEY__ {
    int hive;
    // A handle stores a path, not a pointer to a key, because each operation loads the hive
    // afresh. If the key has been deleted, the handle stays valid but its calls return
    // ERROR_KEY_DELETED.
    std::u16string folded;
    // Taken from samDesired when the handle is made, and tested by the calls that read values,
    // write them or create subkeys.
    REGSAM access;
};

namespace {

enum HiveIndex { kHiveClasses = 0, kHiveUser = 1, kHiveMachine = 2, kHiveCount = 3 };

struct Value {
    std::u16string name;
    DWORD type;
    std::string data;
};

struct Key {
    std::u16string path;  // as created, for the file
    std::vector<Value> values;
};

// Folded path -> key; the hive's own key has the empty path and always exists.
typedef std::map<std::u16string, Key> Hive;

// Guards the handle set and the overrides, and is held over the whole load, change and save of a
// hive, so threads of this process do not undo each other's changes. The functions ending in
// Locked expect it to be held. It is not recursive, so they must not call the public Reg
// functions.
std::mutex gRegistryMutex;
std::set<HKEY__*> gOpenKeys;
// Kept apart from the path so that an override with an empty path differs from no override.
bool gHiveOverridden[kHiveCount] = {false, false, false};
std::string gHiveOverride[kHiveCount];

const char kFileHeader[] = "vorex registry 1";

// Folds A to Z and the Latin-1 capitals 0xC0 to 0xDE by adding 32, so 0xC0 becomes 0xE0. 0xD7 is
// the multiplication sign and has no lower case. Other units, such as Greek or Cyrillic capitals,
// stay as they are and compare exactly.
char16_t foldUnit(char16_t c) {
    if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 32);
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 32);
    return c;
}

std::u16string fold(const std::u16string& text) {
    std::u16string folded(text);
    for (char16_t& c : folded) c = foldUnit(c);
    return folded;
}

std::u16string fromWide(LPCWSTR text) {
    return text != nullptr ? std::u16string(text) : std::u16string();
}

// Control characters are included because a raw line break in a name would split its line. The
// backslash is not, so it stays readable as the separator in key paths. A colon needs no escape
// either, as loadHive looks for it after the equals sign.
bool isReserved(unsigned char c) {
    return c <= 0x20 || c == 0x7F || c == '%' || c == '@' || c == '=' || c == '[' || c == ']';
}

// Works on the UTF-8 bytes, so "My Key" becomes "My%20Key" and bytes from 0x80 up pass through
// unchanged. A value really named "@" is written as "%40", which keeps it distinct from the
// default value.
std::string escapeName(const std::u16string& name) {
    if (name.empty()) return "@";
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : standin::toUtf8(name)) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (isReserved(byte)) {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool unescapeName(const std::string& text, std::u16string* name) {
    if (text == "@") {
        name->clear();
        return true;
    }
    std::string bytes;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            bytes += text[i];
            continue;
        }
        // Both digits must be present: "a%4" is refused, while "a%41" gives "aA".
        if (i + 2 >= text.size()) return false;
        const int high = hexDigit(text[i + 1]);
        const int low = hexDigit(text[i + 2]);
        if (high < 0 || low < 0) return false;
        bytes += static_cast<char>(high * 16 + low);
        i += 2;
    }
    *name = standin::fromUtf8(bytes);
    return true;
}

// The machine hive has a fixed path; the other two lie below the user's configuration directory. A
// relative or empty XDG_CONFIG_HOME is ignored in favour of HOME. With no usable HOME the result
// is empty, which loadHive takes as an empty hive and saveHive as ERROR_ACCESS_DENIED.
std::string defaultHiveFile(int hive) {
    if (hive == kHiveMachine) return "/etc/vorex/registry-machine";
    std::string base;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] == '\0') return std::string();
        base = std::string(home) + "/.config";
    }
    return base + (hive == kHiveUser ? "/vorex/registry-user" : "/vorex/registry-classes");
}

std::string hiveFile(int hive) {
    return gHiveOverridden[hive] ? gHiveOverride[hive] : defaultHiveFile(hive);
}

// A missing or unreadable file is an empty hive; lines that do not parse are passed over.
Hive loadHive(int hive) {
    Hive keys;
    keys[std::u16string()];
    const std::string path = hiveFile(hive);
    if (path.empty()) return keys;
    std::ifstream in(path, std::ios::binary);
    if (!in) return keys;
    std::string line;
    // Values before the first key line go to the hive's own key. The pointer survives later
    // insertions because std::map does not move its nodes.
    Key* current = &keys[std::u16string()];
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The header line is skipped wherever it stands and is not required, so a file without it
        // loads as well.
        if (line.empty() || line == kFileHeader) continue;
        if (line.front() == '[' && line.back() == ']') {
            std::u16string path16;
            if (!unescapeName(line.substr(1, line.size() - 2), &path16)) {
                // With no current key, the values below an unreadable key line are dropped instead
                // of landing in the previous key.
                current = nullptr;
                continue;
            }
            // Ensure the parents exist, so that a hand-edited file stays a tree.
            size_t start = 0;
            // For "A\B\C" this visits "A", "A\B" and "A\B\C". The spelling met first is kept as
            // the key's path. The hive's own line "[]" gives an empty path and skips the loop.
            while (!path16.empty()) {
                const size_t end = path16.find(u'\\', start);
                const std::u16string display =
                    path16.substr(0, end == std::u16string::npos ? path16.size() : end);
                Key& key = keys[fold(display)];
                if (key.path.empty()) key.path = display;
                if (end == std::u16string::npos) break;
                start = end + 1;
            }
            current = &keys[fold(path16)];
            continue;
        }
        if (current == nullptr) continue;
        const size_t equals = line.find('=');
        // The search starts at the equals sign, so a colon inside the name is not taken for the
        // separator. A line such as "x=1:4100" gives type 1 and the bytes 0x41 and 0x00.
        const size_t colon = line.find(':', equals == std::string::npos ? 0 : equals);
        if (equals == std::string::npos || colon == std::string::npos) continue;
        Value value;
        if (!unescapeName(line.substr(0, equals), &value.name)) continue;
        const std::string type = line.substr(equals + 1, colon - equals - 1);
        if (type.empty() || type.find_first_not_of("0123456789") != std::string::npos) continue;
        value.type = static_cast<DWORD>(std::strtoul(type.c_str(), nullptr, 10));
        const std::string hex = line.substr(colon + 1);
        // Two digits make a byte, so an odd count cannot be valid. No digits at all are fine and
        // give a value with empty data.
        if (hex.size() % 2 != 0) continue;
        bool good = true;
        for (size_t i = 0; i < hex.size(); i += 2) {
            const int high = hexDigit(hex[i]);
            const int low = hexDigit(hex[i + 1]);
            if (high < 0 || low < 0) {
                good = false;
                break;
            }
            value.data += static_cast<char>(high * 16 + low);
        }
        if (!good) continue;
        // Names that differ only in case are one value. The later line wins and brings its own
        // spelling, so findValue meets at most one match in a key.
        const std::u16string folded = fold(value.name);
        bool replaced = false;
        for (Value& existing : current->values) {
            if (fold(existing.name) == folded) {
                existing = value;
                replaced = true;
            }
        }
        if (!replaced) current->values.push_back(value);
    }
    return keys;
}

void makeParentDirectories(const std::string& path) {
    // Starts at index 1 to pass over the leading slash. For "/a/b/file" it makes "/a" and "/a/b"
    // but not the last part. Results are ignored because existing directories fail too; a
    // directory that is really missing shows up when saveHive opens its file.
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        mkdir(path.substr(0, slash).c_str(), 0700);
    }
}

LSTATUS writeFailure(int error) {
    return (error == EACCES || error == EPERM || error == EROFS) ? ERROR_ACCESS_DENIED
                                                                 : ERROR_WRITE_FAULT;
}

// Writes the whole hive to a temporary file beside the store and moves it into place.
LSTATUS saveHive(int hive, const Hive& keys) {
    const std::string path = hiveFile(hive);
    if (path.empty()) return ERROR_ACCESS_DENIED;
    static const char kHex[] = "0123456789ABCDEF";
    std::string text = std::string(kFileHeader) + "\n";
    for (const auto& entry : keys) {
        const Key& key = entry.second;
        // The hive's own key is written as "[]". It comes first, since the empty path sorts before
        // the others. Passing its path through escapeName would give "@" instead.
        text += "[" + (entry.first.empty() ? std::string() : escapeName(key.path)) + "]\n";
        for (const Value& value : key.values) {
            text += escapeName(value.name) + "=" + std::to_string(value.type) + ":";
            for (char c : value.data) {
                const unsigned char byte = static_cast<unsigned char>(c);
                text += kHex[byte >> 4];
                text += kHex[byte & 0x0F];
            }
            text += "\n";
        }
    }
    makeParentDirectories(path);
    // Kept in the same directory so that the rename stays within one file system. Readers then
    // find either the old store or the new one, not a half-written file.
    const std::string temporary = path + ".new";
    std::FILE* out = std::fopen(temporary.c_str(), "wb");
    if (out == nullptr) return writeFailure(errno);
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    // fclose flushes buffered data, so a full disk may be noticed only here. Its result decides
    // along with that of fwrite before the store is replaced.
    const bool closed = std::fclose(out) == 0;
    if (!written || !closed) {
        std::remove(temporary.c_str());
        return ERROR_WRITE_FAULT;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        // Saved first, because remove may change errno.
        const int error = errno;
        std::remove(temporary.c_str());
        return writeFailure(error);
    }
    return ERROR_SUCCESS;
}

int predefinedHive(HKEY key) {
    if (key == HKEY_CLASSES_ROOT) return kHiveClasses;
    if (key == HKEY_CURRENT_USER) return kHiveUser;
    if (key == HKEY_LOCAL_MACHINE) return kHiveMachine;
    return -1;
}

// The hive, folded path and rights behind a handle; false for an unknown handle.
bool resolveKey(HKEY key, HKEY__* resolved) {
    // The predefined handles are constants that must not be dereferenced. They stand for the root
    // of their hive, with all rights.
    const int hive = predefinedHive(key);
    if (hive >= 0) {
        resolved->hive = hive;
        resolved->folded.clear();
        resolved->access = KEY_ALL_ACCESS;
        return true;
    }
    // Membership is tested on the pointer value alone, so a closed or made-up handle is turned
    // away without being read. The caller receives a copy of the fields.
    if (key == nullptr || gOpenKeys.count(key) == 0) return false;
    *resolved = *key;
    return true;
}

// Splits a subkey path into its names. A leading backslash is refused; empty names
// between doubled or trailing backslashes are passed over.
bool splitSubKey(LPCWSTR subKey, std::vector<std::u16string>* names) {
    names->clear();
    // A null or empty path gives no names, so the callers then work on the base key itself.
    if (subKey == nullptr || subKey[0] == 0) return true;
    if (subKey[0] == u'\\') return false;
    std::u16string name;
    for (LPCWSTR c = subKey;; ++c) {
        if (*c == 0 || *c == u'\\') {
            if (!name.empty()) names->push_back(name);
            name.clear();
            if (*c == 0) break;
        } else {
            name += *c;
        }
    }
    return true;
}

// Joins without a leading backslash at the root, matching the form of the map's keys. For folded
// paths both parts must already be folded.
std::u16string childPath(const std::u16string& parent, const std::u16string& name) {
    return parent.empty() ? name : parent + u"\\" + name;
}

bool hasSubKeys(const Hive& keys, const std::u16string& folded) {
    // The backslash is part of the prefix, so "ab" is not taken for a subkey of "a".
    const std::u16string prefix = folded + u"\\";
    for (const auto& entry : keys) {
        if (entry.first.empty()) continue;
        if (folded.empty() || entry.first.compare(0, prefix.size(), prefix) == 0) return true;
    }
    return false;
}

// Removes what lies below the folded path but not the key itself: for "a" it erases "a\b" and
// keeps "a" and "ab". An empty path selects the whole hive except its own key.
void eraseSubKeys(Hive* keys, const std::u16string& folded) {
    for (auto it = keys->begin(); it != keys->end();) {
        const bool below = !it->first.empty() &&
                           (folded.empty() || (it->first.size() > folded.size() &&
                                               it->first.compare(0, folded.size(), folded) == 0 &&
                                               it->first[folded.size()] == u'\\'));
        it = below ? keys->erase(it) : std::next(it);
    }
}

// A null name means the default value, stored under the empty name. The result points into
// key->values and is lost once that vector grows or shrinks.
Value* findValue(Key* key, LPCWSTR valueName) {
    const std::u16string folded = fold(fromWide(valueName));
    for (Value& value : key->values) {
        if (fold(value.name) == folded) return &value;
    }
    return nullptr;
}

// Handles must be made here, since resolveKey and RegCloseKey accept only those in gOpenKeys.
// RegCloseKey deletes them.
HKEY newHandle(int hive, const std::u16string& folded, REGSAM access) {
    HKEY key = new HKEY__{hive, folded, access};
    gOpenKeys.insert(key);
    return key;
}

LSTATUS openKeyLocked(HKEY hKey, LPCWSTR lpSubKey, REGSAM samDesired, PHKEY phkResult) {
    HKEY__ base;
    if (!resolveKey(hKey, &base)) return ERROR_INVALID_HANDLE;
    std::vector<std::u16string> names;
    if (!splitSubKey(lpSubKey, &names)) return ERROR_BAD_PATHNAME;
    const Hive keys = loadHive(base.hive);
    // A missing base key and a missing subkey are told apart: the first means that the handle's
    // key has been deleted, the second gives ERROR_FILE_NOT_FOUND. An empty subkey path opens a
    // second handle to the same key with its own rights.
    if (keys.count(base.folded) == 0) return ERROR_KEY_DELETED;
    std::u16string folded = base.folded;
    for (const std::u16string& name : names) folded = childPath(folded, fold(name));
    if (keys.count(folded) == 0) return ERROR_FILE_NOT_FOUND;
    *phkResult = newHandle(base.hive, folded, samDesired);
    return ERROR_SUCCESS;
}

LSTATUS queryValueLocked(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpType, LPBYTE lpData,
                         LPDWORD lpcbData) {
    HKEY__ base;
    if (!resolveKey(hKey, &base)) return ERROR_INVALID_HANDLE;
    if ((base.access & KEY_QUERY_VALUE) == 0) return ERROR_ACCESS_DENIED;
    Hive keys = loadHive(base.hive);
    auto key = keys.find(base.folded);
    if (key == keys.end()) return ERROR_KEY_DELETED;
    const Value* value = findValue(&key->second, lpValueName);
    if (value == nullptr) return ERROR_FILE_NOT_FOUND;
    const DWORD size = static_cast<DWORD>(value->data.size());
    // Set before the size is compared, so a caller with too small a buffer learns the type as
    // well.
    if (lpType != nullptr) *lpType = value->type;
    // Without a count the call just tells whether the value exists, and its type if asked.
    if (lpcbData == nullptr) return ERROR_SUCCESS;
    if (lpData != nullptr) {
        // For a 10-byte value and a 4-byte buffer, nothing is copied, the count becomes 10 and the
        // result is ERROR_MORE_DATA. A null lpData with a count gives the size and ERROR_SUCCESS,
        // so callers can ask first and allocate then.
        if (*lpcbData < size) {
            *lpcbData = size;
            return ERROR_MORE_DATA;
        }
        if (size != 0) std::memcpy(lpData, value->data.data(), size);
    }
    *lpcbData = size;
    return ERROR_SUCCESS;
}

LSTATUS createKeyLocked(HKEY hKey, LPCWSTR lpSubKey, REGSAM samDesired, PHKEY phkResult,
                        LPDWORD lpdwDisposition) {
    HKEY__ base;
    if (!resolveKey(hKey, &base)) return ERROR_INVALID_HANDLE;
    std::vector<std::u16string> names;
    if (!splitSubKey(lpSubKey, &names)) return ERROR_BAD_PATHNAME;
    Hive keys = loadHive(base.hive);
    auto baseKey = keys.find(base.folded);
    if (baseKey == keys.end()) return ERROR_KEY_DELETED;
    std::u16string folded = base.folded;
    // Two paths are built side by side: the folded one for lookups and this one for the file.
    // Existing keys keep their stored spelling, so "SOFTWARE\New" below an existing "Software" is
    // saved as "Software\New".
    std::u16string display = baseKey->second.path;
    bool created = false;
    for (const std::u16string& name : names) {
        folded = childPath(folded, fold(name));
        auto existing = keys.find(folded);
        if (existing != keys.end()) {
            display = existing->second.path;
            continue;
        }
        // The right is needed only when a key is really missing; opening an existing path passes
        // without it. A refusal leaves nothing behind, because the changes are made to a local
        // copy of the hive.
        if (!created && (base.access & KEY_CREATE_SUB_KEY) == 0) return ERROR_ACCESS_DENIED;
        display = childPath(display, name);
        keys[folded].path = display;
        created = true;
    }
    if (created) {
        // Saved before the handle is made, so a failed write returns neither a handle nor a
        // disposition. When nothing was created the file is not rewritten.
        const LSTATUS saved = saveHive(base.hive, keys);
        if (saved != ERROR_SUCCESS) return saved;
    }
    *phkResult = newHandle(base.hive, folded, samDesired);
    if (lpdwDisposition != nullptr) {
        *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    }
    return ERROR_SUCCESS;
}

LSTATUS setValueLocked(HKEY hKey, LPCWSTR lpValueName, DWORD dwType, const BYTE* lpData,
                       DWORD cbData) {
    HKEY__ base;
    if (!resolveKey(hKey, &base)) return ERROR_INVALID_HANDLE;
    if ((base.access & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
    Hive keys = loadHive(base.hive);
    auto key = keys.find(base.folded);
    if (key == keys.end()) return ERROR_KEY_DELETED;
    const std::string data(reinterpret_cast<const char*>(lpData), cbData);
    Value* value = findValue(&key->second, lpValueName);
    // An existing value keeps its spelling and its place in the key; just its type and data
    // change.
    if (value != nullptr) {
        value->type = dwType;
        value->data = data;
    } else {
        key->second.values.push_back(Value{fromWide(lpValueName), dwType, data});
    }
    return saveHive(base.hive, keys);
}

// Deletes the key below hKey named by subKey (hKey itself when empty).
LSTATUS deleteKeyLocked(HKEY hKey, LPCWSTR lpSubKey, bool withSubKeys) {
    HKEY__ base;
    if (!resolveKey(hKey, &base)) return ERROR_INVALID_HANDLE;
    std::vector<std::u16string> names;
    if (!splitSubKey(lpSubKey, &names)) return ERROR_BAD_PATHNAME;
    Hive keys = loadHive(base.hive);
    if (keys.count(base.folded) == 0) return ERROR_KEY_DELETED;
    std::u16string folded = base.folded;
    for (const std::u16string& name : names) folded = childPath(folded, fold(name));
    auto key = keys.find(folded);
    if (key == keys.end()) return ERROR_FILE_NOT_FOUND;
    // A plain delete refuses a key that still has subkeys, which would otherwise lose their
    // parent. Handles open on deleted keys stay in gOpenKeys and must still be closed.
    if (withSubKeys) {
        eraseSubKeys(&keys, folded);
    } else if (hasSubKeys(keys, folded)) {
        return ERROR_ACCESS_DENIED;
    }
    if (folded.empty()) {
        // A hive's own key stays; deleting the tree at the root empties it.
        if (!withSubKeys) return ERROR_ACCESS_DENIED;
        keys[folded].values.clear();
    } else {
        keys.erase(folded);
    }
    return saveHive(base.hive, keys);
}

LSTATUS deleteValueLocked(HKEY hKey, LPCWSTR lpValueName) {
    HKEY__ base;
    if (!resolveKey(hKey, &base)) return ERROR_INVALID_HANDLE;
    if ((base.access & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
    Hive keys = loadHive(base.hive);
    auto key = keys.find(base.folded);
    if (key == keys.end()) return ERROR_KEY_DELETED;
    const std::u16string folded = fold(fromWide(lpValueName));
    std::vector<Value>& values = key->second.values;
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (fold(it->name) == folded) {
            values.erase(it);
            // Returns at once, since the erase has made the loop's iterator invalid.
            return saveHive(base.hive, keys);
        }
    }
    return ERROR_FILE_NOT_FOUND;
}

}  // namespace

LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD /*ulOptions*/, REGSAM samDesired,
                      PHKEY phkResult) {
    if (phkResult == nullptr) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    std::lock_guard<std::mutex> guard(gRegistryMutex);
    // Turns a failed allocation into a result code, as callers of this C-style interface expect no
    // exception. The guard is outside the try block, so the mutex is released on either path.
    try {
        return openKeyLocked(hKey, lpSubKey, samDesired, phkResult);
    } catch (const std::bad_alloc&) {
        return ERROR_OUTOFMEMORY;
    }
}

LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                         LPBYTE lpData, LPDWORD lpcbData) {
    if (lpReserved != nullptr) return ERROR_INVALID_PARAMETER;
    // A buffer without its size could not be checked, so queryValueLocked relies on this pair
    // being refused here.
    if (lpData != nullptr && lpcbData == nullptr) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> guard(gRegistryMutex);
    try {
        return queryValueLocked(hKey, lpValueName, lpType, lpData, lpcbData);
    } catch (const std::bad_alloc&) {
        return ERROR_OUTOFMEMORY;
    }
}

LSTATUS RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD /*Reserved*/, LPWSTR /*lpClass*/,
                        DWORD /*dwOptions*/, REGSAM samDesired,
                        SECURITY_ATTRIBUTES* const /*lpSecurityAttributes*/, PHKEY phkResult,
                        LPDWORD lpdwDisposition) {
    // A null subkey is refused here, while an empty one opens hKey itself and reports
    // REG_OPENED_EXISTING_KEY.
    if (phkResult == nullptr || lpSubKey == nullptr) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    std::lock_guard<std::mutex> guard(gRegistryMutex);
    try {
        return createKeyLocked(hKey, lpSubKey, samDesired, phkResult, lpdwDisposition);
    } catch (const std::bad_alloc&) {
        return ERROR_OUTOFMEMORY;
    }
}

LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD /*Reserved*/, DWORD dwType,
                       const BYTE* lpData, DWORD cbData) {
    if (lpData == nullptr && cbData != 0) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> guard(gRegistryMutex);
    try {
        return setValueLocked(hKey, lpValueName, dwType, lpData, cbData);
    } catch (const std::bad_alloc&) {
        return ERROR_OUTOFMEMORY;
    }
}

LSTATUS RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) {
    // An empty path is allowed and names hKey itself; on a predefined handle that ends in
    // ERROR_ACCESS_DENIED.
    if (lpSubKey == nullptr) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> guard(gRegistryMutex);
    try {
        return deleteKeyLocked(hKey, lpSubKey, false);
    } catch (const std::bad_alloc&) {
        return ERROR_OUTOFMEMORY;
    }
}

LSTATUS RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey) {
    std::lock_guard<std::mutex> guard(gRegistryMutex);
    try {
        if (lpSubKey == nullptr || lpSubKey[0] == 0) {
            // Empties hKey: its subkeys and values go, the key itself stays.
            HKEY__ base;
            if (!resolveKey(hKey, &base)) return ERROR_INVALID_HANDLE;
            Hive keys = loadHive(base.hive);
            auto key = keys.find(base.folded);
            if (key == keys.end()) return ERROR_KEY_DELETED;
            key->second.values.clear();
            eraseSubKeys(&keys, base.folded);
            return saveHive(base.hive, keys);
        }
        // With a subkey named, that key goes together with everything below it, unlike the case
        // above.
        return deleteKeyLocked(hKey, lpSubKey, true);
    } catch (const std::bad_alloc&) {
        return ERROR_OUTOFMEMORY;
    }
}

LSTATUS RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
    std::lock_guard<std::mutex> guard(gRegistryMutex);
    try {
        return deleteValueLocked(hKey, lpValueName);
    } catch (const std::bad_alloc&) {
        return ERROR_OUTOFMEMORY;
    }
}

LSTATUS RegCloseKey(HKEY hKey) {
    // Predefined handles were not allocated, so closing one succeeds and does nothing.
    if (predefinedHive(hKey) >= 0) return ERROR_SUCCESS;
    std::lock_guard<std::mutex> guard(gRegistryMutex);
    auto found = gOpenKeys.find(hKey);
    if (found == gOpenKeys.end()) return ERROR_INVALID_HANDLE;
    // Taken out of the set before the delete, so that resolveKey and a second close refuse the
    // handle.
    gOpenKeys.erase(found);
    delete hKey;
    return ERROR_SUCCESS;
}

// A null path returns to the default file, and a handle that is not predefined is ignored. The
// change takes effect with the next operation because no hive is cached. Handles already open keep
// their path and look it up in the new file.
void standinRegistrySetHiveFile(HKEY hive, const char* path) {
    const int index = predefinedHive(hive);
    if (index < 0) return;
    std::lock_guard<std::mutex> guard(gRegistryMutex);
    gHiveOverridden[index] = path != nullptr;
    gHiveOverride[index] = path != nullptr ? path : "";
}
