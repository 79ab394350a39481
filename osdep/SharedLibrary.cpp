#include "osdep/SharedLibrary.h"

#include "osdep/Exception.h"
#include "osdep/path.h"

namespace qv::brel::osdep {

namespace {

const char kSourceFile[] = "osdep\\SharedLibrary";

// The number WinError carries when a symbol is asked of a library that did
// not load.
constexpr std::int32_t kLibraryNotLoaded = 9999;

// A name whose file-name part has no full stop gets ".dll"; an empty name, and
// one without a file-name part, stay as they are.
WString WithDllExtension(const WString& name) {
  if (name.empty()) return name;
  const WString part = FileNamePart(name);
  if (part.empty() || part.find(u'.') != WString::npos) return name;
  return name + QV_W(".dll");
}

}  // namespace

SharedLibrary::SharedLibrary(const WString& name, bool unloadOnDestroy, bool wideLoad)
    : name_(WithDllExtension(name)), unloadOnDestroy_(unloadOnDestroy), wideLoad_(wideLoad) {
  if (name_.empty()) return;
  if (wideLoad_) {
    handle_ = LoadLibraryExW(name_.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  } else {
    handle_ = LoadLibraryA(AString(name_).c_str());
  }
}

SharedLibrary::~SharedLibrary() {
  if (handle_ && unloadOnDestroy_) {
    FreeLibrary(handle_);
    handle_ = nullptr;
  }
}

void* SharedLibrary::symbol(const AString& name, bool optional) {
  if (!handle_) {
    if (optional) return nullptr;
    QV_THROW(WinError(AString("library not loaded"), kLibraryNotLoaded));
  }
  const FARPROC address = GetProcAddress(handle_, name.c_str());
  if (address || optional) return reinterpret_cast<void*>(address);
  QV_THROW(WinError());
}

void* SharedLibrary::symbol(const WString& name, bool optional) {
  return symbol(AString(name), optional);
}

}  // namespace qv::brel::osdep
