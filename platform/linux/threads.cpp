// Interlocked operations, critical sections and C-runtime threads over POSIX.
#include "platform/win32.h"
#include "platform/linux/files.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <new>

LONG InterlockedIncrement(LONG volatile* value) {
  return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST);
}

LONG InterlockedDecrement(LONG volatile* value) {
  return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST);
}

LONG InterlockedExchange(LONG volatile* target, LONG value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}

LONG InterlockedCompareExchange(LONG volatile* target, LONG exchange, LONG comparand) {
  __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST,
                              __ATOMIC_SEQ_CST);
  return comparand;
}

void* InterlockedExchangePointer(void* volatile* target, void* value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}

void* InterlockedCompareExchangePointer(void* volatile* target, void* exchange, void* comparand) {
  __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST,
                              __ATOMIC_SEQ_CST);
  return comparand;
}

void InitializeCriticalSection(LPCRITICAL_SECTION section) {
  auto* mutex = new pthread_mutex_t;
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
  section->mutex = mutex;
}

void DeleteCriticalSection(LPCRITICAL_SECTION section) {
  auto* mutex = static_cast<pthread_mutex_t*>(section->mutex);
  if (!mutex) return;
  pthread_mutex_destroy(mutex);
  delete mutex;
  section->mutex = nullptr;
}

void EnterCriticalSection(LPCRITICAL_SECTION section) {
  pthread_mutex_lock(static_cast<pthread_mutex_t*>(section->mutex));
}

void LeaveCriticalSection(LPCRITICAL_SECTION section) {
  pthread_mutex_unlock(static_cast<pthread_mutex_t*>(section->mutex));
}

namespace {

// A thread handle. The handle and the running thread each hold a reference, so
// that closing the handle before the thread ends is safe.
struct ThreadObject {
  pthread_t thread{};
  _beginthreadex_proc_type start = nullptr;
  void* argument = nullptr;
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t finished = PTHREAD_COND_INITIALIZER;
  bool done = false;
  unsigned exitCode = 0;
  std::atomic<int> references{2};
};

void Unreference(ThreadObject* object) {
  if (--object->references == 0) delete object;
}

void* RunThread(void* raw) {
  auto* object = static_cast<ThreadObject*>(raw);
  const unsigned code = object->start(object->argument);
  pthread_mutex_lock(&object->mutex);
  object->exitCode = code;
  object->done = true;
  pthread_cond_broadcast(&object->finished);
  pthread_mutex_unlock(&object->mutex);
  Unreference(object);
  return nullptr;
}

}  // namespace

UINT_PTR _beginthreadex(void*, unsigned stackSize, _beginthreadex_proc_type start, void* argument,
                        unsigned, unsigned* threadId) {
  if (!start) {
    errno = EINVAL;
    return 0;
  }
  auto* object = new (std::nothrow) ThreadObject;
  if (!object) {
    errno = ENOMEM;
    return 0;
  }
  object->start = start;
  object->argument = argument;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  if (stackSize) pthread_attr_setstacksize(&attributes, stackSize);
  const int result = pthread_create(&object->thread, &attributes, RunThread, object);
  pthread_attr_destroy(&attributes);
  if (result != 0) {
    delete object;
    errno = result;
    return 0;
  }
  if (threadId) *threadId = static_cast<unsigned>(reinterpret_cast<UINT_PTR>(object));
  return reinterpret_cast<UINT_PTR>(object);
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  auto* object = static_cast<ThreadObject*>(handle);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  pthread_mutex_lock(&object->mutex);
  if (milliseconds == INFINITE) {
    while (!object->done) pthread_cond_wait(&object->finished, &object->mutex);
  } else {
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += milliseconds / 1000;
    deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
      ++deadline.tv_sec;
      deadline.tv_nsec -= 1000000000L;
    }
    while (!object->done)
      if (pthread_cond_timedwait(&object->finished, &object->mutex, &deadline) == ETIMEDOUT) break;
  }
  const bool done = object->done;
  pthread_mutex_unlock(&object->mutex);
  return done ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
  auto* object = static_cast<ThreadObject*>(thread);
  if (!object || !exitCode) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  pthread_mutex_lock(&object->mutex);
  *exitCode = object->done ? object->exitCode : STILL_ACTIVE;
  pthread_mutex_unlock(&object->mutex);
  return TRUE;
}

BOOL CloseHandle(HANDLE handle) {
  if (!handle || handle == INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (qv_platform_internal::IsFileHandle(handle)) return qv_platform_internal::CloseFileHandle(handle);
  Unreference(static_cast<ThreadObject*>(handle));
  return TRUE;
}

// The kernel's thread id: unique among the live threads of the system, as on
// Windows (a pthread_t cut to 32 bits need not be).
DWORD GetCurrentThreadId() { return static_cast<DWORD>(gettid()); }

void Sleep(DWORD milliseconds) {
  if (milliseconds == 0) {
    sched_yield();
    return;
  }
  usleep(static_cast<useconds_t>(milliseconds) * 1000u);
}
