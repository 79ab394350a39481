// Linux layer tests of the registry file: a registry file of the test's own
// in a fresh folder (qv_test::RegistryFolder) for each test, the file's
// bytes written and read directly, and values read and stored through the
// registry functions as a Windows program does. Every key opened is closed
// again.
#pragma once

#include "platform/testing.h"
#include "platform/win32.h"
#include "support/RegistryFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <dirent.h>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace qv_test {

using Bytes = std::vector<BYTE>;
inline constexpr DWORD kSentinel = 0xDEADBEEFu;
inline const char kHeader[] = "Windows Registry Editor Version 5.00\n\n";

inline Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }
inline Bytes B(std::initializer_list<int> list) {
  Bytes out;
  for (int b : list) out.push_back(static_cast<BYTE>(b));
  return out;
}

class RegistryFile : public testing::Test {
 public:
  void SetUp() override {
    registry_.create("qv-registry");
    openKeysBefore_ = qv_platform_testing::OpenRegistryKeyCount();
  }
  void TearDown() override {
    EXPECT_EQ(qv_platform_testing::OpenRegistryKeyCount(), openKeysBefore_) << "a key was left open";
  }

  void Write(const std::string& text, const std::string& path = "") const {
    std::ofstream out(path.empty() ? registry_.file() : path, std::ios::binary | std::ios::trunc);
    out << text;
  }
  std::string Read(const std::string& path = "") const {
    std::ifstream in(path.empty() ? registry_.file() : path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::set<std::string> FolderEntries() const {
    std::set<std::string> names;
    DIR* dir = opendir(registry_.folder().c_str());
    while (dirent* e = readdir(dir)) {
      if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.insert(e->d_name);
    }
    closedir(dir);
    return names;
  }

  struct Query {
    LSTATUS status;
    DWORD type;
    Bytes data;
  };
  // Opens HKEY_LOCAL_MACHINE\path and reads the value, in the two steps of a
  // Windows program: size first, then data.
  static Query Get(const char* path, const char* name, HKEY hive = HKEY_LOCAL_MACHINE) {
    HKEY key = nullptr;
    Query q{RegOpenKeyExA(hive, path, 0, KEY_READ, &key), kSentinel, {}};
    if (q.status != ERROR_SUCCESS) return q;
    DWORD size = 0;
    q.status = RegQueryValueExA(key, name, nullptr, &q.type, nullptr, &size);
    if (q.status == ERROR_SUCCESS) {
      q.data.assign(size, 0xCC);
      q.status = RegQueryValueExA(key, name, nullptr, &q.type, q.data.data(), &size);
      q.data.resize(size);
    }
    RegCloseKey(key);
    return q;
  }
  static LSTATUS Set(const char* path, const char* name, DWORD type, const Bytes& data) {
    HKEY key = nullptr;
    LSTATUS status = RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS,
                                     nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) return status;
    status = RegSetValueExA(key, name, 0, type, data.data(), static_cast<DWORD>(data.size()));
    RegCloseKey(key);
    return status;
  }
  static LSTATUS SetText(const char* path, const char* name, const std::string& text) {
    Bytes data = B(text);
    data.push_back(0);
    return Set(path, name, REG_SZ, data);
  }

  RegistryFolder registry_;
  std::size_t openKeysBefore_ = 0;
};

// The whole file in the version 5.00 format with this body.
inline std::string V5(const std::string& body) { return kHeader + body; }

// ASCII text as a UTF-16LE file, with its byte-order mark.
inline std::string Utf16File(const std::string& ascii) {
  std::string out = "\xFF\xFE";
  for (char c : ascii) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

// Names the cases of a parameterized test by their number.
struct CaseNumber {
  template <class Param>
  std::string operator()(const testing::TestParamInfo<Param>& info) const {
    return "case" + std::to_string(info.index);
  }
};

}  // namespace qv_test
