// Memory from the COM task allocator, which every module of the process shares:
// a block allocated by one module can be grown or freed by another.
#pragma once

#include "platform/win32.h"

#include <cstddef>

namespace qv::brel {

// Throws the task allocator's std::bad_alloc ("bad allocation").
[[noreturn]] void ThrowTaskAllocationFailure();

// CoTaskMemAlloc that throws std::bad_alloc ("bad allocation") instead of
// returning null.
inline void* TaskAlloc(std::size_t bytes) {
  void* block = CoTaskMemAlloc(bytes);
  if (!block) ThrowTaskAllocationFailure();
  return block;
}

// CoTaskMemRealloc that throws std::bad_alloc when it fails for a size above 0.
// With size 0 it answers what CoTaskMemRealloc answered.
void* TaskRealloc(void* block, std::size_t bytes);

// CoTaskMemFree, unless the pointer is null.
inline void TaskFree(void* block) {
  if (block) CoTaskMemFree(block);
}

// Base of the objects that live in the task allocator: their class-specific
// allocation is TaskAlloc and their deallocation TaskFree.
struct DLLAlloced {
  static void* operator new(std::size_t bytes) { return TaskAlloc(bytes); }
  static void operator delete(void* block) noexcept { TaskFree(block); }
};

}  // namespace qv::brel
