// Floating-point guard: which flags count as faults, nesting, and the caller's trap mask.
#include "engine/base/fp_guard.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <cfenv>
#include <cfloat>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <thread>

namespace vorex {
namespace {

// Operands come through volatiles so that nothing is folded at compile time.
volatile double gZero = 0.0;
volatile double gOne = 1.0;
volatile double gThree = 3.0;
volatile double gMinusOne = -1.0;
volatile double gHuge = DBL_MAX;
volatile double gTiny = 1e-300;
volatile double gSmallest = DBL_MIN;
volatile double gSink = 0.0;

struct FpCase {
    const char* name;
    void (*operation)();
    bool fault;
};

const FpCase kCases[] = {
    {"divide by zero", [] { gSink = gOne / gZero; }, true},
    {"zero over zero", [] { gSink = gZero / gZero; }, true},
    {"square root of -1", [] { gSink = std::sqrt(gMinusOne); }, true},
    {"infinity minus infinity",
     [] {
         volatile double inf = gHuge * 2.0;
         gSink = inf - inf;
     },
     true},
    {"overflow", [] { gSink = gHuge * 2.0; }, true},
    // Underflow gives a finite result (zero or subnormal): not a fault, flag cleared.
    {"underflow to zero", [] { gSink = gTiny * gTiny; }, false},
    {"inexact", [] { gSink = gOne / gThree; }, false},
    // DBL_MIN / 2 is an exact subnormal: no underflow; using it as an operand is not a fault.
    {"exact subnormal result and operand",
     [] {
         volatile double sub = gSmallest / 2.0;
         gSink = sub * gOne;
     },
     false},
    {"nothing", [] {}, false},
};

TEST(FpGuard, ReportsInvalidZeroDivideOverflowOnly) {
    for (const FpCase& c : kCases) {
        fpGuardBegin();
        c.operation();
        EXPECT_EQ(fpGuardEnd(), c.fault) << c.name;
        EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), 0) << c.name << ": flags left set";
    }
}

TEST(FpGuard, EndReportsOnlyWhatWasRaisedSinceTheLastClear) {
    gSink = gOne / gZero;  // before the guard: cleared by begin
    fpGuardBegin();
    gSink = gOne / gThree;
    EXPECT_FALSE(fpGuardEnd());

    fpGuardBegin();
    gSink = gOne / gZero;
    EXPECT_TRUE(fpGuardEnd());
    fpGuardBegin();
    EXPECT_FALSE(fpGuardEnd());  // the previous end cleared the flag
}

TEST(FpGuard, NestedGuardsReportEachRegion) {
    fpGuardBegin();
    fpGuardBegin();
    gSink = gOne / gZero;
    EXPECT_TRUE(fpGuardEnd());   // inner
    EXPECT_FALSE(fpGuardEnd());  // outer: nothing after the inner end

    // A fault raised in the outer region before a nested begin is not lost.
    fpGuardBegin();
    gSink = gHuge * 2.0;
    fpGuardBegin();
    EXPECT_TRUE(fpGuardEnd());
    EXPECT_FALSE(fpGuardEnd());

    fpGuardBegin();
    fpGuardBegin();
    EXPECT_FALSE(fpGuardEnd());
    gSink = gZero / gZero;
    EXPECT_TRUE(fpGuardEnd());  // outer, after the inner end
}

TEST(FpGuard, FlagsBelongToTheCallingThread) {
    fpGuardBegin();
    bool otherFault = false;
    std::thread other([&] {
        fpGuardBegin();
        gSink = gOne / gZero;
        otherFault = fpGuardEnd();
    });
    other.join();
    EXPECT_TRUE(otherFault);
    EXPECT_FALSE(fpGuardEnd());
}

#if defined(__GLIBC__) && defined(__USE_GNU)

// The exceptions that trap in the unit doing double arithmetic: on x86-64 the SSE unit
// (glibc's fegetexcept reads the x87 unit's word, which the guard leaves alone there, no
// x87 arithmetic running), elsewhere what fegetexcept says.
int enabledTraps() {
#if defined(__x86_64__)
    unsigned int word;
    __asm__ __volatile__("stmxcsr %0" : "=m"(word));
    return static_cast<int>(~(word >> 7)) & FE_ALL_EXCEPT;
#else
    return fegetexcept();
#endif
}

