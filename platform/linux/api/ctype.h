// Wide character classes of the Microsoft C runtime.
#pragma once

#include "platform/linux/api/types.h"

// Character classes of the Microsoft runtime, for qv_ms_iswctype.
#define _UPPER 0x0001
#define _LOWER 0x0002
#define _DIGIT 0x0004
#define _SPACE 0x0008
#define _PUNCT 0x0010
#define _CONTROL 0x0020
#define _BLANK 0x0040
#define _HEX 0x0080
#define _ALPHA (0x0100 | _UPPER | _LOWER)

// The Microsoft iswctype (glibc holds the name with other class values): the
// bits of mask that the UTF-16 unit's classes have, 0 for none, as Windows
// classifies it whatever the process's locale. Above U+00FF every unit that
// Windows defines (surrogates included) also has the bit 0x0200.
int qv_ms_iswctype(WCHAR unit, unsigned short mask);
