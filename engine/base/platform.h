// Platform services: memory, the data directory, read access to data files, C-locale
// text-to-number conversion and recursive locks. The engine reaches the operating system
// only through these functions.
//
// The data directory and the last attempted path are process-wide and unsynchronised;
// callers serialise them with the component-wide engine lock.
#pragma once

#include <cstdint>

#include "engine/base/engine_status.h"

namespace vorex {

// Memory. Null on failure; freeMemory accepts null.
void* allocateMemory(uint32_t size);
void freeMemory(void* pointer);

// Process-wide state: created empty at module load, freed at module unload.
void platformStartup();
void platformShutdown();

// Data directory: stores a copy of path, with a final backslash appended unless present.
// kStatusOutOfMemory leaves the data directory unset.
EngineStatus setDataDirectory(const char16_t* path);
// The current data directory (always ending with a backslash), or null when none is set.
const char16_t* dataDirectory();
// Takes "CurrentGeoDataDirectory" under "SOFTWARE\Morvane\Share" from the per-user store,
// else from the machine-wide store; an unusable or missing value leaves the directory as
// it was and returns 0.
EngineStatus refreshDataDirectory();

// The registry the data directory is read from. A reader reads the value name of key (both
// zero-terminated UTF-16) in store, opened for reading: its type (1 a string, 2 an
// expandable string, as the registry numbers them) into *type, its data into data, which
// holds *bytes bytes, and its size into *bytes. False when the key or the value cannot be
// read or the data does not fit. On Windows the system registry is read unless another
// reader is set; elsewhere the registry is that of the COM runtime, whose module sets its
// reader at start-up, and without one every read fails as for a missing value. Null
// restores the platform's own.
enum RegistryStore : uint32_t { kRegistryCurrentUser = 0, kRegistryLocalMachine = 1 };
typedef bool (*RegistryReader)(RegistryStore store, const char16_t* key, const char16_t* name,
                               uint32_t* type, void* data, uint32_t* bytes);
void setRegistryReader(RegistryReader reader);

// Longest data directory, longest name and terminator, in UTF-16 units.
constexpr uint32_t kMaxDataDirectoryUnits = 260;
constexpr uint32_t kMaxDataFileNameUnits = 255;
constexpr uint32_t kLastAttemptedPathUnits = kMaxDataDirectoryUnits + kMaxDataFileNameUnits + 1;

// Opaque handle of a data file opened for binary reading; null is the invalid handle.
struct PlatformFile;
typedef PlatformFile* FileHandle;

// Search directories: directories looked in before the data directory, in order (a
// program's own choices, such as the folder of the CSIB it loads). Stores copies of the
// first count paths (at most kMaxSearchDirectories), each with a final backslash appended
// unless present; count 0 clears them. kStatusOutOfMemory, or more than
// kMaxSearchDirectories paths (kStatusMissingOutput), leaves none set. Freed at shutdown.
constexpr uint32_t kMaxSearchDirectories = 6;
EngineStatus setSearchDirectories(const char16_t* const* paths, uint32_t count);
uint32_t searchDirectoryCount();
const char16_t* searchDirectory(uint32_t index);  // null beyond the count

// Opens a data file: first in each search directory, then in the data directory, then by
// the name as given. The mode text is accepted for the callers' sake and changes nothing.
FileHandle openDataFile(const char* name, const char* mode);
// Full path of the most recent attempt to open a data file (empty before the first).
const char16_t* lastAttemptedPath();
// Every full path the most recent openDataFile tried, in the order tried.
constexpr uint32_t kMaxAttemptedPaths = kMaxSearchDirectories + 2;
uint32_t attemptedPathCount();
const char16_t* attemptedPath(uint32_t index);  // null beyond the count

// count when all elementSize * count bytes were transferred, else 0.
uint32_t readFile(FileHandle file, void* buffer, uint32_t elementSize, uint32_t count);
uint32_t writeFile(FileHandle file, const void* buffer, uint32_t elementSize, uint32_t count);
// origin 0 = start, 1 = current, 2 = end; 0 on success, 1 on failure or another origin.
int32_t seekFile(FileHandle file, int32_t offset, int32_t origin);
// Size in bytes; 0 when unknown or 4 GiB or more.
uint32_t fileSize(FileHandle file);
// Current offset without moving it; 0 on failure.
uint32_t filePosition(FileHandle file);
// Next byte as 0..255, or -1 at the end of the file or on a read error.
int32_t readByte(FileHandle file);
// Reads bytes into buffer (n + 1 bytes long) until n are stored or a line feed is
// stored, then a zero byte. Null when the end or an error comes first, even after some
// bytes were stored. Carriage returns are kept.
char* readLine(char* buffer, int32_t n, FileHandle file);
// 0, or -1 when closing fails.
int32_t closeFile(FileHandle file);

// Read-only views of whole data files, for readers that address a file's bytes in place:
// the file mapped into memory where the platform allows it (Linux mmap, a Windows file
// mapping). A view holds the file as it was when it was made and lives until
// closeFileView, independently of the handle, which its owner keeps open beside it.
struct FileView {
    const uint8_t* bytes;  // null: no view
    uint32_t size;         // the file's length when the view was made
};

// Maps the whole file read-only. False (view empty) when the platform cannot map it (an
// empty file, too little address space, no mapping support); callers then read the file.
bool openFileView(FileHandle file, FileView* view /* OUT */);
// True when the file still holds the view's first end bytes: a file cut short after it was
// mapped must not be read through the view where it has no bytes (on Linux such a read is a
// fault). Windows refuses to shorten a mapped file, so there it is always true.
bool fileViewHolds(FileHandle file, const FileView* view, uint64_t end);
// Unmaps the view and empties it; an empty view does nothing.
void closeFileView(FileView* view);

// atof in the "C" locale, whatever the process's locale: leading white space, optional
// sign, digits with a decimal point, optional exponent; 0 when no number starts the text.
double textToNumber(const char* text);

// Recursive locks (critical sections). Null locks are ignored.
struct PlatformLock;
PlatformLock* createLock();
void enterLock(PlatformLock* lock);
void leaveLock(PlatformLock* lock);
void destroyLock(PlatformLock* lock);

// Fault injection for tests: the allocation with this ordinal (1 = the next one) and every
// allocation after it fail until the countdown is reset with 0. Also counts live blocks.
void setAllocationFailureAfter(uint32_t ordinal);
uint32_t liveAllocationCount();

}  // namespace vorex
