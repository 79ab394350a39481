// The shell's special folders: on Linux only the common application-data
// folder, in Windows form (drive Z: is the Unix root).
#include "platform/win32.h"
#include "platform/linux/files.h"
#include "platform/linux/paths.h"
#include "platform/linux/text.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr HRESULT kPathNotFound = static_cast<HRESULT>(0x80070003u);   // ERROR_PATH_NOT_FOUND
constexpr HRESULT kNameTooLong = static_cast<HRESULT>(0x800700CEu);    // ERROR_FILENAME_EXCED_RANGE
constexpr HRESULT kNoTranslation = static_cast<HRESULT>(0x80070459u);  // ERROR_NO_UNICODE_TRANSLATION

}  // namespace

std::string qv_platform_internal::CommonAppDataFolder() {
  const char* chosen = std::getenv("QV_COMMON_APPDATA");
  std::string unixPath = chosen && *chosen ? chosen : "/var/lib";
  while (unixPath.size() > 1 && unixPath.back() == '/') unixPath.pop_back();
  return unixPath;
}

// The folder is named by QV_COMMON_APPDATA (its UTF-8 bytes), or is /var/lib,
// and answered without a separator at its end (except for the root itself).
// A folder that the ANSI code page cannot hold exactly, or whose name is not
// UTF-8, is not answered: the text would name another folder.
HRESULT SHGetFolderPathA(HWND, int folder, HANDLE, DWORD flags, LPSTR path) {
  if (!path) return E_INVALIDARG;
  path[0] = '\0';
  if ((folder & ~CSIDL_FLAG_MASK) != CSIDL_COMMON_APPDATA) return E_INVALIDARG;
  if (flags != SHGFP_TYPE_CURRENT && flags != SHGFP_TYPE_DEFAULT) return E_INVALIDARG;
  const std::string unixPath =
      flags == SHGFP_TYPE_CURRENT ? qv_platform_internal::CommonAppDataFolder() : std::string("/var/lib");
  if (unixPath[0] != '/') return kPathNotFound;
  std::string ansi;
  if (!qv_platform_internal::Utf8ToAnsi(qv_platform_internal::WindowsFormOf(unixPath), ansi))
    return kNoTranslation;
  if (ansi.size() >= MAX_PATH) return kNameTooLong;
  std::memcpy(path, ansi.c_str(), ansi.size() + 1);
  return S_OK;
}
