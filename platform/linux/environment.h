// Internal to the Linux layer: the environment variables that stand in for
// settings Windows keeps elsewhere and that hot paths read at every call: the
// time zone (TZ, which the Microsoft localtime applies) and the user's locale
// settings (QV_LOCALE_*, which GetLocaleInfoA answers). Each is read as getenv
// reads it (the first entry of its name counts), and a change shows at the
// next call, but the environment is not searched at every call.
//
// Each thread keeps what it found: the pointers of the environment's array
// as they were, and where each variable stood. A lookup compares the array's
// pointers with the kept ones and searches only when one differs, which is
// what setenv, putenv, unsetenv and clearenv, and replacing environ or an
// entry of it, all do. The text of an entry found is read at every lookup, so
// a string given to putenv and then written over in place shows its new
// value; should it no longer carry the variable's name, the environment is
// searched again. Not seen, until the environment's array changes, is only a
// string given to putenv that is rewritten in place into one of these
// variables while it was another, or freed and its memory given to putenv
// again in the same place of the array. (A string that getenv or setenv
// made is never written over: POSIX forbids it.)
#pragma once

namespace qv_environment {

enum Variable {
  kTimeZone,     // TZ
  kShortDate,    // QV_LOCALE_SSHORTDATE
  kTimeFormat,   // QV_LOCALE_STIMEFORMAT
  kDecimal,      // QV_LOCALE_SDECIMAL
  kVariables
};

// The values of the variables now, as getenv gives them (null for a variable
// that is not set), indexed by Variable; within a stretch of a steady
// environment (platform/steadyenvironment.h), as they were at the stretch's
// first lookup. The array is this thread's and holds until its next lookup;
// the texts are the environment's own.
const char* const* Lookup();

}  // namespace qv_environment
