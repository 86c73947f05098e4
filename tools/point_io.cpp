// Reading point lines and writing numbers for the vorex tool.
#include "tools/point_io.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace vorex_tool {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

size_t skipBlanks(std::string_view line, size_t at) {
    while (at < line.size() && isBlank(line[at])) ++at;
    return at;
}

// End of the field starting at at: the next blank, comma or the line end.
size_t fieldEnd(std::string_view line, size_t at) {
    while (at < line.size() && !isBlank(line[at]) && line[at] != ',') ++at;
    return at;
}

std::string quoted(std::string_view text) {
    constexpr size_t kLongestShown = 40;
    std::string out = "\"";
    if (text.size() > kLongestShown) {
        out.append(text.substr(0, kLongestShown));
        out += "...";
    } else {
        out.append(text);
    }
    out += '"';
    return out;
}

std::string numbersWanted(size_t minCount, size_t maxCount) {
    std::string out = std::to_string(minCount);
    if (maxCount != minCount)
        out += (maxCount == minCount + 1 ? " or " : " to ") + std::to_string(maxCount);
    out += maxCount == 1 ? " number" : " numbers";
    return out;
}

// Reads the number filling [begin, end); false with *problem set when it is not one.
bool readNumber(std::string_view field, double* value, std::string* problem) {
    const char* first = field.data();
    const char* last = field.data() + field.size();
    // A leading '+' is accepted as the sign of an ordinary number.
    if (first != last && *first == '+' && last - first > 1 &&
        (first[1] == '.' || (first[1] >= '0' && first[1] <= '9'))) {
        ++first;
    }
    const std::from_chars_result result =
        std::from_chars(first, last, *value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        *problem = quoted(field) + " is beyond the range of a double";
        return false;
    }
    if (result.ec != std::errc() || result.ptr != last) {
        *problem = quoted(field) + " is not a number";
        return false;
    }
    if (!std::isfinite(*value)) {
        *problem = quoted(field) + " is not a finite number";
        return false;
    }
    return true;
}

}  // namespace

std::string_view withoutCarriageReturn(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

LineKind readPointLine(std::string_view line, size_t minCount, size_t maxCount, double* values,
                       size_t* count, std::string* problem) {
    size_t at = skipBlanks(line, 0);
    if (at == line.size() || line[at] == '#') return LineKind::kCopy;

    size_t found = 0;
    for (;;) {
        if (line[at] == ',') {
            *problem = "empty field before a comma";
            return LineKind::kUnreadable;
        }
        const size_t end = fieldEnd(line, at);
        if (found == maxCount) {
            *problem = "more than " + numbersWanted(maxCount, maxCount);
            return LineKind::kUnreadable;
        }
        if (!readNumber(line.substr(at, end - at), &values[found], problem)) {
            return LineKind::kUnreadable;
        }
        ++found;
        at = skipBlanks(line, end);
        if (at == line.size()) break;
        if (line[at] == ',') {
            at = skipBlanks(line, at + 1);
            if (at == line.size()) {
                *problem = "the line ends with a comma";
                return LineKind::kUnreadable;
            }
        }
    }
    if (found < minCount) {
        *problem =
            "expected " + numbersWanted(minCount, maxCount) + ", found " + std::to_string(found);
        return LineKind::kUnreadable;
    }
    *count = found;
    return LineKind::kPoint;
}

char* formatNumber(char* out, double value) {
    constexpr int kSignificantDigits = 17;
    const std::to_chars_result result = std::to_chars(
        out, out + kMaxNumberChars, value, std::chars_format::general, kSignificantDigits);
    return result.ptr;
}

char* formatNumbers(char* out, const double* values, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) *out++ = ' ';
        out = formatNumber(out, values[i]);
    }
    return out;
}

}  // namespace vorex_tool
