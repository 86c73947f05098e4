// The object lock of the component's COM objects: one critical section per object, held
// for the whole of each method call.
#pragma once

#include "com/com_platform.h"

namespace HALVIRAImpl {

class ObjectLock {
  public:
    ObjectLock() { InitializeCriticalSection(&m_section); }
    ~ObjectLock() { DeleteCriticalSection(&m_section); }
    ObjectLock(const ObjectLock&) = delete;
    ObjectLock& operator=(const ObjectLock&) = delete;

    void enter() { EnterCriticalSection(&m_section); }
    void leave() { LeaveCriticalSection(&m_section); }

  private:
    CRITICAL_SECTION m_section;
};

// Holds an object lock for its scope.
class ObjectLockHolder {
  public:
    explicit ObjectLockHolder(ObjectLock& lock) : m_lock(lock) { m_lock.enter(); }
    ~ObjectLockHolder() { m_lock.leave(); }
    ObjectLockHolder(const ObjectLockHolder&) = delete;
    ObjectLockHolder& operator=(const ObjectLockHolder&) = delete;

  private:
    ObjectLock& m_lock;
};

}  // namespace HALVIRAImpl
