// Inside the platform layer a data-file handle is the C library stream it was opened as;
// the opaque PlatformFile is never defined, only converted to and from.
#pragma once

#include <cstdio>

#include "engine/base/platform.h"

namespace vorex {

inline FileHandle fileHandleFromStream(std::FILE* stream) {
    return reinterpret_cast<FileHandle>(stream);
}

inline std::FILE* streamFromFileHandle(FileHandle file) {
    return reinterpret_cast<std::FILE*>(file);
}

}  // namespace vorex
