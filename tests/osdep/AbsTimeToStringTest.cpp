// Time text with explicit patterns, in UTC and in a time zone pinned to UTC,
// so that the results are the same on every system. Times are seconds since
// 1904 worked out by hand (and checked with Python's datetime).
#include "osdep/AbsTimeToString.h"
#include "osdep/Exception.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

using qv::brel::AString;
using qv::brel::WString;
using qv::brel::exception::InvalidArgument;
using qv::brel::exception::OutOfRange;
using qv::brel::osdep::AbsTime;
using namespace qv::brel::osdep;

// Seconds since 1904 of some UTC dates.
constexpr std::int64_t k2009_05_04_140509 = 3324290709LL;
constexpr std::int64_t k2009_12_31_235959 = 3345148799LL;
constexpr std::int64_t k2009_05_04_120000 = 3324283200LL;
constexpr std::int64_t k1969_12_31_230000 = 2082841200LL;
constexpr std::int64_t k1600_12_31_235959 = -9561628801LL;
constexpr std::int64_t k2040_02_29_120000 = 4296974400LL;
constexpr std::int64_t k9999_12_31_235959 = 255485145599LL;
constexpr std::int64_t k10000_01_01 = 255485145600LL;
constexpr std::int64_t k2024_02_29_070809 = 3792035289LL;
// Its seconds since 1970 cut to 32 bits would be 1974-05-09 05:31:44.
constexpr std::int64_t k2110_06_15_120000 = 6515121600LL;

AbsTime At(std::int64_t seconds, double fraction = 0.0) {
  return AbsTime(static_cast<double>(seconds), fraction);
}

std::string Narrow(const WString& text) { return std::string(AString(text).c_str()); }

void SetTimeZone(const char* zone) {
#if defined(_WIN32)
  _putenv_s("TZ", zone);
  _tzset();
#else
  setenv("TZ", zone, 1);
  tzset();
#endif
}

class TimeTextTest : public testing::Test {
 protected:
  void SetUp() override { SetTimeZone("UTC0"); }

  static std::string Text(AbsTime time, const char* date, const char* clock, std::uint32_t digits,
                          std::int32_t mode, bool timeFirst = false, const char* suffix = nullptr) {
    const WString datePattern(date ? date : "");
    const WString timePattern(clock ? clock : "");
    const WString suffixText(suffix ? suffix : "");
    return Narrow(AbsTimeToString(time, date ? datePattern.c_str() : nullptr,
                                  clock ? timePattern.c_str() : nullptr, digits, mode, timeFirst,
                                  suffix ? suffixText.c_str() : nullptr));
  }
};

