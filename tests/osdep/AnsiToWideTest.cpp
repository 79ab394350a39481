// AnsiToWide, WideToAnsi and the conversion constructors of the strings, with
// text that every system converts alike.
#include "osdep/AnsiToWide.h"

#include "osdep/Exception.h"
#include "osdep/TaskString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

namespace ex = qv::brel::exception;
namespace os = qv::brel::osdep;
using qv::brel::AString;
using qv::brel::WString;
using Text = std::basic_string<WCHAR>;

// The result of a conversion, freed as an array.
template <class Unit>
struct Converted {
  std::unique_ptr<Unit[]> buffer;
  Unit* first = nullptr;
  Unit* last = nullptr;
  std::basic_string<Unit> text() const { return std::basic_string<Unit>(first, last); }
};

Converted<WCHAR> ToWide(const char* first, const char* last, const char* page) {
  Converted<WCHAR> out;
  os::AnsiToWide(first, last, page, out.first, out.last);
  out.buffer.reset(out.first);
  return out;
}

Converted<char> ToAnsi(const WCHAR* first, const WCHAR* last, const char* page) {
  Converted<char> out;
  os::WideToAnsi(first, last, page, out.first, out.last);
  out.buffer.reset(out.first);
  return out;
}

const char* const kPages[] = {"", "US-ASCII", "cp932"};

TEST(AnsiToWide, EmptyRangeGivesATerminatedBuffer) {
  const char text[] = "abc";
  for (const char* page : kPages) {
    SCOPED_TRACE(page);
    const Converted<WCHAR> wide = ToWide(text, text, page);
    ASSERT_NE(wide.first, nullptr);
    EXPECT_EQ(wide.first, wide.last);
    EXPECT_EQ(*wide.first, 0);
    EXPECT_NE(wide.first, reinterpret_cast<const WCHAR*>(text)) << "a new buffer";
    // The system refuses to convert zero characters, so a null range that
    // succeeds proves that the system was not asked.
    const Converted<WCHAR> none = ToWide(nullptr, nullptr, page);
    EXPECT_EQ(none.first, none.last);
    EXPECT_EQ(*none.first, 0);
  }
}

TEST(WideToAnsi, EmptyRangeGivesATerminatedBuffer) {
  const WCHAR text[] = QV_W("abc");
  for (const char* page : kPages) {
    SCOPED_TRACE(page);
    const Converted<char> narrow = ToAnsi(text, text, page);
    ASSERT_NE(narrow.first, nullptr);
    EXPECT_EQ(narrow.first, narrow.last);
    EXPECT_EQ(*narrow.first, 0);
    const Converted<char> none = ToAnsi(nullptr, nullptr, page);
    EXPECT_EQ(*none.first, 0);
  }
}

TEST(AnsiToWide, UnknownCodePageThrowsEvenForEmptyInput) {
  const char text[] = "abc";
  for (const char* page : {"cp1252", "UTF-8", "us-ascii"}) {
    SCOPED_TRACE(page);
    WCHAR* first = nullptr;
    WCHAR* last = nullptr;
    EXPECT_THROW(os::AnsiToWide(text, text, page, first, last), ex::InvalidLocale);
    EXPECT_THROW(os::AnsiToWide(text, text + 3, page, first, last), ex::InvalidLocale);
    EXPECT_EQ(first, nullptr);
    char* narrowFirst = nullptr;
    char* narrowLast = nullptr;
    EXPECT_THROW(os::WideToAnsi(QV_W("x"), QV_W("x"), page, narrowFirst, narrowLast),
                 ex::InvalidLocale);
    EXPECT_EQ(narrowFirst, nullptr);
  }
}

TEST(AnsiToWide, AsciiTextInEveryCodePage) {
  const std::string ascii = "Hello, world! 0123456789 ~{|}";
  Text expected;
  for (char c : ascii) expected.push_back(static_cast<WCHAR>(c));
  for (const char* page : kPages) {
    SCOPED_TRACE(page);
    const Converted<WCHAR> wide = ToWide(ascii.data(), ascii.data() + ascii.size(), page);
    EXPECT_EQ(wide.text(), expected);
    EXPECT_EQ(*wide.last, 0);
    const Converted<char> back = ToAnsi(expected.data(), expected.data() + expected.size(), page);
    EXPECT_EQ(back.text(), ascii);
    EXPECT_EQ(*back.last, 0);
  }
}

