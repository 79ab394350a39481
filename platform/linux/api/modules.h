// Modules: loading, finding and asking shared objects for their exports.
//
// Name rules: a name "stem.dll" (any letter case) is looked for as a module
// built into the layer, then as "libstem.so", then as "stem.so", then as given
// (with the stem also in lower case). A folder in Windows form before the name
// is mapped as the files layer maps paths. A module that is already loaded is
// also found by the file name of its shared object, whatever its soname (none,
// or a versioned one: libstem.so.1 is libstem.so with a version), in the
// folder named if one is; LoadLibrary of a bare name takes such a module, as
// Windows takes a loaded module of that name. A name that names no module
// fails with ERROR_MOD_NOT_FOUND.
//
// Built into the layer: "mpr.dll", the network-connection library, whose
// WNetCancelConnection2W/A records the name it was given and answers
// ERROR_NOT_CONNECTED.
#pragma once

#include "platform/linux/api/types.h"

// The main program for a null name; otherwise a module only when it is already
// loaded (nothing is loaded and no reference is taken).
HMODULE GetModuleHandleA(LPCSTR name);
HMODULE GetModuleHandleW(LPCWSTR name);

#define LOAD_WITH_ALTERED_SEARCH_PATH 0x00000008u

// Loads (or takes one more reference to) the module.
HMODULE LoadLibraryA(LPCSTR name);
HMODULE LoadLibraryW(LPCWSTR name);
HMODULE LoadLibraryExW(LPCWSTR name, HANDLE file, DWORD flags);

// An export defined in that very module (a null module is the main program);
// null with ERROR_PROC_NOT_FOUND when it has none.
FARPROC GetProcAddress(HMODULE module, LPCSTR name);

// Gives one reference back; FALSE with ERROR_INVALID_HANDLE for null.
BOOL FreeLibrary(HMODULE module);

// The module's file in Windows form (a null module is the main program):
// answers the length without terminator. When the buffer is short, it holds
// the first size - 1 characters and a terminator, the answer is size and the
// last error ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);

// The network-connection functions of "mpr.dll".
#define CONNECT_UPDATE_PROFILE 0x00000001u
DWORD WNetCancelConnection2W(LPCWSTR name, DWORD flags, BOOL force);
DWORD WNetCancelConnection2A(LPCSTR name, DWORD flags, BOOL force);
