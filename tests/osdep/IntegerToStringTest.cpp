// IntegerToString and _GetCodePageID: tables of values and the exceptions,
// with the throw sites they record.
#include "osdep/IntegerToString.h"

#include "osdep/Exception.h"
#include "osdep/_GetCodePageID.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace ex = qv::brel::exception;
using qv::brel::WString;
using qv::brel::osdep::IntegerToString;
using qv::brel::osdep::_GetCodePageID;
using Text = std::basic_string<WCHAR>;

Text TextOf(const WString& s) { return Text(s.begin(), s.end()); }

struct DigitsCase {
  std::uint32_t value;
  std::uint32_t base;
  const WCHAR* digits;
};

TEST(IntegerToString, Digits) {
  const DigitsCase cases[] = {
      {0, 10, QV_W("0")},
      {7, 10, QV_W("7")},
      {10, 10, QV_W("10")},
      {1000, 10, QV_W("1000")},
      {4294967295u, 10, QV_W("4294967295")},
      {255, 16, QV_W("FF")},
      {0xDEADBEEFu, 16, QV_W("DEADBEEF")},
      {4294967295u, 2, QV_W("11111111111111111111111111111111")},
      {0, 2, QV_W("0")},
      {1, 2, QV_W("1")},
      {2147483648u, 2, QV_W("10000000000000000000000000000000")},
      {35, 36, QV_W("Z")},
      {36, 36, QV_W("10")},
      {4294967295u, 36, QV_W("1Z141Z3")},
      {8, 8, QV_W("10")},
      {511, 8, QV_W("777")},
      {4294967295u, 3, QV_W("102002022201221111210")},
      {0, 36, QV_W("0")},
  };
  for (const DigitsCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " in base " << c.base);
    const WString digits = IntegerToString(c.value, c.base);
    EXPECT_EQ(TextOf(digits), c.digits);
    EXPECT_EQ(digits.capacity(), digits.length());
    EXPECT_EQ(digits.c_str()[digits.length()], 0);
  }
}

TEST(IntegerToString, EveryDigitOfTheAlphabet) {
  const Text alphabet = QV_W("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  for (std::uint32_t r = 0; r < 36; ++r) {
    EXPECT_EQ(TextOf(IntegerToString(r, 36)), alphabet.substr(r, 1));
    // In the base one above the digit, the digit is followed by a 0.
    if (r > 0) {
      EXPECT_EQ(TextOf(IntegerToString(r * (r + 1), r + 1)), alphabet.substr(r, 1) + QV_W("0"));
    }
  }
}

TEST(IntegerToString, BadBasesThrowUnableToConvert) {
  for (std::uint32_t base : {0u, 1u, 37u, 100u, 0xFFFFFFFFu}) {
    for (std::uint32_t value : {0u, 1u, 12345u}) {
      SCOPED_TRACE(testing::Message() << value << " in base " << base);
      try {
        IntegerToString(value, base);
        ADD_FAILURE() << "no exception";
      } catch (const ex::UnableToConvert& e) {
        EXPECT_STREQ(e.file, "osdep\\IntegerToString");
        EXPECT_GT(e.line, 0);
        EXPECT_EQ(e.errorCode(), -1);
        EXPECT_STREQ(e.what(), "Unable to convert.");
      }
    }
  }
}

TEST(IntegerToString, BaseZeroFailsBeforeAnyDivision) {
  // The check for base 0 comes first: it is raised from another line than
  // the digit check that catches base 1.
  int zeroLine = 0;
  int oneLine = 0;
  try {
    IntegerToString(5, 0);
  } catch (const ex::UnableToConvert& e) {
    zeroLine = e.line;
  }
  try {
    IntegerToString(5, 1);
  } catch (const ex::UnableToConvert& e) {
    oneLine = e.line;
  }
  EXPECT_GT(zeroLine, 0);
  EXPECT_GT(oneLine, 0);
  EXPECT_NE(zeroLine, oneLine);
}

struct CodePageCase {
  const char* name;
  std::uint32_t page;
};

TEST(GetCodePageID, KnownNames) {
  const CodePageCase cases[] = {{"", 0}, {"US-ASCII", 20127}, {"cp932", 932}};
  for (const CodePageCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(_GetCodePageID(c.name), c.page);
  }
  // Only the first character decides for the empty name.
  const char emptyThenMore[] = {'\0', 'c', 'p', '9', '3', '2', '\0'};
  EXPECT_EQ(_GetCodePageID(emptyThenMore), 0u);
}

TEST(GetCodePageID, OtherNamesThrowInvalidLocale) {
  for (const char* name : {"us-ascii", "US-ASCII ", "US-ASCI", "CP932", "cp9320", "cp93", "cp1252",
                           "UTF-8", " ", "932", "20127"}) {
    SCOPED_TRACE(name);
    try {
      _GetCodePageID(name);
      ADD_FAILURE() << "no exception";
    } catch (const ex::InvalidLocale& e) {
      EXPECT_STREQ(e.file, "osdep\\_GetCodePageID");
      EXPECT_GT(e.line, 0);
      EXPECT_EQ(static_cast<std::uint32_t>(e.errorCode()), 0x8ABC7024u);
    }
  }
}

TEST(GetCodePageID, NullNameIsUnknown) {
  EXPECT_THROW(_GetCodePageID(nullptr), ex::InvalidLocale);
}

}  // namespace
