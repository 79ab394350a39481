#include "host/program/PluginLibrary.h"

#include "host/program/FileAccess.h"

#if defined(_WIN32)
#include <windows.h>

#include <QString>
#else
#include <dlfcn.h>
#endif

namespace qv::host {

namespace {

using GetInterfaceFunction = void* (*)(const WCHAR*);

}  // namespace

const char* PluginLibrary::fileName() {
#if defined(_WIN32)
  return "qv_network_page.dll";
#else
  return "libqv_network_page.so";
#endif
}

std::vector<std::string> PluginLibrary::candidates(const std::string& programFolder) {
  std::vector<std::string> paths{programFolder + "/" + fileName()};
#ifdef QV_INSTALLED_PLUGIN_DIR
  // Installed, the page lies in its plug-in folder, found from the program's.
  paths.push_back(programFolder + "/" QV_INSTALLED_PLUGIN_DIR "/" + fileName());
#endif
#ifdef QV_BUILT_PLUGIN
  paths.emplace_back(QV_BUILT_PLUGIN);
#endif
  return paths;
}

PluginLibrary::PluginLibrary(const std::string& path) : path_(path) {
#if defined(_WIN32)
  // The library's own folder is searched for what it needs (Qt's DLLs beside
  // it), and a bare name is taken from the current folder rather than the
  // system's search path.
  QString file = QString::fromStdString(path);
  if (!file.contains(QLatin1Char('/')) && !file.contains(QLatin1Char('\\')))
    file = QStringLiteral(".\\") + file;
  file.replace(QLatin1Char('/'), QLatin1Char('\\'));
  module_ = LoadLibraryExW(reinterpret_cast<const wchar_t*>(file.utf16()), nullptr,
                           LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module_)
    throw PluginError("cannot load the page library " + path + ": " +
                      SystemErrorText(GetLastError()));
#else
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
#endif
}

variable::dialog::QtPage* PluginLibrary::page(const WCHAR* interfaceName) {
#if defined(_WIN32)
  void* symbol =
      reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module_), "GetInterface"));
#else
  dlerror();
  void* symbol = dlsym(module_, "GetInterface");
#endif
  if (!symbol) throw PluginError("the page library " + path_ + " has no GetInterface");
  auto getInterface = reinterpret_cast<GetInterfaceFunction>(symbol);
  return static_cast<variable::dialog::QtPage*>(getInterface(interfaceName));
}

}  // namespace qv::host
