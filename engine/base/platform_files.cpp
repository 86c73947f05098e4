// Reading data files through their handles: whole-block reads, seeks, size and position,
// bytes and lines. Every service reports failure through its return value only.
#include <cstdio>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#endif

#include "engine/base/platform.h"
#include "engine/base/platform_file_handle.h"

namespace vorex {

namespace {

// Upper bound for one transfer and for any reported size or position, since those results are
// returned as uint32_t.
constexpr uint64_t kMaxTransferBytes = 0xFFFFFFFFu;
constexpr int kLineFeed = 10;

}  // namespace

// All or nothing: the result is count or 0, never a partial element count. After a short read the
// buffer may be partly filled and the stream has still moved on. A zero-byte request returns count
// without looking at buffer.
uint32_t readFile(FileHandle file, void* buffer, uint32_t elementSize, uint32_t count) {
    std::FILE* stream = streamFromFileHandle(file);
    if (stream == nullptr) return 0;
    // Widened before multiplying: 65536 elements of 65536 bytes would wrap to 0 in 32 bits and
    // pass as an empty, successful request.
    const uint64_t total = static_cast<uint64_t>(elementSize) * count;
    if (total == 0) return count;
    if (buffer == nullptr || total > kMaxTransferBytes) return 0;
    const size_t read = std::fread(buffer, 1, static_cast<size_t>(total), stream);
    return read == total ? count : 0;
}

uint32_t writeFile(FileHandle file, const void* buffer, uint32_t elementSize, uint32_t count) {
    std::FILE* stream = streamFromFileHandle(file);
    if (stream == nullptr) return 0;
    const uint64_t total = static_cast<uint64_t>(elementSize) * count;
    if (total == 0) return count;
    if (buffer == nullptr || total > kMaxTransferBytes) return 0;
    const size_t written = std::fwrite(buffer, 1, static_cast<size_t>(total), stream);
    // The flush makes an error held back by stream buffering show up in this call's result; on 0
    // some bytes may already have been written.
    if (written != total || std::fflush(stream) != 0) return 0;
    return count;
}

// Returns 0 on success and 1 on any failure, including an origin other than 0 (start), 1 (current
// position) or 2 (end).
int32_t seekFile(FileHandle file, int32_t offset, int32_t origin) {
    std::FILE* stream = streamFromFileHandle(file);
    if (stream == nullptr) return 1;
    int whence;
    switch (origin) {
        case 0:
            whence = SEEK_SET;
            break;
        case 1:
            whence = SEEK_CUR;
            break;
        case 2:
            whence = SEEK_END;
            break;
        default:
            return 1;
    }
    return std::fseek(stream, offset, whence) == 0 ? 0 : 1;
}

// Asks the descriptor, so the stream position stays put. 0 stands for an empty file, a failed
// query and a size that does not fit 32 bits alike.
uint32_t fileSize(FileHandle file) {
    std::FILE* stream = streamFromFileHandle(file);
    if (stream == nullptr) return 0;
#ifdef _WIN32
    const long long size = _filelengthi64(_fileno(stream));
    if (size < 0 || static_cast<unsigned long long>(size) > kMaxTransferBytes) return 0;
    return static_cast<uint32_t>(size);
#else
    struct stat status;
    if (fstat(fileno(stream), &status) != 0 || status.st_size < 0) return 0;
    if (static_cast<uint64_t>(status.st_size) > kMaxTransferBytes) return 0;
    return static_cast<uint32_t>(status.st_size);
#endif
}

uint32_t filePosition(FileHandle file) {
    std::FILE* stream = streamFromFileHandle(file);
    if (stream == nullptr) return 0;
#ifdef _WIN32
    const long long position = _ftelli64(stream);
#else
    const long long position = ftello(stream);
#endif
    // A failed query yields -1 and ends up as 0, which callers cannot tell from the start of the
    // file.
    if (position < 0 || static_cast<unsigned long long>(position) > kMaxTransferBytes) return 0;
    return static_cast<uint32_t>(position);
}

int32_t readByte(FileHandle file) {
    std::FILE* stream = streamFromFileHandle(file);
    if (stream == nullptr) return -1;
    const int value = std::fgetc(stream);
    // fgetc delivers bytes as 0 to 255, so a 0xFF byte returns 255 and stays distinct from -1.
    return value == EOF ? -1 : static_cast<int32_t>(value);
}

// n excludes the terminator, so buffer needs n + 1 bytes: with n = 4, "abcdef" gives "abcd" plus a
// NUL at index 4, and the next call goes on at "e". A line feed is kept in the result.
char* readLine(char* buffer, int32_t n, FileHandle file) {
    std::FILE* stream = streamFromFileHandle(file);
    if (stream == nullptr || buffer == nullptr || n < 0) return nullptr;
    int32_t stored = 0;
    while (stored < n) {
        const int value = std::fgetc(stream);
        if (value == EOF) {
            // The bytes stored so far stay readable as text, but an unfinished line is
            // not a line.
            buffer[stored] = '\0';
            return nullptr;
        }
        buffer[stored++] = static_cast<char>(value);
        if (value == kLineFeed) break;
    }
    buffer[stored] = '\0';
    return buffer;
}

bool openFileView(FileHandle file, FileView* view) {
    if (view == nullptr) return false;
    // Cleared before anything can fail, so closeFileView does nothing on a view that never opened.
    view->bytes = nullptr;
    view->size = 0;
    std::FILE* stream = streamFromFileHandle(file);
    if (stream == nullptr) return false;
    const uint32_t size = fileSize(file);
    // Also turns away files too large for fileSize; a zero-length mapping cannot be made.
    if (size == 0) return false;
#ifdef _WIN32
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    if (handle == INVALID_HANDLE_VALUE) return false;
    const HANDLE mapping = CreateFileMappingW(handle, nullptr, PAGE_READONLY, 0, size, nullptr);
    if (mapping == nullptr) return false;
    void* address = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, size);
    // The view keeps the mapping object alive until it is unmapped.
    CloseHandle(mapping);
    if (address == nullptr) return false;
#else
    // Private and read-only: nothing the process does reaches the file.
    void* address = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fileno(stream), 0);
    if (address == MAP_FAILED) return false;
