// The Windows module against the native build: every case of the conversion table that
// the native program tests/windows/conversion_table_generator.cpp wrote (its path is the
// argument) is converted again through the registered module, and the HRESULT, the result
// code and the three outputs are compared with the native ones, the doubles bit for bit.
// Every difference is listed; the largest one is reported in metres (angles times the
// WGS-84 semi-major axis). A difference above 1e-9 m fails the check.
#include <objbase.h>
#include <windows.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "halvira.h"
#include "tests/windows/wintest.h"

namespace {

// Turns an angle difference into metres of arc. For longitude this is the length on the equator,
// so it overstates the distance at higher latitudes.
constexpr double kSemiMajorAxis = 6378137.0;
constexpr double kLargestDifference = 1e-9;  // metres

// Copies the bytes instead of converting the number, so NaN payloads and the sign of zero survive
// and no aliasing rule is broken.
double fromBits(uint64_t value) {
    double out;
    std::memcpy(&out, &value, sizeof out);
    return out;
}

uint64_t toBits(double value) {
    uint64_t out;
    std::memcpy(&out, &value, sizeof out);
    return out;
}

// Hexadecimal number at *text, which is moved past it and the blanks after; false when
// there is none.
bool readHex(const char** text, uint64_t* value) {
    const char* p = *text;
    uint64_t out = 0;
    int digits = 0;
    for (;; ++p, ++digits) {
        const char c = *p;
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else {
            break;
        }
        // Sixteen digits fill the 64 bits; one more would shift the leading digit out unnoticed.
        // On this and the other failure return neither *text nor *value has been changed.
        if (digits == 16) return false;
        // For "1f" out is 1 after the first digit and 1 * 16 + 15 = 31 after the second.
        out = (out << 4) | static_cast<uint64_t>(digit);
    }
    if (digits == 0) return false;
    while (*p == ' ') ++p;
    *text = p;
    *value = out;
    return true;
}

// Matches a prefix, not a whole word, and moves *text only on a match, so the callers can try one
// keyword after another on the same position.
bool startsWith(const char** text, const char* word) {
    const size_t length = std::strlen(word);
    if (std::strncmp(*text, word, length) != 0) return false;
    *text += length;
    while (**text == ' ') ++*text;
    return true;
}

// Whether output component index of a type is an angle (radians).
bool isAngle(int type, int index) {
    const bool geodetic = type == 1 || type == 2 || type == 4 || type == 5;
    return geodetic && index < 2;
}

struct Comparison {
    int cases = 0;
    int differingValues = 0;
    double largest = 0.0;  // metres
};

// The caller owns the returned reference. A null result means that a check has already recorded
// the failure.
ICoordinateTransformer* loadSystem(const std::vector<unsigned char>& csib) {
    ICoordinateTransformer* transformer = nullptr;
    if (!WT_HRESULT(
            CoCreateInstance(CLSID_CoordinateTransformer, nullptr, CLSCTX_INPROC_SERVER,
                             IID_ICoordinateTransformer, reinterpret_cast<void**>(&transformer)),
            S_OK)) {
        return nullptr;
    }
    VARIANT bytes;
    VariantInit(&bytes);
    bytes.vt = VT_ARRAY | VT_UI1;
    bytes.parray = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(csib.size()));
    void* data = nullptr;
    if (bytes.parray != nullptr && SUCCEEDED(SafeArrayAccessData(bytes.parray, &data))) {
        std::memcpy(data, csib.data(), csib.size());
        SafeArrayUnaccessData(bytes.parray);
    }
    VARIANT errorData;
    VariantInit(&errorData);
    CSIBErrorCodes code = hvrCSIBFail;
    const bool ok = WT_HRESULT(transformer->LoadCSIB(bytes, &errorData, &code), S_OK) &&
                    WT_CHECK(code == hvrCSIBOK);
    // Clearing the variant also destroys the array it owns, so it comes before the early return
    // and serves both outcomes.
    VariantClear(&errorData);
    VariantClear(&bytes);
    if (!ok) {
        transformer->Release();
        return nullptr;
    }
    return transformer;
}

