// GetLocaleInfoA for the short-date and time pictures and the decimal
// separator: test controls, environment, the C locale, and buffer rules.
#include "platform/testing.h"
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

class LocaleInfoTest : public testing::Test {
 protected:
  void SetUp() override {
    qv_platform_testing::ResetLocaleInfo();
    for (const char* name : {"QV_LOCALE_SSHORTDATE", "QV_LOCALE_STIMEFORMAT", "QV_LOCALE_SDECIMAL"})
      unsetenv(name);
  }
  void TearDown() override { SetUp(); }

  // The answer for type in a 64-byte buffer followed by guard bytes.
  static std::string Query(LCTYPE type, int* result = nullptr) {
    char buffer[80];
    std::memset(buffer, '@', sizeof buffer);
    SetLastError(0xdeadbeef);
    const int n = GetLocaleInfoA(LOCALE_USER_DEFAULT, type, buffer, 64);
    if (result) *result = n;
    for (int i = 64; i < 80; ++i) EXPECT_EQ('@', buffer[i]);
    if (n <= 0) return "<failed>";
    EXPECT_EQ(0xdeadbeefu, GetLastError());
    EXPECT_EQ('\0', buffer[n - 1]);
    return std::string(buffer);
  }
};

TEST_F(LocaleInfoTest, PicturesOfTheCLocale) {
  int n = 0;
  EXPECT_EQ("MM/dd/yy", Query(LOCALE_SSHORTDATE, &n));
  EXPECT_EQ(9, n);
  EXPECT_EQ("HH:mm:ss", Query(LOCALE_STIMEFORMAT));
  EXPECT_EQ(".", Query(LOCALE_SDECIMAL, &n));
  EXPECT_EQ(2, n);
  // The user's override flag changes nothing here.
  EXPECT_EQ("HH:mm:ss", Query(LOCALE_STIMEFORMAT | LOCALE_NOUSEROVERRIDE));
}

TEST_F(LocaleInfoTest, TheEnvironmentAndThenTheControlsComeFirst) {
  setenv("QV_LOCALE_SSHORTDATE", "d/M/yyyy", 1);
  setenv("QV_LOCALE_SDECIMAL", ",", 1);
  EXPECT_EQ("d/M/yyyy", Query(LOCALE_SSHORTDATE));
  EXPECT_EQ(",", Query(LOCALE_SDECIMAL));
  EXPECT_EQ("HH:mm:ss", Query(LOCALE_STIMEFORMAT));
  {
    qv_platform_testing::ScopedLocaleInfo date(LOCALE_SSHORTDATE, "yyyy-MM-dd");
    EXPECT_EQ("yyyy-MM-dd", Query(LOCALE_SSHORTDATE));
    {
      qv_platform_testing::ScopedLocaleInfo inner(LOCALE_SSHORTDATE, "yy");
      EXPECT_EQ("yy", Query(LOCALE_SSHORTDATE));
    }
    EXPECT_EQ("yyyy-MM-dd", Query(LOCALE_SSHORTDATE));
    // An empty answer is a picture too.
    qv_platform_testing::ScopedLocaleInfo empty(LOCALE_SDECIMAL, "");
    int n = 0;
    EXPECT_EQ("", Query(LOCALE_SDECIMAL, &n));
    EXPECT_EQ(1, n);
  }
  EXPECT_EQ("d/M/yyyy", Query(LOCALE_SSHORTDATE));
  EXPECT_EQ(",", Query(LOCALE_SDECIMAL));
}

