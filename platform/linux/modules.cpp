// Modules over the dynamic linker, with the Windows name rules, and the
// network-connection library built into the layer.
#include "platform/win32.h"
#include "platform/linux/paths.h"
#include "platform/linux/testing/modules.h"
#include "platform/linux/text.h"

#include <dlfcn.h>
#include <link.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>


namespace {

using qv_platform_internal::MapWindowsPath;

struct BuiltInExport {
  const char* name;
  FARPROC address;
};

// A module that exists only inside the layer. Its handle is its address.
struct BuiltInModule {
  const char* name;
  const char* fileName;
  std::array<BuiltInExport, 2> exports;
  long references;
};

// What the built-in mpr.dll has been asked to cancel.
struct ConnectionRecord {
  std::mutex mutex;
  std::vector<std::string> names;
  unsigned lastFlags = 0;
  bool lastForce = false;
};

ConnectionRecord& Connections() {
  static ConnectionRecord* record = new ConnectionRecord;  // outlives static destructors
  return *record;
}

// The test control of testing/modules.h that answers GetModuleFileNameA.
struct FileNameReplacement {
  std::atomic<bool> set{false};
  std::mutex mutex;
  qv_platform_testing::ModuleFileNameHandler handler;
};

FileNameReplacement& FileNameControl() {
  static FileNameReplacement* control = new FileNameReplacement;  // outlives static destructors
  return *control;
}

std::mutex& ModuleMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

// Function pointers pass through the generic function type, as GetProcAddress
// hands every export out as a FARPROC.
template <class Function>
FARPROC AsFarProc(Function* function) {
  return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

// Plain data in static storage: nothing to free, and nothing left behind
// when a library that holds the layer is unloaded.
std::array<BuiltInModule, 1>& BuiltInModules() {
  static std::array<BuiltInModule, 1> modules{{
      {"mpr.dll",
       "C:\\windows\\system32\\mpr.dll",
       {{{"WNetCancelConnection2A", AsFarProc(&WNetCancelConnection2A)},
         {"WNetCancelConnection2W", AsFarProc(&WNetCancelConnection2W)}}},
       0},
  }};
  return modules;
}

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  return text;
}

bool EqualIgnoringCase(const std::string& a, const char* b) { return Lower(a) == Lower(b); }

BuiltInModule* BuiltInByName(const std::string& name) {
  for (BuiltInModule& module : BuiltInModules())
    if (EqualIgnoringCase(name, module.name)) return &module;
  return nullptr;
}

BuiltInModule* BuiltInByHandle(HMODULE handle) {
  for (BuiltInModule& module : BuiltInModules())
    if (reinterpret_cast<HMODULE>(&module) == handle) return &module;
  return nullptr;
}

void* MainProgram() {
  static void* handle = dlopen(nullptr, RTLD_NOW);
  return handle;
}

// How a module name is to be found: a built-in module, or the files to try in
// order.
struct NameCandidates {
  bool valid = false;
  BuiltInModule* builtIn = nullptr;
  std::vector<std::string> files;
};

NameCandidates CandidatesFor(const std::string& name) {
  NameCandidates found;
  if (name.empty()) return found;
  const std::size_t separator = name.find_last_of("\\/");
  std::string folder;
  std::string file = name;
  if (separator != std::string::npos) {
    const auto mapped = MapWindowsPath(name.substr(0, separator + 1));
    if (!mapped.ok) return found;
    folder = mapped.unixPath;
    file = name.substr(separator + 1);
  }
  if (file.empty()) return found;
  found.valid = true;
  // Without an extension, Windows looks for the name with ".dll".
  if (file.find('.') == std::string::npos) file += ".dll";
  if (folder.empty()) found.builtIn = BuiltInByName(file);
  if (file.size() > 4 && Lower(file.substr(file.size() - 4)) == ".dll") {
    const std::string stem = file.substr(0, file.size() - 4);
    auto add = [&](const std::string& candidate) {
      for (const std::string& known : found.files)
        if (known == candidate) return;
      found.files.push_back(candidate);
    };
    add(folder + "lib" + stem + ".so");
    add(folder + stem + ".so");
    add(folder + "lib" + Lower(stem) + ".so");
    add(folder + Lower(stem) + ".so");
  }
  found.files.push_back(folder + file);
  return found;
}

// A name given to an ANSI function in UTF-8, as names lie on disk. A part that
// the ANSI code page does not define is replaced (text.h), as Windows' ANSI
// functions replace it.
std::string AnsiToUtf8(const char* text) {
  std::string utf8;
  qv_platform_internal::AnsiToUtf8(text, std::strlen(text), utf8);
  return utf8;
}

// The same for a name given to a wide function; false for one that is not
// exact UTF-16 (a lone surrogate), which names no file here. `utf8` then holds
// it with the surrogate replaced.
bool WideToUtf8(LPCWSTR text, std::string& utf8) {
  return qv_platform_internal::Utf16ToUtf8(text, qv_platform_internal::Utf16Length(text), utf8);
}

// Whether a file name is `wanted` itself or `wanted` with a version after it
// (".1", ".1.2.3"), as shared objects are often named.
bool NamesTheFile(const std::string& fileName, const std::string& wanted) {
  if (fileName.compare(0, wanted.size(), wanted) != 0) return false;
  std::size_t i = wanted.size();
  if (i == fileName.size()) return true;
  while (i < fileName.size()) {
    if (fileName[i] != '.' || i + 1 >= fileName.size()) return false;
    ++i;
    const std::size_t digits = i;
    while (i < fileName.size() && fileName[i] >= '0' && fileName[i] <= '9') ++i;
    if (i == digits) return false;
  }
  return true;
}

std::string RealFolder(const std::string& folder) {
  char resolved[PATH_MAX];
  return realpath(folder.empty() ? "." : folder.c_str(), resolved) ? resolved : folder;
}

// The path of a loaded shared object whose file has a candidate's file name
// (in the candidate's folder when it names one), whatever the object's
// soname: one loaded by path without a soname, or with a versioned one, is
// not found by that name otherwise. Empty when none is loaded.
std::string LoadedFileNamed(const NameCandidates& candidates) {
  std::vector<std::string> loaded;
  dl_iterate_phdr(
      [](struct dl_phdr_info* info, std::size_t, void* data) {
        if (info->dlpi_name && *info->dlpi_name)
          static_cast<std::vector<std::string>*>(data)->push_back(info->dlpi_name);
        return 0;
      },
      &loaded);
  for (const std::string& candidate : candidates.files) {
    const std::size_t slash = candidate.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : candidate.substr(0, slash);
    const std::string file = candidate.substr(slash == std::string::npos ? 0 : slash + 1);
    for (const std::string& path : loaded) {
      const std::size_t at = path.rfind('/');
      if (!NamesTheFile(path.substr(at == std::string::npos ? 0 : at + 1), file)) continue;
      if (slash != std::string::npos &&
          RealFolder(at == std::string::npos ? "" : path.substr(0, at)) != RealFolder(folder))
        continue;
      return path;
    }
  }
  return std::string();
}

HMODULE FindLoaded(const std::string& name) {
  const NameCandidates candidates = CandidatesFor(name);
  if (candidates.builtIn) {
    std::lock_guard<std::mutex> hold(ModuleMutex());
    if (candidates.builtIn->references > 0) return reinterpret_cast<HMODULE>(candidates.builtIn);
  }
  std::vector<std::string> files = candidates.files;
  const std::string byFileName = LoadedFileNamed(candidates);
  if (!byFileName.empty()) files.push_back(byFileName);
  for (const std::string& file : files) {
    if (void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
      // The lookup took a reference, which GetModuleHandle never keeps; the
      // module stays loaded by its other references.
      dlclose(handle);
      return static_cast<HMODULE>(handle);
    }
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

HMODULE Load(const std::string& name) {
  const NameCandidates candidates = CandidatesFor(name);
  if (candidates.builtIn) {
    std::lock_guard<std::mutex> hold(ModuleMutex());
    ++candidates.builtIn->references;
    return reinterpret_cast<HMODULE>(candidates.builtIn);
  }
  // A module of that name that is already loaded is the one Windows gives,
  // wherever it was loaded from.
  const std::string loaded = LoadedFileNamed(candidates);
  if (!loaded.empty()) {
    if (void* handle = dlopen(loaded.c_str(), RTLD_NOW | RTLD_LOCAL)) return static_cast<HMODULE>(handle);
  }
  for (const std::string& file : candidates.files) {
    if (void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL)) return static_cast<HMODULE>(handle);
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

// FindLoaded or Load with a wide name.
HMODULE WithWideName(LPCWSTR name, HMODULE (*find)(const std::string&)) {
  std::string utf8;
  if (!WideToUtf8(name, utf8)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return find(utf8);
}

// The Unix file of a module loaded by the dynamic linker.
std::string UnixFileOf(HMODULE module) {
  std::string file;
  struct link_map* map = nullptr;
  if (module && static_cast<void*>(module) != MainProgram() &&
      dlinfo(static_cast<void*>(module), RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name &&
      *map->l_name) {
    file = map->l_name;
  } else {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length > 0) file.assign(path, static_cast<std::size_t>(length));
  }
  if (!file.empty() && file[0] != '/') {
    char resolved[PATH_MAX];
    if (realpath(file.c_str(), resolved)) file = resolved;
  }
  return file;
}

// A Windows-form UTF-8 path in the ANSI code page, as Windows hands a path
// out: a character that the code page cannot hold becomes its best-fit or
// default character, and a part of the name that is not UTF-8 becomes the
// replacement character.
std::string Utf8ToAnsi(const std::string& utf8) {
  std::string ansi;
  qv_platform_internal::Utf8ToAnsi(utf8, ansi);
  return ansi;
}

DWORD RecordCancel(const std::string& name, DWORD flags, BOOL force) {
  ConnectionRecord& record = Connections();
  std::lock_guard<std::mutex> hold(record.mutex);
  record.names.push_back(name);
  record.lastFlags = flags;
  record.lastForce = force != FALSE;
  SetLastError(ERROR_NOT_CONNECTED);
  return ERROR_NOT_CONNECTED;
}

}  // namespace

HMODULE GetModuleHandleA(LPCSTR name) {
  if (!name) return static_cast<HMODULE>(MainProgram());
  return FindLoaded(AnsiToUtf8(name));
}

HMODULE GetModuleHandleW(LPCWSTR name) {
  if (!name) return static_cast<HMODULE>(MainProgram());
  return WithWideName(name, &FindLoaded);
}

HMODULE LoadLibraryA(LPCSTR name) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return Load(AnsiToUtf8(name));
}

HMODULE LoadLibraryW(LPCWSTR name) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return WithWideName(name, &Load);
}

// The altered search path makes Windows look for a library's dependencies in
// its own folder; the dynamic linker does that through the library's run path,
// so the flag changes nothing here.
HMODULE LoadLibraryExW(LPCWSTR name, HANDLE file, DWORD /*flags*/) {
  if (!name || file) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return WithWideName(name, &Load);
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  // A name below 0x10000 is an ordinal, which no module here has.
  if (reinterpret_cast<std::uintptr_t>(name) < 0x10000) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  if (BuiltInModule* builtIn = BuiltInByHandle(module)) {
    for (const BuiltInExport& entry : builtIn->exports)
      if (std::strcmp(entry.name, name) == 0) return entry.address;
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  void* handle = module ? static_cast<void*>(module) : MainProgram();
  void* address = dlsym(handle, name);
  // dlsym also answers what the module's dependencies (or, for the main
  // program, the whole global scope) define; Windows answers only the module's
  // own exports.
  struct link_map* own = nullptr;
  struct link_map* definer = nullptr;
  Dl_info info;
  if (address && dlinfo(handle, RTLD_DI_LINKMAP, &own) == 0 &&
      dladdr1(address, &info, reinterpret_cast<void**>(&definer), RTLD_DL_LINKMAP) != 0 &&
      definer == own) {
    return reinterpret_cast<FARPROC>(address);
  }
  SetLastError(ERROR_PROC_NOT_FOUND);
  return nullptr;
}

BOOL FreeLibrary(HMODULE module) {
  if (!module) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (BuiltInModule* builtIn = BuiltInByHandle(module)) {
    std::lock_guard<std::mutex> hold(ModuleMutex());
    if (builtIn->references > 0) --builtIn->references;
    return TRUE;
  }
  if (static_cast<void*>(module) == MainProgram()) return TRUE;
  if (dlclose(static_cast<void*>(module)) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
  FileNameReplacement& control = FileNameControl();
  if (control.set.load()) {
    qv_platform_testing::ModuleFileNameHandler handler;
    {
      std::lock_guard<std::mutex> hold(control.mutex);
      handler = control.handler;
    }
    if (handler) return handler(module, buffer, size);
  }
  std::string path;
  if (BuiltInModule* builtIn = BuiltInByHandle(module)) {
    path = builtIn->fileName;
  } else {
    const std::string unixFile = UnixFileOf(module);
    if (unixFile.empty()) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return 0;
    }
    path = Utf8ToAnsi(qv_platform_internal::WindowsFormOf(unixFile));
  }
  if (size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (path.size() < size) {
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return static_cast<DWORD>(path.size());
  }
  std::memcpy(buffer, path.data(), size - 1);
  buffer[size - 1] = '\0';
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return size;
}

DWORD WNetCancelConnection2W(LPCWSTR name, DWORD flags, BOOL force) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return ERROR_INVALID_PARAMETER;
  }
  // The record shows a name that is not exact UTF-16 with its surrogate
  // replaced; it names no connection either way.
  std::string utf8;
  WideToUtf8(name, utf8);
  return RecordCancel(utf8, flags, force);
}

DWORD WNetCancelConnection2A(LPCSTR name, DWORD flags, BOOL force) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return ERROR_INVALID_PARAMETER;
  }
  return RecordCancel(AnsiToUtf8(name), flags, force);
}

