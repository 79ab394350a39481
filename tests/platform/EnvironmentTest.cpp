// The environment variables that the layer reads at every call of its hot
// paths: after every kind of change a program can make, the values it reads
// are those getenv gives, and the settings and the zone that the Windows
// functions answer follow them.
#include "platform/linux/environment.h"
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

const char* const kNames[qv_environment::kVariables] = {"TZ", "QV_LOCALE_SSHORTDATE",
                                                         "QV_LOCALE_STIMEFORMAT", "QV_LOCALE_SDECIMAL"};

// The process's environment, put back as it was when the test ends.
class SavedEnvironment {
 public:
  SavedEnvironment() {
    for (char** entry = environ; entry && *entry; ++entry) entries_.emplace_back(*entry);
  }
  ~SavedEnvironment() {
    clearenv();
    for (const std::string& entry : entries_) {
      const std::size_t equals = entry.find('=');
      if (equals != std::string::npos)
        setenv(entry.substr(0, equals).c_str(), entry.c_str() + equals + 1, 1);
    }
    tzset();
  }

 private:
  std::vector<std::string> entries_;
};

std::string Shown(const char* value) { return value ? std::string("\"") + value + "\"" : "unset"; }

void ExpectAsGetenv() {
  const char* const* values = qv_environment::Lookup();
  for (int v = 0; v < qv_environment::kVariables; ++v)
    EXPECT_EQ(Shown(std::getenv(kNames[v])), Shown(values[v])) << kNames[v];
}

TEST(EnvironmentTest, EveryChangeShowsAtTheNextLookup) {
  SavedEnvironment saved;
  // Strings given to putenv and arrays put in place of environ stay the
  // program's, so they live as long as the test.
  static char zone[] = "TZ=AAA1";
  static char decimal[] = "QV_LOCALE_SDECIMAL=,";
  static char other[] = "XQ_OTHER=1";
  static char first[] = "TZ=FIRST1";
  static char second[] = "TZ=SECOND2";
  static char date[] = "QV_LOCALE_SSHORTDATE=d.M.yyyy";
  static char* own[] = {other, first, second, date, nullptr};
  static char* shorter[] = {decimal, nullptr};
  const struct {
    const char* label;
    std::function<void()> change;
    bool seen = true;
  } steps[] = {
      {"as it is", [] {}},
      {"a variable added", [] { setenv("TZ", "XST-2", 1); }},
      {"its value replaced", [] { setenv("TZ", "YST5", 1); }},
      {"the same value again", [] { setenv("TZ", "YST5", 1); }},
      {"another added", [] { setenv("QV_LOCALE_SDECIMAL", ":", 1); }},
      {"one before it removed", [] { unsetenv("TZ"); }},
      {"an unrelated one added", [] { setenv("XQ_UNRELATED", "1", 1); }},
      {"a string of the program's", [] { putenv(zone); }},
      {"its value written over in place", [] { zone[3] = 'B'; }},
      {"its name written over in place", [] { zone[1] = 'X'; }},
      // A string of the program's rewritten into a variable it was not is
      // the one change that is not seen until the array changes.
      {"its name back in place", [] { zone[1] = 'Z'; }, false},
      {"then the array changed", [] { setenv("XQ_UNRELATED", "2", 1); }},
      {"the program's string given again", [] { putenv(decimal); }},
      {"an array of the program's, the first entry of a name counting", [] { environ = own; }},
      {"an entry of that array replaced", [] { own[1] = second; }},
      {"a shorter array", [] { environ = shorter; }},
      {"no environment", [] { environ = nullptr; }},
      {"an array again", [] { environ = own; }},
      {"cleared", [] { clearenv(); }},
      {"one set after clearing", [] { setenv("QV_LOCALE_STIMEFORMAT", "HH:mm", 1); }},
      {"unset, the array emptied", [] { unsetenv("QV_LOCALE_STIMEFORMAT"); }},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.label);
    step.change();
    if (!step.seen) {
      EXPECT_EQ(nullptr, qv_environment::Lookup()[qv_environment::kTimeZone]);
      continue;
    }
    ExpectAsGetenv();
    ExpectAsGetenv();  // and again, from what was kept
  }
}

// In a stretch of a steady environment the first look holds until the
// outermost stretch ends; then a change shows again.
TEST(EnvironmentTest, ASteadyStretchLooksOnce) {
  SavedEnvironment saved;
  const auto zone = [] {
    const char* value = qv_environment::Lookup()[qv_environment::kTimeZone];
    return std::string(value ? value : "unset");
  };
  setenv("TZ", "XST-2", 1);
  qv_BeginSteadyEnvironment();
  EXPECT_EQ("XST-2", zone());
  setenv("TZ", "YST5", 1);
  EXPECT_EQ("XST-2", zone());
  qv_BeginSteadyEnvironment();
  qv_EndSteadyEnvironment();
  EXPECT_EQ("XST-2", zone());
  qv_EndSteadyEnvironment();
  EXPECT_EQ("YST5", zone());
  // An end without a begin changes nothing.
  qv_EndSteadyEnvironment();
  unsetenv("TZ");
  EXPECT_EQ("unset", zone());
}

// The Windows functions read through it: the decimal separator and the zone
// follow changes made with setenv.
TEST(EnvironmentTest, SettingsAndZoneFollowTheEnvironment) {
  SavedEnvironment saved;
  const time_t noon = 1241438709;  // 2009-05-04 12:05:09 UTC
  const struct {
    const char* decimal;
    const char* zone;
    const char* separator;
    int hour;
  } steps[] = {
      {",", "XST-2", ",", 14},
      {"::", "XST-2", "::", 14},
      {nullptr, "YST5", nullptr, 7},
      {".", nullptr, ".", 12},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.zone ? step.zone : "no zone");
    if (step.decimal) {
      setenv("QV_LOCALE_SDECIMAL", step.decimal, 1);
    } else {
      unsetenv("QV_LOCALE_SDECIMAL");
    }
    if (step.zone) {
      setenv("TZ", step.zone, 1);
    } else {
      setenv("TZ", "UTC0", 1);
    }
    char separator[8] = {};
    const int length = GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, separator, sizeof separator);
    if (step.separator) {
      EXPECT_EQ(static_cast<int>(std::strlen(step.separator)) + 1, length);
      EXPECT_STREQ(step.separator, separator);
    } else {
      EXPECT_GT(length, 0);  // the C library's decimal point
    }
    const struct tm* local = qv_ms_localtime(&noon);
    ASSERT_NE(nullptr, local);
    EXPECT_EQ(step.hour, local->tm_hour);
  }
}

}  // namespace
