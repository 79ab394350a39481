// The Microsoft C runtime's wide character classes.
#include "platform/win32.h"

#include <locale.h>
#include <wctype.h>

namespace {

// Windows classifies wide characters by their Unicode properties, whatever the
// locale; the UTF-8 C locale's tables do the same.
locale_t ClassificationLocale() {
  static const locale_t locale = [] {
    locale_t made = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (!made) made = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
    return made;
  }();
  return locale;
}

}  // namespace

int qv_ms_iswctype(WCHAR unit, unsigned short mask) {
  if (unit >= 0xD800 && unit <= 0xDFFF) return 0;
  const locale_t locale = ClassificationLocale();
  if (!locale) return 0;
  const wint_t c = unit;
  int classes = 0;
  if (iswupper_l(c, locale)) classes |= _UPPER;
  if (iswlower_l(c, locale)) classes |= _LOWER;
  if (iswdigit_l(c, locale)) classes |= _DIGIT;
  if (iswspace_l(c, locale)) classes |= _SPACE;
  if (iswpunct_l(c, locale)) classes |= _PUNCT;
  if (iswcntrl_l(c, locale)) classes |= _CONTROL;
  if (iswblank_l(c, locale)) classes |= _BLANK;
  if (iswxdigit_l(c, locale)) classes |= _HEX;
  if (iswalpha_l(c, locale)) classes |= 0x0100;
  return classes & mask;
}
