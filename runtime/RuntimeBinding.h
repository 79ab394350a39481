// The binding to the host's runtime module.
//
// The plug-in does not link against the host runtime: it looks the functions it
// needs up by name, in the runtime module that the host named through
// SetWBRTModule or that the process has loaded, the first time each is called.
// When no runtime module or no such function can be found, the process ends
// after a "Fatal Error" message box.
#pragma once

#include "osdep/Visibility.h"
#include "platform/win32.h"

#include <cstdint>

// Names the host's runtime module. Exported beside GetInterface.
extern "C" QV_EXPORT void SetWBRTModule(HMODULE module);

namespace qv::runtime {

// The module given to SetWBRTModule; else the executable when it exports
// "gWBRTVersion" or "AZNewHandle"; else "wbrt.dll", else "wbffrt.dll" when
// loaded; otherwise null. Loads nothing.
HMODULE FindRuntimeModule();

// A runtime function bound on first use: its address (null until bound) and
// its exported name.
struct RuntimeFunction {
  FARPROC address;
  const char* name;
};

// Sets the record's address from the runtime module, or ends the process with
// exit code 1 after a "Fatal Error" message box. Returns only when bound.
void BindRuntimeFunction(RuntimeFunction& function);

// Gives a block that the host runtime allocated back to the runtime and answers
// the runtime's result (callers do not use it). Bound on the first call; later
// calls pass on at once.
std::int32_t DSDisposePtr(void* pointer);

}  // namespace qv::runtime
