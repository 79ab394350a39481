// The layer's clock, FILETIME and SYSTEMTIME conversions and the Microsoft
// localtime and strftime, called as a Windows program calls them. Where
// Windows' answer goes beyond its documentation (the limits of the fields,
// the bias at the ends of the range, the zone's rules in past years), the
// cases are what the differential sweep (tests/sweep/) finds Windows
// answering under Wine.
#include "platform/win32.h"
#include "support/FileTimes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using qv_test::FileTimeOf;
using qv_test::TicksOf;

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
    const FILETIME ft = FileTimeOf(d.ticks);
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
    FILETIME back = FileTimeOf(0xEEEEEEEEEEEEEEEEull);
    ASSERT_TRUE(SystemTimeToFileTime(&st, &back));
    EXPECT_EQ(d.ticks / 10000 * 10000, TicksOf(back));
  }
}

TEST(FileTimeTest, ToSystemTimeRefusesTwoToTheSixtyThreeAndMore) {
  for (std::uint64_t ticks : {0x8000000000000000ull, 0xFFFFFFFFFFFFFFFFull}) {
    const FILETIME ft = FileTimeOf(ticks);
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
      {"year before 1601", &SYSTEMTIME::wYear, 1600}, {"year after 32767", &SYSTEMTIME::wYear, 32768},
      {"month 0", &SYSTEMTIME::wMonth, 0},            {"month 13", &SYSTEMTIME::wMonth, 13},
      {"day 0", &SYSTEMTIME::wDay, 0},                {"30 February", &SYSTEMTIME::wDay, 30},
      {"hour 24", &SYSTEMTIME::wHour, 24},            {"minute 60", &SYSTEMTIME::wMinute, 60},
      {"second 60", &SYSTEMTIME::wSecond, 60},        {"1000 ms", &SYSTEMTIME::wMilliseconds, 1000},
  };
  FILETIME ft;
  ASSERT_TRUE(SystemTimeToFileTime(&good, &ft));
  // Any February has 29 days: in a common year that day is 1 March. And the
  // year goes on to 32767, beyond 2^63 ticks.
  const struct {
    SYSTEMTIME fields;
    std::uint64_t ticks;
  } accepted[] = {
      {{2100, 2, 0, 29, 0, 0, 0, 0}, 0x022F9FC03DC34000ull},
      {{2023, 2, 0, 29, 0, 0, 0, 0}, 0x01D94BD0C4224000ull},
      {{30828, 9, 0, 14, 2, 48, 5, 478}, 0x8000000000001060ull},
      {{32767, 12, 0, 31, 23, 59, 59, 999}, 0x887E32B010B9D8F0ull},
  };
  for (const auto& a : accepted) {
    SCOPED_TRACE(a.fields.wYear);
    ft = FileTimeOf(0x1234);
    EXPECT_TRUE(SystemTimeToFileTime(&a.fields, &ft));
    EXPECT_EQ(a.ticks, TicksOf(ft));
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SYSTEMTIME st = good;
    st.*c.field = c.value;
    ft = FileTimeOf(0x1234);
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(SystemTimeToFileTime(&st, &ft));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
    EXPECT_EQ(0x1234u, TicksOf(ft));
  }
}

// The current offset is added to any value, wrapping around at 2^64; the
// conversion never fails.
TEST(FileTimeTest, ToLocalAppliesTheCurrentOffset) {
  const std::uint64_t hour = 36000000000ull;
  const struct {
    const char* zone;
    std::uint64_t ticks;
    std::uint64_t local;
  } cases[] = {
      {"UTC0", 125911584000000000ull, 125911584000000000ull},
      {"XST-2", 125911584000000000ull, 125911584000000000ull + 2 * hour},
      {"YST5", 125911584000000000ull, 125911584000000000ull - 5 * hour},
      {"YST5", 5 * hour, 0},
      {"YST5", 0, 0 - 5 * hour},
      {"XST-2", 0x7FFFFFFFFFFFFFFFull - hour, 0x7FFFFFFFFFFFFFFFull + hour},
      {"XST-2", 0xFFFFFFFFFFFFFFFFull, 2 * hour - 1},
      {"UTC0", 0x8000000000000000ull, 0x8000000000000000ull},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.zone << " " << c.ticks);
    SetZone(c.zone);
    const FILETIME ft = FileTimeOf(c.ticks);
    FILETIME local = FileTimeOf(0xABCDEF);
    SetLastError(0xdeadbeef);
    EXPECT_TRUE(FileTimeToLocalFileTime(&ft, &local));
    EXPECT_EQ(0xdeadbeefu, GetLastError());
    EXPECT_EQ(c.local, TicksOf(local));
  }
  SetZone("UTC0");
}

