// The Microsoft C runtime's wide character classes in the Linux layer, as
// Windows answers them (the sweep, tests/sweep/, compares every BMP unit).
#include "platform/win32.h"

#include <gtest/gtest.h>

namespace {

struct ClassCase {
  char16_t unit;
  unsigned short mask;
  int classes;
};

class MicrosoftIswctype : public testing::TestWithParam<ClassCase> {};

TEST_P(MicrosoftIswctype, AnswersTheMaskedClasses) {
  const ClassCase& c = GetParam();
  EXPECT_EQ(qv_ms_iswctype(static_cast<WCHAR>(c.unit), c.mask), c.classes)
      << std::hex << static_cast<int>(c.unit) << " " << c.mask;
}

INSTANTIATE_TEST_SUITE_P(
    Table, MicrosoftIswctype,
    testing::Values(ClassCase{u'A', _ALPHA, _UPPER | 0x100}, ClassCase{u'z', _ALPHA, _LOWER | 0x100},
                    ClassCase{u'\u00e9', _ALPHA, _LOWER | 0x100},
                    ClassCase{u'\u00c9', _ALPHA, _UPPER | 0x100},
                    ClassCase{u'\u03a9', _ALPHA, _UPPER | 0x100},
                    ClassCase{u'\u65e5', _ALPHA, 0x100}, ClassCase{u'1', _ALPHA, 0},
                    ClassCase{u'1', _DIGIT, _DIGIT}, ClassCase{u':', _ALPHA, 0},
                    ClassCase{u':', _PUNCT, _PUNCT}, ClassCase{u'\\', _ALPHA, 0},
                    ClassCase{u' ', _SPACE | _BLANK, _SPACE | _BLANK},
                    ClassCase{u'\t', 0xFFFF, _SPACE | _CONTROL | _BLANK},
                    ClassCase{u'F', _HEX, _HEX}, ClassCase{u'G', _HEX, 0},
                    ClassCase{u'\0', _ALPHA, 0}, ClassCase{0xD800, _ALPHA, 0},
                    ClassCase{u'A', 0, 0},
                    // Windows marks what it defines above U+00FF, surrogates too.
                    ClassCase{0xDFFF, 0xFFFF, 0x200}, ClassCase{u'\u0100', 0xFFFF, 0x301},
                    // Digits of other scripts are digits, not letters: no drive
                    // letter (so IsAbsolutePath(u"\u0660:\\x") is false).
                    ClassCase{u'\u0660', _ALPHA, 0}, ClassCase{u'\u0660', _DIGIT, _DIGIT},
                    ClassCase{u'\u00AA', 0xFFFF, _PUNCT}, ClassCase{u'\u00B2', 0xFFFF, _PUNCT | _DIGIT},
                    ClassCase{u'\u00A0', 0xFFFF, _SPACE | _BLANK}, ClassCase{u'\u2160', _ALPHA, 0x100},
                    ClassCase{0xFFFF, 0xFFFF, 0}));

}  // namespace
