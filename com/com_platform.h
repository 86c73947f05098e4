// The COM runtime the component is built on: Windows' own, or the stand-in elsewhere.
#pragma once

#ifdef _WIN32
#include <windows.h>
#include <oleauto.h>
#include <olectl.h>
#else
#include "com_standin/com_standin.h"
#endif
