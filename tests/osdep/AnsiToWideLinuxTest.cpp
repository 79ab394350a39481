// The conversions over the Linux layer: which calls reach the system, the ANSI
// code page chosen by QV_ACP, replacement and best-fit characters.
#include "osdep/AnsiToWide.h"

#include "osdep/TaskString.h"
#include "platform/testing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

namespace os = qv::brel::osdep;
using qv::brel::AString;
using qv::brel::WString;
using Text = std::basic_string<WCHAR>;
namespace control = qv_platform_testing;

Text TextOf(const WString& s) { return Text(s.begin(), s.end()); }

Text ToWide(const std::string& bytes, const char* page) {
  WCHAR* first = nullptr;
  WCHAR* last = nullptr;
  os::AnsiToWide(bytes.data(), bytes.data() + bytes.size(), page, first, last);
  std::unique_ptr<WCHAR[]> owner(first);
  return Text(first, last);
}

std::string ToAnsi(const Text& text, const char* page) {
  char* first = nullptr;
  char* last = nullptr;
  os::WideToAnsi(text.data(), text.data() + text.size(), page, first, last);
  std::unique_ptr<char[]> owner(first);
  return std::string(first, last);
}

// Sets QV_ACP for one test and puts back what was there.
class AnsiCodePage : public testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("QV_ACP");
    hadValue_ = old != nullptr;
    if (old) oldValue_ = old;
    unsetenv("QV_ACP");
  }
  void TearDown() override {
    if (hadValue_) {
      setenv("QV_ACP", oldValue_.c_str(), 1);
    } else {
      unsetenv("QV_ACP");
    }
  }
  void use(const char* page) { setenv("QV_ACP", page, 1); }

 private:
  bool hadValue_ = false;
  std::string oldValue_;
};

TEST(ConversionCalls, EmptyInputNeverReachesTheSystem) {
  const long before = control::CodePageConversionCalls();
  const char narrow[] = "x";
  const WCHAR wide[] = QV_W("x");
  WCHAR* wideFirst = nullptr;
  WCHAR* wideLast = nullptr;
  char* narrowFirst = nullptr;
  char* narrowLast = nullptr;
  for (const char* page : {"", "US-ASCII", "cp932"}) {
    os::AnsiToWide(narrow, narrow, page, wideFirst, wideLast);
    delete[] wideFirst;
    os::WideToAnsi(wide, wide, page, narrowFirst, narrowLast);
    delete[] narrowFirst;
  }
  const AString a(QV_W(""));
  const AString b{WString()};
  const AString c(static_cast<const WCHAR*>(nullptr));
  const WString d("");
  const WString e(static_cast<const char*>(nullptr));
  EXPECT_EQ(control::CodePageConversionCalls(), before);
}

TEST(ConversionCalls, EachConversionMeasuresThenConverts) {
  const long before = control::CodePageConversionCalls();
  EXPECT_EQ(ToWide("abc", ""), QV_W("abc"));
  EXPECT_EQ(control::CodePageConversionCalls(), before + 2);
  EXPECT_EQ(ToAnsi(QV_W("abc"), ""), "abc");
  EXPECT_EQ(control::CodePageConversionCalls(), before + 4);
  const WString w("abc");
  const AString a(w);
  EXPECT_EQ(control::CodePageConversionCalls(), before + 8);
}

TEST_F(AnsiCodePage, Utf8ByDefault) {
  EXPECT_EQ(GetACP(), 65001u);
  const WString wide("caf\xC3\xA9 \xE2\x82\xAC");
  EXPECT_EQ(TextOf(wide), QV_W("caf\u00E9 \u20AC"));
  EXPECT_EQ(wide.capacity(), 6u);
  const AString narrow(wide);
  EXPECT_STREQ(narrow.c_str(), "caf\xC3\xA9 \xE2\x82\xAC");
  EXPECT_EQ(narrow.capacity(), 9u);
  const AString fromPointer(QV_W("\U0001F600"));
  EXPECT_STREQ(fromPointer.c_str(), "\xF0\x9F\x98\x80");
  EXPECT_EQ(fromPointer.capacity(), 4u);
}

