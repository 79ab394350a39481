// The host's own runtime memory functions. The program exports them with C
// linkage, so that a plug-in that binds its runtime functions by name finds
// them in the executable. A "pointer" block is freed with DSDisposePtr, a
// "handle" (a pointer to the block's address) with AZDisposeHandle.
//
// The heap keeps track of every live block, so that a block given back twice,
// or memory that the runtime never handed out, is noticed instead of freed.
#pragma once

#include "osdep/Visibility.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" {
QV_EXPORT void* DSNewPtr(std::size_t bytes);
QV_EXPORT std::int32_t DSDisposePtr(void* pointer);
QV_EXPORT void** AZNewHandle(std::size_t bytes);
QV_EXPORT std::int32_t AZDisposeHandle(void** handle);
}

namespace qv::host {

// Status codes of the dispose functions.
constexpr std::int32_t kRuntimeOk = 0;
constexpr std::int32_t kRuntimeNotOwned = -1;

// A copy of text in a runtime pointer block, terminated by 0.
char* NewRuntimeText(const std::string& text);

// Blocks handed out and not yet given back (pointers and handles).
std::size_t RuntimeLiveBlocks();
// Dispose calls for memory that was not a live runtime block, since start.
std::size_t RuntimeForeignDisposals();
// Successful DSDisposePtr calls since start.
std::size_t RuntimePointerDisposals();

}  // namespace qv::host