namespace qv_platform_testing {

std::vector<std::string> CancelledConnections() {
  ConnectionRecord& record = Connections();
  std::lock_guard<std::mutex> hold(record.mutex);
  return record.names;
}

unsigned LastCancelConnectionFlags() {
  ConnectionRecord& record = Connections();
  std::lock_guard<std::mutex> hold(record.mutex);
  return record.lastFlags;
}

bool LastCancelConnectionForce() {
  ConnectionRecord& record = Connections();
  std::lock_guard<std::mutex> hold(record.mutex);
  return record.lastForce;
}

void ClearCancelledConnections() {
  ConnectionRecord& record = Connections();
  std::lock_guard<std::mutex> hold(record.mutex);
  record.names.clear();
  record.lastFlags = 0;
  record.lastForce = false;
}

void ReplaceModuleFileName(ModuleFileNameHandler handler) {
  FileNameReplacement& control = FileNameControl();
  std::lock_guard<std::mutex> hold(control.mutex);
  control.set = static_cast<bool>(handler);
  control.handler = std::move(handler);
}

long BuiltInModuleReferences(const char* name) {
  BuiltInModule* module = name ? BuiltInByName(name) : nullptr;
  if (!module) return -1;
  std::lock_guard<std::mutex> hold(ModuleMutex());
  return module->references;
}

}  // namespace qv_platform_testing
