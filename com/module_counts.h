// The module's lifetime counts: live objects (class objects included) and server locks.
// The module may be unloaded only while both are zero.
#pragma once

namespace HALVIRAImpl {

void moduleObjectCreated();
void moduleObjectDestroyed();
// LockServer: TRUE adds a lock, FALSE removes one; an unlock without a lock is ignored.
void moduleLockServer(bool lock);

long moduleObjectCount();
long moduleLockCount();
// True while no object exists and no server lock is held.
bool moduleCanUnload();

}  // namespace HALVIRAImpl