TEST(ClockTest, SystemTimeAsFileTimeFollowsTheRealTimeClock) {
  struct timespec before, after;
  clock_gettime(CLOCK_REALTIME, &before);
  FILETIME now = FileTimeOf(0);
  GetSystemTimeAsFileTime(&now);
  clock_gettime(CLOCK_REALTIME, &after);
  const auto ticksOf = [](const struct timespec& t) {
    return (static_cast<std::uint64_t>(t.tv_sec) + 11644473600ull) * 10000000ull +
           static_cast<std::uint64_t>(t.tv_nsec) / 100;
  };
  EXPECT_LE(ticksOf(before), TicksOf(now));
  EXPECT_GE(ticksOf(after), TicksOf(now));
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
  // The last time it converts: 3000-12-31 23:59:59 UTC and eight hours more.
  for (const time_t t : {time_t{32535244799}, time_t{32535244800}, time_t{1000000000000}}) {
    errno = 0;
    local = qv_ms_localtime(&t);
    EXPECT_EQ(t == 32535244799, local != nullptr) << t;
    if (!local) {
      EXPECT_EQ(EINVAL, errno);
    }
  }
  SetZone("UTC0");
}

// The runtime applies the zone's rules of this year to every year, as it
// applies the rules of Windows' time zone settings: what daylight saving time
// was in the past does not count.
TEST(MicrosoftLocaltimeTest, AppliesThisYearsRulesToEveryYear) {
  const struct {
    const char* zone;
    time_t time;
    int hour;
    int isdst;
  } cases[] = {
      // New York kept daylight saving time all of 1974 and began it in April
      // until 2006: now it begins on the second Sunday of March.
      {"America/New_York", 130000000, 10, 0},   // 1974-02-13 15:06:40 UTC
      {"America/New_York", 1143000000, 0, 1},   // 2006-03-22 04:00 UTC
      {"America/New_York", 1690000000, 0, 1},   // 2023-07-22 04:26:40 UTC
      {"America/New_York", 1710053999, 1, 0},   // 2024-03-10 06:59:59 UTC
      {"America/New_York", 1710054000, 3, 1},   // the second Sunday of March, 2:00
      {"America/New_York", 1730613600, 1, 0},   // the first Sunday of November, 2:00
      // Berlin had no daylight saving time in 1972.
      {"Europe/Berlin", 78000000, 20, 1},       // 1972-06-21 18:40 UTC
      // Sydney began daylight saving time in 1971; its summer is at the turn
      // of the year.
      {"Australia/Sydney", 0, 11, 1},
      {"Australia/Sydney", 846000000, 3, 1},    // 1996-10-22 16:00 UTC
      {"Asia/Kolkata", 1690000000, 9, 0},
      // A zone written as rules.
      {"EST5EDT,M3.2.0,M11.1.0", 130000000, 10, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.zone << " " << c.time);
    if (c.zone[0] != 'E' && access((std::string("/usr/share/zoneinfo/") + c.zone).c_str(), R_OK) != 0)
      GTEST_SKIP() << "the time zone database (tzdata) is not installed";
    SetZone(c.zone);
    const struct tm* local = qv_ms_localtime(&c.time);
    ASSERT_NE(nullptr, local);
    EXPECT_EQ(c.hour, local->tm_hour);
    EXPECT_EQ(c.isdst, local->tm_isdst);
  }
  SetZone("UTC0");
}

