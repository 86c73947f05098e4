# Shared part of the mingw-w64 cross toolchains; the target files set VOREX_MINGW_TRIPLE first.
#
# The posix thread model of the cross compiler is used: its C++ library has the complete
# thread support (mutexes, thread_local) that the engine relies on. The C and C++ runtime
# libraries are linked statically, so that the module and the tool need nothing beyond the
# system's own DLLs.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${VOREX_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VOREX_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VOREX_MINGW_TRIPLE}-windres)
set(VOREX_WIDL ${VOREX_MINGW_TRIPLE}-widl CACHE STRING "IDL compiler for the Windows target")

set(CMAKE_FIND_ROOT_PATH /usr/${VOREX_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
