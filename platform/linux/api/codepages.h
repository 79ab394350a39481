// Conversions between 8-bit code pages and UTF-16.
//
// Code pages served: CP_ACP (0, also CP_OEMCP and CP_THREAD_ACP), 65001
// (UTF-8), 1252, 20127 (US-ASCII) and 932. The ANSI code page is UTF-8 unless
// the environment variable QV_ACP names 1252, 20127 or 932.
#pragma once

#include "platform/linux/api/types.h"

#define CP_ACP 0
#define CP_OEMCP 1
#define CP_MACCP 2
#define CP_THREAD_ACP 3
#define CP_UTF8 65001

#define MB_PRECOMPOSED 0x00000001
#define MB_ERR_INVALID_CHARS 0x00000008
#define WC_NO_BEST_FIT_CHARS 0x00000400
#define WC_ERR_INVALID_CHARS 0x00000080

// Both convert as Windows does (platform/linux/text.h). A negative count takes
// the text up to and including its terminator; a size of 0 asks for the
// length; a buffer too small gets the whole characters that fit, and the call
// then fails with ERROR_INSUFFICIENT_BUFFER. Refused: an unknown code page or
// another bad argument (ERROR_INVALID_PARAMETER), a flag that the code page
// does not take (ERROR_INVALID_FLAGS: UTF-8 takes only MB_ERR_INVALID_CHARS
// and WC_ERR_INVALID_CHARS, and no default character), and with those strict
// flags input that Windows counts as invalid (ERROR_NO_UNICODE_TRANSLATION).
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteCount,
                        LPWSTR wide, int wideCount);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideCount,
                        LPSTR multiByte, int multiByteCount, LPCSTR defaultChar,
                        LPBOOL usedDefaultChar);
UINT GetACP();
