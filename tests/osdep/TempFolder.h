// A fresh folder below the system's temporary folder for a test, removed with
// everything in it at the end, and the names in it in the Windows form that
// the library takes (the Linux layer maps Z:\ to the Unix root).
#pragma once

#include "osdep/TaskString.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace files_test {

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
  qv::brel::WString wide(const std::string& relative = "") const {
    return WindowsForm(native(relative));
  }

  static qv::brel::WString WindowsForm(const std::filesystem::path& native) {
    std::u16string text = native.u16string();
    if (std::filesystem::path::preferred_separator == '/') {
      for (char16_t& c : text)
        if (c == u'/') c = u'\\';
      text = u"Z:" + text;
    }
    qv::brel::WString wide;
    for (char16_t c : text) wide.append(1, static_cast<WCHAR>(c));
    return wide;
  }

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

}  // namespace files_test
