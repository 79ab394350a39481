// A FILETIME as one 64-bit count of 100-ns ticks since 1601, both ways.
#pragma once

#include "platform/win32.h"

#include <cstdint>

namespace qv_test {

inline FILETIME FileTimeOf(std::uint64_t ticks) {
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(ticks);
  time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return time;
}

inline std::uint64_t TicksOf(const FILETIME& time) {
  return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

}  // namespace qv_test
