// Test controls of the locale answers of GetLocaleInfoA.
#pragma once

#include "platform/linux/api/types.h"

#include <string>

namespace qv_platform_testing {

// Makes GetLocaleInfoA answer value for type (LOCALE_SSHORTDATE,
// LOCALE_STIMEFORMAT or LOCALE_SDECIMAL), ahead of the environment and the C
// locale; null removes the setting.
void SetLocaleInfo(LCTYPE type, const char* value);

// Makes every query of type fail with error (0 ends it).
void FailLocaleInfo(LCTYPE type, DWORD error);

// Removes every setting and failure of the two controls above.
void ResetLocaleInfo();

// The picture that the layer derives from a C library date or time format
// (such as D_FMT "%d.%m.%Y"), as GetLocaleInfoA answers it.
std::string PictureOfFormat(const char* format);

// Sets a locale answer for a scope and restores the earlier state after it.
class ScopedLocaleInfo {
 public:
  ScopedLocaleInfo(LCTYPE type, const char* value);
  ~ScopedLocaleInfo();
  ScopedLocaleInfo(const ScopedLocaleInfo&) = delete;
  ScopedLocaleInfo& operator=(const ScopedLocaleInfo&) = delete;

 private:
  LCTYPE type_;
  bool hadValue_;
  char* previous_;
};

}  // namespace qv_platform_testing
