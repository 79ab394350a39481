// The COM task allocator over the C heap.
//
// Blocks carry nothing extra, so that a block allocated by one module's copy of
// this layer can be grown or freed by another's.
//
// The test controls' counts (live blocks, live bytes, requests) are kept per
// thread: each thread adds to counters of its own with plain loads and stores,
// and a reader sums every thread's counters under a lock. A thread that ends
// hands its counts to the process-wide totals. Only while a request is set to
// fail are requests counted in one process-wide sequence, since the n-th
// request must then be known as it is made.
#include "platform/win32.h"
#include "platform/testing.h"

#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <malloc.h>

namespace {

// The counts of one thread. Only that thread changes them; readers load them
// while it may, so they are atomics written without a locked instruction.
struct ThreadCounts {
  std::atomic<long> blocks{0};
  std::atomic<long> bytes{0};  // the usable bytes of the blocks, as the C heap reports them
  std::atomic<long> requests{0};
  ThreadCounts* previous = nullptr;
  ThreadCounts* next = nullptr;
};

void Add(std::atomic<long>& counter, long delta) {
  counter.store(counter.load(std::memory_order_relaxed) + delta, std::memory_order_relaxed);
}

// Every thread's counters, and the counts of the threads that have ended (or
// that count after their counters were handed over, at their very end). No
// member needs a constructor or destructor, so the registry serves every
// allocation from the first static constructor to the last static destructor.
pthread_mutex_t registryMutex = PTHREAD_MUTEX_INITIALIZER;
ThreadCounts* threads = nullptr;
std::atomic<long> endedBlocks{0};
std::atomic<long> endedBytes{0};
std::atomic<long> endedRequests{0};
pthread_key_t threadEnd;
pthread_once_t threadEndOnce = PTHREAD_ONCE_INIT;
std::atomic<bool> threadEndMade{false};

thread_local ThreadCounts* ownCounts = nullptr;
thread_local bool countsHandedOver = false;

class RegistryLock {
 public:
  RegistryLock() { pthread_mutex_lock(&registryMutex); }
  ~RegistryLock() { pthread_mutex_unlock(&registryMutex); }
  RegistryLock(const RegistryLock&) = delete;
  RegistryLock& operator=(const RegistryLock&) = delete;
};

// At the end of a thread: its counts go to the totals and its counters away.
void HandOver(void* value) {
  auto* counts = static_cast<ThreadCounts*>(value);
  {
    RegistryLock lock;
    endedBlocks += counts->blocks.load(std::memory_order_relaxed);
    endedBytes += counts->bytes.load(std::memory_order_relaxed);
    endedRequests += counts->requests.load(std::memory_order_relaxed);
    if (counts->previous) counts->previous->next = counts->next;
    else threads = counts->next;
    if (counts->next) counts->next->previous = counts->previous;
  }
  ownCounts = nullptr;
  countsHandedOver = true;
  delete counts;
}

void SetUpThreadEnd() {
  threadEndMade = pthread_key_create(&threadEnd, HandOver) == 0;
  // A child of fork has only the forking thread; the lock must not stay
  // taken by a thread that the child does not have.
  pthread_atfork([] { pthread_mutex_lock(&registryMutex); },
                 [] { pthread_mutex_unlock(&registryMutex); },
                 [] { pthread_mutex_unlock(&registryMutex); });
}

// The calling thread's counters, made at its first request; null once they
// have been handed over at its end (or when they cannot be made).
__attribute__((noinline)) ThreadCounts* Enrol() {
  if (countsHandedOver) return nullptr;
  pthread_once(&threadEndOnce, SetUpThreadEnd);
  auto* counts = new (std::nothrow) ThreadCounts;
  if (!counts) return nullptr;
  {
    RegistryLock lock;
    counts->next = threads;
    if (threads) threads->previous = counts;
    threads = counts;
  }
  ownCounts = counts;
  if (threadEndMade) pthread_setspecific(threadEnd, counts);
  return counts;
}

// When the module that holds this copy of the layer is unloaded, a thread
// that ends later must not call into it; its counters then stay where they
// are.
struct ThreadEndRelease {
  ~ThreadEndRelease() {
    if (threadEndMade.exchange(false)) pthread_key_delete(threadEnd);
  }
};
const ThreadEndRelease threadEndRelease;

inline ThreadCounts* OwnCounts() {
  ThreadCounts* counts = ownCounts;
  return __builtin_expect(counts != nullptr, 1) ? counts : Enrol();
}

// Adds to the calling thread's counts, or to the totals when it has none.
void CountBlocks(ThreadCounts* counts, long blocks, long bytes) {
  if (counts) {
    Add(counts->blocks, blocks);
    Add(counts->bytes, bytes);
  } else {
    endedBlocks += blocks;
    endedBytes += bytes;
  }
}

struct Totals {
  long blocks = 0;
  long bytes = 0;
  long requests = 0;
};

Totals Sum() {
  RegistryLock lock;
  Totals totals;
  totals.blocks = endedBlocks.load();
  totals.bytes = endedBytes.load();
  totals.requests = endedRequests.load();
  for (const ThreadCounts* counts = threads; counts; counts = counts->next) {
    totals.blocks += counts->blocks.load(std::memory_order_relaxed);
    totals.bytes += counts->bytes.load(std::memory_order_relaxed);
    totals.requests += counts->requests.load(std::memory_order_relaxed);
  }
  return totals;
}

// The failure control. While failAt is above 0, requests are counted in
// failingRequests, one sequence for the whole process; otherwise in the
// threads' counters. TaskAllocationRequests answers the threads' requests
// since the control was last set (requestsBefore) plus failingRequests.
std::atomic<long> failAt{0};
std::atomic<bool> failPersistent{false};
std::atomic<long> failingRequests{0};
std::atomic<long> requestsBefore{0};
std::atomic<std::size_t> reallocLimit{0};

// Counts one request of a thread (counts null: one without counters of its
// own) and answers whether it is to fail.
inline __attribute__((always_inline)) bool RequestFails(ThreadCounts* counts) {
  const long at = failAt.load();
  if (at <= 0) {
    if (counts) Add(counts->requests, 1);
    else ++endedRequests;
    return false;
  }
  const long n = ++failingRequests;
  return failPersistent.load() ? n >= at : n == at;
}

// Restarts the request count and sets the failure control.
void StartRequestCount(long n, bool persistent) {
  failAt = 0;
  requestsBefore = Sum().requests;
  failingRequests = 0;
  failPersistent = persistent;
  failAt = n;
}

long UsableBytes(void* block) { return static_cast<long>(malloc_usable_size(block)); }

class TaskMalloc final : public IMalloc {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(const void*, void** object) override {
    if (object) *object = nullptr;
    return E_FAIL;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs_); }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--refs_); }
  void* STDMETHODCALLTYPE Alloc(SIZE_T size) override { return CoTaskMemAlloc(size); }
  void* STDMETHODCALLTYPE Realloc(void* block, SIZE_T size) override {
    return CoTaskMemRealloc(block, size);
  }
  void STDMETHODCALLTYPE Free(void* block) override { CoTaskMemFree(block); }
  SIZE_T STDMETHODCALLTYPE GetSize(void*) override { return static_cast<SIZE_T>(-1); }
  int STDMETHODCALLTYPE DidAlloc(void*) override { return -1; }
  void STDMETHODCALLTYPE HeapMinimize() override {}

 private:
  std::atomic<long> refs_{1};  // the process holds the allocator for its lifetime
};

