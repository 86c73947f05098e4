// UTF-8 <-> UTF-16 for the stand-in's own files and paths (registry stores, module paths).
#pragma once

#include <string>

namespace standin {

// UTF-16 to UTF-8; an unpaired surrogate is kept as its own three-byte form so that every
// name survives the round trip through a file.
std::string toUtf8(const std::u16string& text);
// UTF-8 to UTF-16; a truncated sequence at the end takes the bytes that are there.
std::u16string fromUtf8(const std::string& text);

}  // namespace standin
