// The one header through which the project reaches the Windows API, the COM
// task allocator and the Microsoft C runtime.
//
// On Windows it includes the real system headers. On Linux it declares the
// subset the project uses, under the Windows names and with the documented
// values, implemented over POSIX in platform/linux/. Code above this header
// reads the same on both systems.
#pragma once

#if defined(_WIN32)

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <io.h>
#include <direct.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <process.h>
#include <errno.h>
#include <time.h>
#include <wctype.h>

// A wide literal in the platform's wide character type.
#define QV_W(s) L##s

// The Microsoft-behaving C runtime functions carry their own names on Linux,
// where glibc holds the originals; on Windows they are the originals.
#define qv_ms_localtime localtime
#define qv_ms_strftime strftime
#define qv_ms_iswctype iswctype

#else

#include "platform/linux/api/types.h"
#include "platform/linux/api/memory.h"
#include "platform/linux/api/errors.h"
#include "platform/linux/api/threads.h"
#include "platform/linux/api/codepages.h"
#include "platform/linux/api/files.h"
#include "platform/linux/api/ctype.h"
#include "platform/linux/api/modules.h"
#include "platform/linux/api/registry.h"
#include "platform/linux/api/time.h"
#include "platform/linux/api/locale.h"
#include "platform/linux/api/messagebox.h"
#include "platform/linux/api/shell.h"
#include "platform/linux/api/security.h"

#define QV_W(s) u##s

#endif

#include "platform/localequeries.h"
#include "platform/steadyenvironment.h"
