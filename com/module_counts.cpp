// The module's object and lock counts, changed atomically from any thread.
#include "com/module_counts.h"

#include <atomic>

namespace HALVIRAImpl {
namespace {

std::atomic<long> gObjects{0};
std::atomic<long> gLocks{0};

// Decrements unless already zero, so that a stray release cannot make the count negative.
void decrementToZero(std::atomic<long>& count) {
    long current = count.load();
    while (current > 0 && !count.compare_exchange_weak(current, current - 1)) {
    }
}

}  // namespace

void moduleObjectCreated() { ++gObjects; }
void moduleObjectDestroyed() { decrementToZero(gObjects); }

void moduleLockServer(bool lock) {
    if (lock) {
        ++gLocks;
    } else {
        decrementToZero(gLocks);
    }
}

long moduleObjectCount() { return gObjects.load(); }
long moduleLockCount() { return gLocks.load(); }
bool moduleCanUnload() { return gObjects.load() == 0 && gLocks.load() == 0; }

}  // namespace HALVIRAImpl
