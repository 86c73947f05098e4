// Checks for the programs that run the Windows builds under Wine, where no test framework
// is built. A failed check prints where it is and what it compared; the program ends with
// the line "N passed, N failed" and exits non-zero when any check failed.
#pragma once

#include <cmath>
#include <cstdio>

namespace wintest {

struct Tally {
    int passed = 0;
    int failed = 0;
};

inline Tally& tally() {
    static Tally counts;
    return counts;
}

inline bool record(bool ok, const char* file, int line, const char* what) {
    if (ok) {
        ++tally().passed;
    } else {
        ++tally().failed;
        std::printf("%s:%d: check failed: %s\n", file, line, what);
    }
    return ok;
}

inline bool recordNear(double actual, double expected, double tolerance, const char* file, int line,
                       const char* what) {
    const bool ok = std::fabs(actual - expected) <= tolerance;
    if (!ok) {
        std::printf("%s:%d: %s: %.17g, expected %.17g within %g\n", file, line, what, actual,
                    expected, tolerance);
    }
    return record(ok, file, line, what);
}

inline bool recordHresult(long actual, long expected, const char* file, int line,
                          const char* what) {
    const bool ok = actual == expected;
    if (!ok) {
        std::printf("%s:%d: %s: HRESULT 0x%08lX, expected 0x%08lX\n", file, line, what,
                    static_cast<unsigned long>(actual), static_cast<unsigned long>(expected));
    }
    return record(ok, file, line, what);
}

// The summary line and the exit code.
inline int finish() {
    std::printf("%d passed, %d failed\n", tally().passed, tally().failed);
    return tally().failed == 0 ? 0 : 1;
}

}  // namespace wintest

#define WT_CHECK(condition) wintest::record((condition), __FILE__, __LINE__, #condition)
#define WT_NEAR(actual, expected, tolerance) \
    wintest::recordNear((actual), (expected), (tolerance), __FILE__, __LINE__, #actual)
#define WT_HRESULT(actual, expected)                                                         \
    wintest::recordHresult(static_cast<long>(actual), static_cast<long>(expected), __FILE__, \
                           __LINE__, #actual)
