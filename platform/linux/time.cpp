// The system clock, FILETIME and SYSTEMTIME conversions, and the Microsoft
// C runtime's localtime and strftime, over the C library's clock and time zone.
#include "platform/linux/environment.h"
#include "platform/win32.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <langinfo.h>
#include <mutex>
#include <string>
#include <vector>

namespace {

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

bool IsLeapYear(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(std::int64_t year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar, counted
// in 400-year eras of 146097 days whose years start on 1 March.
std::int64_t DaysFromCivil(std::int64_t year, int month, int day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t yearOfEra = year - era * 400;
  const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

void CivilFromDays(std::int64_t days, std::int64_t& year, int& month, int& day) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t dayOfEra = days - era * 146097;
  const std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
  day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
  month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
  year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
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

namespace {

// A change of daylight saving time as Windows keeps it: the n-th weekday of a
// month (n 5: the last one), at a time of day on the clock it changes from.
struct Change {
  int month = 0;
  int week = 0;
  int weekday = 0;
  long secondOfDay = 0;
};

// A time zone's rules as Windows keeps them, and as the Microsoft C runtime
// applies them to every year: the standard offset and, for a zone with
// daylight saving time, its shift, start and end. They are the rules of the
// current year, taken from the zone's changes in that year.
struct ZoneRules {
  std::string zone;  // the TZ they were taken for
  std::int64_t year = 0;
  long standard = 0;  // seconds east of UTC
  bool daylight = false;
  long shift = 0;
  Change start;  // on the standard clock
  Change end;    // on the daylight clock
};

// The day (1 to 31) of the week-th weekday of month in year.
int DayOf(std::int64_t year, const Change& change) {
  const std::int64_t first = DaysFromCivil(year, change.month, 1);
  const int firstWeekday = static_cast<int>(((first % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  int day = 1 + (change.weekday - firstWeekday + 7) % 7 + 7 * (change.week - 1);
  while (day > DaysInMonth(year, change.month)) day -= 7;
  return day;
}

// Seconds since 1970 on a local clock of the moment of a change in year.
std::int64_t ChangeIn(std::int64_t year, const Change& change) {
  return DaysFromCivil(year, change.month, DayOf(year, change)) * 86400 + change.secondOfDay;
}

Change ChangeAt(time_t moment, long offsetBefore) {
  std::int64_t year = 0;
  Change change;
  int day = 0;
  const std::int64_t wall = static_cast<std::int64_t>(moment) + offsetBefore;
  const std::int64_t days = (wall >= 0 ? wall : wall - 86399) / 86400;
  CivilFromDays(days, year, change.month, day);
  change.weekday = static_cast<int>(((days % 7) + 11) % 7);
  change.week = day + 7 > DaysInMonth(year, change.month) ? 5 : (day - 1) / 7 + 1;
  change.secondOfDay = static_cast<long>(wall - days * 86400);
  return change;
}

// The first second of [from, to) at which daylight saving time is `after`.
time_t FirstWith(time_t from, time_t to, bool after) {
  while (to - from > 1) {
    const time_t middle = from + (to - from) / 2;
    struct tm local;
    localtime_r(&middle, &local);
    if ((local.tm_isdst > 0) == after) {
      to = middle;
    } else {
      from = middle;
    }
  }
  return to;
}

ZoneRules RulesOfYear(const std::string& zone, std::int64_t year) {
  ZoneRules rules;
  rules.zone = zone;
  rules.year = year;
  const time_t first = static_cast<time_t>(DaysFromCivil(year, 1, 1) * 86400);
  const time_t last = static_cast<time_t>(DaysFromCivil(year + 1, 1, 1) * 86400);
  struct tm local;
  localtime_r(&first, &local);
  bool daylight = local.tm_isdst > 0;
  long offset = local.tm_gmtoff;
  rules.standard = offset;
  bool started = false, ended = false;
  for (time_t t = first + 3600; t <= last; t += 3600) {
    localtime_r(&t, &local);
    if ((local.tm_isdst > 0) != daylight) {
      const time_t moment = FirstWith(t - 3600, t, local.tm_isdst > 0);
      if (!daylight && !started) {
        rules.start = ChangeAt(moment, offset);
        rules.shift = local.tm_gmtoff - offset;
        started = true;
      } else if (daylight && !ended) {
        rules.end = ChangeAt(moment, offset);
        ended = true;
      }
    }
    daylight = local.tm_isdst > 0;
    offset = local.tm_gmtoff;
    if (!daylight) rules.standard = offset;
  }
  rules.daylight = started && ended && rules.shift != 0;
  return rules;
}

// The numbers of a zone's rules that a conversion uses.
struct Rules {
  long standard = 0;
  bool daylight = false;
  long shift = 0;
  Change start;
  Change end;
};

// The rules of the zone in TZ for the current year, made once per zone and
// year. The usual call reads TZ and the clock and compares: the zone's
// rules, glibc's time zone state (tzset) and the current year are taken
// again only when TZ names another zone or the clock has left the part of
// the year that is sure to be the same local year (a day's margin at either
// end covers any offset and shift). That is what lets a change of TZ show
// at the next call. Each thread keeps a copy of the rules it last took, with
// the zone and the part of the year they hold for, so that the usual call
// takes no lock; the copy is taken again from the shared rules, under their
// lock, whenever it does not hold.
struct KeptRules {
  std::string zone;
  time_t sureFrom = 0;
  time_t sureTo = 0;  // sureFrom <= now < sureTo: the same local year
  Rules rules;
  // The moments of the changes in the years last converted, on the local
  // standard clock, at the slot of the year's last six bits.
  struct Moments {
    std::int64_t year = INT64_MIN;
    std::int64_t start = 0;
    std::int64_t end = 0;
  } moments[64];
};

void TakeRules(const char* name, time_t now, KeptRules& kept) {
  static std::mutex mutex;
  static ZoneRules rules;
  static time_t sureFrom = 0;
  static time_t sureTo = 0;
  std::lock_guard<std::mutex> hold(mutex);
  if (rules.year == 0 || now < sureFrom || now >= sureTo || rules.zone != name) {
    tzset();
    struct tm local;
    localtime_r(&now, &local);
    const std::int64_t year = local.tm_year + 1900LL;
    if (rules.zone != name || rules.year != year || rules.year == 0) rules = RulesOfYear(name, year);
    const std::int64_t intoYear =
        local.tm_yday * 86400LL + local.tm_hour * 3600LL + local.tm_min * 60LL + local.tm_sec;
    const std::int64_t yearLength = (DaysFromCivil(year + 1, 1, 1) - DaysFromCivil(year, 1, 1)) * 86400;
    sureFrom = static_cast<time_t>(now - intoYear + 86400);
    sureTo = static_cast<time_t>(now + (yearLength - intoYear) - 86400);
  }
  kept.zone = rules.zone;
  kept.sureFrom = sureFrom;
  kept.sureTo = sureTo;
  kept.rules = Rules{rules.standard, rules.daylight, rules.shift, rules.start, rules.end};
  for (KeptRules::Moments& moments : kept.moments) moments.year = INT64_MIN;
}

KeptRules& CurrentRules() {
  thread_local KeptRules kept;
  thread_local bool filled = false;
  const char* zone = qv_environment::Lookup()[qv_environment::kTimeZone];
  const char* name = zone ? zone : "";
  const time_t now = time(nullptr);
  if (!filled || now < kept.sureFrom || now >= kept.sureTo || std::strcmp(kept.zone.c_str(), name) != 0) {
    filled = false;
    TakeRules(name, now, kept);
    filled = true;
  }
  return kept;
}

// The moments of the zone's changes in year, made once per year and rules.
const KeptRules::Moments& MomentsOf(KeptRules& kept, std::int64_t year) {
  KeptRules::Moments& moments = kept.moments[static_cast<std::uint64_t>(year) & 63];
  if (moments.year != year) {
    moments.start = ChangeIn(year, kept.rules.start);
    moments.end = ChangeIn(year, kept.rules.end) - kept.rules.shift;
    moments.year = year;
  }
  return moments;
}

// The calendar fields of a day. The days that the Microsoft localtime
// converts lie between 1969 and 3001, so a count from far enough back to be
// positive fits 32 bits unsigned, and the day is split as Neri and Schneider
// do ("Euclidean affine functions and their application to calendar
// algorithms", 2022): centuries, years and months each taken by one
// multiplication, in years that start on 1 March.
struct CivilDay {
  int year;
  int month;
  int day;
  int weekday;
  int yearDay;
};

CivilDay SplitDay(std::int64_t days) {
  // 82 eras of 400 years before 0000-03-01, which is day -719468.
  constexpr std::uint32_t kEras = 82;
  constexpr std::uint32_t kShift = 719468 + 146097 * kEras;
  const std::uint32_t n = static_cast<std::uint32_t>(days + kShift);
  const std::uint32_t n1 = 4 * n + 3;
  const std::uint32_t century = n1 / 146097;
  const std::uint32_t dayOfCentury = n1 % 146097 / 4;
  const std::uint64_t p2 = std::uint64_t{2939745} * (4 * dayOfCentury + 3);
  const std::uint32_t yearOfCentury = static_cast<std::uint32_t>(p2 >> 32);
  const std::uint32_t dayOfYear = static_cast<std::uint32_t>(p2) / 2939745 / 4;  // from 1 March
  const std::uint32_t n3 = 2141 * dayOfYear + 197913;
  const std::uint32_t month = n3 >> 16;  // 3 to 14
  const bool january = dayOfYear >= 306;  // January or February of the next year
  CivilDay civil;
  civil.year = static_cast<int>(100 * century + yearOfCentury) - static_cast<int>(400 * kEras) + (january ? 1 : 0);
  civil.month = static_cast<int>(january ? month - 12 : month);
  civil.day = static_cast<int>((n3 & 0xFFFF) / 2141) + 1;
  civil.weekday = static_cast<int>((n + 3) % 7);  // the shift is whole weeks from 0000-03-01, a Wednesday
  const bool leap = (civil.year % 4 == 0 && civil.year % 100 != 0) || civil.year % 400 == 0;
  civil.yearDay = static_cast<int>(january ? dayOfYear - 306 : dayOfYear + 59 + (leap ? 1 : 0));
  return civil;
}

std::int64_t DayOfSeconds(std::int64_t seconds) { return (seconds >= 0 ? seconds : seconds - 86399) / 86400; }

// The calendar fields of a count of seconds on a clock, in its day, as gmtime
// gives them.
void BreakDown(std::int64_t seconds, std::int64_t days, const CivilDay& civil, struct tm& out) {
  const int inDay = static_cast<int>(seconds - days * 86400);
  out.tm_sec = inDay % 60;
  out.tm_min = inDay / 60 % 60;
  out.tm_hour = inDay / 3600;
  out.tm_mday = civil.day;
  out.tm_mon = civil.month - 1;
  out.tm_year = civil.year - 1900;
  out.tm_wday = civil.weekday;
  out.tm_yday = civil.yearDay;
}

// The latest time the Microsoft localtime converts: 3000-12-31 23:59:59 UTC
// and the half day that a local time may lie ahead of it.
constexpr time_t kLatestLocalTime = 32535244799;

}  // namespace

// The Microsoft localtime: the current year's rules of the zone (standard
// offset, daylight saving time by weekday rules) applied to every year, as
// the runtime applies the rules of Windows' time zone settings.
struct tm* qv_ms_localtime(const time_t* time) {
  thread_local struct tm result;
  if (!time || *time < 0 || *time > kLatestLocalTime) {
    errno = EINVAL;
    return nullptr;
  }
  KeptRules& kept = CurrentRules();
  const Rules& rules = kept.rules;
  std::int64_t local = static_cast<std::int64_t>(*time) + rules.standard;
  std::int64_t days = DayOfSeconds(local);
  CivilDay civil = SplitDay(days);
  bool daylight = false;
  if (rules.daylight) {
    const KeptRules::Moments& moments = MomentsOf(kept, civil.year);
    daylight = moments.start < moments.end ? local >= moments.start && local < moments.end
                                           : local >= moments.start || local < moments.end;
    if (daylight) {
      local += rules.shift;
      const std::int64_t shiftedDays = DayOfSeconds(local);
      if (shiftedDays != days) {
        days = shiftedDays;
        civil = SplitDay(days);
      }
    }
  }
  BreakDown(local, days, civil, result);
  result.tm_isdst = daylight ? 1 : 0;
  result.tm_gmtoff = rules.standard + (daylight ? rules.shift : 0);
  result.tm_zone = tzname[daylight ? 1 : 0];
  return &result;
}

namespace {

// The number of a conversion that the flag '#' shows without leading zero.
bool UnpaddedNumber(char conversion, const struct tm& time, int& number) {
  switch (conversion) {
    case 'd': number = time.tm_mday; return true;
    case 'm': number = time.tm_mon + 1; return true;
    case 'y': number = ((time.tm_year + 1900) % 100 + 100) % 100; return true;
    case 'H': number = time.tm_hour; return true;
    case 'I': number = time.tm_hour % 12 == 0 ? 12 : time.tm_hour % 12; return true;
    case 'M': number = time.tm_min; return true;
    case 'S': number = time.tm_sec; return true;
    default: return false;
  }
}

// One conversion as the C library formats it. The text is formatted after a
// blank, so that a result of 0 can only mean a buffer too small.
std::string LibraryConversion(char conversion, const struct tm& time) {
  const char format[] = {' ', '%', conversion, '\0'};
  std::vector<char> buffer(64);
  for (;;) {
    const std::size_t length = strftime(buffer.data(), buffer.size(), format, &time);
    if (length > 0) return std::string(buffer.data() + 1, length - 1);
    if (buffer.size() >= 65536) return std::string();
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

namespace {

// Whether the flag '#' before a conversion asks for a number without its
// leading zero.
bool IsNumberConversion(char conversion) {
  struct tm any = {};
  int ignored = 0;
  return UnpaddedNumber(conversion, any, ignored);
}

// The C library's own form of a pattern, so that one strftime call formats it
// whole: "%#" before a number becomes "%-" (no padding), before anything else
// it is dropped; a '%' at the very end ends the pattern. False when the
// pattern is longer than `size` or holds a conversion character that the C
// library would read together with what follows (a flag, width or modifier:
// anything but a letter other than E and O, or '%'); such a pattern is
// formatted one conversion at a time. `unpaddedYear` tells whether it holds
// "%#y", which the C library counts otherwise before year 0; `literalAt`
// receives, for each character of format copied as text, its place in out.
bool LibraryPattern(const char* format, char* out, std::size_t size, bool& unpaddedYear,
                    int* literalAt) {
  std::size_t n = 0;
  unpaddedYear = false;
  const auto put = [&](char c) {
    if (n + 1 >= size) return false;
    out[n++] = c;
    return true;
  };
  for (const char* p = format; *p; ++p) {
    if (*p != '%') {
      literalAt[p - format] = static_cast<int>(n);
      if (!put(*p)) return false;
      continue;
    }
    const bool unpadded = p[1] == '#';
    if (unpadded) ++p;
    const char conversion = p[1];
    if (conversion == '\0') break;
    ++p;
    const bool letter = (conversion >= 'A' && conversion <= 'Z') || (conversion >= 'a' && conversion <= 'z');
    if (conversion != '%' && (!letter || conversion == 'E' || conversion == 'O')) return false;
    if (!put('%')) return false;
    if (unpadded && conversion != '%' && IsNumberConversion(conversion)) {
      if (conversion == 'y') unpaddedYear = true;
      if (!put('-')) return false;
    }
    if (!put(conversion)) return false;
  }
  out[n] = '\0';
  return true;
}

// A pattern of numbers, AM and PM designators, '%' and literal text, formatted
// without the C library: what it would write for these conversions is plain
// decimal digits, padded with zeros to two places unless the flag '#' asks for
// none, the year in four digits, and the current locale's designator. Steps
// are taken only while every number lies where that holds (each field 0 to
// 99, the year 1000 to 9999); for any other time, and any other conversion,
// the C library formats the pattern.
// A step is a conversion (none for the text before the first) and the run of
// literal text of format that follows it.
struct DirectStep {
  enum Kind : char { kText, kPercent, kTwoDigits, kUnpadded, kYear, kDesignator } kind;
  char conversion;
  std::uint32_t from;
  std::uint32_t length;
};

// The steps of a pattern: what they show, and the most characters they write
// but for the designators, whose length is the locale's.
struct DirectSteps {
  std::vector<DirectStep> steps;
  bool year = false;        // a step shows the year
  std::size_t designators = 0;
  std::size_t bound = 0;
};

// The steps of format, parsed as the C library's form is (LibraryPattern);
// false when it holds a conversion that has no step.
bool MakeDirectSteps(const std::string& format, DirectSteps& out) {
  out.steps.clear();
  out.year = false;
  out.designators = 0;
  out.bound = 0;
  const std::size_t n = format.size();
  out.steps.push_back({DirectStep::kText, 0, 0, 0});
  for (std::size_t i = 0; i < n;) {
    if (format[i] != '%') {
      const std::size_t from = i;
      while (i < n && format[i] != '%') ++i;
      DirectStep& last = out.steps.back();
      if (last.length == 0) last.from = static_cast<std::uint32_t>(from);
      last.length += static_cast<std::uint32_t>(i - from);
      out.bound += i - from;
      continue;
    }
    const bool unpadded = i + 1 < n && format[i + 1] == '#';
    const std::size_t at = i + (unpadded ? 2 : 1);
    if (at >= n) break;  // a '%' at the very end ends the pattern
    const char conversion = format[at];
    i = at + 1;
    switch (conversion) {
      case '%':
        out.steps.push_back({DirectStep::kPercent, conversion, 0, 0});
        out.bound += 1;
        break;
      case 'd': case 'm': case 'y': case 'H': case 'I': case 'M': case 'S':
        out.steps.push_back({unpadded ? DirectStep::kUnpadded : DirectStep::kTwoDigits, conversion, 0, 0});
        out.year = out.year || conversion == 'y';
        out.bound += 2;
        break;
      case 'Y':
        out.steps.push_back({DirectStep::kYear, conversion, 0, 0});
        out.year = true;
        out.bound += 4;
        break;
      case 'p':
        out.steps.push_back({DirectStep::kDesignator, conversion, 0, 0});
        ++out.designators;
        break;
      default: return false;
    }
  }
  return true;
}

// The number that a two-digit or unpadded step shows.
int StepNumber(char conversion, const struct tm& time) {
  int number = 0;
  if (conversion == 'y') return (time.tm_year + 1900) % 100;  // the year is 1000 to 9999 here
  UnpaddedNumber(conversion, time, number);
  return number;
}

// Formats the steps into buffer; false, with nothing promised of buffer, when
// a number lies outside the steps' range, the text is empty or may not fit:
// the C library then decides.
bool FormatDirect(const std::string& format, const DirectSteps& direct, const struct tm& time,
                  char* buffer, std::size_t max, std::size_t& length) {
  static const char kTwoDigits[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  const long long year = time.tm_year + 1900LL;
  if (direct.year && (year < 1000 || year > 9999)) return false;
  const char* designator = "";
  std::size_t designatorLength = 0;
  if (direct.designators > 0) {
    designator = nl_langinfo(time.tm_hour > 11 ? PM_STR : AM_STR);
    designatorLength = std::strlen(designator);
  }
  if (direct.bound + direct.designators * designatorLength >= max) return false;
  const char* text = format.data();
  char* out = buffer;
  for (const DirectStep& step : direct.steps) {
    switch (step.kind) {
      case DirectStep::kText: break;
      case DirectStep::kPercent: *out++ = '%'; break;
      case DirectStep::kTwoDigits:
      case DirectStep::kUnpadded: {
        const int number = StepNumber(step.conversion, time);
        if (number < 0 || number > 99) return false;
        if (step.kind == DirectStep::kTwoDigits || number > 9) {
          out[0] = kTwoDigits[2 * number];
          out[1] = kTwoDigits[2 * number + 1];
          out += 2;
        } else {
          *out++ = static_cast<char>('0' + number);
        }
        break;
      }
      case DirectStep::kYear: {
        const int y = static_cast<int>(year);
        out[0] = kTwoDigits[2 * (y / 100)];
        out[1] = kTwoDigits[2 * (y / 100) + 1];
        out[2] = kTwoDigits[2 * (y % 100)];
        out[3] = kTwoDigits[2 * (y % 100) + 1];
        out += 4;
        break;
      }
      case DirectStep::kDesignator:
        std::memcpy(out, designator, designatorLength);
        out += designatorLength;
        break;
    }
    if (step.length == 1) {
      *out++ = text[step.from];
    } else if (step.length > 1) {
      std::memcpy(out, text + step.from, step.length);
      out += step.length;
    }
  }
  if (out == buffer) return false;
  *out = '\0';
  length = static_cast<std::size_t>(out - buffer);
  return true;
}

// The C library's form of the last pattern translated on this thread, with,
// for each character of the pattern that is copied as literal text, its
// place in the translation. A pattern that differs from the last one only in
// such characters, none of them made a '%', parses the same way, so those
// characters are put in place instead of translating it anew; any other
// difference, in length included, translates it again. The pattern is
// compared whole at every call.
struct TranslatedPattern {
  bool filled = false;
  std::string format;
  std::vector<int> literalAt;  // per character of format, -1 when not literal
  bool usable = false;
  bool unpaddedYear = false;
  char pattern[256];
  bool direct = false;  // the pattern has steps
  DirectSteps steps;
};

void Translate(TranslatedPattern& last, const char* format) {
  last.filled = false;
  last.format = format;
  last.literalAt.assign(last.format.size(), -1);
  last.usable = LibraryPattern(format, last.pattern, sizeof last.pattern, last.unpaddedYear,
                               last.literalAt.data());
  last.direct = MakeDirectSteps(last.format, last.steps);
  last.filled = true;
}

// Whether format is the last pattern but for literal characters, which are
// then put in place. Both are of the same length, measured first, so they are
// compared eight characters at a time and only a word that differs is looked
// at character by character.
bool UpdateLiterals(TranslatedPattern& last, const char* format) {
  if (!last.filled) return false;
  const std::size_t length = last.format.size();
  if (std::strlen(format) != length) return false;
  char* kept = &last.format[0];
  const auto update = [&](std::size_t at) {
    if (kept[at] == format[at]) return true;
    if (!last.usable || last.literalAt[at] < 0 || format[at] == '%') return false;
    kept[at] = format[at];
    last.pattern[last.literalAt[at]] = format[at];
    return true;
  };
  std::size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    std::uint64_t a, b;
    std::memcpy(&a, kept + i, 8);
    std::memcpy(&b, format + i, 8);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // The characters that differ, from the lowest byte of the difference.
    std::uint64_t differ = a ^ b;
    while (differ != 0) {
      const unsigned byte = static_cast<unsigned>(__builtin_ctzll(differ)) / 8;
      if (!update(i + byte)) return false;
      differ = byte == 7 ? 0 : differ & (~std::uint64_t{0} << (8 * (byte + 1)));
    }
#else
    if (a == b) continue;
    for (std::size_t k = i; k < i + 8; ++k)
      if (!update(k)) return false;
#endif
  }
  for (; i < length; ++i)
    if (!update(i)) return false;
  return true;
}

// The translation of format, made again when it is not the last one's.
const TranslatedPattern& TranslationOf(const char* format) {
  thread_local TranslatedPattern last;
  if (!UpdateLiterals(last, format)) Translate(last, format);
  return last;
}

// The C library's form of a translated pattern for time, or null when it has
// none.
const char* LibraryPatternFor(const TranslatedPattern& last, const struct tm& time) {
  if (!last.usable || (last.unpaddedYear && time.tm_year < -1900)) return nullptr;
  return last.pattern;
}

}  // namespace

std::size_t qv_ms_strftime(char* buffer, std::size_t max, const char* format, const struct tm* time) {
  // The steps, or one call of the C library when it gives the same text.
  // Both write into the caller's buffer; an answer of 0 (an empty text, or
  // one that does not fit) is left to the conversion-by-conversion path,
  // which tells the cases apart and writes the buffer over, as Windows leaves
  // it.
  const TranslatedPattern& translated = TranslationOf(format);
  std::size_t direct = 0;
  if (translated.direct && max > 0 &&
      FormatDirect(translated.format, translated.steps, *time, buffer, max, direct))
    return direct;
  if (const char* pattern = LibraryPatternFor(translated, *time)) {
    const std::size_t length = max > 0 ? strftime(buffer, max, pattern, time) : 0;
    if (length > 0) return length;
  }
  std::string text;
  for (const char* p = format; *p; ++p) {
    if (*p != '%') {
      text += *p;
      continue;
    }
    const bool unpadded = p[1] == '#';
    if (unpadded) ++p;
    const char conversion = p[1];
    if (conversion == '\0') break;
    ++p;
    int number = 0;
    if (conversion == '%') {
      text += '%';
    } else if (unpadded && UnpaddedNumber(conversion, *time, number)) {
      text += std::to_string(number);
    } else {
      text += LibraryConversion(conversion, *time);
    }
  }
  if (text.size() + 1 > max) {
    // Windows writes what fits, then makes the text empty.
    std::memcpy(buffer, text.data(), text.size() < max ? text.size() : max);
    if (max > 0) buffer[0] = '\0';
    errno = ERANGE;
    return 0;
  }
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return text.size();
}
