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
#include <stdint.h>

// Below the common application-data folder (SHGetFolderPathA), what _wmkdir,
// _wopen and CreateFileW create gets the rights that Windows' own folder
// gives it, whatever the process's umask: a folder may have files added by
// anyone, and only their owner may remove or replace them (mode 01777); a
// file is writable by its owner and readable by all (0644, or 0444 when
// created read-only). Elsewhere the umask decides, as POSIX does.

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
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400u
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu

// From stat: FILE_ATTRIBUTE_DIRECTORY for a folder, FILE_ATTRIBUTE_ARCHIVE for
// other files, with FILE_ATTRIBUTE_READONLY when it has no write permission or
// the caller may not write it. A symbolic link is not followed, as Windows
// follows no reparse point here: FILE_ATTRIBUTE_REPARSE_POINT, with
// FILE_ATTRIBUTE_DIRECTORY when it leads to a folder (a directory link) and
// FILE_ATTRIBUTE_ARCHIVE otherwise.
// INVALID_FILE_ATTRIBUTES with the last error ERROR_FILE_NOT_FOUND,
// ERROR_PATH_NOT_FOUND (missing drive or folder on the way), ERROR_BAD_NETPATH
// (UNC), ERROR_ACCESS_DENIED or ERROR_INVALID_PARAMETER (null).
DWORD GetFileAttributesW(LPCWSTR path);

// CreateFileW: access rights, share modes, dispositions and flags.
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define FILE_SHARE_DELETE 0x00000004u
#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000u
#define FILE_FLAG_OPEN_REPARSE_POINT 0x00200000u

#define ERROR_NOT_LOCKED 158L
#define ERROR_UNABLE_TO_REMOVE_REPLACED 1175L
#define ERROR_UNABLE_TO_MOVE_REPLACEMENT 1176L

// Opens or creates a file (a folder only with FILE_FLAG_BACKUP_SEMANTICS) and
// answers its handle, or INVALID_HANDLE_VALUE with the last error
// ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_FILE_EXISTS (CREATE_NEW),
// ERROR_ACCESS_DENIED or ERROR_INVALID_PARAMETER. On success the last error is
// ERROR_ALREADY_EXISTS when OPEN_ALWAYS or CREATE_ALWAYS found the file, else
// 0. Access 0 opens for queries only (GetFileInformationByHandle). With
// FILE_FLAG_OPEN_REPARSE_POINT a symbolic link at the path is opened itself,
// not followed: a handle for queries only, whose attributes say
// FILE_ATTRIBUTE_REPARSE_POINT; creating through such a link creates
// nothing. Linux knows no share modes: every open shares everything, as
// FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE do. Security
// attributes and templates are not supported (ERROR_INVALID_PARAMETER). A
// FIFO is opened without waiting for its other end. The handle is closed with
// CloseHandle, or belongs to the descriptor that _open_osfhandle makes of it.
HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                   DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile);

typedef struct _BY_HANDLE_FILE_INFORMATION {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD dwVolumeSerialNumber;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD nNumberOfLinks;
  DWORD nFileIndexHigh;
  DWORD nFileIndexLow;
} BY_HANDLE_FILE_INFORMATION, *LPBY_HANDLE_FILE_INFORMATION;

// From fstat: the attributes as GetFileAttributesW gives them (those of the
// link itself for a link opened with FILE_FLAG_OPEN_REPARSE_POINT, read-only
// when no write bit is set), the times (creation: the change time), the
// device as the volume's serial number, the size, the number of names and the
// inode as the file index. FALSE with ERROR_INVALID_HANDLE for a handle that
// is no open file.
BOOL GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information);

#define FILE_TYPE_UNKNOWN 0x0000u
#define FILE_TYPE_DISK 0x0001u
#define FILE_TYPE_CHAR 0x0002u
#define FILE_TYPE_PIPE 0x0003u

