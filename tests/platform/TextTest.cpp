// The layer's text conversion on its own (platform/linux/text.h): every
// conversion converts all of its input, replacing what is invalid or cannot
// be held as Windows does without flags, and answers whether the text came
// through exactly.
#include "platform/linux/text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

namespace text = qv_platform_internal;

// Sets QV_ACP for one test (null: unset) and puts back what was there.
class AnsiCodePage {
 public:
  explicit AnsiCodePage(const char* page) {
    const char* old = std::getenv("QV_ACP");
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (page) {
      setenv("QV_ACP", page, 1);
    } else {
      unsetenv("QV_ACP");
    }
  }
  ~AnsiCodePage() {
    if (had_) {
      setenv("QV_ACP", old_.c_str(), 1);
    } else {
      unsetenv("QV_ACP");
    }
  }
  AnsiCodePage(const AnsiCodePage&) = delete;
  AnsiCodePage& operator=(const AnsiCodePage&) = delete;

 private:
  bool had_ = false;
  std::string old_;
};

struct NarrowCase {
  const char* what;
  const char* acp;  // QV_ACP; null: unset (UTF-8)
  std::string narrow;
  std::u16string wide;
  bool exact;
};

const NarrowCase kFromUtf8[] = {
    {"ASCII", nullptr, "abc", u"abc", true},
    {"accented letter", nullptr, "caf\xC3\xA9", u"caf\u00E9", true},
    {"character beyond the BMP", nullptr, "\xF0\x9F\x98\x80", u"\U0001F600", true},
    {"byte that is no UTF-8", nullptr, "a\xFF" "b", u"a\uFFFDb", false},
    {"sequence cut short", nullptr, "\xE2\x82", u"\uFFFD", false},
    {"surrogate in UTF-8", nullptr, "\xED\xA0\x80", u"\uFFFD\uFFFD", false},
    {"sequence cut short before a letter", nullptr, "\xE2\x41", u"\uFFFD", false},
    {"lead byte before a letter", nullptr, "\xE2\x41\x42", u"\uFFFDAB", false},
};

TEST(TextConversion, Utf8ToUtf16ReplacesIllFormedParts) {
  for (const NarrowCase& c : kFromUtf8) {
    std::u16string wide = u"sentinel";
    EXPECT_EQ(text::Utf8ToUtf16(c.narrow, wide), c.exact) << c.what;
    EXPECT_EQ(wide, c.wide) << c.what;
  }
}

const NarrowCase kToUtf8[] = {
    {"ASCII", nullptr, "abc", u"abc", true},
    {"accented letter", nullptr, "caf\xC3\xA9", u"caf\u00E9", true},
    {"surrogate pair", nullptr, "\xF0\x9F\x98\x80", u"\U0001F600", true},
    {"lone high surrogate", nullptr, "a\xEF\xBF\xBD" "b", std::u16string(u"a") + char16_t(0xD800) + u"b",
     false},
    {"lone low surrogate at the end", nullptr, "\xEF\xBF\xBD", std::u16string(1, char16_t(0xDC00)),
     false},
};

TEST(TextConversion, Utf16ToUtf8ReplacesLoneSurrogates) {
  for (const NarrowCase& c : kToUtf8) {
    std::string narrow = "sentinel";
    EXPECT_EQ(text::Utf16ToUtf8(c.wide, narrow), c.exact) << c.what;
    EXPECT_EQ(narrow, c.narrow) << c.what;
  }
}

const NarrowCase kToAnsi[] = {
    {"UTF-8 code page", nullptr, "caf\xC3\xA9", u"caf\u00E9", true},
    {"1252 holds the letter", "1252", "caf\xE9", u"caf\u00E9", true},
    {"best-fit letter", "1252", "a", u"\u0101", false},
    {"default character", "1252", "?", u"\u65E5", false},
    {"US-ASCII best fit", "20127", "e", u"\u00E9", false},
};

TEST(TextConversion, Utf16ToAnsiUsesBestFitAndDefaultCharacters) {
  for (const NarrowCase& c : kToAnsi) {
    const AnsiCodePage page(c.acp);
    std::string narrow = "sentinel";
    EXPECT_EQ(text::Utf16ToAnsi(c.wide.data(), c.wide.size(), narrow), c.exact) << c.what;
    EXPECT_EQ(narrow, c.narrow) << c.what;
  }
}

const NarrowCase kFromAnsi[] = {
    {"UTF-8 code page", nullptr, "caf\xC3\xA9", u"caf\u00E9", true},
    {"invalid in the UTF-8 code page", nullptr, "\xFF", u"\uFFFD", false},
    {"1252 letter", "1252", "caf\xE9", u"caf\u00E9", true},
    // Windows maps the bytes that 1252 leaves undefined to themselves.
    {"undefined 1252 byte", "1252", "\x81", u"\u0081", true},
    {"US-ASCII byte above 0x7F", "20127", "\xE9", u"i", false},
};

TEST(TextConversion, AnsiToUtf16AsWindowsDecodesTheCodePage) {
  for (const NarrowCase& c : kFromAnsi) {
    const AnsiCodePage page(c.acp);
    std::u16string wide = u"sentinel";
    EXPECT_EQ(text::AnsiToUtf16(c.narrow.data(), c.narrow.size(), wide), c.exact) << c.what;
    EXPECT_EQ(wide, c.wide) << c.what;
  }
}

// Between UTF-8 and the ANSI code page: exact only when both steps are.
TEST(TextConversion, Utf8AndAnsiThroughUtf16) {
  {
    const AnsiCodePage page("1252");
    std::string out;
    EXPECT_TRUE(text::Utf8ToAnsi(std::string("caf\xC3\xA9"), out));
    EXPECT_EQ(out, "caf\xE9");
    EXPECT_FALSE(text::Utf8ToAnsi(std::string("\xFF"), out)) << "not UTF-8";
    EXPECT_EQ(out, "?");
    EXPECT_FALSE(text::Utf8ToAnsi(std::string("\xE6\x97\xA5"), out)) << "not in 1252";
    EXPECT_EQ(out, "?");
    EXPECT_TRUE(text::AnsiToUtf8("caf\xE9", 4, out));
    EXPECT_EQ(out, "caf\xC3\xA9");
  }
  const AnsiCodePage page(nullptr);
  std::string out;
  EXPECT_FALSE(text::AnsiToUtf8("a\xFF", 2, out));
  EXPECT_EQ(out, "a\xEF\xBF\xBD");
  EXPECT_FALSE(text::Utf8ToAnsi(std::string("a\xFF"), out));
  EXPECT_EQ(out, "a\xEF\xBF\xBD");
}

}  // namespace
