// The layer's clock, FILETIME and SYSTEMTIME conversions and the Microsoft
// localtime and strftime, called as a Windows program calls them.
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

FILETIME FileTime(std::uint64_t ticks) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(ticks);
  ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return ft;
}

std::uint64_t Ticks(const FILETIME& ft) {
  return (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

SYSTEMTIME Sentinel() {
  SYSTEMTIME st;
  std::memset(&st, 0xEE, sizeof st);
  return st;
}

void SetZone(const char* zone) {
  setenv("TZ", zone, 1);
  tzset();
}

// Ticks since 1601 of dates worked out with Python's datetime.
const struct {
  std::uint64_t ticks;
  WORD year, month, dayOfWeek, day, hour, minute, second, milliseconds;
} kDates[] = {
    {0, 1601, 1, 1, 1, 0, 0, 0, 0},
    {116444736000000000ull, 1970, 1, 4, 1, 0, 0, 0, 0},
    {125911584000000000ull, 2000, 1, 6, 1, 0, 0, 0, 0},
    {128859195091234567ull, 2009, 5, 1, 4, 14, 5, 9, 123},
    {133536640899990000ull, 2024, 2, 4, 29, 7, 8, 9, 999},
    {2650467743999999999ull, 9999, 12, 5, 31, 23, 59, 59, 999},
    // The last tick below 2^63: 30828-09-14 02:48:05.477.
    {0x7FFFFFFFFFFFFFFFull, 30828, 9, 4, 14, 2, 48, 5, 477},
};

TEST(FileTimeTest, ToSystemTimeAndBack) {
  for (const auto& d : kDates) {
    SCOPED_TRACE(d.ticks);
    const FILETIME ft = FileTime(d.ticks);
    SYSTEMTIME st = Sentinel();
    SetLastError(0xdeadbeef);
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
    EXPECT_EQ(0xdeadbeefu, GetLastError());
    EXPECT_EQ(d.year, st.wYear);
    EXPECT_EQ(d.month, st.wMonth);
    EXPECT_EQ(d.dayOfWeek, st.wDayOfWeek);
    EXPECT_EQ(d.day, st.wDay);
    EXPECT_EQ(d.hour, st.wHour);
    EXPECT_EQ(d.minute, st.wMinute);
    EXPECT_EQ(d.second, st.wSecond);
    EXPECT_EQ(d.milliseconds, st.wMilliseconds);
    if (st.wYear <= 30827) {
      FILETIME back = FileTime(0xEEEEEEEEEEEEEEEEull);
      ASSERT_TRUE(SystemTimeToFileTime(&st, &back));
      EXPECT_EQ(d.ticks / 10000 * 10000, Ticks(back));
    }
  }
}

TEST(FileTimeTest, ToSystemTimeRefusesTwoToTheSixtyThreeAndMore) {
  for (std::uint64_t ticks : {0x8000000000000000ull, 0xFFFFFFFFFFFFFFFFull}) {
    const FILETIME ft = FileTime(ticks);
    SYSTEMTIME st = Sentinel();
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(FileTimeToSystemTime(&ft, &st));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
  }
}

TEST(FileTimeTest, FromSystemTimeRefusesFieldsOutOfRange) {
  const SYSTEMTIME good = {2024, 2, 0, 29, 23, 59, 59, 999};
  const struct {
    const char* label;
    WORD SYSTEMTIME::*field;
    WORD value;
  } cases[] = {
      {"year before 1601", &SYSTEMTIME::wYear, 1600}, {"year after 30827", &SYSTEMTIME::wYear, 30828},
      {"month 0", &SYSTEMTIME::wMonth, 0},            {"month 13", &SYSTEMTIME::wMonth, 13},
      {"day 0", &SYSTEMTIME::wDay, 0},                {"30 February", &SYSTEMTIME::wDay, 30},
      {"hour 24", &SYSTEMTIME::wHour, 24},            {"minute 60", &SYSTEMTIME::wMinute, 60},
      {"second 60", &SYSTEMTIME::wSecond, 60},        {"1000 ms", &SYSTEMTIME::wMilliseconds, 1000},
  };
  FILETIME ft;
  ASSERT_TRUE(SystemTimeToFileTime(&good, &ft));
  SYSTEMTIME notLeap = good;
  notLeap.wYear = 2100;
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(SystemTimeToFileTime(&notLeap, &ft));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SYSTEMTIME st = good;
    st.*c.field = c.value;
    ft = FileTime(0x1234);
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(SystemTimeToFileTime(&st, &ft));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
    EXPECT_EQ(0x1234u, Ticks(ft));
  }
}

TEST(FileTimeTest, ToLocalAppliesTheCurrentOffset) {
  const std::uint64_t hour = 36000000000ull;
  const struct {
    const char* zone;
    std::uint64_t ticks;
    bool ok;
    std::uint64_t local;
  } cases[] = {
      {"UTC0", 125911584000000000ull, true, 125911584000000000ull},
      {"XST-2", 125911584000000000ull, true, 125911584000000000ull + 2 * hour},
      {"YST5", 125911584000000000ull, true, 125911584000000000ull - 5 * hour},
      {"YST5", 0, false, 0},
      {"YST5", 5 * hour, true, 0},
      {"XST-2", 0x7FFFFFFFFFFFFFFFull - hour, false, 0},
      {"UTC0", 0x8000000000000000ull, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.zone << " " << c.ticks);
    SetZone(c.zone);
    const FILETIME ft = FileTime(c.ticks);
    FILETIME local = FileTime(0xABCDEF);
    SetLastError(0xdeadbeef);
    EXPECT_EQ(c.ok ? TRUE : FALSE, FileTimeToLocalFileTime(&ft, &local));
    if (c.ok) {
      EXPECT_EQ(0xdeadbeefu, GetLastError());
      EXPECT_EQ(c.local, Ticks(local));
    } else {
      EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
      EXPECT_EQ(0xABCDEFu, Ticks(local));
    }
  }
  SetZone("UTC0");
}

TEST(ClockTest, SystemTimeAsFileTimeFollowsTheRealTimeClock) {
  struct timespec before, after;
  clock_gettime(CLOCK_REALTIME, &before);
  FILETIME now = FileTime(0);
  GetSystemTimeAsFileTime(&now);
  clock_gettime(CLOCK_REALTIME, &after);
  const auto ticksOf = [](const struct timespec& t) {
    return (static_cast<std::uint64_t>(t.tv_sec) + 11644473600ull) * 10000000ull +
           static_cast<std::uint64_t>(t.tv_nsec) / 100;
  };
  EXPECT_LE(ticksOf(before), Ticks(now));
  EXPECT_GE(ticksOf(after), Ticks(now));
}

TEST(MicrosoftLocaltimeTest, RefusesNegativeTimes) {
  SetZone("XST-2");
  for (time_t t : {time_t{-1}, time_t{-86400}}) {
    errno = 0;
    EXPECT_EQ(nullptr, qv_ms_localtime(&t));
    EXPECT_EQ(EINVAL, errno);
  }
  const time_t zero = 0;
  const struct tm* local = qv_ms_localtime(&zero);
  ASSERT_NE(nullptr, local);
  EXPECT_EQ(70, local->tm_year);
  EXPECT_EQ(2, local->tm_hour);
  // 2^31 s, beyond the 32-bit count.
  const time_t y2038 = 2147483648LL;
  local = qv_ms_localtime(&y2038);
  ASSERT_NE(nullptr, local);
  EXPECT_EQ(138, local->tm_year);
  EXPECT_EQ(5, local->tm_hour);
  SetZone("UTC0");
}

struct tm Broken(int year, int month, int day, int hour, int minute, int second) {
  struct tm t;
  std::memset(&t, 0, sizeof t);
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;
  timegm(&t);  // weekday and day of the year
  return t;
}

struct FormatCase {
  const struct tm* time;
  const char* format;
  const char* expected;
};

// Formats each case, in order, into a sentinel-filled buffer and checks the
// text, its length and the byte after its terminator.
template <std::size_t N>
void ExpectFormats(const FormatCase (&cases)[N]) {
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.format);
    char buffer[64];
    std::memset(buffer, '@', sizeof buffer);
    const std::size_t n = qv_ms_strftime(buffer, sizeof buffer, c.format, c.time);
    EXPECT_EQ(std::strlen(c.expected), n);
    EXPECT_STREQ(c.expected, buffer);
    EXPECT_EQ('@', buffer[n + 1]);
  }
}

