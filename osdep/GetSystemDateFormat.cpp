#include "osdep/AbsTimeToString.h"
#include "osdep/Exception.h"

namespace qv::brel::osdep {

namespace {
const char kSourceFile[] = "osdep\\GetSystemDateFormat";
}  // namespace

// The user's short-date picture (LOCALE_SSHORTDATE) as a pattern.
WString GetSystemDateFormat() {
  char picture[512];
  const int length = GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, picture, sizeof picture);
  if (length <= 0) QV_THROW_AT(WinError(), 47);
  return ConvertLocalePicture(picture, length);
}

}  // namespace qv::brel::osdep
