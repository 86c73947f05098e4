// Floating-point guard: per-thread nesting depth, the caller's exception mask saved by the
// outermost begin and restored by the outermost end, status flags read and cleared by every end.
//
// Windows: the C runtime's control-word functions; on 32-bit x86 the x87 unit and the SSE unit
// have separate control and status words and both are guarded. Elsewhere: <cfenv>, with glibc's
// fedisableexcept/feenableexcept where they exist (they change the trap mask only).
//
// With GCC and Clang on x86 both units are reached directly: mingw-w64 builds link the
// system's C runtime (msvcrt.dll), which has no two-unit control functions, and its <cfenv>
// leaves the SSE unit's masks alone; elsewhere the C library's feclearexcept saves and
// reloads the whole x87 environment, which cost a quarter of a conversion. Both units are
// guarded on both targets: SSE for double, x87 for long double and parts of the maths
// library. On x86-64 with the GNU C library every double operation, the maths library's
// double functions included, runs on the SSE unit (a test unmasks every x87 exception and
// calls each of them): the guarded code leaves the x87 unit alone there, and so does the
// guard, whose x87 reads cost more than the rest of it.
#include "engine/base/fp_guard.h"

#include <climits>  // and with it, on the GNU C library, the macros that name it

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__i386__) || defined(__x86_64__))
#define VOREX_FP_X86_UNITS 1
#elif defined(_WIN32)
#define VOREX_FP_RUNTIME_CONTROL 1
#endif

#ifdef VOREX_FP_RUNTIME_CONTROL
#include <float.h>
#elif !defined(VOREX_FP_X86_UNITS)
#include <cfenv>
#endif

#ifdef VOREX_FP_X86_UNITS

namespace vorex {
namespace {

// x87: exception masks in the control word and flags in the status word, bits 0-5 (invalid,
// denormal, zero divide, overflow, underflow, precision). SSE (MXCSR): flags in bits 0-5 and
// masks in bits 7-12, in the same order.
constexpr unsigned short kX87Masks = 0x003F;
constexpr unsigned short kX87Faults = 0x0001 | 0x0004 | 0x0008;
constexpr unsigned int kSseFlags = 0x003F;
constexpr unsigned int kSseMasks = 0x1F80;
constexpr unsigned int kSseFaults = 0x0001 | 0x0004 | 0x0008;
#if defined(__x86_64__) && defined(__GLIBC__)
constexpr bool kGuardX87 = false;
#else
constexpr bool kGuardX87 = true;
#endif

unsigned short x87Control() {
    unsigned short word;
    __asm__ __volatile__("fnstcw %0" : "=m"(word));
    return word;
}

void setX87Control(unsigned short word) { __asm__ __volatile__("fldcw %0" : : "m"(word)); }

unsigned int sseControl() {
    unsigned int word;
    __asm__ __volatile__("stmxcsr %0" : "=m"(word));
    return word;
}

void setSseControl(unsigned int word) { __asm__ __volatile__("ldmxcsr %0" : : "m"(word)); }

void clearX87Flags() { __asm__ __volatile__("fnclex"); }

// The status word straight into a register: the form through memory is a slow sequence
// that the following load waits on.
unsigned short x87Status() {
    unsigned short word;
    __asm__ __volatile__("fnstsw %0" : "=a"(word));
    return word;
}

// The whole per-thread state in one place: in position-independent code each access to a
// thread-local variable is a call into the run-time linker, so it is looked up once per
// begin and once per end. x87Masked: the outermost begin changed the x87 control word, which
// the outermost end then puts back (the common caller has every x87 exception masked and
// its control word is neither written nor read again).
struct GuardState {
    int depth;
    unsigned short savedX87Control;
    bool x87Masked;
    unsigned int savedSseControl;
};

thread_local GuardState tGuard = {0, 0, false, 0};

// Reading the status and control words waits for the arithmetic before it, and loading a
// control word stalls the unit, so each word is read once and written only when it
// changes. Begin clears the flags that count as faults (the others are cleared by every
// end and say nothing about the guarded region); the common caller has every exception
// masked already.
void saveAndMask(GuardState* state) {
    const unsigned short x87 = kGuardX87 ? x87Control() : kX87Masks;
    const unsigned int sse = sseControl();
    if (kGuardX87 && (x87Status() & kX87Masks) != 0) clearX87Flags();
    state->savedX87Control = x87;
    state->savedSseControl = sse;
    state->x87Masked = (x87 & kX87Masks) != kX87Masks;
    if (state->x87Masked) setX87Control(static_cast<unsigned short>(x87 | kX87Masks));
    const unsigned int masked = sse | kSseMasks;
    if (masked != sse || (sse & kSseFaults) != 0) setSseControl(masked & ~kSseFlags);
}

// Reads the fault flags of both units and clears all flags; the outermost end also puts
// back the caller's exception masks, after the clearing (a pending flag would trap once
// its exception is unmasked): on the SSE unit in the same write.
bool takeFaultFlags(const GuardState* state, bool outermost) {
    const unsigned short x87 = kGuardX87 ? x87Status() : 0;
    const unsigned int sse = sseControl();
    if ((x87 & kX87Masks) != 0) clearX87Flags();
    unsigned int sseCleared = sse & ~kSseFlags;
    if (outermost) sseCleared = (sseCleared & ~kSseMasks) | (state->savedSseControl & kSseMasks);
    if (sseCleared != sse) setSseControl(sseCleared);
    if (outermost && state->x87Masked) {
        const unsigned short control = x87Control();
        const unsigned short restored = static_cast<unsigned short>(
            (control & ~kX87Masks) | (state->savedX87Control & kX87Masks));
        if (restored != control) setX87Control(restored);
    }
    return (x87 & kX87Faults) != 0 || (sse & kSseFaults) != 0;
}

}  // namespace

void fpGuardBegin() {
    GuardState* state = &tGuard;
    // A nested begin leaves the flags alone, so that a fault raised earlier in the enclosing
    // region is still seen (by the next end) rather than lost.
    if (state->depth == 0) saveAndMask(state);
    ++state->depth;
}

bool fpGuardEnd() {
    GuardState* state = &tGuard;
    const bool outermost = state->depth == 1;
    const bool fault = takeFaultFlags(state, outermost);
    if (state->depth > 0) --state->depth;
    return fault;
}

}  // namespace vorex