// FILE_TYPE_DISK for files and folders, FILE_TYPE_CHAR for character and
// block devices, FILE_TYPE_PIPE for FIFOs and sockets; FILE_TYPE_UNKNOWN with
// ERROR_INVALID_HANDLE for a handle that is no open file (and with the last
// error 0 for a link opened itself).
DWORD GetFileType(HANDLE file);

typedef struct _OVERLAPPED {
  ULONG_PTR Internal;
  ULONG_PTR InternalHigh;
  union {
    struct {
      DWORD Offset;
      DWORD OffsetHigh;
    };
    LPVOID Pointer;
  };
  HANDLE hEvent;
} OVERLAPPED, *LPOVERLAPPED;

#define LOCKFILE_FAIL_IMMEDIATELY 0x00000001u
#define LOCKFILE_EXCLUSIVE_LOCK 0x00000002u

// Locks the bytes from the overlapped's offset, of the length given in two
// halves, over an open-file-description lock (F_OFD_SETLKW): held by this
// handle (and every descriptor that shares it), against every other open of
// the file, in this process too, and given up when the handle is closed or
// the process ends. Exclusive (LOCKFILE_EXCLUSIVE_LOCK, the handle must be
// open for writing) or shared (open for reading); waits for the bytes unless
// LOCKFILE_FAIL_IMMEDIATELY, which answers FALSE with ERROR_LOCK_VIOLATION
// when another holds them. The range may lie beyond the end of the file. The
// same handle locking a range it holds again does not wait, unlike Windows:
// an open-file-description lock replaces its own. ERROR_INVALID_HANDLE for a
// handle that is no open file or lacks the access, ERROR_INVALID_PARAMETER for
// an empty range or one beyond 2^63.
BOOL LockFileEx(HANDLE file, DWORD flags, DWORD reserved, DWORD lengthLow, DWORD lengthHigh,
                LPOVERLAPPED overlapped);
// Unlocks a range that LockFileEx locked through this handle, exactly as it
// was locked; ERROR_NOT_LOCKED for any other range.
BOOL UnlockFileEx(HANDLE file, DWORD reserved, DWORD lengthLow, DWORD lengthHigh, LPOVERLAPPED overlapped);

#define REPLACEFILE_WRITE_THROUGH 0x00000001u
#define REPLACEFILE_IGNORE_MERGE_ERRORS 0x00000002u
#define REPLACEFILE_IGNORE_ACL_ERRORS 0x00000004u

// Replaces the file at replaced by the file at replacement, which takes its
// name (one rename: whoever opens the name finds the old file or the new one,
// whole) and, as far as this process may give them, its owner and rights;
// handles open on the old file stay on it. Without a backup name only. FALSE
// with ERROR_FILE_NOT_FOUND when either file is missing,
// ERROR_UNABLE_TO_REMOVE_REPLACED when the old file may not be replaced (a
// shared folder's file of another owner), ERROR_UNABLE_TO_MOVE_REPLACEMENT
// when the two lie on different file systems, ERROR_ACCESS_DENIED otherwise,
// ERROR_INVALID_PARAMETER for a backup name or flags not listed here.
BOOL ReplaceFileW(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD flags, LPVOID exclude,
                  LPVOID reserved);

// Removes a file's name (a link itself, not what it leads to): FALSE with
// ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND or ERROR_ACCESS_DENIED (also for
// a folder).
BOOL DeleteFileW(LPCWSTR path);

// The handle of a descriptor that _wopen or _open_osfhandle made, or -1
// (INVALID_HANDLE_VALUE) with errno EBADF.
intptr_t _get_osfhandle(int descriptor);
// The descriptor for a handle of CreateFileW opened for reading or writing,
// which then belongs to it (_close closes it); -1 with errno EBADF for any
// other handle. The flags change nothing: the handle's access decides, and
// files are binary.
int _open_osfhandle(intptr_t handle, int flags);
