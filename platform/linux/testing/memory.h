#pragma once

#include <cstddef>

namespace qv_platform_testing {

// Number of task-allocator blocks allocated through this copy of the layer and
// not yet freed (a block freed by another module's copy is not seen here).
long LiveTaskBlocks();

// The bytes that those blocks hold, each counted at the size that the C heap
// can hand out for it (malloc_usable_size: the request rounded up to the
// heap's granule), so that what a caller holds is measured as it costs.
long LiveTaskBytes();

// Makes the n-th task-allocator request from now on fail (n = 1 is the next
// one): every CoTaskMemAlloc call and every CoTaskMemRealloc call that asks
// for a block (not a free with size 0) counts. A failing request answers null
// and leaves the old block as it is. With `persistent` every request from the
// n-th on fails. n = 0 switches it off.
void FailTaskAllocation(long n, bool persistent = false);

// Number of task-allocator requests counted since the last FailTaskAllocation.
long TaskAllocationRequests();

// Makes every CoTaskMemRealloc asking for more than `maxBytes` fail (leaving the
// old block as it is), so that a doubled growth request fails while the exact
// one succeeds. 0 switches it off.
void FailTaskReallocAbove(std::size_t maxBytes);

// Switches every control of this header off.
void ResetTaskAllocatorControls();

}  // namespace qv_platform_testing
