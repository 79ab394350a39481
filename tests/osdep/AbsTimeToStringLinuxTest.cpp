// Time text in the user's formats, set through the layer's locale controls
// and environment, in time zones other than UTC, and the failures of the
// locale queries.
#include "osdep/AbsTimeToString.h"
#include "osdep/Exception.h"
#include "platform/testing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace {

using qv::brel::AString;
using qv::brel::WString;
using qv::brel::exception::OutOfRange;
using qv::brel::osdep::AbsTime;
using qv::brel::osdep::WinError;
using qv_platform_testing::ScopedLocaleInfo;
using namespace qv::brel::osdep;

// Seconds since 1904 of UTC dates (checked with Python's datetime).
constexpr std::int64_t k2009_05_04_120509 = 3324283509LL;  // 14:05:09 at UTC+2
constexpr std::int64_t k2009_12_31_215959 = 3345141599LL;  // 23:59:59 at UTC+2
constexpr std::int64_t k1969_12_31_230000 = 2082841200LL;
constexpr std::int64_t k2040_01_01_003000 = 4291835400LL;
constexpr std::int64_t k1601_01_01 = -9561628800LL;

AbsTime At(std::int64_t seconds, double fraction = 0.0) {
  return AbsTime(static_cast<double>(seconds), fraction);
}

std::string Narrow(const WString& text) { return std::string(AString(text).c_str()); }

// A POSIX zone two hours east of UTC, without daylight saving, so that the
// current offset is the offset of every date.
class LocalFormatsTest : public testing::Test {
 protected:
  void SetUp() override {
    qv_platform_testing::ResetLocaleInfo();
    unsetenv("QV_LOCALE_SSHORTDATE");
    unsetenv("QV_LOCALE_STIMEFORMAT");
    unsetenv("QV_LOCALE_SDECIMAL");
    setenv("TZ", "XST-2", 1);
    tzset();
  }
  void TearDown() override {
    qv_platform_testing::ResetLocaleInfo();
    setenv("TZ", "UTC0", 1);
    tzset();
  }

  static std::string UserText(AbsTime time, std::uint32_t digits, std::int32_t mode,
                              bool timeFirst = false) {
    return Narrow(AbsTimeToString(time, nullptr, nullptr, digits, mode, timeFirst, nullptr));
  }
};