#else  // the C runtime's control functions or <cfenv>

namespace vorex {
namespace {

thread_local int tGuardDepth = 0;

#ifdef VOREX_FP_RUNTIME_CONTROL

// Status bits that count as faults; inexact, denormal and underflow (a result too small to
// be held to full precision, which every caller sees as a finite value) are ordinary.
constexpr unsigned int kFaultStatus = _SW_INVALID | _SW_ZERODIVIDE | _SW_OVERFLOW;

#if defined(_M_IX86)
thread_local unsigned int tSavedX87Control = 0;
thread_local unsigned int tSavedSseControl = 0;
#else
thread_local unsigned int tSavedControl = 0;
#endif

void saveAndMask() {
#if defined(_M_IX86)
    unsigned int x87 = 0;
    unsigned int sse = 0;
    __control87_2(0, 0, &x87, &sse);
    tSavedX87Control = x87;
    tSavedSseControl = sse;
    // Setting a mask bit stops that exception from trapping; both units at once.
    __control87_2(_MCW_EM, _MCW_EM, &x87, &sse);
#else
    unsigned int current = 0;
    _controlfp_s(&current, 0, 0);
    tSavedControl = current;
    _controlfp_s(&current, _MCW_EM, _MCW_EM);
#endif
    _clearfp();
}

void restoreMask() {
    _clearfp();
#if defined(_M_IX86)
    unsigned int x87 = 0;
    unsigned int sse = 0;
    __control87_2(tSavedX87Control & _MCW_EM, _MCW_EM, &x87, nullptr);
    __control87_2(tSavedSseControl & _MCW_EM, _MCW_EM, nullptr, &sse);
#else
    unsigned int current = 0;
    _controlfp_s(&current, tSavedControl & _MCW_EM, _MCW_EM);
#endif
}

// Reads the fault flags of every unit and clears all flags.
bool takeFaultFlags() {
    unsigned int status = 0;
#if defined(_M_IX86)
    unsigned int x87 = 0;
    unsigned int sse = 0;
    _statusfp2(&x87, &sse);
    status = x87 | sse;
#endif
    status |= _clearfp();
    return (status & kFaultStatus) != 0;
}

#else  // <cfenv>

constexpr int kFaultExcepts = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

#if defined(__GLIBC__) && defined(__USE_GNU)
// glibc: change only the trap-enable set, keep rounding and everything else as it is.
thread_local int tSavedEnabled = 0;

void saveAndMask() {
    const int enabled = fegetexcept();
    tSavedEnabled = enabled < 0 ? 0 : enabled;
    fedisableexcept(FE_ALL_EXCEPT);
    feclearexcept(FE_ALL_EXCEPT);
}

void restoreMask() {
    feclearexcept(FE_ALL_EXCEPT);
    if (tSavedEnabled != 0) feenableexcept(tSavedEnabled);
}
#else
// Portable: feholdexcept saves the environment, clears the flags and installs non-stop mode.
thread_local std::fenv_t tSavedEnvironment;

void saveAndMask() {
    std::feholdexcept(&tSavedEnvironment);
    std::feclearexcept(FE_ALL_EXCEPT);
}

void restoreMask() {
    // Clear first: on some units a pending flag would trap once its exception is unmasked.
    std::feclearexcept(FE_ALL_EXCEPT);
    std::fesetenv(&tSavedEnvironment);
    std::feclearexcept(FE_ALL_EXCEPT);
}
#endif

bool takeFaultFlags() {
    const int raised = std::fetestexcept(kFaultExcepts);
    std::feclearexcept(FE_ALL_EXCEPT);
    return raised != 0;
}

#endif

}  // namespace

void fpGuardBegin() {
    // A nested begin leaves the flags alone, so that a fault raised earlier in the enclosing
    // region is still seen (by the next end) rather than lost.
    if (tGuardDepth == 0) saveAndMask();
    ++tGuardDepth;
}

bool fpGuardEnd() {
    const bool fault = takeFaultFlags();
    if (tGuardDepth > 0) {
        --tGuardDepth;
        if (tGuardDepth == 0) restoreMask();
    }
    return fault;
}

}  // namespace vorex

#endif
