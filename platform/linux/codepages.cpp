// Placeholder: UTF-8 only. Replaced by the iconv-based conversions.
#include "platform/win32.h"

int MultiByteToWideChar(UINT, DWORD, LPCSTR multiByte, int count, LPWSTR wide, int wideCount) {
  int n = 0;
  for (int i = 0; i < count; ++i) {
    if (wide && n < wideCount) wide[n] = static_cast<unsigned char>(multiByte[i]);
    ++n;
  }
  return n;
}

int WideCharToMultiByte(UINT, DWORD, LPCWSTR wide, int count, LPSTR multiByte, int multiByteCount,
                        LPCSTR, LPBOOL) {
  int n = 0;
  for (int i = 0; i < count; ++i) {
    if (multiByte && n < multiByteCount) multiByte[n] = static_cast<char>(wide[i]);
    ++n;
  }
  return n;
}

UINT GetACP() { return CP_UTF8; }