// Whatever the zone and the time, the fields are those of the local clock's
// count (the time and its offset) as gmtime splits it.
TEST(MicrosoftLocaltimeTest, FieldsAreThoseOfTheLocalClock) {
  const char* zones[] = {"UTC0", "XST-2", "YST5", "EST5EDT,M3.2.0,M11.1.0", "AEST-10AEDT,M10.1.0,M4.1.0/3",
                         "NPT-5:45"};
  for (const char* zone : zones) {
    SCOPED_TRACE(zone);
    SetZone(zone);
    // A step of a day and a minute and a second meets every day of the
    // thousand years, at a time of day that goes round the clock every 24 days.
    const time_t step = 86400 + 61;
    const time_t last = 32535244799;  // the latest time it converts
    std::vector<time_t> times;
    for (time_t t = 0; t < last; t += step) times.push_back(t);
    times.push_back(last);
    int failures = 0;
    for (const time_t t : times) {
      if (failures >= 5) break;
      const struct tm* local = qv_ms_localtime(&t);
      ASSERT_NE(nullptr, local) << t;
      const time_t wall = t + local->tm_gmtoff;
      struct tm expected;
      gmtime_r(&wall, &expected);
      if (local->tm_year != expected.tm_year || local->tm_mon != expected.tm_mon ||
          local->tm_mday != expected.tm_mday || local->tm_hour != expected.tm_hour ||
          local->tm_min != expected.tm_min || local->tm_sec != expected.tm_sec ||
          local->tm_wday != expected.tm_wday || local->tm_yday != expected.tm_yday) {
        ADD_FAILURE() << t << ": " << std::asctime(local) << " against " << std::asctime(&expected);
        ++failures;
      }
    }
  }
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

// Numbers, designators, '%' and text are formatted as the C library formats
// them, whatever the fields hold: within the usual ranges, at their edges and
// beyond (a day of 100, a negative hour, a year of three or five digits).
TEST(MicrosoftStrftimeTest, NumbersAndDesignatorsAreTheLibrarysText) {
  const struct {
    const char* format;
    const char* library;  // the same in the C library's own flags
  } patterns[] = {
      {"%d/%m/%y %Y %H %I:%M:%S %p %%", "%d/%m/%y %Y %H %I:%M:%S %p %%"},
      {"x%#m/%#d/%#y %#H %#I:%#M:%#S.123 %p", "x%-m/%-d/%-y %-H %-I:%-M:%-S.123 %p"},
      {"%#p%#Y%#%", "%p%Y%%"},
  };
  const int years[] = {0, 99, 999, 1000, 1601, 1969, 2000, 2038, 9999, 10000, 30828};
  std::srand(1601);
  for (const auto& pattern : patterns) {
    SCOPED_TRACE(pattern.format);
    for (int year : years) {
      for (int i = 0; i < 300; ++i) {
        struct tm time = Broken(year, 1 + std::rand() % 12, 1 + std::rand() % 28, std::rand() % 24,
                                std::rand() % 60, std::rand() % 61);
        if (i % 50 == 0) time.tm_mday = 100;
        if (i % 50 == 1) time.tm_hour = -1;
        if (i % 50 == 2) time.tm_min = -7;
        char expected[128];
        char text[128];
        const std::size_t n = strftime(expected, sizeof expected, pattern.library, &time);
        ASSERT_EQ(n, qv_ms_strftime(text, sizeof text, pattern.format, &time)) << year << " " << i;
        ASSERT_STREQ(expected, text) << year << " " << i;
      }
    }
  }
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
  // Windows writes what fits and then makes the text empty.
  EXPECT_EQ(std::string("\0" "010-12-31@", 11), std::string(buffer, 11));
  std::memset(buffer, '@', sizeof buffer);
  EXPECT_EQ(0u, qv_ms_strftime(buffer, 5, "%Y-%m-%d", &noon));
  EXPECT_EQ(std::string("\0" "010-@", 6), std::string(buffer, 6));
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
