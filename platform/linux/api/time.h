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
// field out of its range or a year outside 1601 to 30827.
BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, LPFILETIME fileTime);

// Applies the time zone's (TZ) current offset from UTC, whatever the date of
// the converted time, as Windows applies its current bias. Fails with
// ERROR_INVALID_PARAMETER when the value or the result is not below 2^63.
BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localFileTime);

// The Microsoft localtime: null (errno EINVAL) for a negative time, otherwise
// the local time as the C library converts it. The result lives in storage of
// the calling thread, valid until its next call.
struct tm* qv_ms_localtime(const time_t* time);

// The Microsoft strftime: the flag '#' on d m y H I M S drops leading zeros
// (it is ignored on other conversions); every other conversion is the C
// library's in the current locale. Answers the length without the terminator,
// or 0 with an empty buffer when the text does not fit max bytes.
std::size_t qv_ms_strftime(char* buffer, std::size_t max, const char* format, const struct tm* time);