TEST_F(LocalFormatsTest, UserPicturesInLocalTime) {
  const struct {
    const char* label;
    const char* date;
    const char* time;
    const char* decimal;
    AbsTime when;
    std::uint32_t digits;
    std::int32_t mode;
    const char* expected;
  } cases[] = {
      {"the user's example", "M/d/yyyy", "h:mm:ss tt", ".", At(k2009_05_04_120509, 0.1234), 3, 1,
       "5/4/2009 2:05:09.123 PM"},
      {"FILETIME local", "M/d/yyyy", "h:mm:ss tt", ".", At(k2009_05_04_120509, 0.1234), 3, 2,
       "5/4/2009 2:05:09.123 PM"},
      {"UTC", "M/d/yyyy", "h:mm:ss tt", ".", At(k2009_05_04_120509, 0.1234), 3, 0,
       "5/4/2009 12:05:09.123 PM"},
      {"comma as separator", "dd.MM.yyyy", "HH:mm:ss", ",", At(k2009_05_04_120509, 0.5), 1, 1,
       "04.05.2009 14:05:09,5"},
      {"a separator of four characters", "yyyy", "HH:mm:ss", " sec", At(k2009_05_04_120509, 0.25), 2,
       1, "2009 14:05:09 sec25"},
      {"carry at local midnight", "dd.MM.yyyy", "HH:mm:ss", ".", At(k2009_12_31_215959, 0.9996), 3, 1,
       "01.01.2010 00:00:00.000"},
      {"quoted word", "yyyy", "HH'h'mm", ".", At(k2009_05_04_120509), 3, 1, "2009 14h05"},
      {"yyy and g give nothing", "g yyy|yy", "H:mm", ".", At(k2009_05_04_120509), 0, 1, " |09 14:05"},
      {"empty date picture", "", "HH:mm:ss", ".", At(k2009_05_04_120509), 0, 1, "14:05:09"},
      {"percent signs, quoted and not", "'100%' yyyy", "HH%mm'%S'", ".", At(k2009_05_04_120509, 0.5),
       1, 1, "100% 2009 14%05%S"},
      {"percent before seconds", "yyyy", "%ss", ".", At(k2009_05_04_120509, 0.5), 1, 1,
       "2009 %09.5"},
      {"1969 falls back to the FILETIME conversion", "yyyy-MM-dd", "HH:mm:ss", ".",
       At(k1969_12_31_230000), 0, 1, "1970-01-01 01:00:00"},
      {"2040 is not cut to 32 bits", "yyyy-MM-dd", "HH:mm:ss", ".", At(k2040_01_01_003000), 0, 1,
       "2040-01-01 02:30:00"},
      {"1601 at UTC+2", "yyyy-MM-dd", "HH:mm", ".", At(k1601_01_01), 0, 2, "1601-01-01 02:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScopedLocaleInfo date(LOCALE_SSHORTDATE, c.date);
    ScopedLocaleInfo time(LOCALE_STIMEFORMAT, c.time);
    ScopedLocaleInfo decimal(LOCALE_SDECIMAL, c.decimal);
    EXPECT_EQ(c.expected, UserText(c.when, c.digits, c.mode));
  }
}

TEST_F(LocalFormatsTest, PicturesFromTheEnvironment) {
  setenv("QV_LOCALE_SSHORTDATE", "dddd d MMMM yyyy", 1);
  setenv("QV_LOCALE_STIMEFORMAT", "H.mm", 1);
  setenv("QV_LOCALE_SDECIMAL", ",", 1);
  EXPECT_EQ("%A %#d %B %Y", Narrow(GetSystemDateFormat()));
  EXPECT_EQ("%#H.%M", Narrow(GetSystemTimeFormat()));
  EXPECT_EQ(",", Narrow(GetDecimalSeparator()));
  EXPECT_EQ("14.05 Monday 4 May 2009", UserText(At(k2009_05_04_120509), 3, 1, true));
  // The test controls come first.
  ScopedLocaleInfo date(LOCALE_SSHORTDATE, "yy");
  EXPECT_EQ("%y", Narrow(GetSystemDateFormat()));
  unsetenv("QV_LOCALE_SSHORTDATE");
  unsetenv("QV_LOCALE_STIMEFORMAT");
  unsetenv("QV_LOCALE_SDECIMAL");
}

TEST_F(LocalFormatsTest, PicturesOfTheCLocale) {
  EXPECT_EQ("%m/%d/%y", Narrow(GetSystemDateFormat()));
  EXPECT_EQ("%H:%M:%S", Narrow(GetSystemTimeFormat()));
  EXPECT_EQ(".", Narrow(GetDecimalSeparator()));
  EXPECT_EQ("05/04/09 14:05:09.250", UserText(At(k2009_05_04_120509, 0.25), 3, 1));
}

// The error number and throw site of a WinError from call.
template <class Call>
void ExpectWinError(Call call, const char* file, int line, std::int32_t error) {
  try {
    call();
    ADD_FAILURE() << "no exception";
  } catch (const WinError& e) {
    EXPECT_STREQ(file, e.file);
    EXPECT_EQ(line, e.line);
    EXPECT_EQ(error, e.osError());
  }
}

TEST_F(LocalFormatsTest, UnreadableLocaleSettingsThrowWinError) {
  const std::string tooLong(512, 'x');  // with its terminator one byte too many
  const std::string longest(511, 'x');
  {
    ScopedLocaleInfo date(LOCALE_SSHORTDATE, tooLong.c_str());
    ExpectWinError([] { GetSystemDateFormat(); }, "osdep\\GetSystemDateFormat", 47, 122);
    ExpectWinError([] { UserText(At(k2009_05_04_120509), 0, 1); }, "osdep\\GetSystemDateFormat", 47,
                   122);
  }
  {
    ScopedLocaleInfo date(LOCALE_SSHORTDATE, longest.c_str());
    EXPECT_EQ(longest.size(), GetSystemDateFormat().length());
  }
  {
    ScopedLocaleInfo time(LOCALE_STIMEFORMAT, tooLong.c_str());
    ExpectWinError([] { GetSystemTimeFormat(); }, "osdep\\GetSystemTimeFormat", 47, 122);
  }
  {
    ScopedLocaleInfo decimal(LOCALE_SDECIMAL, "12345");
    ExpectWinError([] { GetDecimalSeparator(); }, "osdep\\AbsTimeToString", 184, 122);
    ExpectWinError([] { UserText(At(k2009_05_04_120509), 1, 1); }, "osdep\\AbsTimeToString", 184, 122);
    // Without digits the separator is not read.
    EXPECT_EQ("05/04/09 14:05:09", UserText(At(k2009_05_04_120509), 0, 1));
  }
  qv_platform_testing::FailLocaleInfo(LOCALE_SSHORTDATE, 5);
  ExpectWinError([] { GetSystemDateFormat(); }, "osdep\\GetSystemDateFormat", 47, 5);
  // The date format is asked for before the time format.
  qv_platform_testing::FailLocaleInfo(LOCALE_STIMEFORMAT, 8);
  ExpectWinError([] { UserText(At(k2009_05_04_120509), 0, 1); }, "osdep\\GetSystemDateFormat", 47, 5);
  qv_platform_testing::FailLocaleInfo(LOCALE_SSHORTDATE, 0);
  ExpectWinError([] { UserText(At(k2009_05_04_120509), 0, 1); }, "osdep\\GetSystemTimeFormat", 47, 8);
  // A given pattern needs no picture.
  EXPECT_EQ("2009", Narrow(AbsTimeToString(At(k2009_05_04_120509), QV_W("%Y"), QV_W(""), 0, 1,
                                           false, nullptr)));
}

// A successful call leaves the thread's last error as it was, also when a
// setting that it reads but does not need cannot be read.
TEST_F(LocalFormatsTest, ASettingNotNeededLeavesNoTrace) {
  const struct {
    const char* label;
    LCTYPE failing;
    const WCHAR* datePattern;
    const WCHAR* timePattern;
    std::uint32_t digits;
    const char* expected;
  } cases[] = {
      {"nothing fails", 0, nullptr, nullptr, 2, "05/04/09 14:05:09.13"},
      {"the separator, without a time", LOCALE_SDECIMAL, nullptr, QV_W(""), 3, "05/04/09"},
      {"the date picture, for a given date", LOCALE_SSHORTDATE, QV_W("%Y"), nullptr, 1, "2009 14:05:09.1"},
      {"the time picture, for a given time", LOCALE_STIMEFORMAT, nullptr, QV_W("%M"), 0, "05/04/09 05"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.failing) qv_platform_testing::FailLocaleInfo(c.failing, ERROR_ACCESS_DENIED);
    SetLastError(0xdeadbeef);
    EXPECT_EQ(c.expected, Narrow(AbsTimeToString(At(k2009_05_04_120509, 0.125), c.datePattern,
                                                 c.timePattern, c.digits, 1, false, nullptr)));
    EXPECT_EQ(0xdeadbeefu, GetLastError());
    qv_platform_testing::ResetLocaleInfo();
  }
}

// The FILETIME conversion to local time adds the offset as Windows does,
// wrapping around below 0 and never failing: east of UTC a count just below
// 1601 is a local time in 1601; west of UTC the local count of 1601-01-01
// 00:00 UTC wraps beyond 2^63, which the SYSTEMTIME conversion refuses.
TEST_F(LocalFormatsTest, LocalFileTimeAtTheStartOfTheRange) {
  for (std::int32_t mode : {1, 2}) {
    EXPECT_EQ("1601 01", Narrow(AbsTimeToString(At(k1601_01_01 - 1), QV_W("%Y"), QV_W("%H"), 0, mode,
                                                false, nullptr)))
        << mode;
  }
  setenv("TZ", "YST5", 1);
  tzset();
  try {
    AbsTimeToString(At(k1601_01_01), QV_W("%Y"), QV_W("%H"), 0, 2, false, nullptr);
    ADD_FAILURE();
  } catch (const OutOfRange& e) {
    EXPECT_STREQ("osdep\\AbsTimeToString", e.file);
    EXPECT_EQ(144, e.line);
  }
  EXPECT_EQ("1601 00", Narrow(AbsTimeToString(At(k1601_01_01), QV_W("%Y"), QV_W("%H"), 0, 0, false,
                                              nullptr)));
}

TEST_F(LocalFormatsTest, LocalTmRoundsOrTruncatesTheSeconds) {
  struct tm out;
  LocalTm(At(k2009_05_04_120509, 0.75), out, true);
  EXPECT_EQ(10, out.tm_sec);
  EXPECT_EQ(14, out.tm_hour);
  LocalTm(At(k2009_05_04_120509, 0.75), out, false);
  EXPECT_EQ(9, out.tm_sec);
  FileTimeLocalTm(At(k2009_05_04_120509, 0.75), out);
  EXPECT_EQ(9, out.tm_sec);
  EXPECT_EQ(14, out.tm_hour);
  EXPECT_EQ(-1, out.tm_isdst);
  UtcTm(At(k2009_05_04_120509, 0.75), out);
  EXPECT_EQ(12, out.tm_hour);
}

// Local conversions on many threads at once: each thread's texts are those of
// its own times (the C runtime's conversion is shared by the process).
TEST_F(LocalFormatsTest, LocalTextOnManyThreads) {
  const int kThreads = 16;
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < 200; ++i) {
        // t hours and i seconds after 2009-05-04 12:05:09 UTC.
        const AbsTime when = At(k2009_05_04_120509 + 3600 * t + i, 0.5);
        const std::string text = Narrow(
            AbsTimeToString(when, QV_W("%d"), QV_W("%H:%M:%S"), 1, 1, false, nullptr));
        char expected[32];
        const int seconds = 9 + i;
        const int hour = 14 + t + (5 + seconds / 60) / 60;
        std::snprintf(expected, sizeof expected, "%02d %02d:%02d:%02d.5", 4 + hour / 24, hour % 24,
                      (5 + seconds / 60) % 60, seconds % 60);
        if (text != expected && failures[t].empty()) failures[t] = text + " for " + expected;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ("", failures[t]) << t;
}

}  // namespace

