// The machine's one lock: a Win32 critical section on Windows, a mutex natively.
// Initialised and deleted explicitly, as the machine's life cycle requires.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace zk::platform {

#if defined(_WIN32)
using LockStorage = CRITICAL_SECTION;
#else
using LockStorage = pthread_mutex_t;
#endif

void InitializeLock(LockStorage& lock);
void EnterLock(LockStorage& lock);
void LeaveLock(LockStorage& lock);
void DeleteLock(LockStorage& lock);

// Holds the lock for one scope.
class ScopedLock {
public:
    explicit ScopedLock(LockStorage& lock) : lock_(lock) { EnterLock(lock_); }
    ~ScopedLock() { LeaveLock(lock_); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    LockStorage& lock_;
};

}  // namespace zk::platform