TEST_F(TimeTextTest, PatternsDigitsModesAndJoining) {
  const struct {
    const char* label;
    AbsTime time;
    const char* date;
    const char* clock;
    std::uint32_t digits;
    std::int32_t mode;
    bool timeFirst;
    const char* suffix;
    const char* expected;
  } cases[] = {
      {"the user's example", At(k2009_05_04_140509, 0.1234), "%#m/%#d/%Y", "%#I:%M:%S %p", 3, 1, false,
       nullptr, "5/4/2009 2:05:09.123 PM"},
      {"UTC conversion", At(k2009_05_04_140509, 0.1234), "%#m/%#d/%Y", "%#I:%M:%S %p", 3, 0, false,
       nullptr, "5/4/2009 2:05:09.123 PM"},
      {"FILETIME local conversion", At(k2009_05_04_140509, 0.1234), "%#m/%#d/%Y", "%#I:%M:%S %p", 3, 2,
       false, nullptr, "5/4/2009 2:05:09.123 PM"},
      {"unknown mode is local", At(k2009_05_04_140509, 0.1234), "%Y-%m-%d", "%H:%M:%S", 2, 77, false,
       nullptr, "2009-05-04 14:05:09.12"},
      {"carry into the next day", At(k2009_12_31_235959, 0.9996), "%d.%m.%Y", "%H:%M:%S", 3, 1, false,
       nullptr, "01.01.2010 00:00:00.000"},
      {"carry in UTC", At(k2009_12_31_235959, 0.9996), "%d.%m.%Y", "%H:%M:%S", 3, 0, false, nullptr,
       "01.01.2010 00:00:00.000"},
      {"carry in FILETIME local", At(k2009_12_31_235959, 0.9996), "%d.%m.%Y", "%H:%M:%S", 3, 2, false,
       nullptr, "01.01.2010 00:00:00.000"},
      // 50 ns below the next second: the carry is shown once, not twice.
      {"carry at the last tick", At(k2009_12_31_235959, 0.99999996), "%d.%m.%Y", "%H:%M:%S", 3, 0,
       false, nullptr, "01.01.2010 00:00:00.000"},
      {"0.0006 s is 001", At(k2009_05_04_120000, 0.0006), "", "%H:%M:%S", 3, 1, false, nullptr,
       "12:00:00.001"},
      {"one digit", At(k2009_05_04_120000, 0.96), "", "%H:%M:%S", 1, 1, false, nullptr,
       "12:00:01.0"},
      {"no digits: half to even, down", At(k2009_05_04_120000, 0.5), "", "%H:%M:%S", 0, 1, false,
       nullptr, "12:00:00"},
      {"no digits: half to even, up", At(k2009_05_04_120000 + 1, 0.5), "", "%H:%M:%S", 0, 1, false,
       nullptr, "12:00:02"},
      {"no digits: above half", At(k2009_05_04_120000, 0.6), "", "%H:%M:%S", 0, 1, false, nullptr,
       "12:00:01"},
      {"no digits in UTC: the second as it is", At(k2009_05_04_120000, 0.6), "", "%H:%M:%S", 0, 0,
       false, nullptr, "12:00:00"},
      {"%#S takes the fraction", At(k2024_02_29_070809, 0.25), "%#d/%#m/%#y", "%#H:%M:%#S", 2, 0, false,
       nullptr, "29/2/24 7:08:9.25"},
      {"every seconds conversion", At(k2024_02_29_070809, 0.25), "", "%S|%#S|%M", 1, 0, false, nullptr,
       "09.3|9.3|08"},
      {"no seconds, no fraction", At(k2024_02_29_070809, 0.25), "", "%H:%M", 3, 0, false, nullptr,
       "07:08"},
      {"a literal %S takes no fraction", At(k2024_02_29_070809, 0.25), "", "%S %%S 100%%", 2, 0, false,
       nullptr, "09.25 %S 100%"},
      {"empty date: no leading blank", At(k2024_02_29_070809), "", "%H:%M:%S", 0, 0, false, nullptr,
       "07:08:09"},
      {"empty time: no trailing blank", At(k2024_02_29_070809), "%Y-%m-%d", "", 3, 0, false, nullptr,
       "2024-02-29"},
      {"both empty", At(k2024_02_29_070809), "", "", 3, 0, false, nullptr, ""},
      {"time first", At(k2024_02_29_070809, 0.5), "%Y-%m-%d", "%H:%M:%S", 1, 0, true, nullptr,
       "07:08:09.5 2024-02-29"},
      {"time first, empty date", At(k2024_02_29_070809), "", "%H:%M", 0, 0, true, nullptr, "07:08"},
      {"suffix after the time", At(k2024_02_29_070809, 0.5), "%Y-%m-%d", "%H:%M:%S", 1, 0, false, "UTC",
       "2024-02-29 07:08:09.5 UTC"},
      {"suffix with time first", At(k2024_02_29_070809), "%Y", "%H:%M", 0, 0, true, "Z",
       "07:08 Z 2024"},
      {"empty suffix", At(k2024_02_29_070809), "%Y", "%H", 0, 0, false, "", "2024 07"},
      {"suffix without a time", At(k2024_02_29_070809), "%Y", "", 0, 0, false, "UTC", "2024"},
      {"names and designators", At(k2024_02_29_070809), "%a %A %b %B %j", "%I %p", 0, 0, false, nullptr,
       "Thu Thursday Feb February 060 07 AM"},
      {"local time before 1970 falls back", At(k1969_12_31_230000), "%Y-%m-%d", "%H:%M:%S", 0, 1,
       false, nullptr, "1969-12-31 23:00:00"},
      {"local time after 2038", At(k2040_02_29_120000, 0.5), "%Y-%m-%d", "%H:%M:%S", 3, 1, false,
       nullptr, "2040-02-29 12:00:00.500"},
      {"local time after 2038, no digits", At(k2040_02_29_120000), "%Y-%m-%d", "%H:%M:%S", 0, 1, false,
       nullptr, "2040-02-29 12:00:00"},
      {"local time after 2106, not its cut count", At(k2110_06_15_120000), "%Y-%m-%d", "%H:%M:%S", 0, 1,
       false, nullptr, "2110-06-15 12:00:00"},
      {"the last second of year 9999", At(k9999_12_31_235959), "%Y-%m-%d", "%H:%M:%S", 0, 0, false,
       nullptr, "9999-12-31 23:59:59"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.expected, Text(c.time, c.date, c.clock, c.digits, c.mode, c.timeFirst, c.suffix));
  }
}

