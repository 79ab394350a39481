// Conversions between 8-bit code pages and UTF-16.
#pragma once

#include "platform/linux/api/types.h"

#define CP_ACP 0
#define CP_OEMCP 1
#define CP_UTF8 65001

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteCount,
                        LPWSTR wide, int wideCount);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideCount,
                        LPSTR multiByte, int multiByteCount, LPCSTR defaultChar,
                        LPBOOL usedDefaultChar);
UINT GetACP();
