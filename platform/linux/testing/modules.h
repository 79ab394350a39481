// Controls and observations of the module layer.
#pragma once

#include "platform/linux/api/types.h"

#include <functional>
#include <string>
#include <vector>

namespace qv_platform_testing {

// The names given to the built-in mpr.dll's WNetCancelConnection2W/A, in call
// order (UTF-8), and the flags and force argument of the last call.
std::vector<std::string> CancelledConnections();
unsigned LastCancelConnectionFlags();
bool LastCancelConnectionForce();
void ClearCancelledConnections();

// How many references are held on the built-in module of that name ("mpr.dll",
// any letter case) through LoadLibrary and not yet given back; -1 for a name
// that is no built-in module.
long BuiltInModuleReferences(const char* name);

// Answers GetModuleFileNameA in its place, for every module, until it is
// called again with null: the handler gets the call's arguments and answers
// for it (writing the buffer and setting the last error as it chooses), so
// that a test can make the lookup fail or answer as an older system did. It
// runs on the caller's thread.
using ModuleFileNameHandler = std::function<DWORD(HMODULE module, char* buffer, DWORD size)>;
void ReplaceModuleFileName(ModuleFileNameHandler handler);

}  // namespace qv_platform_testing
