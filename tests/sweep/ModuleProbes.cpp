// Module look-ups: GetModuleHandleA/W, LoadLibraryA, GetProcAddress,
// FreeLibrary and GetModuleFileNameA, with their error codes, on the sweep's
// own modules (loaded by path, then found by their Windows names), on missing
// modules and on the network library.
#include "Probes.h"

#include "platform/win32.h"

#include <cstring>
#include <string>

#if !defined(QV_SWEEP_MODULE_FILES)
#error "QV_SWEEP_MODULE_FILES names the files of the sweep's modules (tests/sweep/CMakeLists.txt)"
#endif

namespace sweep {
namespace {

// The Windows name of each module and its file on this system.
struct SweepModule {
  const char* name;
  const char* file;
};
const SweepModule kModules[] = {QV_SWEEP_MODULE_FILES};

std::string Handle(HMODULE found, HMODULE loaded) {
  if (!found) return "null " + Error(GetLastError());
  if (loaded && found == loaded) return "the loaded module";
  return "a module";
}

std::string Found(HMODULE found, HMODULE loaded = nullptr) { return Handle(found, loaded); }

using Answer = int (*)();

std::string ProgramFolder() {
  char path[1024] = {};
  const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  std::string text(path, n);
  const std::size_t backslash = text.rfind('\\');
  return backslash == std::string::npos ? std::string() : text.substr(0, backslash);
}

void OwnModule(Report& report, const SweepModule& module, const std::string& folder) {
  const std::string id = std::string("modules.") + module.name + ".";
  const std::string dll = std::string(module.name) + ".dll";
  SetLastError(0xDEADBEEF);
  report.line(id + "GetModuleHandleA.before-load", Found(GetModuleHandleA(dll.c_str())));
  const std::string path = folder + "\\" + module.file;
  SetLastError(0xDEADBEEF);
  HMODULE loaded = LoadLibraryA(path.c_str());
  report.line(id + "LoadLibraryA.by-path", Found(loaded));
  if (!loaded) return;
  std::string upper = dll;
  for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  const std::string names[] = {dll, module.name, upper, folder + "\\" + dll};
  const char* labels[] = {"name", "stem", "upper-case", "folder-and-name"};
  for (int i = 0; i < 4; ++i) {
    SetLastError(0xDEADBEEF);
    report.line(id + "GetModuleHandleA." + labels[i], Handle(GetModuleHandleA(names[i].c_str()), loaded));
  }
  const std::basic_string<WCHAR> wide(dll.begin(), dll.end());
  SetLastError(0xDEADBEEF);
  report.line(id + "GetModuleHandleW.name", Handle(GetModuleHandleW(wide.c_str()), loaded));
  SetLastError(0xDEADBEEF);
  HMODULE again = LoadLibraryA(dll.c_str());
  report.line(id + "LoadLibraryA.name-while-loaded", Handle(again, loaded));

  SetLastError(0xDEADBEEF);
  FARPROC answer = GetProcAddress(loaded, "QvSweepAnswer");
  report.line(id + "GetProcAddress.QvSweepAnswer",
              answer ? "answers " + std::to_string(reinterpret_cast<Answer>(
                                        reinterpret_cast<void (*)()>(answer))())
                     : "null " + Error(GetLastError()));
  SetLastError(0xDEADBEEF);
  FARPROC missing = GetProcAddress(loaded, "QvSweepMissing");
  report.line(id + "GetProcAddress.missing", missing ? "found" : "null " + Error(GetLastError()));

  char file[1024];
  std::memset(file, 0x5A, sizeof file);
  const DWORD length = GetModuleFileNameA(loaded, file, sizeof file);
  report.line(id + "GetModuleFileNameA",
              length == std::strlen(path.c_str()) && std::string(file) == path
                  ? "the loaded path"
                  : "\"" + Escaped(std::string(file, length)) + "\"");

  SetLastError(0xDEADBEEF);
  report.line(id + "FreeLibrary.second-reference",
              !again ? "no second reference" : FreeLibrary(again) ? "TRUE" : Error(GetLastError()));
  SetLastError(0xDEADBEEF);
  report.line(id + "GetModuleHandleA.one-reference-left", Handle(GetModuleHandleA(dll.c_str()), loaded));
  SetLastError(0xDEADBEEF);
  report.line(id + "FreeLibrary.last-reference", FreeLibrary(loaded) ? "TRUE" : Error(GetLastError()));
  SetLastError(0xDEADBEEF);
  report.line(id + "GetModuleHandleA.after-free", Found(GetModuleHandleA(dll.c_str())));
}

void ProgramFileName(Report& report) {
  char full[1024];
  const DWORD length = GetModuleFileNameA(nullptr, full, sizeof full);
  report.line("modules.GetModuleFileNameA.program", length > 0 && length == std::strlen(full)
                                                        ? "length of the terminated path"
                                                        : "length " + std::to_string(length));
  for (const DWORD size : {DWORD(0), DWORD(1), DWORD(3), length, length + 1}) {
    char buffer[1100];
    std::memset(buffer, 0x5A, sizeof buffer);
    SetLastError(0xDEADBEEF);
    const DWORD answer = GetModuleFileNameA(nullptr, buffer, size);
    const DWORD error = GetLastError();
    std::string label = size == length ? "length" : size == length + 1 ? "length+1" : std::to_string(size);
    std::string text = answer == length ? "length" : answer == size ? "size" : std::to_string(answer);
    if (answer == 0 || answer == size) text += " " + Error(error);
    const bool terminated = size > 0 && std::memchr(buffer, 0, size) != nullptr;
    text += terminated ? " terminated" : " not terminated";
    text += buffer[size] == 0x5A ? "" : " wrote past the size";
    if (size <= 3) text += " [" + Escaped(std::string(buffer, size)) + "]";
    report.line("modules.GetModuleFileNameA.program.size-" + label, text);
  }
}

void MissingAndRefused(Report& report) {
  HMODULE main = GetModuleHandleA(nullptr);
  report.line("modules.GetModuleHandleA.null", main ? "a module" : "null");
  report.line("modules.GetModuleHandleW.null", GetModuleHandleW(nullptr) == main ? "the same" : "another");
  for (const char* name : {"qv-no-such.dll", "qv-no-such", "Z:\\qv\\absent\\x.dll", "", "Z:\\tmp\\"}) {
    const std::string shown = *name ? Escaped(name) : "(empty)";
    SetLastError(0xDEADBEEF);
    report.line("modules.GetModuleHandleA." + shown, Found(GetModuleHandleA(name)));
    SetLastError(0xDEADBEEF);
    HMODULE loaded = LoadLibraryA(name);
    report.line("modules.LoadLibraryA." + shown, Found(loaded));
    if (loaded) FreeLibrary(loaded);
  }
  SetLastError(0xDEADBEEF);
  report.line("modules.FreeLibrary.null", FreeLibrary(nullptr) ? "TRUE" : "FALSE " + Error(GetLastError()));
  SetLastError(0xDEADBEEF);
  report.line("modules.GetProcAddress.program.missing",
              GetProcAddress(main, "QvSweepNothing") ? "found" : "null " + Error(GetLastError()));

  SetLastError(0xDEADBEEF);
  HMODULE mpr = LoadLibraryA("mpr.dll");
  report.line("modules.mpr.LoadLibraryA", Found(mpr));
  if (!mpr) return;
  using Cancel = DWORD(WINAPI*)(LPCSTR, DWORD, BOOL);
  FARPROC cancel = GetProcAddress(mpr, "WNetCancelConnection2A");
  report.line("modules.mpr.GetProcAddress.WNetCancelConnection2A", cancel ? "found" : "null");
  report.line("modules.mpr.GetProcAddress.WNetCancelConnection2W",
              GetProcAddress(mpr, "WNetCancelConnection2W") ? "found" : "null");
  if (cancel) {
    SetLastError(0xDEADBEEF);
    const DWORD answer = reinterpret_cast<Cancel>(reinterpret_cast<void (*)()>(cancel))(
        "\\\\qv-no-such-server\\share", 0, FALSE);
    report.line("modules.mpr.WNetCancelConnection2A.unknown", Error(answer));
  }
  report.line("modules.mpr.FreeLibrary", FreeLibrary(mpr) ? "TRUE" : "FALSE");
}

}  // namespace

void ModuleProbes(Report& report, const Options& options) {
  const std::string folder = options.moduleDir.empty() ? ProgramFolder() + "\\modules" : options.moduleDir;
  for (const SweepModule& module : kModules) OwnModule(report, module, folder);
  ProgramFileName(report);
  MissingAndRefused(report);
}

}  // namespace sweep