TaskMalloc& ProcessMalloc() {
  // Constructed at the first CoGetMalloc, so it is destroyed after every static
  // object that obtained it at load time and releases it at unload.
  static TaskMalloc instance;
  return instance;
}

}  // namespace

LPVOID CoTaskMemAlloc(SIZE_T size) {
  ThreadCounts* counts = OwnCounts();
  if (RequestFails(counts)) return nullptr;
  void* block = std::malloc(size ? size : 1);
  if (block) CountBlocks(counts, 1, UsableBytes(block));
  return block;
}

LPVOID CoTaskMemRealloc(LPVOID block, SIZE_T size) {
  if (!block) return CoTaskMemAlloc(size);
  if (size == 0) {
    CoTaskMemFree(block);
    return nullptr;
  }
  ThreadCounts* counts = OwnCounts();
  if (RequestFails(counts)) return nullptr;
  const std::size_t limit = reallocLimit.load();
  if (limit && size > limit) return nullptr;
  const long before = UsableBytes(block);
  void* moved = std::realloc(block, size);
  if (moved) CountBlocks(counts, 0, UsableBytes(moved) - before);
  return moved;
}

void CoTaskMemFree(LPVOID block) {
  if (!block) return;
  CountBlocks(OwnCounts(), -1, -UsableBytes(block));
  std::free(block);
}

HRESULT CoGetMalloc(DWORD memoryContext, LPMALLOC* malloc) {
  if (!malloc) return E_INVALIDARG;
  if (memoryContext != MEMCTX_TASK) {
    *malloc = nullptr;
    return E_INVALIDARG;
  }
  TaskMalloc& m = ProcessMalloc();
  m.AddRef();
  *malloc = &m;
  return S_OK;
}

namespace qv_platform_testing {

long LiveTaskBlocks() { return Sum().blocks; }

long LiveTaskBytes() { return Sum().bytes; }

void FailTaskAllocation(long n, bool persistent) { StartRequestCount(n, persistent); }

long TaskAllocationRequests() { return Sum().requests - requestsBefore.load() + failingRequests.load(); }

void FailTaskReallocAbove(std::size_t maxBytes) { reallocLimit = maxBytes; }

void ResetTaskAllocatorControls() {
  StartRequestCount(0, false);
  reallocLimit = 0;
}

}  // namespace qv_platform_testing