// Patterns of ASCII characters take a narrow path; any other character takes
// the general one. Both give the same text: each row is made once as it is and
// once with a non-ASCII letter after the date pattern, which must show exactly
// there and change nothing else.
TEST_F(TimeTextTest, AsciiAndOtherPatternsGiveTheSameText) {
  const struct {
    AbsTime time;
    const char* date;
    const char* clock;
    std::uint32_t digits;
    std::int32_t mode;
    const char* suffix;
  } cases[] = {
      {At(k2009_05_04_140509, 0.1234), "%#m/%#d/%Y", "%#I:%M:%S %p", 3, 1, nullptr},
      {At(k2009_12_31_235959, 0.9996), "%d.%m.%Y", "%H:%M:%S", 3, 0, nullptr},
      {At(k2009_12_31_235959, 0.9996), "%d.%m.%Y", "%H:%M:%S", 2, 2, "UTC"},
      {At(k2009_05_04_120000, 0.5), "%Y-%m-%d", "%H:%M:%#S", 0, 1, nullptr},
      {At(k2024_02_29_070809, 0.25), "%a,%d%b%y", "%%S=%S", 1, 1, "x"},
      {At(k2009_05_04_120000, 0.0006), "%j", "", 3, 1, "ignored"},
  };
  const char kLetter[] = "\xC3\xA9";  // U+00E9 in the UTF-8 ANSI code page
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.date) + " " + c.clock);
    const std::string ascii = Text(c.time, c.date, c.clock, c.digits, c.mode, false, c.suffix);
    const std::string other =
        Text(c.time, (std::string(c.date) + kLetter).c_str(), c.clock, c.digits, c.mode, false, c.suffix);
    std::string expected = ascii;
    const std::size_t blank = ascii.find(' ');
    expected.insert(blank == std::string::npos || *c.clock == '\0' ? ascii.size() : blank, kLetter);
    EXPECT_EQ(other, expected);
  }
}

TEST_F(TimeTextTest, TheNoTimeValueGivesEmptyText) {
  for (std::int32_t mode : {0, 1, 2, 5}) {
    for (std::uint32_t digits : {0u, 3u}) {
      EXPECT_EQ("", Text(AbsTime::kNoTime, "%Y", "%H:%M:%S", digits, mode, false, "x"));
      // Not even the user's formats are read.
      EXPECT_EQ("", Text(AbsTime(), nullptr, nullptr, digits, mode));
    }
  }
}

TEST_F(TimeTextTest, MoreThanThreeDigitsIsAnInvalidArgument) {
  for (const AbsTime& time : {At(k2024_02_29_070809), AbsTime::kNoTime}) {
    for (std::uint32_t digits : {4u, 9u, 0xFFFFFFFFu}) {
      try {
        Text(time, "%Y", "%H", digits, 0);
        ADD_FAILURE() << "no exception for " << digits << " digits";
      } catch (const InvalidArgument& e) {
        EXPECT_STREQ("osdep\\AbsTimeToString", e.file);
        EXPECT_EQ(508, e.line);
      }
    }
  }
}

// The throw site of an OutOfRange from the text of time.
int OutOfRangeLine(AbsTime time, std::int32_t mode) {
  try {
    AbsTimeToString(time, QV_W("%Y"), QV_W("%H"), 0, mode, false, nullptr);
  } catch (const OutOfRange& e) {
    EXPECT_STREQ("osdep\\AbsTimeToString", e.file);
    return e.line;
  }
  return 0;
}

TEST_F(TimeTextTest, TimesWithoutACalendarFormAreOutOfRange) {
  // Before 1601 the FILETIME count is negative.
  EXPECT_EQ(144, OutOfRangeLine(At(k1600_12_31_235959), 0));
  const int localLine = OutOfRangeLine(At(k1600_12_31_235959), 2);
  // The local conversion of Windows may accept the count; the calendar
  // conversion then refuses it.
  EXPECT_TRUE(localLine == 164 || localLine == 144) << localLine;
  // The local conversion refuses it too, and so does the fallback.
  const int fallbackLine = OutOfRangeLine(At(k1600_12_31_235959), 1);
  EXPECT_TRUE(fallbackLine == 164 || fallbackLine == 144) << fallbackLine;
  // A five-digit year.
  EXPECT_EQ(149, OutOfRangeLine(At(k10000_01_01), 0));
  EXPECT_EQ(149, OutOfRangeLine(At(k10000_01_01), 2));
  EXPECT_EQ(149, OutOfRangeLine(At(k10000_01_01), 1));
  // A count of 100-ns ticks beyond 64 bits is not shown as its cut count.
  EXPECT_EQ(144, OutOfRangeLine(AbsTime::FromParts(INT64_C(1) << 62, 0), 0));
  EXPECT_EQ(164, OutOfRangeLine(AbsTime::FromParts(INT64_C(1) << 62, 0), 2));
  EXPECT_EQ(144, OutOfRangeLine(AbsTime::kLargest, 0));
  EXPECT_EQ(144, OutOfRangeLine(AbsTime::FromParts(INT64_MIN, 1), 0));
}

