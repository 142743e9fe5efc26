/*
 * Backs the lock calls with a critical section: its owning thread may enter again, leaving once
 * per entry.
 */
#include "platform/lock.h"

namespace zk::platform {

void InitializeLock(LockStorage& lock) { InitializeCriticalSection(&lock); }
void EnterLock(LockStorage& lock) { EnterCriticalSection(&lock); }
void LeaveLock(LockStorage& lock) { LeaveCriticalSection(&lock); }
void DeleteLock(LockStorage& lock) { DeleteCriticalSection(&lock); }

}  // namespace zk::platform
