// Recursive locks for the engine (the grid caches): a thread may enter a lock it holds.
#include <mutex>
#include <new>

#include "engine/base/platform.h"

namespace vorex {

struct PlatformLock {
    std::recursive_mutex mutex;
};

PlatformLock* createLock() {
    void* block = allocateMemory(sizeof(PlatformLock));
    if (block == nullptr) return nullptr;
    return new (block) PlatformLock;
}

void enterLock(PlatformLock* lock) {
    if (lock != nullptr) lock->mutex.lock();
}

void leaveLock(PlatformLock* lock) {
    if (lock != nullptr) lock->mutex.unlock();
}

void destroyLock(PlatformLock* lock) {
    if (lock == nullptr) return;
    lock->~PlatformLock();
    freeMemory(lock);
}

}  // namespace vorex