TEST_F(TimeTextTest, TextLongerThanTheFormatBufferIsGivenWhole) {
  const std::string filler(700, 'x');
  const std::string pattern = filler + " %Y";
  EXPECT_EQ(filler + " 2024", Text(At(k2024_02_29_070809), pattern.c_str(), "", 0, 0));
  // Expanding conversions beyond the buffer, with the fraction.
  std::string many;
  for (int i = 0; i < 100; ++i) many += "%B %S ";
  std::string expected;
  for (int i = 0; i < 100; ++i) expected += "February 09.250 ";
  EXPECT_EQ(expected, Text(At(k2024_02_29_070809, 0.25), "", many.c_str(), 3, 0));
  // Exactly at the buffer's edge: 511 and 512 characters.
  for (std::size_t n : {510u, 511u, 512u, 513u}) {
    const std::string edge(n, 'e');
    EXPECT_EQ(edge, Text(At(k2024_02_29_070809), edge.c_str(), "", 0, 0)) << n;
  }
}

TEST(BrokenDownTimeTest, SystemTimeToTmFillsEveryField) {
  const struct {
    WORD year, month, dayOfWeek, day, hour, minute, second;
    int yday;
  } cases[] = {
      {2024, 2, 4, 29, 7, 8, 9, 59},   {2024, 3, 5, 1, 0, 0, 0, 60},   {2023, 3, 3, 1, 0, 0, 0, 59},
      {2000, 12, 0, 31, 23, 59, 59, 365}, {1900, 3, 4, 1, 1, 2, 3, 59}, {2100, 3, 1, 1, 0, 0, 0, 59},
      {1601, 1, 1, 1, 0, 0, 0, 0},     {2400, 12, 0, 31, 0, 0, 0, 365},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day);
    SYSTEMTIME st = {c.year, c.month, c.dayOfWeek, c.day, c.hour, c.minute, c.second, 999};
    struct tm out;
    std::memset(&out, 0x5A, sizeof out);
    SystemTimeToTm(st, out);
    EXPECT_EQ(c.second, out.tm_sec);
    EXPECT_EQ(c.minute, out.tm_min);
    EXPECT_EQ(c.hour, out.tm_hour);
    EXPECT_EQ(c.day, out.tm_mday);
    EXPECT_EQ(c.month - 1, out.tm_mon);
    EXPECT_EQ(c.year - 1900, out.tm_year);
    EXPECT_EQ(c.dayOfWeek, out.tm_wday);
    EXPECT_EQ(c.yday, out.tm_yday);
    EXPECT_EQ(-1, out.tm_isdst);
  }
}

TEST(BrokenDownTimeTest, UtcTmOfKnownDates) {
  const struct {
    std::int64_t seconds;
    double fraction;
    int year, month, day, hour, minute, second, wday, yday;
  } cases[] = {
      {k2024_02_29_070809, 0.0, 124, 1, 29, 7, 8, 9, 4, 59},
      {0, 0.0, 4, 0, 1, 0, 0, 0, 5, 0},                   // 1904-01-01, a Friday
      {-9561628800LL, 0.0, -299, 0, 1, 0, 0, 0, 1, 0},    // 1601-01-01, a Monday
      {k9999_12_31_235959, 0.0, 8099, 11, 31, 23, 59, 59, 5, 364},
      // The nearest tick of 0.99999996 s is the next second.
      {k2009_05_04_120000, 0.99999996, 109, 4, 4, 12, 0, 1, 1, 123},
      {k2009_05_04_120000, 0.9999999, 109, 4, 4, 12, 0, 0, 1, 123},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    struct tm out;
    UtcTm(At(c.seconds, c.fraction), out);
    EXPECT_EQ(c.year, out.tm_year);
    EXPECT_EQ(c.month, out.tm_mon);
    EXPECT_EQ(c.day, out.tm_mday);
    EXPECT_EQ(c.hour, out.tm_hour);
    EXPECT_EQ(c.minute, out.tm_min);
    EXPECT_EQ(c.second, out.tm_sec);
    EXPECT_EQ(c.wday, out.tm_wday);
    EXPECT_EQ(c.yday, out.tm_yday);
  }
}

