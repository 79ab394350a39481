// The plug-in's entry point: a host asks it for a page by interface name.
#pragma once

#include "osdep/Visibility.h"
#include "platform/win32.h"

// For the name "qv.variable.dialog.Page" (compared exactly) a new Network page
// as a QtPage pointer, with reference count 0; for any other name null. An
// allocation failure throws std::bad_alloc to the caller.
extern "C" QV_EXPORT void* GetInterface(const WCHAR* interfaceName);
