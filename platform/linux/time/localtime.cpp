// The Microsoft C runtime's localtime: the time zone's (TZ) rules of the
// current year, taken from the C library's zone, applied to every year as the
// runtime applies Windows' time zone settings.
#include "platform/linux/time/calendar.h"
#include "platform/linux/environment.h"
#include "platform/win32.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <utility>

namespace {

using qv_platform_internal::CivilFromDays;
using qv_platform_internal::DaysFromCivil;
using qv_platform_internal::DaysInMonth;
using qv_platform_internal::IsLeapYear;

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
  ZoneRules rules;  // of year 0 until first taken
  time_t sureFrom = 0;
  time_t sureTo = 0;  // sureFrom <= now < sureTo: the same local year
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
  ZoneRules copy = rules;  // what may throw comes before the thread's copy changes
  kept.rules = std::move(copy);
  kept.sureFrom = sureFrom;
  kept.sureTo = sureTo;
  for (KeptRules::Moments& moments : kept.moments) moments.year = INT64_MIN;
}

KeptRules& CurrentRules() {
  thread_local KeptRules kept;
  const char* zone = qv_environment::Lookup()[qv_environment::kTimeZone];
  const char* name = zone ? zone : "";
  const time_t now = time(nullptr);
  if (kept.rules.year == 0 || now < kept.sureFrom || now >= kept.sureTo ||
      std::strcmp(kept.rules.zone.c_str(), name) != 0)
    TakeRules(name, now, kept);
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
  civil.yearDay =
      static_cast<int>(january ? dayOfYear - 306 : dayOfYear + 59 + (IsLeapYear(civil.year) ? 1 : 0));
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
  const ZoneRules& rules = kept.rules;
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
