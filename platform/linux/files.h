// Internal to the Linux layer: what the files subject shares with the other
// subjects.
//
// A file handle stands for the descriptor d as the value 4 d + 2, so that it
// is never null, never INVALID_HANDLE_VALUE, never a pseudo-handle (-1 the
// current process, -4 its token) and never a thread handle (the address of an
// object, aligned to 16 bytes); CloseHandle (threads.cpp) hands file handles
// to CloseFileHandle.
//
// Below the common application-data folder (shell.cpp), folders and files
// are created with the rights that Windows gives them there, whatever the
// umask.
#pragma once

#include "platform/linux/api/types.h"

#include <string>

namespace qv_platform_internal {

inline bool IsFileHandle(HANDLE handle) { return (reinterpret_cast<std::intptr_t>(handle) & 3) == 2; }

// Closes the file handle's descriptor.
BOOL CloseFileHandle(HANDLE handle);

// The Unix path of the common application-data folder that SHGetFolderPathA
// answers (QV_COMMON_APPDATA, or /var/lib), without a slash at its end.
std::string CommonAppDataFolder();

}  // namespace qv_platform_internal
