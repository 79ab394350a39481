// The runtime binding's DLL exports exactly the plug-in's C entry point, under
// its undecorated name, and nothing of the support library.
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

class RuntimeDll : public testing::Test {
 protected:
  void SetUp() override {
    module_ = LoadLibraryA(QV_RUNTIME_DLL);
    ASSERT_NE(module_, nullptr) << "LoadLibraryA(" QV_RUNTIME_DLL ") failed, error "
                                << GetLastError();
  }
  void TearDown() override {
    if (module_) FreeLibrary(module_);
  }
  HMODULE module_ = nullptr;
};

TEST_F(RuntimeDll, ExportsOnlyTheEntryPointUndecorated) {
  EXPECT_EQ(ExportedNames(module_), std::set<std::string>{"SetWBRTModule"});
}

TEST_F(RuntimeDll, EntryPointIsFoundByItsPlainName) {
  SetLastError(0xdeadbeef);
  FARPROC entry = GetProcAddress(module_, "SetWBRTModule");
  ASSERT_NE(entry, nullptr);
  // A module handle is accepted and nothing is called through it yet.
  reinterpret_cast<void (*)(HMODULE)>(reinterpret_cast<void*>(entry))(GetModuleHandleA(nullptr));
  reinterpret_cast<void (*)(HMODULE)>(reinterpret_cast<void*>(entry))(nullptr);

  for (const char* decorated : {"_SetWBRTModule", "SetWBRTModule@8", "_SetWBRTModule@8"}) {
    SCOPED_TRACE(decorated);
    SetLastError(0xdeadbeef);
    EXPECT_EQ(GetProcAddress(module_, decorated), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  }
}

}  // namespace
