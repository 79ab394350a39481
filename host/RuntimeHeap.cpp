#include "host/RuntimeHeap.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

namespace {

enum class BlockKind { Pointer, Handle };

struct Heap {
  std::mutex mutex;
  std::unordered_map<void*, BlockKind> live;
  std::size_t foreign = 0;
  std::size_t pointerDisposals = 0;
};

// Never destroyed: a plug-in may give back a block while the process ends.
Heap& TheHeap() {
  static Heap* heap = new Heap;
  return *heap;
}

void* Remember(void* block, BlockKind kind) {
  Heap& heap = TheHeap();
  std::lock_guard<std::mutex> guard(heap.mutex);
  heap.live.emplace(block, kind);
  return block;
}

// Forgets a live block of the kind; false (and noted) when it is not one.
bool Forget(void* block, BlockKind kind, const char* function) {
  Heap& heap = TheHeap();
  std::lock_guard<std::mutex> guard(heap.mutex);
  auto found = heap.live.find(block);
  if (found == heap.live.end() || found->second != kind) {
    ++heap.foreign;
    std::fprintf(stderr, "qv-dialog-host: %s given memory it did not allocate (%p)\n", function,
                 block);
    return false;
  }
  heap.live.erase(found);
  if (kind == BlockKind::Pointer) ++heap.pointerDisposals;
  return true;
}

}  // namespace

extern "C" void* DSNewPtr(std::size_t bytes) {
  void* block = std::malloc(bytes ? bytes : 1);
  if (!block) return nullptr;
  return Remember(block, BlockKind::Pointer);
}

extern "C" std::int32_t DSDisposePtr(void* pointer) {
  if (!pointer) return qv::host::kRuntimeOk;
  if (!Forget(pointer, BlockKind::Pointer, "DSDisposePtr")) return qv::host::kRuntimeNotOwned;
  std::free(pointer);
  return qv::host::kRuntimeOk;
}

extern "C" void** AZNewHandle(std::size_t bytes) {
  void* block = std::malloc(bytes ? bytes : 1);
  if (!block) return nullptr;
  auto** handle = static_cast<void**>(std::malloc(sizeof(void*)));
  if (!handle) {
    std::free(block);
    return nullptr;
  }
  *handle = block;
  return static_cast<void**>(Remember(handle, BlockKind::Handle));
}

extern "C" std::int32_t AZDisposeHandle(void** handle) {
  if (!handle) return qv::host::kRuntimeOk;
  if (!Forget(handle, BlockKind::Handle, "AZDisposeHandle")) return qv::host::kRuntimeNotOwned;
  std::free(*handle);
  std::free(handle);
  return qv::host::kRuntimeOk;
}

namespace qv::host {

char* NewRuntimeText(const std::string& text) {
  auto* block = static_cast<char*>(DSNewPtr(text.size() + 1));
  if (!block) throw std::bad_alloc();
  std::memcpy(block, text.c_str(), text.size() + 1);
  return block;
}

std::size_t RuntimeLiveBlocks() {
  Heap& heap = TheHeap();
  std::lock_guard<std::mutex> guard(heap.mutex);
  return heap.live.size();
}

std::size_t RuntimeForeignDisposals() {
  Heap& heap = TheHeap();
  std::lock_guard<std::mutex> guard(heap.mutex);
  return heap.foreign;
}

std::size_t RuntimePointerDisposals() {
  Heap& heap = TheHeap();
  std::lock_guard<std::mutex> guard(heap.mutex);
  return heap.pointerDisposals;
}

}  // namespace qv::host
