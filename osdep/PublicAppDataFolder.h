// The folder below which the maker's programs keep the files that all users of
// the computer share.
#pragma once

#include "osdep/TaskString.h"

namespace qv::brel::osdep {

// The installer's record (string value QVPUBAPPDATADIR of the local machine's
// key Software\Quorvane\Common\Installer), exactly as stored; without it, the
// system's common application-data folder joined with "Quorvane"; empty text
// when that cannot be had either. Only a failure of the text handling itself
// (allocation, conversion) is thrown.
WString PublicAppDataFolder();

// The system's common application-data folder (the shell's
// CSIDL_COMMON_APPDATA), or empty text when it cannot be had. Its own folders
// and everything below it are shared by all users of the computer.
WString CommonAppDataFolder();

}  // namespace qv::brel::osdep