TEST(AnsiToWide, OnlyTheRangeIsConverted) {
  const char text[] = "abcdef";
  EXPECT_EQ(ToWide(text + 1, text + 4, "").text(), QV_W("bcd"));
  const WCHAR wide[] = QV_W("abcdef");
  EXPECT_EQ(ToAnsi(wide + 2, wide + 3, "").text(), "c");
  // A 0 inside the range is converted like any other character.
  const char withNul[] = {'a', '\0', 'b'};
  const Converted<WCHAR> both = ToWide(withNul, withNul + 3, "");
  EXPECT_EQ(both.last - both.first, 3);
  EXPECT_EQ(both.first[1], 0);
}

TEST(AnsiToWide, Japanese) {
  const char hiragana[] = "\x82\xA0";  // U+3042
  EXPECT_EQ(ToWide(hiragana, hiragana + 2, "cp932").text(), Text(1, WCHAR(0x3042)));
  const WCHAR a[] = {0x3042, 0};
  EXPECT_EQ(ToAnsi(a, a + 1, "cp932").text(), "\x82\xA0");
}

TEST(AnsiToWide, InvalidInputConvertsWithReplacement) {
  // A lone lead byte at the end of code page 932 input.
  const char lone[] = "a\x81";
  const Converted<WCHAR> wide = ToWide(lone, lone + 2, "cp932");
  ASSERT_EQ(wide.last - wide.first, 2);
  EXPECT_EQ(wide.first[0], WCHAR('a'));
  EXPECT_EQ(wide.first[1], WCHAR(0x30FB));
}

TEST(AnsiToWide, ReversedRangeIsRefused) {
  const char text[] = "abc";
  WCHAR* first = nullptr;
  WCHAR* last = nullptr;
  try {
    os::AnsiToWide(text + 3, text, "", first, last);
    ADD_FAILURE() << "no exception";
  } catch (const os::WinError& e) {
    EXPECT_EQ(e.osError(), ERROR_INVALID_PARAMETER);
    EXPECT_STREQ(e.file, "osdep\\AnsiToWide");
    EXPECT_GT(e.line, 0);
  }
  const WCHAR wide[] = QV_W("abc");
  EXPECT_EQ(ToAnsi(wide + 3, wide, "").text(), "");
}

TEST(ConversionConstructors, ExactBlocks) {
  const AString fromWide(QV_W("plain text"));
  EXPECT_STREQ(fromWide.c_str(), "plain text");
  EXPECT_EQ(fromWide.capacity(), fromWide.length());

  const WString wide(QV_W("from a WString"));
  const AString fromWString(wide);
  EXPECT_STREQ(fromWString.c_str(), "from a WString");
  EXPECT_EQ(fromWString.capacity(), 14u);

  const WString fromNarrow("narrow");
  EXPECT_EQ(Text(fromNarrow.begin(), fromNarrow.end()), QV_W("narrow"));
  EXPECT_EQ(fromNarrow.capacity(), 6u);
  EXPECT_EQ(fromNarrow.c_str()[6], 0);
}

TEST(ConversionConstructors, EmptyAndNullInput) {
  const AString nullWide(static_cast<const WCHAR*>(nullptr));
  const AString emptyWide(QV_W(""));
  const AString emptyWString{WString()};
  const WString nullNarrow(static_cast<const char*>(nullptr));
  const WString emptyNarrow("");
  for (const AString* s : {&nullWide, &emptyWide, &emptyWString}) {
    EXPECT_EQ(s->length(), 0u);
    EXPECT_EQ(s->capacity(), 0u);
    EXPECT_STREQ(s->c_str(), "");
  }
  for (const WString* s : {&nullNarrow, &emptyNarrow}) {
    EXPECT_TRUE(s->empty());
    EXPECT_EQ(s->capacity(), 0u);
    EXPECT_EQ(s->c_str()[0], 0);
  }
}

TEST(ConversionConstructors, AccessDeniedConvertsThePath) {
  const ex::AccessDenied denied(WString(QV_W("C:\\x")));
  EXPECT_STREQ(denied.what(), "Access denied: C:\\x");
}

}  // namespace
