// The shell's special folders.
#pragma once

#include "platform/linux/api/types.h"

#define CSIDL_COMMON_APPDATA 0x0023
#define CSIDL_FLAG_CREATE 0x8000
#define CSIDL_FLAG_DONT_VERIFY 0x4000
#define CSIDL_FLAG_MASK 0xFF00

#define SHGFP_TYPE_CURRENT 0
#define SHGFP_TYPE_DEFAULT 1

// Writes the folder's path, in Windows form and the ANSI code page, into a
// buffer of MAX_PATH characters. On Linux only CSIDL_COMMON_APPDATA exists:
// the folder named by QV_COMMON_APPDATA, or /var/lib when it is unset (Z:\ is
// the Unix root). Answers S_OK, or a failure HRESULT (E_INVALIDARG for another
// folder, the Win32 error as HRESULT when the folder has no Windows form that
// fits).
HRESULT SHGetFolderPathA(HWND owner, int folder, HANDLE token, DWORD flags, LPSTR path);
