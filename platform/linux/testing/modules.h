// Controls and observations of the module layer.
#pragma once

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

}  // namespace qv_platform_testing
