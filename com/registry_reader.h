// The registry as the engine reads it for the data directory, over the COM runtime's
// registry calls. On Windows the engine reads the system registry itself; elsewhere the
// registry belongs to the stand-in runtime, which the engine does not link, and the module
// hands it this reader at start-up.
#pragma once

#include <cstdint>

#include "engine/base/platform.h"

namespace HALVIRAImpl {

#ifndef _WIN32
// A vorex::RegistryReader: the value name of key in store through RegOpenKeyExW (read
// access) and RegQueryValueExW.
bool readRuntimeRegistry(vorex::RegistryStore store, const char16_t* key, const char16_t* name,
                         uint32_t* type, void* data, uint32_t* bytes);
#endif

}  // namespace HALVIRAImpl
