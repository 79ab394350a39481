// The page's plug-in library, loaded into the host's process. The library
// stays loaded until the process ends: its widgets, statics and Qt types may be
// in use until then.
#pragma once

#include "platform/win32.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace qv::variable::dialog {
class QtPage;
}

namespace qv::host {

class PluginError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class PluginLibrary {
 public:
  // The file name of the page's plug-in library.
  static const char* fileName();
  // Where the library is looked for when no path is given: next to the
  // program, in the kit's plug-in folder when installed, then where the
  // build put it.
  static std::vector<std::string> candidates(const std::string& programFolder);

  // Loads the library; throws PluginError.
  explicit PluginLibrary(const std::string& path);
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  // The page for the interface name through the library's GetInterface, or
  // null; throws PluginError when the library has no GetInterface.
  variable::dialog::QtPage* page(const WCHAR* interfaceName);
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  void* module_;
};

}  // namespace qv::host
