// Interface identifiers, interlocked counters, critical sections and the unnamed mutex.
#include "unknown.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

const IID IID_IUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IClassFactory = {
    0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IErrorInfo = {
    0x1CF2B120, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
const IID IID_ICreateErrorInfo = {
    0x22F03340, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
const IID IID_ISupportErrorInfo = {
    0xDF0B3D60, 0x548F, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};

LONG InterlockedIncrement(LONG volatile* addend) {
    // Yields the value after the addition, as the header promises, so two threads counting at once
    // never get the same result back.
    return __atomic_add_fetch(addend, 1, __ATOMIC_SEQ_CST);
}

LONG InterlockedDecrement(LONG volatile* addend) {
    return __atomic_sub_fetch(addend, 1, __ATOMIC_SEQ_CST);
}

void InitializeCriticalSection(LPCRITICAL_SECTION section) {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    // A default pthread mutex need not let its holder lock it again; the recursive type counts
    // entries, so each EnterCriticalSection needs its own LeaveCriticalSection.
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&section->mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

void EnterCriticalSection(LPCRITICAL_SECTION section) { pthread_mutex_lock(&section->mutex); }

void LeaveCriticalSection(LPCRITICAL_SECTION section) { pthread_mutex_unlock(&section->mutex); }

void DeleteCriticalSection(LPCRITICAL_SECTION section) { pthread_mutex_destroy(&section->mutex); }

namespace {

// A Windows mutex: owned by one thread at a time, which may wait on it again (counted).
struct StandinMutex {
    // Guards owner and depth and is held only while they are read or changed, not for as long as a
    // caller owns the Windows mutex.
    std::mutex lock;
    std::condition_variable released;
    std::thread::id owner;
    // Zero means free; owner counts only while this is above zero.
    unsigned long depth = 0;
};

}  // namespace

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL bInitialOwner, LPCWSTR lpName) {
    if (lpName != nullptr) return nullptr;
    StandinMutex* mutex = new (std::nothrow) StandinMutex;
    if (mutex == nullptr) return nullptr;
    // No lock is needed here, because no other thread can have the handle yet.
    if (bInitialOwner) {
        mutex->owner = std::this_thread::get_id();
        mutex->depth = 1;
    }
    return mutex;
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
    if (hHandle == nullptr) return WAIT_FAILED;
    StandinMutex* mutex = static_cast<StandinMutex*>(hHandle);
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> guard(mutex->lock);
    // A repeated wait by the owner returns at once: two waits make depth 2, and only the second
    // ReleaseMutex frees the mutex.
    if (mutex->depth > 0 && mutex->owner == self) {
        ++mutex->depth;
        return WAIT_OBJECT_0;
    }
    // Rechecked after every wake-up, so a spurious one does not grant ownership. With a time-out
    // of 0, wait_for amounts to a single test of it.
    auto free = [mutex] { return mutex->depth == 0; };
    if (dwMilliseconds == INFINITE) {
        mutex->released.wait(guard, free);
    } else if (!mutex->released.wait_for(guard, std::chrono::milliseconds(dwMilliseconds), free)) {
        return WAIT_TIMEOUT;
    }
    // The guard is held again after the wait, so no other thread can claim the mutex between the
    // test and these assignments.
    mutex->owner = self;
    mutex->depth = 1;
    return WAIT_OBJECT_0;
}

BOOL ReleaseMutex(HANDLE hMutex) {
    if (hMutex == nullptr) return FALSE;
    StandinMutex* mutex = static_cast<StandinMutex*>(hMutex);
    std::unique_lock<std::mutex> guard(mutex->lock);
    if (mutex->depth == 0 || mutex->owner != std::this_thread::get_id()) return FALSE;
    // Only the outermost release wakes a waiter, and one is enough since a single thread can
    // become the next owner.
    if (--mutex->depth == 0) {
        mutex->owner = std::thread::id();
        guard.unlock();
        mutex->released.notify_one();
    }
    return TRUE;
}

BOOL CloseHandle(HANDLE hObject) {
    if (hObject == nullptr) return FALSE;
    // The cast checks nothing: the handle must come from CreateMutexW, and no thread may still be
    // waiting on it.
    delete static_cast<StandinMutex*>(hObject);
    return TRUE;
}
