// Text lines of points for the vorex tool: reading the numbers of one line and writing
// numbers at 17 significant digits, so that every double read back is the one written.
//
// A point line holds numbers separated by white space or by one comma (with any white space
// around it). Blank lines and lines whose first non-blank character is '#' are copied
// through unchanged. A '\r' before the line end is ignored.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vorex_tool {

// Most numbers a point line may hold.
constexpr size_t kMaxLineNumbers = 4;

enum class LineKind {
    kPoint,       // the numbers were read
    kCopy,        // a blank or comment line, copied through as it stands
    kUnreadable,  // not a point line: the problem says why
};

// Reads a line that must hold between minCount and maxCount numbers (maxCount at most
// kMaxLineNumbers). For kPoint, values[0..*count) hold them; for kUnreadable, *problem
// says why (values and count are then not meaningful). Numbers are decimal, optionally
// signed, with an optional exponent; infinities, NaNs and numbers beyond the range of a
// double are refused.
LineKind readPointLine(std::string_view line, size_t minCount, size_t maxCount,
                       double* values /* OUT */, size_t* count /* OUT */,
                       std::string* problem /* OUT */);

// The line without a '\r' before its end.
std::string_view withoutCarriageReturn(std::string_view line);

// Longest text formatNumber writes ("-1.2345678901234567e-308").
constexpr size_t kMaxNumberChars = 24;

// Writes value with 17 significant digits in the shortest of fixed and exponent notation
// (printf's %.17g) at out, which must have room for kMaxNumberChars; returns the end.
char* formatNumber(char* out, double value);

// Writes count numbers separated by single spaces; room for count * (kMaxNumberChars + 1).
char* formatNumbers(char* out, const double* values, size_t count);

}  // namespace vorex_tool
