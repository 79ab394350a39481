// The plug-in DLL exports exactly its two C entry points, under their
// undecorated names, and nothing else: no class of the page, nothing of the
// support library, Qt or the C++ runtime.
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// The names in the export directory of a loaded module.
std::set<std::string> ExportedNames(HMODULE module) {
  const BYTE* base = reinterpret_cast<const BYTE*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& directory =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  std::set<std::string> names;
  if (directory.VirtualAddress == 0) return names;
  const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + directory.VirtualAddress);
  const auto* nameOffsets = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
  for (DWORD i = 0; i < exports->NumberOfNames; ++i)
    names.insert(reinterpret_cast<const char*>(base + nameOffsets[i]));
  return names;
}

class PluginDll : public testing::Test {
 protected:
  void SetUp() override {
    // As a host loads it: by its full path (with the system's separator), its
    // own folder searched for Qt's DLLs.
    std::string path = QV_PLUGIN_DLL;
    for (char& c : path)
      if (c == '/') c = '\\';
    module_ = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    ASSERT_NE(module_, nullptr) << "LoadLibraryExA(" QV_PLUGIN_DLL ") failed, error "
                                << GetLastError();
  }
  void TearDown() override {
    if (module_) FreeLibrary(module_);
  }
  HMODULE module_ = nullptr;
};

TEST_F(PluginDll, ExportsOnlyTheEntryPointsUndecorated) {
  EXPECT_EQ(ExportedNames(module_), (std::set<std::string>{"GetInterface", "SetWBRTModule"}));
}

TEST_F(PluginDll, EntryPointsAreFoundByTheirPlainNames) {
  SetLastError(0xdeadbeef);
  FARPROC getInterface = GetProcAddress(module_, "GetInterface");
  ASSERT_NE(getInterface, nullptr);
  // Any name but the page's gives null, before any Qt object exists.
  auto* entry = reinterpret_cast<void* (*)(const WCHAR*)>(reinterpret_cast<void*>(getInterface));
  EXPECT_EQ(entry(QV_W("qv.variable.dialog.page")), nullptr);
  EXPECT_EQ(entry(QV_W("")), nullptr);
  EXPECT_EQ(entry(nullptr), nullptr);

  SetLastError(0xdeadbeef);
  FARPROC setModule = GetProcAddress(module_, "SetWBRTModule");
  ASSERT_NE(setModule, nullptr);
  // A module handle is accepted and nothing is called through it yet.
  auto* name = reinterpret_cast<void (*)(HMODULE)>(reinterpret_cast<void*>(setModule));
  name(GetModuleHandleA(nullptr));
  name(nullptr);

  for (const char* decorated : {"_SetWBRTModule", "SetWBRTModule@8", "_SetWBRTModule@8",
                                "_GetInterface", "GetInterface@8", "_GetInterface@8"}) {
    SCOPED_TRACE(decorated);
    SetLastError(0xdeadbeef);
    EXPECT_EQ(GetProcAddress(module_, decorated), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  }
}

}  // namespace
