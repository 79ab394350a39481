// The system clock and the FILETIME and SYSTEMTIME conversions, over the C
// library's clock and time zone. The Microsoft C runtime's localtime and
// strftime are localtime.cpp and strftime.cpp beside it.
#include "platform/linux/time/calendar.h"
#include "platform/win32.h"

#include <cstdint>
#include <ctime>

namespace {

using qv_platform_internal::CivilFromDays;
using qv_platform_internal::DaysFromCivil;
using qv_platform_internal::DaysInMonth;

constexpr std::uint64_t kTicksPerSecond = 10000000ull;
constexpr std::uint64_t kTicksPerDay = 86400ull * kTicksPerSecond;
constexpr std::uint64_t kFirstInvalidTick = 0x8000000000000000ull;
// Days from 1970-01-01 back to 1601-01-01, and seconds between the two.
constexpr std::int64_t kDays1601To1970 = 134774;
constexpr std::int64_t kSeconds1601To1970 = kDays1601To1970 * 86400;

std::uint64_t Ticks(const FILETIME& time) {
  return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

void SetTicks(FILETIME& time, std::uint64_t ticks) {
  time.dwLowDateTime = static_cast<DWORD>(ticks);
  time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
}

// The time zone's offset from UTC now, in seconds (east positive).
long CurrentUtcOffset() {
  tzset();
  const time_t now = time(nullptr);
  struct tm local;
  if (!localtime_r(&now, &local)) return 0;
  return local.tm_gmtoff;
}

}  // namespace

void GetSystemTimeAsFileTime(LPFILETIME time) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  const std::uint64_t ticks =
      static_cast<std::uint64_t>(static_cast<std::int64_t>(now.tv_sec) + kSeconds1601To1970) *
          kTicksPerSecond +
      static_cast<std::uint64_t>(now.tv_nsec) / 100;
  SetTicks(*time, ticks);
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime) {
  const std::uint64_t ticks = Ticks(*fileTime);
  if (ticks >= kFirstInvalidTick) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::int64_t days = static_cast<std::int64_t>(ticks / kTicksPerDay);
  const std::uint64_t inDay = ticks % kTicksPerDay;
  std::int64_t year = 0;
  int month = 0, day = 0;
  CivilFromDays(days - kDays1601To1970, year, month, day);
  systemTime->wYear = static_cast<WORD>(year);
  systemTime->wMonth = static_cast<WORD>(month);
  systemTime->wDay = static_cast<WORD>(day);
  // 1601-01-01 was a Monday.
  systemTime->wDayOfWeek = static_cast<WORD>((days + 1) % 7);
  const std::uint64_t seconds = inDay / kTicksPerSecond;
  systemTime->wHour = static_cast<WORD>(seconds / 3600);
  systemTime->wMinute = static_cast<WORD>(seconds / 60 % 60);
  systemTime->wSecond = static_cast<WORD>(seconds % 60);
  systemTime->wMilliseconds = static_cast<WORD>(inDay % kTicksPerSecond / 10000);
  return TRUE;
}

// Windows takes the year as a signed 16-bit number (1601 to 32767) and any
// February as one of 29 days: 29 February of a common year is 1 March.
BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, LPFILETIME fileTime) {
  const SYSTEMTIME& st = *systemTime;
  const int longestDay = st.wMonth == 2 ? 29 : st.wMonth >= 1 && st.wMonth <= 12 ? DaysInMonth(st.wYear, st.wMonth) : 0;
  if (st.wYear < 1601 || st.wYear > 32767 || st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1 ||
      st.wDay > longestDay || st.wHour > 23 || st.wMinute > 59 || st.wSecond > 59 ||
      st.wMilliseconds > 999) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::int64_t days = DaysFromCivil(st.wYear, st.wMonth, st.wDay) + kDays1601To1970;
  const std::uint64_t seconds = static_cast<std::uint64_t>(days) * 86400 + st.wHour * 3600ull +
                                st.wMinute * 60ull + st.wSecond;
  SetTicks(*fileTime, seconds * kTicksPerSecond + st.wMilliseconds * 10000ull);
  return TRUE;
}

// Windows adds its bias to any value, wrapping around at 2^64 as unsigned
// arithmetic does, and never fails.
BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localFileTime) {
  const std::uint64_t shift = static_cast<std::uint64_t>(static_cast<std::int64_t>(CurrentUtcOffset()) *
                                                         static_cast<std::int64_t>(kTicksPerSecond));
  SetTicks(*localFileTime, Ticks(*fileTime) + shift);
  return TRUE;
}
