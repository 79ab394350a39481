// FILETIME and SYSTEMTIME at the limits of their ranges, the C runtime's
// strftime, and, in the time zone of the run, local file times and the C
// runtime's localtime.
#include "Probes.h"

#include "platform/win32.h"
#include "support/FileTimes.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace sweep {
namespace {

using qv_test::FileTimeOf;
using qv_test::TicksOf;

std::string Fields(const SYSTEMTIME& t) {
  char text[96];
  std::snprintf(text, sizeof text, "%u-%02u-%02u dow %u %02u:%02u:%02u.%03u", t.wYear, t.wMonth,
                t.wDay, t.wDayOfWeek, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
  return text;
}

// 100-ns ticks since 1601 of some dates, and of the last tick before them.
constexpr std::uint64_t kTicksPerSecond = 10000000ull;
constexpr std::uint64_t kTicksPerDay = 86400ull * kTicksPerSecond;
constexpr std::uint64_t k1900 = 0x014F373BFDE04000ull;
constexpr std::uint64_t k1970 = 116444736000000000ull;
constexpr std::uint64_t kLastOf9999 = 0x24C85A5ED127A980ull;  // 9999-12-31 23:59:59

void FileTimeToSystemTimeProbes(Report& report) {
  const std::uint64_t values[] = {
      0, 1, 9999, 10000, kTicksPerDay - 1, kTicksPerDay, 59 * kTicksPerDay, 60 * kTicksPerDay,
      k1900, k1970, k1970 - 1, kLastOf9999, kLastOf9999 + kTicksPerSecond,
      0x7FFFFFFFFFFFFFFFull, 0x7FFFFFFFFFFFFFFFull - 9999, 0x8000000000000000ull,
      0xFFFFFFFFFFFFFFFFull, 0x0000000100000000ull, 0x00000000FFFFFFFFull};
  for (const std::uint64_t value : values) {
    const FILETIME time = FileTimeOf(value);
    SYSTEMTIME fields;
    std::memset(&fields, 0x5A, sizeof fields);
    SetLastError(0xDEADBEEF);
    const BOOL ok = FileTimeToSystemTime(&time, &fields);
    report.line("FileTimeToSystemTime." + Hex(value, 16), ok ? Fields(fields) : Error(GetLastError()));
  }
}

void SystemTimeToFileTimeProbes(Report& report) {
  struct Case {
    WORD year, month, dayOfWeek, day, hour, minute, second, milliseconds;
  };
  const Case cases[] = {
      {1601, 1, 0, 1, 0, 0, 0, 0},        {1600, 12, 0, 31, 23, 59, 59, 999},
      {1601, 1, 0, 1, 0, 0, 0, 1},        {1970, 1, 4, 1, 0, 0, 0, 0},
      {2000, 2, 2, 29, 12, 0, 0, 0},      {1900, 2, 3, 29, 0, 0, 0, 0},
      {2023, 2, 3, 29, 0, 0, 0, 0},       {2024, 2, 4, 29, 0, 0, 0, 0},
      {2024, 4, 0, 31, 0, 0, 0, 0},       {2024, 0, 0, 1, 0, 0, 0, 0},
      {2024, 13, 0, 1, 0, 0, 0, 0},       {2024, 1, 0, 0, 0, 0, 0, 0},
      {2024, 1, 0, 32, 0, 0, 0, 0},       {2024, 1, 0, 1, 24, 0, 0, 0},
      {2024, 1, 0, 1, 23, 60, 0, 0},      {2024, 1, 0, 1, 23, 59, 60, 0},
      {2024, 1, 0, 1, 23, 59, 59, 1000},  {2024, 1, 9, 1, 0, 0, 0, 0},
      {9999, 12, 0, 31, 23, 59, 59, 999}, {30827, 12, 0, 31, 23, 59, 59, 999},
      {30828, 1, 0, 1, 0, 0, 0, 0},       {30828, 9, 0, 14, 2, 48, 5, 477},
      {30828, 9, 0, 14, 2, 48, 5, 478},   {30828, 9, 0, 15, 0, 0, 0, 0},
      {65535, 12, 0, 31, 0, 0, 0, 0},     {0, 1, 0, 1, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SYSTEMTIME fields = {c.year, c.month, c.dayOfWeek, c.day, c.hour, c.minute, c.second, c.milliseconds};
    FILETIME time = FileTimeOf(0x5A5A5A5A5A5A5A5Aull);
    SetLastError(0xDEADBEEF);
    const BOOL ok = SystemTimeToFileTime(&fields, &time);
    report.line("SystemTimeToFileTime." + Fields(fields),
                ok ? Hex(TicksOf(time), 16) : Error(GetLastError()) + " " + Hex(TicksOf(time), 16));
  }
}

// The conversions of strftime that the library's time text uses.
void StrftimeProbes(Report& report) {
  const char* const formats[] = {"%#d %d %a %A", "%#m %m %b %B", "%#y %y %Y", "%#H %H %#I %I %p",
                                 "%#M %M %#S %S", "%#a %#p %%", "[%d.%m.%Y %H:%M:%S]"};
  struct When {
    int year, month, day, hour, minute, second;
  };
  const When whens[] = {{2009, 1, 5, 0, 0, 0},   {2009, 1, 5, 12, 5, 9}, {1970, 12, 31, 13, 59, 59},
                        {1900, 2, 28, 23, 0, 7}, {2099, 7, 4, 9, 30, 0}, {2000, 10, 10, 1, 1, 1}};
  for (const When& w : whens) {
    struct tm broken = {};
    broken.tm_year = w.year - 1900;
    broken.tm_mon = w.month - 1;
    broken.tm_mday = w.day;
    broken.tm_hour = w.hour;
    broken.tm_min = w.minute;
    broken.tm_sec = w.second;
    // The day of the week and of the year, as a conversion would set them.
    static const int kStarts[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const int y = w.year;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    broken.tm_yday = kStarts[w.month - 1] + w.day - 1 + (leap && w.month > 2 ? 1 : 0);
    long long days = broken.tm_yday;
    for (int year = 1900; year < y; ++year)
      days += (year % 4 == 0 && year % 100 != 0) || year % 400 == 0 ? 366 : 365;
    broken.tm_wday = static_cast<int>((days + 1) % 7);  // 1900-01-01 was a Monday
    for (const char* format : formats) {
      char buffer[128];
      std::memset(buffer, 0x5A, sizeof buffer);
      const std::size_t n = qv_ms_strftime(buffer, sizeof buffer, format, &broken);
      char id[160];
      std::snprintf(id, sizeof id, "strftime.%04d-%02d-%02dT%02d:%02d:%02d.\"%s\"", w.year, w.month,
                    w.day, w.hour, w.minute, w.second, format);
      report.line(id, std::to_string(n) + " \"" + Escaped(std::string(buffer, n)) + "\"");
    }
  }
  // A buffer too small for the text.
  struct tm broken = {};
  broken.tm_year = 109;
  broken.tm_mday = 5;
  for (const std::size_t size : {std::size_t(1), std::size_t(5), std::size_t(10), std::size_t(11)}) {
    char buffer[16];
    std::memset(buffer, 0x5A, sizeof buffer);
    errno = 0;
    const std::size_t n = qv_ms_strftime(buffer, size, "%Y-%m-%d", &broken);
    const int error = errno;
    std::string written;
    for (std::size_t i = 0; i < size; ++i)
      written += buffer[i] == 0x5A ? std::string("--") : Hex(static_cast<unsigned char>(buffer[i]), 2);
    report.line("strftime.size" + std::to_string(size) + ".\"%Y-%m-%d\"",
                std::to_string(n) + " errno " + std::to_string(n ? 0 : error) + " [" + written + "]");
  }
}

}  // namespace

void TimeProbes(Report& report) {
  FileTimeToSystemTimeProbes(report);
  SystemTimeToFileTimeProbes(report);
  StrftimeProbes(report);
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  const long long seconds = static_cast<long long>(TicksOf(now) / kTicksPerSecond) - 11644473600LL;
  const long long drift = seconds - static_cast<long long>(std::time(nullptr));
  report.line("GetSystemTimeAsFileTime.against-time()", drift >= -2 && drift <= 2 ? "agrees" : "differs");
}

void LocalTimeProbes(Report& report, const std::string& zone) {
#if defined(_WIN32)
  // A Windows machine keeps its zone in its settings, not in TZ, which the C
  // runtime would read in a form of its own: the runtime takes the system's
  // zone as it does on a machine without TZ.
  _putenv("TZ=");
  _tzset();
#endif
  const std::string prefix = "local[" + zone + "].";
  const std::uint64_t ticks[] = {0,
                                 3600 * kTicksPerSecond,
                                 k1970,
                                 k1970 + 1700000000ull * kTicksPerSecond,
                                 k1970 + 1690000000ull * kTicksPerSecond,
                                 0x7FFFFFFFFFFFFFFFull,
                                 0x7FFFFFFFFFFFFFFFull - 3600 * kTicksPerSecond,
                                 0x8000000000000000ull,
                                 0xFFFFFFFFFFFFFFFFull};
  for (const std::uint64_t value : ticks) {
    const FILETIME utc = FileTimeOf(value);
    FILETIME local = FileTimeOf(0x5A5A5A5A5A5A5A5Aull);
    SetLastError(0xDEADBEEF);
    const BOOL ok = FileTimeToLocalFileTime(&utc, &local);
    const long long shift = static_cast<long long>(TicksOf(local) - value);
    report.line(prefix + "FileTimeToLocalFileTime." + Hex(value, 16),
                ok ? Hex(TicksOf(local), 16) + " (" + std::to_string(shift / 10000000LL) + " s)"
                   : Error(GetLastError()));
  }
  const long long times[] = {-1,          0,           86399,       78000000,    130000000,
                             157000000,   828000000,   846000000,   1143000000,  1000000000,
                             1690000000,  1700000000,  1710053999,  1710054000,  1711846799,
                             1711846800,  1712419199,  1712419200,  1728143999,  1728144000,
                             1729990799,  1729990800,  1730613599,  1730613600,  2147483647,
                             2147483648,  32535215999, 32535216000, 32535244799, 32535244800,
                             1000000000000};
  for (const long long value : times) {
    const time_t t = static_cast<time_t>(value);
    errno = 0;
    const struct tm* broken = qv_ms_localtime(&t);
    std::string answer;
    if (!broken) {
      answer = "null errno " + std::to_string(errno);
    } else {
      char text[96];
      std::snprintf(text, sizeof text, "%d-%02d-%02d %02d:%02d:%02d wday %d yday %d dst %d",
                    broken->tm_year + 1900, broken->tm_mon + 1, broken->tm_mday, broken->tm_hour,
                    broken->tm_min, broken->tm_sec, broken->tm_wday, broken->tm_yday,
                    broken->tm_isdst);
      answer = text;
    }
    report.line(prefix + "localtime." + std::to_string(value), answer);
  }
}

}  // namespace sweep
