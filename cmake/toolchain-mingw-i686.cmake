# Cross build for 32-bit Windows (x86) with mingw-w64.
#
# Doubles are computed in the SSE2 unit, as the native 32-bit Windows compilers do, rather
# than in the x87 unit with its extended precision; the floating-point guard covers both
# units. Callers may enter the module with a stack aligned to 4 bytes only, so functions
# that need more realign it themselves.
set(VOREX_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse -mstackrealign")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse -mstackrealign")
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