TEST(MicrosoftStrftimeTest, HashFlagAndOtherConversions) {
  const struct tm morning = Broken(2005, 3, 4, 5, 6, 7);
  const struct tm noon = Broken(2010, 12, 31, 12, 30, 45);
  const struct tm midnight = Broken(2000, 1, 1, 0, 0, 0);
  const FormatCase cases[] = {
      {&morning, "%#d %#m %#y %#H %#I %#M %#S", "4 3 5 5 5 6 7"},
      {&morning, "%d %m %y %H %I %M %S", "04 03 05 05 05 06 07"},
      {&noon, "%#d %#m %#y %#H %#I %#M %#S", "31 12 10 12 12 30 45"},
      {&midnight, "%#H %#I %#y %#M %#S %p", "0 12 0 0 0 AM"},
      {&noon, "%p %a %A %b %B %Y %j %%", "PM Fri Friday Dec December 2010 365 %"},
      // '#' elsewhere has no effect (glibc would swap the case).
      {&noon, "%#a %#B %#p %#Y", "Fri December PM 2010"},
      {&noon, "text only", "text only"},
      {&noon, "", ""},
      {&noon, "trailing %", "trailing "},
  };
  ExpectFormats(cases);
}

// Patterns one after another on one thread, each differing from the one
// before in one way: a literal character, a literal made a conversion or a
// '%', a conversion, a flag, the length, the time alone. Each text must be as
// if the pattern were the first one seen.
TEST(MicrosoftStrftimeTest, EachPatternInTurnGivesItsOwnText) {
  const struct tm morning = Broken(2005, 3, 4, 5, 6, 7);
  struct tm beforeYearZero = morning;
  beforeYearZero.tm_year = -5 - 1900;
  const FormatCase cases[] = {
      {&morning, "%#m/%#d/%Y %#I:%M:%S.000 %p", "3/4/2005 5:06:07.000 AM"},
      {&morning, "%#m/%#d/%Y %#I:%M:%S.123 %p", "3/4/2005 5:06:07.123 AM"},
      {&morning, "%#m/%#d/%Y %#I:%M:%S.987 %p", "3/4/2005 5:06:07.987 AM"},
      {&morning, "%#m-%#d-%Y %#I:%M:%S,987 %p", "3-4-2005 5:06:07,987 AM"},
      // A literal made a '%': the next character becomes a conversion.
      {&morning, "%#m-%#d-%Y %#I:%M:%S,987%p", "3-4-2005 5:06:07,987AM"},
      {&morning, "%#m-%#d-%Y %#I:%M:%S,98%dp", "3-4-2005 5:06:07,9804p"},
      {&morning, "%#m-%#d-%Y %#I:%M:%S,98%%p", "3-4-2005 5:06:07,98%p"},
      // A conversion changed, a flag dropped, a flag added.
      {&morning, "%#m-%#d-%Y %#I:%M:%S,98%%P", "3-4-2005 5:06:07,98%P"},
      {&morning, "%#m-%#d-%y %#I:%M:%S,98%%P", "3-4-05 5:06:07,98%P"},
      {&morning, "%m-%#d-%y %#I:%M:%S,98%%P", "03-4-05 5:06:07,98%P"},
      {&morning, "%m-%#d-%#y %#I:%M:%S,98%%P", "03-4-5 5:06:07,98%P"},
      // The time alone changes what "%#y" needs.
      {&beforeYearZero, "%m-%#d-%#y %#I:%M:%S,98%%P", "03-4-95 5:06:07,98%P"},
      {&morning, "%m-%#d-%#y %#I:%M:%S,98%%P", "03-4-5 5:06:07,98%P"},
      // Longer, shorter, a trailing '%', empty, then the first again.
      {&morning, "%m-%#d-%#y %#I:%M:%S,98%%Px", "03-4-5 5:06:07,98%Px"},
      {&morning, "%m-%#d-%#y", "03-4-5"},
      {&morning, "%m-%#d-%#y%", "03-4-5"},
      {&morning, "%m-%#d-%#yx", "03-4-5x"},
      {&morning, "", ""},
      {&morning, "%#m/%#d/%Y %#I:%M:%S.000 %p", "3/4/2005 5:06:07.000 AM"},
  };
  ExpectFormats(cases);
}

