// Linux tests: a registry file of the test's own, "registry.reg" in a fresh
// folder below /tmp, named by QV_REGISTRY, with QV_REMOTE_REGISTRY unset (a
// test that wants remote machines sets it). The file itself is not made: a
// missing file is an empty registry. When the object goes, so does the folder
// with everything in it, and both variables are unset.
#pragma once

#if !defined(_WIN32)

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace qv_test {

class RegistryFolder {
 public:
  RegistryFolder() = default;
  ~RegistryFolder() { remove(); }
  RegistryFolder(const RegistryFolder&) = delete;
  RegistryFolder& operator=(const RegistryFolder&) = delete;

  // Makes the folder, /tmp/<prefix>-XXXXXX, and sets the environment; a
  // folder that cannot be made fails the test.
  void create(const std::string& prefix) {
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    ASSERT_NE(mkdtemp(&pattern[0]), nullptr) << "no temporary folder like " << pattern;
    folder_ = pattern;
    setenv("QV_REGISTRY", file().c_str(), 1);
    unsetenv("QV_REMOTE_REGISTRY");
  }

  // Removes the folder and unsets the variables (also done when it goes).
  void remove() {
    if (folder_.empty()) return;
    unsetenv("QV_REGISTRY");
    unsetenv("QV_REMOTE_REGISTRY");
    std::error_code error;
    std::filesystem::remove_all(folder_, error);
    EXPECT_FALSE(error) << "the test's folder " << folder_ << " stays: " << error.message();
    folder_.clear();
  }

  const std::string& folder() const { return folder_; }
  std::string file() const { return folder_ + "/registry.reg"; }

 private:
  std::string folder_;
};

}  // namespace qv_test

#endif
