// The COM stand-in: the part of the Windows COM runtime the component uses, for
// platforms without Windows. Component sources include com/com_platform.h, never this.
#pragma once

#include "win_types.h"
#include "unknown.h"     // IUnknown, IClassFactory, critical sections, the mutex
#include "oleauto.h"     // BSTR, VARIANT, SAFEARRAY
#include "error_info.h"  // error objects, the thread's last-error value
#include "registry.h"    // registry stores
#include "com_activation.h"  // class lookup by ProgID, object creation
