/*
 * Backs the lock calls with a default pthread mutex: a thread already holding it must not enter
 * again.
 */
#include "platform/lock.h"

namespace zk::platform {

void InitializeLock(LockStorage& lock) { pthread_mutex_init(&lock, nullptr); }
void EnterLock(LockStorage& lock) { pthread_mutex_lock(&lock); }
void LeaveLock(LockStorage& lock) { pthread_mutex_unlock(&lock); }
void DeleteLock(LockStorage& lock) { pthread_mutex_destroy(&lock); }

}  // namespace zk::platform