// The caller's trap set survives the guard; inside the guard, nothing traps.
TEST(FpGuard, CallerTrapMaskRestoredOnlyAtOutermostEnd) {
    const int before = fegetexcept();
    feclearexcept(FE_ALL_EXCEPT);
    ASSERT_NE(feenableexcept(FE_DIVBYZERO | FE_INVALID), -1);

    fpGuardBegin();
    EXPECT_EQ(enabledTraps(), 0);
    fpGuardBegin();
    gSink = gOne / gZero;  // would raise SIGFPE if it trapped
    EXPECT_TRUE(fpGuardEnd());
    EXPECT_EQ(enabledTraps(), 0) << "inner end restored the mask";
    gSink = gZero / gZero;
    EXPECT_TRUE(fpGuardEnd());
    const int after = enabledTraps();

    fedisableexcept(FE_ALL_EXCEPT);
    feenableexcept(before);
    EXPECT_EQ(after, FE_DIVBYZERO | FE_INVALID);
}

// SIGFPE, or (under the sanitizer, which catches the signal) a failing exit.
bool killedByTrap(int status) {
    return (WIFSIGNALED(status) && WTERMSIG(status) == SIGFPE) ||
           (WIFEXITED(status) && WEXITSTATUS(status) != 0);
}

// The trap the previous test relies on is real: outside a guard the division kills.
TEST(FpGuardDeathTest, EnabledTrapFiresOutsideTheGuard) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            feclearexcept(FE_ALL_EXCEPT);
            feenableexcept(FE_DIVBYZERO);
            fpGuardBegin();
            gSink = gOne / gZero;
            fpGuardEnd();
            gSink = gOne / gZero;
            std::exit(0);
        },
        killedByTrap, "");
}

#endif

#if defined(__x86_64__) && defined(__GLIBC__)
// Here the guard watches the SSE unit alone, which holds only while nothing the engine runs
// uses the x87 unit: with every x87 exception unmasked, any x87 arithmetic that rounds (as
// all of a maths function's does) traps at its next x87 instruction. Each maths function
// the engine calls, over ordinary and edge arguments, must run without one.
void runMathsWithX87Unmasked() {
    unsigned short control;
    __asm__ __volatile__("fnstcw %0" : "=m"(control));
    control = static_cast<unsigned short>(control & ~0x003F);
    __asm__ __volatile__("fnclex");
    __asm__ __volatile__("fldcw %0" : : "m"(control));
    const double arguments[] = {0.0,   -0.0, 1e-310, 1e-20, 0.3, 0.5,    0.9999999,
                                1.0,   1.7,  3.1,    12.5,  -2.2, 1e5,   6378137.0,
                                1e300, -1e300};
    double sum = 0.0;
    int exponent = 0;
    for (double x : arguments) {
        volatile double v = x;
        const double u = v, small = std::fmod(u, 1.0);
        sum += std::sin(u) + std::cos(u) + std::tan(u) + std::atan(u) +
               std::atan2(u, 0.7) + std::atan2(-0.7, u) + std::cbrt(u) +
               std::hypot(u, 3.0) + std::remainder(u, 6.283185307179586) +
               std::fmod(u, 2.5) + std::frexp(u, &exponent) + std::ldexp(u, -3) +
               std::fmax(u, 1.0) + std::fmin(u, 1.0) + std::asin(small) +
               std::atanh(small * 0.999) + std::exp(std::fmin(u, 700.0)) +
               std::log(std::fabs(u) + 1.0) + std::pow(std::fabs(u) + 0.5, 0.37) +
               std::sqrt(std::fabs(u));
        double s, c;
        sincos(u, &s, &c);
        sum += s + c;
    }
    gSink = sum;
    __asm__ __volatile__("fwait");
}

TEST(FpGuardDeathTest, MathsLibraryRunsNoX87Arithmetic) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            runMathsWithX87Unmasked();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
#endif

// Rounding direction is not part of what the guard changes.
TEST(FpGuard, KeepsRoundingMode) {
    const int before = std::fegetround();
    ASSERT_EQ(std::fesetround(FE_UPWARD), 0);
    fpGuardBegin();
    EXPECT_EQ(std::fegetround(), FE_UPWARD);
    EXPECT_FALSE(fpGuardEnd());
    EXPECT_EQ(std::fegetround(), FE_UPWARD);
    std::fesetround(before);
}

}  // namespace
}  // namespace vorex
