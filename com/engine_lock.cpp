// The engine lock over the operating system's unnamed mutex.
#include "com/engine_lock.h"

#include <new>

namespace HALVIRAImpl {
namespace {

// Keeps one Windows mutex behind a process-wide pointer, null until createEngineLock succeeds and
// again after closeEngineLock; the pointer itself has no guard, so neither call may overlap code
// that uses the lock.
Mutex* gEngineLock = nullptr;

}  // namespace

Mutex::Mutex() : m_handle(CreateMutexW(nullptr, FALSE, nullptr)) {}

Mutex::~Mutex() {
    if (m_handle != nullptr) CloseHandle(m_handle);
}

void Mutex::lock() {
    if (m_handle != nullptr) WaitForSingleObject(m_handle, INFINITE);
}

// Must run on the thread that called lock(), once for each lock(), because Windows ties mutex
// ownership to the thread.
void Mutex::unlock() {
    if (m_handle != nullptr) ReleaseMutex(m_handle);
}

bool createEngineLock() {
    if (gEngineLock != nullptr) return true;
    Mutex* mutex = new (std::nothrow) Mutex();
    if (mutex == nullptr) return false;
    if (!mutex->created()) {
        delete mutex;
        return false;
    }
    // Published only after the handle exists, so engineLock() yields null or a working mutex.
    gEngineLock = mutex;
    return true;
}

void closeEngineLock() {
    delete gEngineLock;
    gEngineLock = nullptr;
}

Mutex* engineLock() { return gEngineLock; }

}  // namespace HALVIRAImpl
