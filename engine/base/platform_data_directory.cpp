// The process-wide data directory and the opening of data files: first in the data
// directory, then under the name as given. Paths are UTF-16 in the Windows form (the data
// directory ends with a backslash); elsewhere they are turned into native UTF-8 paths with
// '/' separators only when a file is opened.
#include <atomic>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <share.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

#include "engine/base/platform.h"
#include "engine/base/platform_file_handle.h"

namespace vorex {

namespace {

const char16_t kShareKey[] = u"SOFTWARE\\Morvane\\Share";
const char16_t kDataDirectoryValue[] = u"CurrentGeoDataDirectory";
// Registry value types.
constexpr uint32_t kRegistryString = 1;
constexpr uint32_t kRegistryExpandableString = 2;

constexpr char16_t kBackslash = u'\\';

char16_t* gDataDirectory = nullptr;
char16_t gLastAttemptedPath[kLastAttemptedPathUnits] = {0};
// The search directories, one after the other, each zero-terminated, in one block.
char16_t* gSearchDirectories = nullptr;
const char16_t* gSearchDirectory[kMaxSearchDirectories] = {nullptr};
uint32_t gSearchDirectoryCount = 0;
// The paths the most recent openDataFile tried.
char16_t gAttemptedPaths[kMaxAttemptedPaths][kLastAttemptedPathUnits] = {{0}};
uint32_t gAttemptedPathCount = 0;

uint32_t unitCount(const char16_t* text) {
    uint32_t count = 0;
    while (text[count] != 0) ++count;
    return count;
}

void freeDataDirectory() {
    freeMemory(gDataDirectory);
    gDataDirectory = nullptr;
}

void freeSearchDirectories() {
    freeMemory(gSearchDirectories);
    gSearchDirectories = nullptr;
    gSearchDirectoryCount = 0;
}

// Units of path with a final backslash and the terminator.
uint64_t directoryUnits(const char16_t* path) {
    const uint32_t length = unitCount(path);
    const bool hasBackslash = length > 0 && path[length - 1] == kBackslash;
    return static_cast<uint64_t>(length) + (hasBackslash ? 0 : 1) + 1;
}

// Copies path to into with a final backslash and the terminator; the end.
char16_t* copyDirectory(const char16_t* path, char16_t* into) {
    const uint32_t length = unitCount(path);
    std::memcpy(into, path, length * sizeof(char16_t));
    uint32_t end = length;
    if (length == 0 || path[length - 1] != kBackslash) into[end++] = kBackslash;
    into[end++] = 0;
    return into + end;
}

#ifdef _WIN32

std::FILE* openForReading(const char16_t* path) {
    return _wfsopen(reinterpret_cast<const wchar_t*>(path), L"rb", _SH_DENYWR);
}

#else

// Longest native form of a last attempted path: three UTF-8 bytes per unit (a surrogate
// pair takes four bytes for two units), and the terminator.
constexpr uint32_t kNativePathBytes = 3 * kLastAttemptedPathUnits + 1;

// The native form of a Windows-form path: UTF-8, backslashes as slashes. False when the
// path does not fit.
bool nativePath(const char16_t* path, char* native, uint32_t capacity) {
    uint32_t used = 0;
    auto put = [&](uint32_t byte) {
        if (used + 1 >= capacity) return false;
        native[used++] = static_cast<char>(byte);
        return true;
    };
    for (uint32_t i = 0; path[i] != 0; ++i) {
        uint32_t c = path[i];
        if (c >= 0xD800 && c <= 0xDBFF && path[i + 1] >= 0xDC00 && path[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (path[i + 1] - 0xDC00u);
            ++i;
        }
        bool fits;
        if (c == kBackslash) {
            fits = put('/');
        } else if (c < 0x80) {
            fits = put(c);
        } else if (c < 0x800) {
            fits = put(0xC0 | (c >> 6)) && put(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            fits = put(0xE0 | (c >> 12)) && put(0x80 | ((c >> 6) & 0x3F)) && put(0x80 | (c & 0x3F));
        } else {
            fits = put(0xF0 | (c >> 18)) && put(0x80 | ((c >> 12) & 0x3F)) &&
                   put(0x80 | ((c >> 6) & 0x3F)) && put(0x80 | (c & 0x3F));
        }
        if (!fits) return false;
    }
    native[used] = '\0';
    return true;
}

// Opens an existing file that is not a directory, for reading.
std::FILE* openForReading(const char16_t* path) {
    char native[kNativePathBytes];
    if (!nativePath(path, native, sizeof native)) return nullptr;
    const int descriptor = open(native, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return nullptr;
    struct stat status;
    if (fstat(descriptor, &status) != 0 || S_ISDIR(status.st_mode)) {
        close(descriptor);
        return nullptr;
    }
    std::FILE* stream = fdopen(descriptor, "rb");
    if (stream == nullptr) close(descriptor);
    return stream;
}

// The short form of an existing path is the path itself here; like the Windows call,
// the conversion fails for a path that does not exist or does not fit.
uint32_t shortPathForm(const char16_t* path, char16_t* shortPath, uint32_t capacity) {
    const uint32_t length = unitCount(path);
    if (length == 0 || length >= capacity) return 0;
    char native[3 * kMaxDataDirectoryUnits + 1];
    if (!nativePath(path, native, sizeof native)) return 0;
    struct stat status;
    if (stat(native, &status) != 0) return 0;
    std::memcpy(shortPath, path, (length + 1) * sizeof(char16_t));
    return length;
}

#endif

#ifdef _WIN32

static_assert(kRegistryString == REG_SZ && kRegistryExpandableString == REG_EXPAND_SZ,
              "registry value types");

bool readSystemRegistry(RegistryStore store, const char16_t* keyName, const char16_t* name,
                        uint32_t* type, void* data, uint32_t* bytes) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(store == kRegistryCurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE,
                      reinterpret_cast<LPCWSTR>(keyName), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    DWORD valueType = 0;
    DWORD size = *bytes;
    const LSTATUS result = RegQueryValueExW(key, reinterpret_cast<LPCWSTR>(name), nullptr,
                                            &valueType, static_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS) return false;
    *type = valueType;
    *bytes = size;
    return true;
}

constexpr RegistryReader kPlatformRegistry = &readSystemRegistry;

#else

constexpr RegistryReader kPlatformRegistry = nullptr;

#endif

// Set by a module's start-up while another thread may be loading.
std::atomic<RegistryReader> gRegistryReader{kPlatformRegistry};

// Reads the data directory value of one store into value (kMaxDataDirectoryUnits units).
// Only a zero-terminated string value that fits counts as read.
bool readDataDirectoryValue(RegistryStore store, char16_t* value) {
    const RegistryReader reader = gRegistryReader.load();
    if (reader == nullptr) return false;
    uint32_t type = 0;
    uint32_t bytes = kMaxDataDirectoryUnits * sizeof(char16_t);
    if (!reader(store, kShareKey, kDataDirectoryValue, &type, value, &bytes)) {
        return false;
    }
    if (type != kRegistryString && type != kRegistryExpandableString) return false;
    if (bytes < sizeof(char16_t) || bytes % sizeof(char16_t) != 0) return false;
    if (bytes > kMaxDataDirectoryUnits * sizeof(char16_t)) return false;
    return value[bytes / sizeof(char16_t) - 1] == 0;
}

// Records path as the last attempt and opens it.
FileHandle attemptOpen(const char16_t* directory, uint32_t directoryUnits, const char16_t* name,
                       uint32_t nameUnits) {
    std::memcpy(gLastAttemptedPath, directory, directoryUnits * sizeof(char16_t));
    std::memcpy(gLastAttemptedPath + directoryUnits, name, nameUnits * sizeof(char16_t));
    gLastAttemptedPath[directoryUnits + nameUnits] = 0;
    if (gAttemptedPathCount < kMaxAttemptedPaths) {
        std::memcpy(gAttemptedPaths[gAttemptedPathCount++], gLastAttemptedPath,
                    (directoryUnits + nameUnits + 1) * sizeof(char16_t));
    }
    return fileHandleFromStream(openForReading(gLastAttemptedPath));
}

}  // namespace

void platformStartup() {
    freeDataDirectory();
    freeSearchDirectories();
    gLastAttemptedPath[0] = 0;
    gAttemptedPathCount = 0;
}

void platformShutdown() {
    freeDataDirectory();
    freeSearchDirectories();
    gLastAttemptedPath[0] = 0;
    gAttemptedPathCount = 0;
}

EngineStatus setSearchDirectories(const char16_t* const* paths, uint32_t count) {
    if (count > kMaxSearchDirectories) {
        freeSearchDirectories();
        return kStatusMissingOutput;
    }
    uint64_t units = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (paths[i] == nullptr) {
            freeSearchDirectories();
            return kStatusMissingOutput;
        }
        units += directoryUnits(paths[i]);
    }
    char16_t* block = nullptr;
    if (count > 0 && units * sizeof(char16_t) <= 0xFFFFFFFFu) {
        block =
            static_cast<char16_t*>(allocateMemory(static_cast<uint32_t>(units * sizeof(char16_t))));
        if (block == nullptr) {
            freeSearchDirectories();
            return kStatusOutOfMemory;
        }
    }
    // Copied before the old block is freed, so that the current directories may be given.
    char16_t* at = block;
    for (uint32_t i = 0; i < count; ++i) {
        gSearchDirectory[i] = at;
        at = copyDirectory(paths[i], at);
    }
    freeMemory(gSearchDirectories);
    gSearchDirectories = block;
    gSearchDirectoryCount = count;
    return kStatusOk;
}

uint32_t searchDirectoryCount() { return gSearchDirectoryCount; }

const char16_t* searchDirectory(uint32_t index) {
    return index < gSearchDirectoryCount ? gSearchDirectory[index] : nullptr;
}

EngineStatus setDataDirectory(const char16_t* path) {
    if (path == nullptr) {
        freeDataDirectory();
        return kStatusOk;
    }
    // The copy is made before the old directory is freed, so that the current directory
    // may be given as the new one.
    const uint32_t length = unitCount(path);
    const bool hasBackslash = length > 0 && path[length - 1] == kBackslash;
    const uint64_t units = static_cast<uint64_t>(length) + (hasBackslash ? 0 : 1) + 1;
    char16_t* copy = nullptr;
    if (units * sizeof(char16_t) <= 0xFFFFFFFFu) {
        copy =
            static_cast<char16_t*>(allocateMemory(static_cast<uint32_t>(units * sizeof(char16_t))));
    }
    if (copy == nullptr) {
        freeDataDirectory();
        return kStatusOutOfMemory;
    }
    std::memcpy(copy, path, length * sizeof(char16_t));
    uint32_t end = length;
    if (!hasBackslash) copy[end++] = kBackslash;
    copy[end] = 0;
    freeDataDirectory();
    gDataDirectory = copy;
    return kStatusOk;
}

const char16_t* dataDirectory() { return gDataDirectory; }

void setRegistryReader(RegistryReader reader) {
    gRegistryReader.store(reader != nullptr ? reader : kPlatformRegistry);
}

EngineStatus refreshDataDirectory() {
    char16_t value[kMaxDataDirectoryUnits];
    if (!readDataDirectoryValue(kRegistryCurrentUser, value) &&
        !readDataDirectoryValue(kRegistryLocalMachine, value)) {
        return kStatusOk;
    }
    char16_t shortPath[kMaxDataDirectoryUnits];
#ifdef _WIN32
    const DWORD length =
        GetShortPathNameW(reinterpret_cast<LPCWSTR>(value), reinterpret_cast<LPWSTR>(shortPath),
                          kMaxDataDirectoryUnits);
#else
    const uint32_t length = shortPathForm(value, shortPath, kMaxDataDirectoryUnits);
#endif
    if (length == 0 || length >= kMaxDataDirectoryUnits) return kStatusOk;
    return setDataDirectory(shortPath);
}

FileHandle openDataFile(const char* name, const char* /*mode*/) {
    gAttemptedPathCount = 0;
    if (name == nullptr || name[0] == '\0') return nullptr;
    // Each byte of the name becomes one UTF-16 unit, as an ANSI name of Latin-1 text does.
    char16_t wideName[kMaxDataFileNameUnits];
    uint32_t nameUnits = 0;
    while (nameUnits < kMaxDataFileNameUnits && name[nameUnits] != '\0') {
        wideName[nameUnits] = static_cast<unsigned char>(name[nameUnits]);
        ++nameUnits;
    }
    // A directory too long to share the path buffer with a name cannot hold the file; the
    // lookup goes on without it.
    for (uint32_t i = 0; i <= gSearchDirectoryCount; ++i) {
        const char16_t* directory =
            i < gSearchDirectoryCount ? gSearchDirectory[i] : gDataDirectory;
        if (directory == nullptr) continue;
        const uint32_t units = unitCount(directory);
        if (units + nameUnits < kLastAttemptedPathUnits) {
            FileHandle file = attemptOpen(directory, units, wideName, nameUnits);
            if (file != nullptr) return file;
        }
    }
    return attemptOpen(wideName, 0, wideName, nameUnits);
}

const char16_t* lastAttemptedPath() { return gLastAttemptedPath; }

uint32_t attemptedPathCount() { return gAttemptedPathCount; }

const char16_t* attemptedPath(uint32_t index) {
    return index < gAttemptedPathCount ? gAttemptedPaths[index] : nullptr;
}

}  // namespace vorex
