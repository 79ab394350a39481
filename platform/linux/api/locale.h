// The user's regional settings that the library reads.
#pragma once

#include "platform/linux/api/types.h"

#define LOCALE_USER_DEFAULT 0x0400u
#define LOCALE_SYSTEM_DEFAULT 0x0800u

#define LOCALE_NOUSEROVERRIDE 0x80000000u
#define LOCALE_SDECIMAL 0x0000000Eu
#define LOCALE_SSHORTDATE 0x0000001Fu
#define LOCALE_STIMEFORMAT 0x00001003u

// For LOCALE_USER_DEFAULT and LOCALE_SYSTEM_DEFAULT: the short-date picture,
// the time picture and the decimal separator, from the environment variables
// QV_LOCALE_SSHORTDATE, QV_LOCALE_STIMEFORMAT and QV_LOCALE_SDECIMAL when set,
// otherwise derived from the C library's current locale (D_FMT, T_FMT, the
// decimal point). Answers the length including the terminator (the length
// needed when size is 0), or 0 with ERROR_INSUFFICIENT_BUFFER when the text
// does not fit (after writing the first size characters, as Windows does), ERROR_INVALID_FLAGS for another type and
// ERROR_INVALID_PARAMETER for another locale.
int GetLocaleInfoA(LCID locale, LCTYPE type, LPSTR data, int size);
