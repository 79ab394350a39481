// Memory from the COM task allocator, which every module of the process shares:
// a block allocated by one module can be grown or freed by another.
#pragma once

#include <cstddef>

namespace qv::brel {

// CoTaskMemAlloc that throws std::bad_alloc ("bad allocation") instead of
// returning null.
void* TaskAlloc(std::size_t bytes);

// CoTaskMemRealloc that throws std::bad_alloc when it fails for a size above 0.
// With size 0 it answers what CoTaskMemRealloc answered.
void* TaskRealloc(void* block, std::size_t bytes);

// CoTaskMemFree, unless the pointer is null.
void TaskFree(void* block);

// Base of the objects that live in the task allocator: their class-specific
// allocation is TaskAlloc and their deallocation TaskFree.
struct DLLAlloced {
  static void* operator new(std::size_t bytes) { return TaskAlloc(bytes); }
  static void operator delete(void* block) noexcept { TaskFree(block); }
};

}  // namespace qv::brel
