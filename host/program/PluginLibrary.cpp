#include "host/program/PluginLibrary.h"

#include <dlfcn.h>
#include <unistd.h>

namespace qv::host {

namespace {

using GetInterfaceFunction = void* (*)(const char16_t*);

}  // namespace

const char* PluginLibrary::fileName() { return "libqv_network_page.so"; }

std::vector<std::string> PluginLibrary::candidates(const std::string& programFolder) {
  std::vector<std::string> paths{programFolder + "/" + fileName()};
#ifdef QV_BUILT_PLUGIN
  paths.emplace_back(QV_BUILT_PLUGIN);
#endif
  return paths;
}

PluginLibrary::PluginLibrary(const std::string& path) : path_(path) {
  // A bare name would make the loader search the system; the page is taken
  // only from the path given.
  std::string file = path;
  if (file.find('/') == std::string::npos) file = "./" + file;
  module_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module_) {
    const char* reason = dlerror();
    throw PluginError("cannot load the page library " + path + ": " +
                      (reason ? reason : "unknown error"));
  }
}

variable::dialog::QtPage* PluginLibrary::page(const char16_t* interfaceName) {
  dlerror();
  void* symbol = dlsym(module_, "GetInterface");
  if (!symbol) throw PluginError("the page library " + path_ + " has no GetInterface");
  auto getInterface = reinterpret_cast<GetInterfaceFunction>(symbol);
  return static_cast<variable::dialog::QtPage*>(getInterface(interfaceName));
}

}  // namespace qv::host
