// A dynamic-link library loaded by name for the object's lifetime.
#pragma once

#include "osdep/TaskString.h"
#include "platform/win32.h"

namespace qv::brel::osdep {

class SharedLibrary {
 public:
  // A name whose file-name part has no full stop gets ".dll" appended. The
  // library is loaded at once, with LoadLibraryExW and the altered search path
  // when wideLoad is set, otherwise with LoadLibraryA. A library that cannot
  // be loaded is no error here: the first non-optional symbol reports it.
  SharedLibrary(const WString& name, bool unloadOnDestroy, bool wideLoad);
  virtual ~SharedLibrary();
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  // The function's address. Without optional, throws WinError: 9999 "library
  // not loaded" when nothing is loaded, the thread's last error when the
  // library lacks the function. With optional, answers null instead.
  void* symbol(const AString& name, bool optional = false);
  // The name converted to the ANSI code page first.
  void* symbol(const WString& name, bool optional = false);

  // The name that was loaded (after the ".dll" rule).
  const WString& name() const { return name_; }
  HMODULE handle() const { return handle_; }

 private:
  WString name_;
  HMODULE handle_ = nullptr;
  bool unloadOnDestroy_;
  bool wideLoad_;
};

}  // namespace qv::brel::osdep
