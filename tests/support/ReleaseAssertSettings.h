// Linux helpers of the release assertion tests: the registry file that holds
// the settings, environment variables for a test's life, and the running
// program's path in Windows form (found independently of the code under test).
#pragma once

#include "support/EventLogFiles.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace eventlog_test {

// Sets (or with nullopt, removes) environment variables; puts back what was
// there before when it ends.
class ScopedEnvironment {
 public:
  ScopedEnvironment() = default;
  ~ScopedEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) Apply(it->first, it->second);
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  void set(const std::string& name, const std::optional<std::string>& value) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    Apply(name, value);
  }

 private:
  static void Apply(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The lines of the settings key; each is a whole `"name"=data` line.
inline std::string SettingsRegistry(const std::vector<std::string>& valueLines,
                                    const std::vector<std::string>& installerLines = {}) {
  std::string text = "Windows Registry Editor Version 5.00\n\n";
  text += "[HKEY_LOCAL_MACHINE\\Software\\Quorvane\\Common\\Brel Shared]\n";
  for (const std::string& line : valueLines) text += line + "\n";
  if (!installerLines.empty()) {
    text += "\n[HKEY_LOCAL_MACHINE\\Software\\Quorvane\\Common\\Installer]\n";
    for (const std::string& line : installerLines) text += line + "\n";
  }
  return text;
}

inline std::string ModeLine(unsigned mode) {
  char line[64];
  std::snprintf(line, sizeof line, "\"ShowReleaseAsserts\"=dword:%08x", mode);
  return line;
}

inline std::string SizeLine(unsigned rows) {
  char line[64];
  std::snprintf(line, sizeof line, "\"ReleaseAssertLogFileSize\"=dword:%08x", rows);
  return line;
}

// The running program's file, in Windows form.
inline std::string ProgramPath() {
  char buffer[4096];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return "";
  return qv_test::WindowsPath(std::string(buffer, static_cast<std::size_t>(length)));
}

// The program's file name up to its first dot.
inline std::string ProgramStem() {
  const std::string path = ProgramPath();
  std::string name = path.substr(path.rfind('\\') + 1);
  return name.substr(0, name.find('.'));
}

// A temporary folder that serves as the computer's common application-data
// folder and holds the registry file; both are set in the environment.
class SettingsFolder {
 public:
  SettingsFolder() {
    environment_.set("QV_REGISTRY", registryFile());
    environment_.set("QV_COMMON_APPDATA", folder_.native("appdata"));
    std::filesystem::create_directory(folder_.native("appdata"));
  }

  void writeRegistry(const std::string& text) const { WriteBytes(registryFile(), text); }
  void setEnvironment(const std::string& name, const std::optional<std::string>& value) {
    environment_.set(name, value);
  }
  const TempFolder& folder() const { return folder_; }

  std::string registryFile() const { return folder_.native("registry.reg"); }
  // Where the process's log lies when the installer's record is missing.
  std::string logFolder() const { return folder_.native("appdata/Quorvane/Brel/Error Logs"); }
  std::string logFile() const { return logFolder() + "/" + ProgramStem() + ".html"; }

 private:
  TempFolder folder_;
  ScopedEnvironment environment_;
};

}  // namespace eventlog_test
