#include "osdep/AbsTimeToString.h"
#include "osdep/Exception.h"

namespace qv::brel::osdep {

namespace {
const char kSourceFile[] = "osdep\\GetSystemTimeFormat";
}  // namespace

// The user's time picture (LOCALE_STIMEFORMAT) as a pattern.
WString GetSystemTimeFormat() {
  char picture[512];
  const int length = GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STIMEFORMAT, picture, sizeof picture);
  if (length <= 0) QV_THROW_AT(WinError(), 47);
  return ConvertLocalePicture(picture, length);
}

}  // namespace qv::brel::osdep
