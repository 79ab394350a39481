// C-runtime files, folders and file attributes over POSIX.
//
// Paths are in Windows form: the drive Z: is the Unix root; another drive
// letter X is the folder named by the environment variable QV_DRIVE_X and does
// not exist without it. A path starting with one separator is below the Unix
// root; a path without a drive is relative to the current folder. Backslash and
// slash separate; "." and ".." are resolved within the drive, never above its
// root. UNC paths do not exist. Names are stored in UTF-8.
#pragma once

#include "platform/linux/api/types.h"

#include <cerrno>

// Open modes, as the Microsoft runtime numbers them.
#define _O_RDONLY 0x0000
#define _O_WRONLY 0x0001
#define _O_RDWR 0x0002
#define _O_APPEND 0x0008
#define _O_NOINHERIT 0x0080
#define _O_CREAT 0x0100
#define _O_TRUNC 0x0200
#define _O_EXCL 0x0400
#define _O_TEXT 0x4000
#define _O_BINARY 0x8000

// Permission of a created file: without _S_IWRITE it is read-only.
#define _S_IREAD 0x0100
#define _S_IWRITE 0x0080

// With _O_CREAT the permission follows as a third argument. Answers the
// descriptor, or -1 with errno set (ENOENT also for a missing drive or a
// missing folder on the way, EACCES for a folder or a denied file, EEXIST for
// _O_CREAT | _O_EXCL on an existing file). _O_BINARY and _O_TEXT have no effect.
int _wopen(const WCHAR* path, int openFlags, ...);

// -1 with errno EBADF for a descriptor that is not open for the operation.
int _read(int descriptor, void* buffer, unsigned int count);
int _write(int descriptor, const void* buffer, unsigned int count);
// origin SEEK_SET (0), SEEK_CUR (1) or SEEK_END (2). A position below 0 or
// beyond 0x7FFFFFFF fails with EINVAL and leaves the position as it was.
long _lseek(int descriptor, long offset, int origin);
int _close(int descriptor);

// 0, or -1 with errno EEXIST (something of that name exists), ENOENT (missing
// drive or parent folder) or EACCES.
int _wmkdir(const WCHAR* path);

#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu

// From stat: FILE_ATTRIBUTE_DIRECTORY for a folder, FILE_ATTRIBUTE_ARCHIVE for
// other files, with FILE_ATTRIBUTE_READONLY when it has no write permission or
// the caller may not write it.
// INVALID_FILE_ATTRIBUTES with the last error ERROR_FILE_NOT_FOUND,
// ERROR_PATH_NOT_FOUND (missing drive or folder on the way), ERROR_BAD_NETPATH
// (UNC), ERROR_ACCESS_DENIED or ERROR_INVALID_PARAMETER (null).
DWORD GetFileAttributesW(LPCWSTR path);

