// VOREX_API marks what the shared library exports; everything else in it stays hidden. On
// Windows the DLL vorexapi.dll is built with VOREX_API_BUILD_DLL and used with
// VOREX_API_USE_DLL; the static library needs neither.
#pragma once

#if defined(_WIN32)
#if defined(VOREX_API_BUILD_DLL)
#define VOREX_API __declspec(dllexport)
#elif defined(VOREX_API_USE_DLL)
#define VOREX_API __declspec(dllimport)
#else
#define VOREX_API
#endif
#elif defined(__GNUC__) || defined(__clang__)
#define VOREX_API __attribute__((visibility("default")))
#else
#define VOREX_API
#endif
