// Test controls of the registry layer.
#pragma once

#include "platform/linux/api/types.h"

#include <cstddef>

namespace qv_platform_testing {

// How many key handles (other than the predefined ones) are open now.
std::size_t OpenRegistryKeyCount();

// The access rights the key handle was opened with; false for a handle that is
// not open (the predefined keys included).
bool RegistryKeyAccess(HKEY key, DWORD& access);

}  // namespace qv_platform_testing
