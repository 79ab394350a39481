// Windows only: replaces a function that a module imports from a DLL, for the
// life of the hook, by rewriting the module's import address table. Every call
// that the module makes to that function, from any thread, reaches the
// replacement instead. The tests use it where Linux has a control of the
// platform layer and Windows has none (a message box that must not be shown).
#pragma once

#if defined(_WIN32)

#include "platform/win32.h"

#include <cstring>

namespace qv_test {

// The import address table slot of `function` (imported by name from `dll`,
// letter case of the DLL name ignored) in `module`, or null when the module
// does not import it.
inline void** FindImportSlot(HMODULE module, const char* dll, const char* function) {
  BYTE* const base = reinterpret_cast<BYTE*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return nullptr;
  for (auto* entry = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       entry->Name != 0; ++entry) {
    if (_stricmp(reinterpret_cast<const char*>(base + entry->Name), dll) != 0) continue;
    const DWORD namesAt = entry->OriginalFirstThunk ? entry->OriginalFirstThunk : entry->FirstThunk;
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + namesAt);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) == 0)
        return reinterpret_cast<void**>(&slots->u1.Function);
    }
  }
  return nullptr;
}

class ImportHook {
 public:
  // Replaces `function` of `dll` in `module` (the program itself when null).
  // installed() tells whether the module imports it at all.
  ImportHook(const char* dll, const char* function, void* replacement, HMODULE module = nullptr)
      : slot_(FindImportSlot(module ? module : GetModuleHandleA(nullptr), dll, function)) {
    if (slot_) {
      original_ = *slot_;
      Write(replacement);
    }
  }
  ~ImportHook() {
    if (slot_) Write(original_);
  }
  ImportHook(const ImportHook&) = delete;
  ImportHook& operator=(const ImportHook&) = delete;

  bool installed() const { return slot_ != nullptr; }
  // The function the slot held before the hook.
  void* original() const { return original_; }

 private:
  void Write(void* value) {
    DWORD protection = 0;
    VirtualProtect(slot_, sizeof *slot_, PAGE_READWRITE, &protection);
    *slot_ = value;
    DWORD unused = 0;
    VirtualProtect(slot_, sizeof *slot_, protection, &unused);
    FlushInstructionCache(GetCurrentProcess(), slot_, sizeof *slot_);
  }

  void** slot_;
  void* original_ = nullptr;
};

}  // namespace qv_test

#endif
