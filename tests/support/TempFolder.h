// A fresh folder below the system's temporary folder for a test, removed with
// everything in it at the end, whole-file reads and writes, and the Windows
// form in which the library takes the test's paths: on Linux the layer's form
// (drive Z: is the Unix root, platform/linux/paths.h), on Windows the path
// itself.
#pragma once

#include "osdep/TaskString.h"

#if !defined(_WIN32)
#include "platform/linux/paths.h"
#endif

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace qv_test {

// A path of the file system in the Windows form, as narrow text (UTF-8 on
// Linux, the ANSI code page on Windows).
inline std::string WindowsPath(const std::filesystem::path& native) {
#if defined(_WIN32)
  return native.string();
#else
  return qv_platform_internal::WindowsFormOf(native.string());
#endif
}

// The same as wide text.
inline qv::brel::WString WidePath(const std::filesystem::path& native) {
#if defined(_WIN32)
  const std::u16string text = native.u16string();
#else
  const std::u16string text = std::filesystem::u8path(WindowsPath(native)).u16string();
#endif
  qv::brel::WString wide;
  for (char16_t c : text) wide.append(1, static_cast<WCHAR>(c));
  return wide;
}

class TempFolder {
 public:
  TempFolder() {
    static std::atomic<int> serial{0};
    const auto base = std::filesystem::temp_directory_path();
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    for (int attempt = 0;; ++attempt) {
      path_ = base / ("qv-files-" + std::to_string(stamp) + "-" + std::to_string(serial++) + "-" +
                      std::to_string(attempt));
      if (std::filesystem::create_directory(path_)) break;
    }
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // relative uses backslashes, as a Windows path does.
  std::filesystem::path native(const std::string& relative = "") const {
    std::string part = relative;
    for (char& c : part)
      if (c == '\\') c = '/';
    return part.empty() ? path_ : path_ / std::filesystem::path(part).make_preferred();
  }

  // The Windows form of the folder, or of a name below it.
  qv::brel::WString wide(const std::string& relative = "") const { return WidePath(native(relative)); }

 private:
  std::filesystem::path path_;
};

inline std::string ReadBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace qv_test