// One "case" line (after the word).
void compareCase(ICoordinateTransformer* transformer, const char* text, int lineNumber,
                 Comparison* comparison) {
    // In the order of the line: system, source type, three inputs, target type, HRESULT, code,
    // three native outputs. The generator prints the types in decimal; they run from 0 to 9, where
    // decimal and hexadecimal read alike.
    uint64_t field[11];
    for (uint64_t& value : field) {
        if (!WT_CHECK(readHex(&text, &value))) return;
    }
    const int from = static_cast<int>(field[1]);
    const int to = static_cast<int>(field[5]);
    double out[3] = {0.0, 0.0, 0.0};
    TransformationErrorCodes code = hvrTransformationFail;
    const HRESULT hr = transformer->Transform(
        static_cast<CoordinateTypes>(from), fromBits(field[2]), fromBits(field[3]),
        fromBits(field[4]), static_cast<CoordinateTypes>(to), &out[0], &out[1], &out[2], &code);
    ++comparison->cases;
    // HRESULT is signed: widened directly to 64 bits, a failure such as 0x80040006 would become
    // 0xffffffff80040006 and never equal the eight digits of the table.
    const bool sameResult = static_cast<uint32_t>(hr) == static_cast<uint32_t>(field[6]) &&
                            static_cast<uint64_t>(code) == field[7];
    if (!WT_CHECK(sameResult)) {
        std::printf("line %d: system %d, %d -> %d: HRESULT 0x%08lX code %d, native 0x%08lX %d\n",
                    lineNumber, static_cast<int>(field[0]), from, to,
                    static_cast<unsigned long>(hr), static_cast<int>(code),
                    static_cast<unsigned long>(field[6]), static_cast<int>(field[7]));
        // With a different result the outputs are not compared, but the case has been counted, so
        // the total still agrees with the end line.
        return;
    }
    for (int i = 0; i < 3; ++i) {
        const double native = fromBits(field[8 + i]);
        // Comparing bits accepts a NaN equal to the native one, which == would not, and reports
        // 0.0 against -0.0.
        if (toBits(out[i]) == field[8 + i]) continue;
        ++comparison->differingValues;
        double difference = std::fabs(out[i] - native);
        // Between 0.5 and 1 radian neighbouring doubles lie about 1.1e-16 apart, or 7.1e-10 m
        // here: one step stays within the limit, two steps exceed it.
        if (isAngle(to, i)) difference *= kSemiMajorAxis;
        if (!(difference <= comparison->largest)) comparison->largest = difference;
        std::printf("line %d: system %d, %d -> %d, value %d: %.17g, native %.17g (%.3g m)\n",
                    lineNumber, static_cast<int>(field[0]), from, to, i, out[i], native,
                    difference);
    }
}

void compareTable(std::FILE* table) {
    Comparison comparison;
    ICoordinateTransformer* transformer = nullptr;
    // A system line takes two characters for each CSIB byte, so this holds about half a million
    // bytes. fgets would split a longer line, and the byte count check below would then fail.
    std::vector<char> line(1 << 20);
    int lineNumber = 0;
    // Stays -1 when no end line is reached, which makes a truncated table fail after the loop.
    int announcedCases = -1;
    bool header = false;
    while (std::fgets(line.data(), static_cast<int>(line.size()), table) != nullptr) {
        ++lineNumber;
        // Without a line break strcspn returns the full length, and the write only replaces the
        // terminator.
        line[std::strcspn(line.data(), "\r\n")] = 0;
        const char* text = line.data();
        uint64_t value = 0;
        if (startsWith(&text, "vorex-conversion-table")) {
            header = WT_CHECK(readHex(&text, &value) && value == 1);
        } else if (startsWith(&text, "system")) {
            uint64_t system = 0;
            uint64_t size = 0;
            std::vector<unsigned char> csib;
            if (!WT_CHECK(readHex(&text, &system) && readHex(&text, &size))) break;
            // Testing text[0] first keeps text[1] from being read beyond the terminator. A line
            // that is too short yields fewer bytes than announced.
            for (uint64_t i = 0; i < size && text[0] != 0 && text[1] != 0; ++i, text += 2) {
                const char pair[3] = {text[0], text[1], 0};
                csib.push_back(static_cast<unsigned char>(std::strtoul(pair, nullptr, 16)));
            }
            if (!WT_CHECK(csib.size() == size)) break;
            if (transformer != nullptr) transformer->Release();
            // Overwrites the released pointer even on failure, so the release after the loop
            // cannot hit the old object again.
            transformer = loadSystem(csib);
            if (transformer == nullptr) break;
        } else if (startsWith(&text, "case")) {
            if (!WT_CHECK(transformer != nullptr)) break;
            compareCase(transformer, text, lineNumber, &comparison);
        } else if (startsWith(&text, "end")) {
            if (WT_CHECK(readHex(&text, &value))) announcedCases = static_cast<int>(value);
        } else {
            // The negated literal is always false, so this check always fails; an empty line ends
            // up here too.
            WT_CHECK(!"a line of the table is understood");
            break;
        }
    }
    if (transformer != nullptr) transformer->Release();
    WT_CHECK(header);
    // The whole table was read and every case converted.
    WT_CHECK(announcedCases > 0 && announcedCases == comparison.cases);
    std::printf("%d cases, %d values not bit-identical, largest difference %.3g m\n",
                comparison.cases, comparison.differingValues, comparison.largest);
    WT_CHECK(comparison.largest <= kLargestDifference);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::printf("usage: conversion_table_wintest <table file>\n");
        return 2;
    }
    std::FILE* table = std::fopen(argv[1], "r");
    if (!WT_CHECK(table != nullptr)) return wintest::finish();
    if (WT_HRESULT(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK)) {
        // Releases its last transformer before returning, as it must before COM is uninitialized.
        compareTable(table);
        CoUninitialize();
    }
    std::fclose(table);
    return wintest::finish();
}
