// Owners of files and the process's user, as Windows' security functions
// answer them.
//
// A user is a security identifier (SID). On Linux the superuser is the local
// system account (S-1-5-18) and every other user id u is S-1-22-1-u (the
// "Unix user" authority). Only what the system asks is there: the owner of a
// file and the user of the process's own token.
#pragma once

#include "platform/linux/api/types.h"

typedef void* PSID;
typedef void* PSECURITY_DESCRIPTOR;
typedef DWORD SECURITY_INFORMATION;

#define OWNER_SECURITY_INFORMATION 0x00000001u

// Writes a self-relative security descriptor holding the owner of the file
// or folder at path (a link is followed) into descriptor, and the bytes it
// needs into needed. FALSE with ERROR_INSUFFICIENT_BUFFER (and needed set)
// when length is too small, ERROR_FILE_NOT_FOUND / ERROR_PATH_NOT_FOUND /
// ERROR_ACCESS_DENIED when the file cannot be looked at,
// ERROR_INVALID_PARAMETER when more than the owner is asked for.
BOOL GetFileSecurityW(LPCWSTR path, SECURITY_INFORMATION requested, PSECURITY_DESCRIPTOR descriptor,
                      DWORD length, LPDWORD needed);

// The owner that a descriptor of GetFileSecurityW holds (pointing into it).
BOOL GetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR descriptor, PSID* owner, LPBOOL defaulted);

// The pseudo-handle of the current process, -1.
HANDLE GetCurrentProcess();
// The pseudo-handle of the current process's token, -4, which needs no
// closing.
inline HANDLE GetCurrentProcessToken() { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-4)); }

typedef enum _TOKEN_INFORMATION_CLASS { TokenUser = 1 } TOKEN_INFORMATION_CLASS;

typedef struct _SID_AND_ATTRIBUTES {
  PSID Sid;
  DWORD Attributes;
} SID_AND_ATTRIBUTES;

typedef struct _TOKEN_USER {
  SID_AND_ATTRIBUTES User;
} TOKEN_USER, *PTOKEN_USER;

// TokenUser of the process's token (GetCurrentProcessToken): the user of the
// process (its effective user id), its SID stored after the TOKEN_USER in
// information. FALSE with ERROR_INSUFFICIENT_BUFFER (returned set) when
// length is too small, ERROR_INVALID_HANDLE for another handle,
// ERROR_INVALID_PARAMETER for another class.
BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind, LPVOID information, DWORD length,
                         LPDWORD returned);

BOOL EqualSid(PSID first, PSID second);

typedef enum {
  WinLocalSystemSid = 22,
  WinBuiltinAdministratorsSid = 26,
} WELL_KNOWN_SID_TYPE;

// Whether sid is the well-known one: S-1-5-18 (the local system account) or
// S-1-5-32-544 (the administrators' group).
BOOL IsWellKnownSid(PSID sid, WELL_KNOWN_SID_TYPE type);