TEST_F(AnsiCodePage, Utf8InvalidInputGetsReplacementCharacters) {
  EXPECT_EQ(TextOf(WString("a\xFF" "b")), QV_W("a\uFFFDb"));
  EXPECT_EQ(TextOf(WString("\xE2\x82")), QV_W("\uFFFD"));
  const WCHAR lone[] = {WCHAR('x'), WCHAR(0xD800), WCHAR('y'), 0};
  EXPECT_STREQ(AString(lone).c_str(), "x\xEF\xBF\xBDy");
}

TEST_F(AnsiCodePage, Windows1252) {
  use("1252");
  EXPECT_EQ(GetACP(), 1252u);
  EXPECT_EQ(TextOf(WString("\x80 caf\xE9")), QV_W("\u20AC caf\u00E9"));
  EXPECT_STREQ(AString(WString(QV_W("\u20AC caf\u00E9"))).c_str(), "\x80 caf\xE9");
  // Not in 1252: best fit, or the default character.
  EXPECT_STREQ(AString(QV_W("\u0100\u0142\u4E00")).c_str(), "Al?");
}

TEST_F(AnsiCodePage, UsAsciiAndJapanese) {
  use("20127");
  EXPECT_EQ(GetACP(), 20127u);
  EXPECT_EQ(TextOf(WString("\xC1")), QV_W("A"));
  EXPECT_STREQ(AString(QV_W("caf\u00E9")).c_str(), "cafe");
  use("932");
  EXPECT_EQ(GetACP(), 932u);
  EXPECT_EQ(TextOf(WString("\x82\xA0")), Text(1, WCHAR(0x3042)));
}

TEST_F(AnsiCodePage, UnknownValuesMeanUtf8) {
  for (const char* value : {"", "1251", "65001", "utf-8", "cp1252"}) {
    use(value);
    EXPECT_EQ(GetACP(), 65001u) << value;
  }
}

struct NamedCase {
  const char* page;
  std::string bytes;
  Text wide;
};

TEST(NamedCodePages, ToWide) {
  const NamedCase cases[] = {
      {"US-ASCII", "abc", QV_W("abc")},
      {"US-ASCII", "\xC1\xE9\x80", Text{WCHAR('A'), WCHAR('i'), WCHAR(0)}},
      {"cp932", "\x81", Text(1, WCHAR(0x30FB))},
      // A lead byte takes the next byte with it, as Windows converts.
      {"cp932", "\x81\x20", Text(1, WCHAR(0x30FB))},
      {"cp932", "\x5C\x7E", QV_W("\\~")},
      {"cp932", "\xB1", Text(1, WCHAR(0xFF71))},
  };
  for (const NamedCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.page << " " << testing::PrintToString(c.bytes));
    EXPECT_EQ(ToWide(c.bytes, c.page), c.wide);
  }
}

TEST(NamedCodePages, ToAnsiWithBestFit) {
  const NamedCase cases[] = {
      {"US-ASCII", "cafe", QV_W("caf\u00E9")},
      {"US-ASCII", "AEIOUaeiou", QV_W("\u00C0\u00C9\u00CE\u00D5\u00DC\u00E0\u00E9\u00EE\u00F5\u00FC")},
      {"US-ASCII", "?", QV_W("\u20AC")},
      {"US-ASCII", "?", Text(1, WCHAR(0xD800))},
      {"cp932", "e", QV_W("\u00E9")},
      {"cp932", "?", QV_W("\u0E01")},
  };
  for (const NamedCase& c : cases) {
    SCOPED_TRACE(c.page);
    EXPECT_EQ(ToAnsi(c.wide, c.page), c.bytes);
  }
}

}  // namespace
