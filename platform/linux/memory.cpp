// The COM task allocator over the C heap.
//
// Blocks carry nothing extra, so that a block allocated by one module's copy of
// this layer can be grown or freed by another's.
#include "platform/win32.h"
#include "platform/testing.h"

#include <atomic>
#include <cstdlib>
#include <malloc.h>

namespace {

std::atomic<long> liveBlocks{0};
// The usable bytes of the live blocks, as the C heap reports them.
std::atomic<long> liveBytes{0};
std::atomic<long> requests{0};
std::atomic<long> failAt{0};
std::atomic<bool> failPersistent{false};
std::atomic<std::size_t> reallocLimit{0};

// Counts one request and answers whether it is to fail.
bool RequestFails() {
  const long n = ++requests;
  const long at = failAt.load();
  if (at <= 0) return false;
  return failPersistent.load() ? n >= at : n == at;
}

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
  if (RequestFails()) return nullptr;
  void* block = std::malloc(size ? size : 1);
  if (block) {
    ++liveBlocks;
    liveBytes += static_cast<long>(malloc_usable_size(block));
  }
  return block;
}

LPVOID CoTaskMemRealloc(LPVOID block, SIZE_T size) {
  if (!block) return CoTaskMemAlloc(size);
  if (size == 0) {
    CoTaskMemFree(block);
    return nullptr;
  }
  if (RequestFails()) return nullptr;
  const std::size_t limit = reallocLimit.load();
  if (limit && size > limit) return nullptr;
  const long before = static_cast<long>(malloc_usable_size(block));
  void* moved = std::realloc(block, size);
  if (moved) liveBytes += static_cast<long>(malloc_usable_size(moved)) - before;
  return moved;
}

void CoTaskMemFree(LPVOID block) {
  if (!block) return;
  --liveBlocks;
  liveBytes -= static_cast<long>(malloc_usable_size(block));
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

long LiveTaskBlocks() { return liveBlocks.load(); }

long LiveTaskBytes() { return liveBytes.load(); }

void FailTaskAllocation(long n, bool persistent) {
  failPersistent = persistent;
  requests = 0;
  failAt = n;
}

long TaskAllocationRequests() { return requests.load(); }

void FailTaskReallocAbove(std::size_t maxBytes) { reallocLimit = maxBytes; }

void ResetTaskAllocatorControls() {
  failAt = 0;
  failPersistent = false;
  requests = 0;
  reallocLimit = 0;
}

}  // namespace qv_platform_testing
