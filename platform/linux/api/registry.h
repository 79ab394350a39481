// The registry: predefined keys, value types, access rights and the functions
// the project calls, with their documented values and behaviour.
//
// On Linux the whole registry of the computer is one text file in the .reg
// format, named by the environment variable QV_REGISTRY (default
// /etc/quorvane/registry.reg); a missing file is an empty registry. Every call
// sees the file as it is at that moment, and every change is written back
// atomically. A remote computer's registry is the file <machine>.reg in the
// folder named by QV_REMOTE_REGISTRY. The file format is described in
// platform/linux/registry/format.h, when it is read and written in store.h.
#pragma once

#include "platform/linux/api/types.h"

// The predefined keys: 32-bit values, sign-extended to the pointer width.
#define QV_PREDEFINED_HKEY(value) \
  (reinterpret_cast<HKEY>(static_cast<LONG_PTR>(static_cast<LONG>(value))))
#define HKEY_CLASSES_ROOT QV_PREDEFINED_HKEY(0x80000000u)
#define HKEY_CURRENT_USER QV_PREDEFINED_HKEY(0x80000001u)
#define HKEY_LOCAL_MACHINE QV_PREDEFINED_HKEY(0x80000002u)
#define HKEY_USERS QV_PREDEFINED_HKEY(0x80000003u)
#define HKEY_PERFORMANCE_DATA QV_PREDEFINED_HKEY(0x80000004u)
#define HKEY_CURRENT_CONFIG QV_PREDEFINED_HKEY(0x80000005u)
#define HKEY_DYN_DATA QV_PREDEFINED_HKEY(0x80000006u)

// Value types.
#define REG_NONE 0u
#define REG_SZ 1u
#define REG_EXPAND_SZ 2u
#define REG_BINARY 3u
#define REG_DWORD 4u
#define REG_DWORD_LITTLE_ENDIAN 4u
#define REG_DWORD_BIG_ENDIAN 5u
#define REG_LINK 6u
#define REG_MULTI_SZ 7u
#define REG_RESOURCE_LIST 8u
#define REG_FULL_RESOURCE_DESCRIPTOR 9u
#define REG_RESOURCE_REQUIREMENTS_LIST 10u
#define REG_QWORD 11u
#define REG_QWORD_LITTLE_ENDIAN 11u

// Standard access rights (shared with other object kinds).
#ifndef DELETE
#define DELETE 0x00010000u
#endif
#ifndef READ_CONTROL
#define READ_CONTROL 0x00020000u
#endif
#ifndef WRITE_DAC
#define WRITE_DAC 0x00040000u
#endif
#ifndef WRITE_OWNER
#define WRITE_OWNER 0x00080000u
#endif
#ifndef SYNCHRONIZE
#define SYNCHRONIZE 0x00100000u
#endif
#ifndef STANDARD_RIGHTS_REQUIRED
#define STANDARD_RIGHTS_REQUIRED 0x000F0000u
#endif
#ifndef STANDARD_RIGHTS_READ
#define STANDARD_RIGHTS_READ READ_CONTROL
#endif
#ifndef STANDARD_RIGHTS_WRITE
#define STANDARD_RIGHTS_WRITE READ_CONTROL
#endif
#ifndef STANDARD_RIGHTS_EXECUTE
#define STANDARD_RIGHTS_EXECUTE READ_CONTROL
#endif
#ifndef STANDARD_RIGHTS_ALL
#define STANDARD_RIGHTS_ALL 0x001F0000u
#endif

// Key access rights.
#define KEY_QUERY_VALUE 0x0001u
#define KEY_SET_VALUE 0x0002u
#define KEY_CREATE_SUB_KEY 0x0004u
#define KEY_ENUMERATE_SUB_KEYS 0x0008u
#define KEY_NOTIFY 0x0010u
#define KEY_CREATE_LINK 0x0020u
#define KEY_WOW64_64KEY 0x0100u
#define KEY_WOW64_32KEY 0x0200u
#define KEY_READ 0x00020019u
#define KEY_WRITE 0x00020006u
#define KEY_EXECUTE 0x00020019u
#define KEY_ALL_ACCESS 0x000F003Fu

// Options and dispositions of RegCreateKeyExA.
#define REG_OPTION_NON_VOLATILE 0x0u
#define REG_OPTION_VOLATILE 0x1u
#define REG_CREATED_NEW_KEY 0x1u
#define REG_OPENED_EXISTING_KEY 0x2u

#ifndef ERROR_BAD_PATHNAME
#define ERROR_BAD_PATHNAME 161L
#endif

// Opens the sub-key (null or empty: the key itself) with the given rights.
// ERROR_FILE_NOT_FOUND when it does not exist.
LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result);

// Opens the sub-key, creating it and every missing key above it first.
// Needs KEY_CREATE_SUB_KEY on `key` when something has to be created.
LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options,
                        REGSAM access, const LPSECURITY_ATTRIBUTES security, PHKEY result,
                        LPDWORD disposition);

// Reads a value (null or empty name: the default value). With data null the
// size alone is answered; a buffer that is too short gives ERROR_MORE_DATA and
// the size needed. Strings (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) come in the
// ANSI code page, their size counting what was stored, terminator included.
LSTATUS RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                         LPDWORD size);

// Stores a value; needs KEY_SET_VALUE. String data is taken in the ANSI code
// page, and `size` should count its terminator, as on Windows.
LSTATUS RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data,
                       DWORD size);

// Removes a value; needs KEY_SET_VALUE. ERROR_FILE_NOT_FOUND when absent.
LSTATUS RegDeleteValueA(HKEY key, LPCSTR name);

// Removes a sub-key that has no sub-keys of its own (ERROR_ACCESS_DENIED
// otherwise), with its values.
LSTATUS RegDeleteKeyA(HKEY key, LPCSTR subKey);

LSTATUS RegCloseKey(HKEY key);

// Connects to the predefined key of another computer ("\\name" or "name";
// null or empty: this computer). Remote computers offer HKEY_LOCAL_MACHINE
// and HKEY_USERS. ERROR_BAD_NETPATH when the computer cannot be reached.
LSTATUS RegConnectRegistryA(LPCSTR machine, HKEY key, PHKEY result);
LSTATUS RegConnectRegistryW(LPCWSTR machine, HKEY key, PHKEY result);
