// Floating-point guard around engine computations.
//
// fpGuardBegin masks the invalid-operation, zero-divide, overflow, underflow and inexact
// exceptions (so they set flags instead of trapping) and clears the flags; fpGuardEnd
// reads and clears the flags and reports a fault when invalid operation, zero divide,
// overflow or underflow was raised. Guards nest per thread: only the outermost begin
// saves, and the outermost end restores, the caller's exception mask.
#pragma once

namespace vorex {

void fpGuardBegin();
// true when a fault flag was raised since the flags were last cleared.
bool fpGuardEnd();

}  // namespace vorex