class InsertFractionTest : public TimeTextTest {};

TEST_F(InsertFractionTest, InsertsAfterEverySecondsConversion) {
  const struct {
    const char* pattern;
    double fraction;
    std::uint32_t digits;
    const char* expected;
    bool carries;
  } cases[] = {
      {"%H:%M:%S", 0.1234, 3, "%H:%M:%S.123", false},
      {"%H:%M:%S", 0.1235, 3, "%H:%M:%S.124", false},
      {"%H:%M:%S", 0.9996, 3, "%H:%M:%S.000", true},
      {"%H:%M:%S", 0.0006, 3, "%H:%M:%S.001", false},
      {"%H:%M:%S", 0.0004, 3, "%H:%M:%S.000", false},
      {"%S%S", 0.5, 1, "%S.5%S.5", false},
      {"%#S", 0.95, 1, "%#S.0", true},
      {"%H:%M", 0.5, 2, "%H:%M", false},
      {"S %", 0.5, 2, "S %", false},
      {"%%S", 0.5, 2, "%%S", false},
      {"%%%S", 0.5, 2, "%%%S.50", false},
      {"%#H", 0.5, 2, "%#H", false},
      {"", 0.5, 2, "", false},
      {"%S", 0.5, 0, "%S", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    WString pattern(c.pattern);
    AbsTime time = At(k2024_02_29_070809, c.fraction);
    const AbsTime before = time;
    InsertFraction(pattern, time, c.digits);
    EXPECT_EQ(c.expected, Narrow(pattern));
    if (c.carries) {
      EXPECT_EQ(AbsTime::FromParts(k2024_02_29_070809 + 1, 0), time);
    } else {
      EXPECT_EQ(before, time);
    }
  }
}

TEST(ConvertLocalePictureTest, PicturesBecomePatterns) {
  const struct {
    const char* picture;
    const char* expected;
  } cases[] = {
      {"M/d/yyyy", "%#m/%#d/%Y"},
      {"h:mm:ss tt", "%#I:%M:%S %p"},
      {"dd.MM.yy", "%d.%m.%y"},
      {"HH'h'mm", "%Hh%M"},
      {"dddd, MMMM d, yyyy", "%A, %B %#d, %Y"},
      {"ddd MMM", "%a %b"},
      {"H:m:s t", "%#H:%#M:%#S %p"},
      {"yyy", ""},
      {"yyyyy/MMMMM/ddddd", "//"},
      {"hhh HHH mmm sss ttt", "    "},
      {"g", ""},
      {"gg yyyy", " %Y"},
      {"ggg", ""},
      {"'It''s' H", "Its %#H"},
      {"''", ""},
      {"HH 'o''clock", "%H oclock"},
      {"'unclosed HH", "unclosed HH"},
      {"'yyyy-MM' yyyy", "yyyy-MM %Y"},
      {"Xx Zz", "Xx Zz"},
      {"", ""},
      // A percent sign reaches the text as itself.
      {"HH%mm", "%H%%%M"},
      {"'50%' d", "50%% %#d"},
      {"%", "%%"},
      {"mm'%S'", "%M%%S"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picture);
    EXPECT_EQ(c.expected,
              Narrow(ConvertLocalePicture(c.picture, static_cast<std::int32_t>(std::strlen(c.picture) + 1))));
  }
}

TEST(ConvertLocalePictureTest, ReadsUpToTheTerminatorOrTheLength) {
  EXPECT_EQ("%H", Narrow(ConvertLocalePicture("HHmm", 2)));
  EXPECT_EQ("%#H", Narrow(ConvertLocalePicture("HHmm", 1)));
  EXPECT_EQ("", Narrow(ConvertLocalePicture("HHmm", 0)));
  EXPECT_EQ("", Narrow(ConvertLocalePicture("HHmm", -3)));
  const char embedded[] = {'H', 'H', '\0', 'm', 'm'};
  EXPECT_EQ("%H", Narrow(ConvertLocalePicture(embedded, 5)));
  EXPECT_EQ("ab", Narrow(ConvertLocalePicture("'ab'cd", 4)));
}

}  // namespace
