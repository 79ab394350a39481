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
  const WString common = CommonAppDataFolder();
  if (common.empty()) return WString();
  return JoinPath(common, WString(QV_W("Quorvane")));
}

WString CommonAppDataFolder() {
  char folder[MAX_PATH];
  folder[0] = '\0';
  if (FAILED(SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, folder))) return WString();
  return WString(folder);
}

}  // namespace qv::brel::osdep
