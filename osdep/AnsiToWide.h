// Text between an 8-bit code page and UTF-16.
//
// Both conversions take the range [first, last) and a code-page name (see
// _GetCodePageID), and set the two outputs to the first and one-past-last unit
// of a new buffer from the ordinary heap that holds the converted text followed
// by a 0 unit. The caller frees the buffer with delete[].
#pragma once

#include "platform/win32.h"

namespace qv::brel::osdep {

// Throws InvalidLocale for an unknown code-page name and WinError when the
// system refuses the conversion. Invalid input converts with replacement
// characters, as the system does without flags.
void AnsiToWide(const char* first, const char* last, const char* codePage, WCHAR*& outFirst,
                WCHAR*& outLast);

// Throws InvalidLocale for an unknown code-page name. Characters that the code
// page cannot hold become the system's replacement; a failed conversion gives
// empty text.
void WideToAnsi(const WCHAR* first, const WCHAR* last, const char* codePage, char*& outFirst,
                char*& outLast);

}  // namespace qv::brel::osdep
