// The system clock, FILETIME and SYSTEMTIME conversions, and the Microsoft C
// runtime's localtime and strftime.
#pragma once

#include "platform/linux/api/types.h"

#include <cstddef>
#include <ctime>

// The current UTC time in 100-ns ticks since 1601-01-01 00:00:00.
void GetSystemTimeAsFileTime(LPFILETIME time);

// Calendar fields of a FILETIME (proleptic Gregorian, with the day of the
// week). Fails with ERROR_INVALID_PARAMETER for values of 2^63 and more.
BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime);

// The FILETIME of calendar fields. Fails with ERROR_INVALID_PARAMETER for a
// field out of its range or a year outside 1601 to 32767, as Windows does (it
// takes the year as a signed 16-bit number, and 29 February in any year: in a
// common year that is 1 March).
BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, LPFILETIME fileTime);

// Applies the time zone's (TZ) current offset from UTC, whatever the date of
// the converted time, as Windows applies its current bias: to any value,
// wrapping around at 2^64, and it never fails.
BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localFileTime);

// The Microsoft localtime: null (errno EINVAL) for a negative time and one
// after 3001-01-01 07:59:59 UTC; otherwise the local time by the zone's (TZ)
// rules of the current year, applied to every year as the runtime applies
// Windows' time zone settings (a standard offset, and daylight saving time
// from the n-th weekday of a month to another). The result lives in storage
// of the calling thread, valid until its next call.
struct tm* qv_ms_localtime(const time_t* time);

// The Microsoft strftime: the flag '#' on d m y H I M S drops leading zeros
// (it is ignored on other conversions); every other conversion is the C
// library's in the current locale. Answers the length without the terminator,
// or 0 (errno ERANGE) when the text does not fit max bytes: the buffer then
// holds what fit, with its first byte made a terminator, as on Windows.
std::size_t qv_ms_strftime(char* buffer, std::size_t max, const char* format, const struct tm* time);
