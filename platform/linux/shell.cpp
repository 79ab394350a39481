// The shell's special folders: on Linux only the common application-data
// folder, in Windows form (drive Z: is the Unix root).
#include "platform/win32.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr HRESULT kPathNotFound = static_cast<HRESULT>(0x80070003u);   // ERROR_PATH_NOT_FOUND
constexpr HRESULT kNameTooLong = static_cast<HRESULT>(0x800700CEu);    // ERROR_FILENAME_EXCED_RANGE
constexpr HRESULT kNoTranslation = static_cast<HRESULT>(0x80070459u);  // ERROR_NO_UNICODE_TRANSLATION

// An absolute Unix path in Windows form: Z: and backslashes, repeated
// separators made one, no separator at the end except for the root itself.
std::string WindowsForm(const std::string& unixPath) {
  std::string out = "Z:";
  for (char c : unixPath) {
    if (c == '/') {
      if (out.back() != '\\') out.push_back('\\');
    } else {
      out.push_back(c);
    }
  }
  if (out.size() > 3 && out.back() == '\\') out.pop_back();
  return out;
}

// UTF-8 (file names on disk) into the ANSI code page.
bool Utf8ToAnsi(const std::string& utf8, std::string& ansi) {
  const int n = static_cast<int>(utf8.size());
  const int units = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), n, nullptr, 0);
  if (units <= 0) return false;
  std::vector<WCHAR> wide(static_cast<std::size_t>(units));
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), n, wide.data(), units);
  BOOL lossy = FALSE;
  const int bytes = WideCharToMultiByte(CP_ACP, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return false;
  ansi.assign(static_cast<std::size_t>(bytes), '\0');
  // UTF-8 has no default character, so it takes no flag to report one.
  const bool ansiIsUtf8 = GetACP() == CP_UTF8;
  if (WideCharToMultiByte(CP_ACP, 0, wide.data(), units, &ansi[0], bytes, nullptr,
                          ansiIsUtf8 ? nullptr : &lossy) != bytes)
    return false;
  return !lossy;
}

}  // namespace

HRESULT SHGetFolderPathA(HWND, int folder, HANDLE, DWORD flags, LPSTR path) {
  if (!path) return E_INVALIDARG;
  path[0] = '\0';
  if ((folder & ~CSIDL_FLAG_MASK) != CSIDL_COMMON_APPDATA) return E_INVALIDARG;
  if (flags != SHGFP_TYPE_CURRENT && flags != SHGFP_TYPE_DEFAULT) return E_INVALIDARG;
  const char* chosen = flags == SHGFP_TYPE_CURRENT ? std::getenv("QV_COMMON_APPDATA") : nullptr;
  const std::string unixPath = chosen && *chosen ? chosen : "/var/lib";
  if (unixPath[0] != '/') return kPathNotFound;
  std::string ansi;
  if (!Utf8ToAnsi(WindowsForm(unixPath), ansi)) return kNoTranslation;
  if (ansi.size() >= MAX_PATH) return kNameTooLong;
  std::memcpy(path, ansi.c_str(), ansi.size() + 1);
  return S_OK;
}
