// Test-only controls of the Linux platform layer: failing allocations and I/O
// on request, capturing message boxes, counting live blocks. Product code never
// includes this header; it exists only on Linux.
#pragma once

#if defined(_WIN32)
#error "platform/testing.h is a control of the Linux layer; Windows tests use their own means"
#endif

#include "platform/linux/testing/memory.h"
#include "platform/linux/testing/files.h"
#include "platform/linux/testing/modules.h"
#include "platform/linux/testing/messagebox.h"
#include "platform/linux/testing/locale.h"
#include "platform/linux/testing/registry.h"
#include "platform/linux/testing/codepages.h"
