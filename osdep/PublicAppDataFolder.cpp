// The public application-data folder: the installer's record, or the system's
// common application-data folder with the maker's folder below it.
#include "osdep/PublicAppDataFolder.h"

#include "osdep/Exception.h"
#include "osdep/RegKey.h"
#include "osdep/path.h"
#include "platform/win32.h"

namespace qv::brel::osdep {

namespace {

// The installer's record, as stored; throws when there is none.
WString RecordedFolder() {
  RegKey key(1, WString(QV_W("Common\\Installer")), true, false);
  return key.getString(WString(QV_W("QVPUBAPPDATADIR")));
}

}  // namespace

WString PublicAppDataFolder() {
  try {
    return RecordedFolder();
  } catch (const exception::Exception&) {
    // No usable record: the system's folder is used instead.
  }
  char folder[MAX_PATH];
  folder[0] = '\0';
  if (FAILED(SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, folder))) return WString();
  return JoinPath(WString(folder), WString(QV_W("Quorvane")));
}

}  // namespace qv::brel::osdep
