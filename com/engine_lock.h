// The component-wide engine lock: one unnamed operating-system mutex, not initially owned,
// created when the module is loaded and closed when it is unloaded. It serialises every
// transformer call in the process, because the engine's data directory and last attempted
// path are process-wide. Taken after an object's own lock and released before it.
#pragma once

#include "com/com_platform.h"

namespace HALVIRAImpl {

class Mutex {
  public:
    // Creates the unnamed mutex; created() tells whether that worked.
    Mutex();
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    bool created() const { return m_handle != nullptr; }
    // Waits without time-out. A mutex left by a thread that ended is taken over.
    void lock();
    void unlock();

  private:
    HANDLE m_handle;
};

// Creates the engine lock (module load); false when the mutex cannot be created.
bool createEngineLock();
// Closes it (module unload).
void closeEngineLock();
// The engine lock, or null while the module is not loaded.
Mutex* engineLock();

// Holds the engine lock for its scope (nothing while the module is not loaded).
class EngineLockHolder {
  public:
    EngineLockHolder() : m_mutex(engineLock()) {
        if (m_mutex != nullptr) m_mutex->lock();
    }
    ~EngineLockHolder() {
        if (m_mutex != nullptr) m_mutex->unlock();
    }
    EngineLockHolder(const EngineLockHolder&) = delete;
    EngineLockHolder& operator=(const EngineLockHolder&) = delete;

  private:
    Mutex* m_mutex;
};

}  // namespace HALVIRAImpl
