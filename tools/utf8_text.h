// UTF-16 text (engine wide names, BSTRs) as UTF-8 for the vorex tool's output.
#pragma once

#include <string>

namespace vorex_tool {

// Null gives an empty string; unpaired surrogates become U+FFFD.
std::string utf8FromUtf16(const char16_t* text);

}  // namespace vorex_tool