TEST_F(LocaleInfoTest, BufferSizes) {
  qv_platform_testing::ScopedLocaleInfo time(LOCALE_STIMEFORMAT, "h:mm tt");
  // Size 0 asks for the length with the terminator and writes nothing.
  SetLastError(0xdeadbeef);
  EXPECT_EQ(8, GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STIMEFORMAT, nullptr, 0));
  EXPECT_EQ(0xdeadbeefu, GetLastError());
  char buffer[16];
  std::memset(buffer, '@', sizeof buffer);
  EXPECT_EQ(8, GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, LOCALE_STIMEFORMAT, buffer, 8));
  EXPECT_STREQ("h:mm tt", buffer);
  EXPECT_EQ('@', buffer[8]);
  std::memset(buffer, '@', sizeof buffer);
  SetLastError(0xdeadbeef);
  EXPECT_EQ(0, GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STIMEFORMAT, buffer, 7));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
  // Windows writes what fits, without a terminator (as the sweep,
  // tests/sweep/, finds it answering), and nothing after it.
  EXPECT_EQ(std::string(buffer, 8), "h:mm tt@");
  std::memset(buffer, '@', sizeof buffer);
  EXPECT_EQ(0, GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STIMEFORMAT, buffer, 1));
  EXPECT_EQ(std::string(buffer, 2), "h@");
}

TEST_F(LocaleInfoTest, RefusedQueries) {
  char buffer[16];
  const struct {
    const char* label;
    LCID locale;
    LCTYPE type;
    char* data;
    int size;
    DWORD error;
  } cases[] = {
      {"another type", LOCALE_USER_DEFAULT, 0x20, buffer, 16, ERROR_INVALID_FLAGS},
      {"another locale", 0x0407, LOCALE_SDECIMAL, buffer, 16, ERROR_INVALID_PARAMETER},
      {"a negative size", LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, buffer, -1, ERROR_INVALID_PARAMETER},
      {"no buffer", LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, nullptr, 16, ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SetLastError(0xdeadbeef);
    EXPECT_EQ(0, GetLocaleInfoA(c.locale, c.type, c.data, c.size));
    EXPECT_EQ(c.error, GetLastError());
  }
  qv_platform_testing::FailLocaleInfo(LOCALE_SSHORTDATE, ERROR_ACCESS_DENIED);
  int n = 1;
  EXPECT_EQ("<failed>", Query(LOCALE_SSHORTDATE, &n));
  EXPECT_EQ(0, n);
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
  EXPECT_EQ("HH:mm:ss", Query(LOCALE_STIMEFORMAT));
  qv_platform_testing::FailLocaleInfo(LOCALE_SSHORTDATE, 0);
  EXPECT_EQ("MM/dd/yy", Query(LOCALE_SSHORTDATE));
}

// Pictures of the C library formats of other locales.
TEST(PictureOfFormatTest, ConversionsLiteralsAndModifiers) {
  const struct {
    const char* format;
    const char* picture;
  } cases[] = {
      {"%m/%d/%y", "MM/dd/yy"},
      {"%d.%m.%Y", "dd.MM.yyyy"},
      {"%Y-%m-%d", "yyyy-MM-dd"},
      {"%F", "yyyy-MM-dd"},
      {"%D", "MM/dd/yy"},
      {"%e %b %Y", "d MMM yyyy"},
      {"%a %A %B %h", "ddd dddd MMMM MMM"},
      {"%H:%M:%S", "HH:mm:ss"},
      {"%T", "HH:mm:ss"},
      {"%R", "HH:mm"},
      {"%r", "hh:mm:ss tt"},
      {"%I:%M:%S %p", "hh:mm:ss tt"},
      {"%l.%M %P", "h.mm tt"},
      {"%k", "H"},
      {"%Ey %Od %-d %_H %02m", "yy dd dd HH MM"},
      // Literal letters are quoted; a quote cannot be written and is dropped.
      {"%Hh%M", "HH'h'mm"},
      {"%Y年%m月%d日", "yyyy年MM月dd日"},
      {"it's %H", "'i''t''s' HH"},
      {"100%%", "100%"},
      {"%n%t", "  "},
      {"%Z %z %C %", "   "},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(c.picture, qv_platform_testing::PictureOfFormat(c.format));
  }
}

}  // namespace
