#include "osdep/TaskAlloc.h"

#include "platform/win32.h"

#include <new>

namespace qv::brel {

namespace {

// The task allocator's exhaustion, with the text that the Microsoft runtime
// gives it.
class TaskAllocationFailure : public std::bad_alloc {
 public:
  const char* what() const noexcept override { return "bad allocation"; }
};

// The task allocator's IMalloc, held from library load to unload so that the
// allocator stays alive for the library's lifetime.
class TaskAllocatorHold {
 public:
  TaskAllocatorHold() {
    if (FAILED(CoGetMalloc(MEMCTX_TASK, &malloc_))) malloc_ = nullptr;
  }
  ~TaskAllocatorHold() {
    if (malloc_) malloc_->Release();
  }
  TaskAllocatorHold(const TaskAllocatorHold&) = delete;
  TaskAllocatorHold& operator=(const TaskAllocatorHold&) = delete;

 private:
  IMalloc* malloc_ = nullptr;
};

const TaskAllocatorHold taskAllocatorHold;

}  // namespace

void ThrowTaskAllocationFailure() { throw TaskAllocationFailure(); }

void* TaskRealloc(void* block, std::size_t bytes) {
  void* grown = CoTaskMemRealloc(block, bytes);
  if (!grown && bytes > 0) ThrowTaskAllocationFailure();
  return grown;
}

}  // namespace qv::brel
