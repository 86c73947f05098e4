// Load and unload of the shared module Vorex on platforms without Windows: what DllMain does
// for the Windows module, run by the dynamic loader when the module is opened and closed.
// Compiled only into the shared module (VOREX_SHARED_MODULE); the static library that tests
// and tools link carries none of it, so a program linking the engine starts the module itself.
// The four entry points are those of server_module.cpp; the module exports nothing else.
#if !defined(_WIN32) && defined(VOREX_SHARED_MODULE)

#include <stdlib.h>

#include "com/server_module.h"

namespace {

// An address inside this module: the module's instance.
char gModuleInstance;

// Module unload: withdraws the module, frees the platform state and closes the engine lock.
void unloadModule() { HALVIRAImpl::moduleShutdown(); }

// Module load: platform state (no data directory), the engine lock and the announcement of
// the module to the activation stand-in under its own path. A mutex that cannot be created
// leaves the module without its lock; a loader constructor cannot refuse the load.
//
// The unload is registered with atexit rather than as a loader destructor: the static
// objects of the module and of the stand-in runtime (its table of announced modules among
// them) are destroyed by the same exit handlers, in reverse order of their making, and a
// loader destructor runs after all of them. Registered here, after startup made those
// objects, the unload runs first, both at dlclose and at the end of the process.
__attribute__((constructor)) void loadModule() {
    HALVIRAImpl::moduleStartup(&gModuleInstance);
    atexit(&unloadModule);
}

}  // namespace

#endif
