// Date and time text of an AbsTime, in UTC or local time, in the user's
// regional formats or in patterns that the caller passes.
//
// Patterns are strftime patterns of the Microsoft C runtime, including its
// flag "#" (no leading zero) on d m y H I M S. The user's formats are Windows
// locale pictures (M/d/yyyy, h:mm:ss tt, ...), converted into such patterns.
#pragma once

#include "osdep/AbsTime.h"
#include "osdep/TaskString.h"
#include "platform/win32.h"

#include <cstdint>
#include <ctime>

namespace qv::brel::osdep {

// How AbsTimeToString breaks the time down; any other value is kLocalTime.
enum TimeTextMode : std::int32_t {
  kUtcTime = 0,        // UtcTm
  kLocalTime = 1,      // LocalTm, falling back to FileTimeLocalTm
  kFileTimeLocal = 2,  // FileTimeLocalTm
};

// The text of time: the date pattern (null: the user's short date) and the
// time pattern (null: the user's time format), the latter with a blank and
// the suffix added (when both are non-empty) and digits (0 to 3) decimals of
// the second after every %S / %#S; joined date first, or time first, with one
// blank between two non-empty parts. The no-time value gives empty text.
// Throws InvalidArgument for more than 3 digits, WinError when a locale query
// fails and OutOfRange when the time has no calendar form. A text of any
// length is given whole.
WString AbsTimeToString(AbsTime time, const WCHAR* datePattern, const WCHAR* timePattern,
                        std::uint32_t digits, std::int32_t mode, bool timeFirst,
                        const WCHAR* suffix);

// The same text in narrow text (the ANSI code page), made without going
// through UTF-16 where the patterns and the user's settings are ASCII: at
// most size - 1 bytes of it, then a terminator, go to buffer (size at least
// 1). Answers the length of the whole text. Throws as AbsTimeToString does.
std::size_t AbsTimeToNarrowString(AbsTime time, const WCHAR* datePattern, const WCHAR* timePattern,
                                  std::uint32_t digits, std::int32_t mode, bool timeFirst,
                                  const WCHAR* suffix, char* buffer, std::size_t size);

// The user's short-date and time formats as patterns. Throw WinError when the
// picture cannot be read.
WString GetSystemDateFormat();
WString GetSystemTimeFormat();

// The pattern of a locale picture (narrow text in the ANSI code page), read up
// to its terminating zero or length bytes, whichever comes first. Quoted text
// is kept without its quotes; a literal '%' becomes "%%".
WString ConvertLocalePicture(const char* picture, std::int32_t length);

// The user's decimal separator. Throws WinError when it cannot be read (also
// when it is longer than four characters).
WString GetDecimalSeparator();

// Inserts the decimal separator and digits (1 to 3) decimals of time's
// fraction after every seconds conversion (%S or %#S) of pattern. A fraction
// that rounds to a whole second moves time on to the next whole second.
void InsertFraction(WString& pattern, AbsTime& time, std::uint32_t digits);

// Broken-down UTC time of the time's 100-ns count since 1601. Throws
// OutOfRange when the count has no calendar form or the year is 10000 or more.
void UtcTm(const AbsTime& time, struct tm& out);

// Broken-down local time through the C runtime's localtime of the whole
// seconds since 1970 (rounded to the nearest when noDigits, else toward zero),
// under the time lock; a time that localtime refuses or whose count does not
// fit 32 bits goes through FileTimeLocalTm instead.
void LocalTm(const AbsTime& time, struct tm& out, bool noDigits);

// Broken-down local time through the FILETIME conversion with the current
// offset from UTC. Throws OutOfRange as UtcTm does.
void FileTimeLocalTm(const AbsTime& time, struct tm& out);

// All fields of out from st; the day of the year computed, the daylight-saving
// flag -1.
void SystemTimeToTm(const SYSTEMTIME& st, struct tm& out);

}  // namespace qv::brel::osdep