namespace {

// Calls one after another on one thread, each changing one input or setting
// from the call before: every change shows at once, and going back to an
// earlier input gives its text again.
TEST_F(LocalFormatsTest, EachChangedInputOrSettingShowsAtTheNextCall) {
  enum class Change { None, Date, Time, Decimal, Zone };
  const struct {
    const char* label;
    Change change;
    const char* value;
    const WCHAR* datePattern;
    std::uint32_t digits;
    bool timeFirst;
    const WCHAR* suffix;
    const char* expected;
  } steps[] = {
      {"first", Change::None, nullptr, nullptr, 3, false, nullptr, "5/4/2009 2:05:09.123 PM"},
      {"again", Change::None, nullptr, nullptr, 3, false, nullptr, "5/4/2009 2:05:09.123 PM"},
      {"separator", Change::Decimal, ",", nullptr, 3, false, nullptr, "5/4/2009 2:05:09,123 PM"},
      {"longer separator", Change::Decimal, "::", nullptr, 3, false, nullptr,
       "5/4/2009 2:05:09::123 PM"},
      {"digits", Change::None, nullptr, nullptr, 1, false, nullptr, "5/4/2009 2:05:09::1 PM"},
      {"no digits", Change::None, nullptr, nullptr, 0, false, nullptr, "5/4/2009 2:05:09 PM"},
      {"time picture", Change::Time, "HH:mm:ss", nullptr, 2, false, nullptr, "5/4/2009 14:05:09::12"},
      {"time first", Change::None, nullptr, nullptr, 2, true, nullptr, "14:05:09::12 5/4/2009"},
      {"suffix", Change::None, nullptr, nullptr, 2, true, QV_W("h"), "14:05:09::12 h 5/4/2009"},
      {"date picture", Change::Date, "yyyy", nullptr, 2, true, QV_W("h"), "14:05:09::12 h 2009"},
      {"a pattern with the picture's text", Change::None, nullptr, QV_W("yyyy"), 2, true, QV_W("h"),
       "14:05:09::12 h yyyy"},
      {"the picture again", Change::None, nullptr, nullptr, 2, true, QV_W("h"), "14:05:09::12 h 2009"},
      {"time zone", Change::Zone, "XST-3", nullptr, 2, true, QV_W("h"), "15:05:09::12 h 2009"},
      {"no time", Change::Time, "", nullptr, 2, false, QV_W("h"), "2009"},
      {"separator while no time is shown", Change::Decimal, ".", nullptr, 2, false, QV_W("h"), "2009"},
      {"time back", Change::Time, "h:mm:ss tt", nullptr, 3, false, nullptr, "2009 3:05:09.123 PM"},
  };
  setenv("QV_LOCALE_SSHORTDATE", "M/d/yyyy", 1);
  setenv("QV_LOCALE_STIMEFORMAT", "h:mm:ss tt", 1);
  setenv("QV_LOCALE_SDECIMAL", ".", 1);
  for (const auto& step : steps) {
    SCOPED_TRACE(step.label);
    switch (step.change) {
      case Change::None: break;
      case Change::Date: setenv("QV_LOCALE_SSHORTDATE", step.value, 1); break;
      case Change::Time: setenv("QV_LOCALE_STIMEFORMAT", step.value, 1); break;
      case Change::Decimal: setenv("QV_LOCALE_SDECIMAL", step.value, 1); break;
      case Change::Zone: setenv("TZ", step.value, 1); break;
    }
    EXPECT_EQ(step.expected, Narrow(AbsTimeToString(At(k2009_05_04_120509, 0.1234), step.datePattern,
                                                    nullptr, step.digits, kLocalTime, step.timeFirst,
                                                    step.suffix)));
  }
  unsetenv("QV_LOCALE_SSHORTDATE");
  unsetenv("QV_LOCALE_STIMEFORMAT");
  unsetenv("QV_LOCALE_SDECIMAL");
}

}  // namespace