TEST(MicrosoftStrftimeTest, TooSmallABufferGivesZeroAndEmptyText) {
  const struct tm noon = Broken(2010, 12, 31, 12, 30, 45);
  char buffer[16];
  std::memset(buffer, '@', sizeof buffer);
  // "2010-12-31" needs 11 bytes.
  EXPECT_EQ(10u, qv_ms_strftime(buffer, 11, "%Y-%m-%d", &noon));
  EXPECT_STREQ("2010-12-31", buffer);
  std::memset(buffer, '@', sizeof buffer);
  errno = 0;
  EXPECT_EQ(0u, qv_ms_strftime(buffer, 10, "%Y-%m-%d", &noon));
  EXPECT_EQ(ERANGE, errno);
  // The rest of the buffer is undefined, as on Windows; the text is empty.
  EXPECT_EQ('\0', buffer[0]);
  EXPECT_EQ('@', buffer[10]);
  EXPECT_EQ(0u, qv_ms_strftime(buffer, 0, "%Y", &noon));
  EXPECT_EQ('\0', buffer[0]);
  // A conversion longer than the layer's first work buffer.
  std::string format;
  for (int i = 0; i < 40; ++i) format += "%B";
  std::string expected;
  for (int i = 0; i < 40; ++i) expected += "December";
  char large[400];
  EXPECT_EQ(expected.size(), qv_ms_strftime(large, sizeof large, format.c_str(), &noon));
  EXPECT_EQ(expected, large);
}

}  // namespace