#endif
    view->bytes = static_cast<const uint8_t*>(address);
    view->size = size;
    return true;
}

// end is exclusive, so end == view->size passes.
bool fileViewHolds(FileHandle file, const FileView* view, uint64_t end) {
    if (view == nullptr || view->bytes == nullptr || end > view->size) return false;
#ifdef _WIN32
    (void)file;
    return true;
#else
    std::FILE* stream = streamFromFileHandle(file);
    if (stream == nullptr) return false;
    struct stat status;
    // The file can shrink after mapping, and touching pages past its new end raises SIGBUS, so the
    // current size is compared as well.
    return fstat(fileno(stream), &status) == 0 && status.st_size >= 0 &&
           static_cast<uint64_t>(status.st_size) >= end;
#endif
}

void closeFileView(FileView* view) {
    if (view == nullptr || view->bytes == nullptr) return;
#ifdef _WIN32
    UnmapViewOfFile(view->bytes);
#else
    // munmap needs the mapped length, so view->size must be unchanged since openFileView.
    munmap(const_cast<uint8_t*>(view->bytes), view->size);
#endif
    view->bytes = nullptr;
    view->size = 0;
}

int32_t closeFile(FileHandle file) {
    std::FILE* stream = streamFromFileHandle(file);
    if (stream == nullptr) return -1;
    // The stream is gone even when fclose reports failure, so the handle must not be used or
    // closed again after -1.
    return std::fclose(stream) == 0 ? 0 : -1;
}

}  // namespace vorex
