// The registry functions of the Win32 API over the registry files (store.h):
// key handles, access rights, sub-key paths and value names in the ANSI code
// page, remote machines, and the test controls of testing/registry.h.
//
// The computer's registry is one file, QV_REGISTRY or /etc/quorvane/registry.reg,
// holding every hive; a remote machine's is <machine>.reg in the folder named
// by QV_REMOTE_REGISTRY (ERROR_BAD_NETPATH without it). Values are held as
// Windows holds them: strings in UTF-16LE; the ANSI functions convert names
// and string data with the ANSI code page (text.h: a part that the code page
// does not define is replaced, as Windows' ANSI functions do). A handle
// carries the rights it was opened with: without KEY_SET_VALUE values cannot
// be set or deleted, without KEY_QUERY_VALUE nothing is read
// (ERROR_ACCESS_DENIED). Creating a sub-key does not look at the rights of the
// parent's handle, as on Windows, where the key's security decides; here the
// registry file's permissions do. An open key stays the file it was opened
// in; the predefined keys are looked up by the path at every call.
// HKEY_CLASSES_ROOT is a hive of its own, not a view of the classes of the
// other hives; volatile keys are kept like the others.
//
// Sub-key paths, as Windows reads them: a leading backslash is refused
// (ERROR_BAD_PATHNAME), backslashes in a row count as one and trailing ones
// are ignored; a key name holds at most 256 characters and a value name
// 16,383 (ERROR_INVALID_PARAMETER), and no key is created deeper than Windows
// allows (MaxDepthBelow; ERROR_INVALID_PARAMETER).
// Handles and names: handles.h.
#include "platform/win32.h"
#include "platform/linux/registry/edits.h"
#include "platform/linux/registry/handles.h"
#include "platform/linux/registry/store.h"
#include "platform/linux/testing/registry.h"
#include "platform/linux/text.h"

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <mutex>
#include <new>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using namespace qv_platform_internal::registry;

// Inline in both callers: a key opened again looks at its file with system
// calls, and each call frame that a system call returns through costs a
// mispredicted return.
inline __attribute__((always_inline)) LSTATUS OpenOrCreate(HKEY key, LPCSTR subKey, REGSAM access,
                                                           PHKEY result, LPDWORD disposition,
                                                           bool create) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  State& state = TheState();
  std::lock_guard<std::mutex> guard(state.mutex);
  const std::size_t slot = TakeSlot(state);  // first: a new slot may move the others
  OpenKey predefined;
  OpenKey* parent = Lookup(state, key, predefined);
  if (!parent) {
    ReleaseSlot(state, slot);
    return ERROR_INVALID_HANDLE;
  }
  OpenKey& opened = state.slots[slot];
  opened.store = parent->store;
  opened.hive = parent->hive;
  opened.access = MapAccess(access);
  opened.fold.assign(parent->fold);
  opened.depth = parent->depth;
  opened.generation = 0;
  auto& last = state.lastOpen;
  const bool again = subKey && *subKey && !last.subKey.empty() && std::strcmp(subKey, last.subKey.c_str()) == 0;
  LSTATUS status = ERROR_SUCCESS;
  if (again) {
    if (!opened.fold.empty()) opened.fold.push_back('\\');
    opened.fold += last.fold;
    opened.depth += last.hashes.size();
  } else {
    status = SubKeyNames(state, subKey, opened.fold, opened.depth);
    last.subKey.clear();
    if (status == ERROR_SUCCESS && subKey && *subKey &&
        qv_platform_internal::IsAscii(subKey, std::strlen(subKey))) {
      last.subKey = subKey;
      last.hashes = state.hashes;
      last.key = kNone;
    }
  }
  // The new names, folded, follow the parent's in opened.fold.
  const std::size_t tail = parent->fold.empty() || opened.fold.size() == parent->fold.size()
                               ? parent->fold.size()
                               : parent->fold.size() + 1;
  if (!again && !last.subKey.empty()) last.fold.assign(opened.fold, tail, std::string::npos);
  const std::size_t names = again ? last.hashes.size() : state.names.size();
  Store& store = *parent->store;
  if (status == ERROR_SUCCESS) status = Refresh(store);
  const Id parentKey = status == ERROR_SUCCESS ? KeyOf(*parent) : kNone;
  if (status == ERROR_SUCCESS && parentKey == kNone) status = ERROR_KEY_DELETED;
  bool existed = true;
  if (status == ERROR_SUCCESS) {
    std::size_t found = names;
    Id deepest = last.key;
    if (!(again && last.key != kNone && last.store == &store && last.generation == store.generation &&
          last.parent == parentKey)) {
      deepest = Deepest(*store.doc->tree, parentKey, std::string_view(opened.fold).substr(tail), found,
                        again ? &last.hashes : &state.hashes);
      if (!last.subKey.empty() && found == names) {
        last.store = &store;
        last.generation = store.generation;
        last.parent = parentKey;
        last.key = deepest;
      }
    }
    existed = found == names;
    if (!existed && again) {  // the names themselves are wanted now
      opened.fold.resize(parent->fold.size());
      opened.depth = parent->depth;
      SubKeyNames(state, subKey, opened.fold, opened.depth);
    }
    if (existed) {
      opened.key = deepest;
      opened.generation = store.generation;
    } else if (!create) {
      status = ERROR_FILE_NOT_FOUND;
    } else if (opened.depth > MaxDepthBelow(opened.hive)) {
      status = ERROR_INVALID_PARAMETER;
    }
  }
  if (status == ERROR_SUCCESS && !existed) {
    const std::string parentFold = parent->fold;
    const Id hive = parent->hive;
    const std::string_view newFold = std::string_view(opened.fold).substr(tail);
    status = Modify(store, [&](const Document& doc, Change& change) -> LSTATUS {
      const Id from = Walk(*doc.tree, hive, parentFold);
      if (from == kNone) return ERROR_KEY_DELETED;
      std::size_t found = 0;
      const Id deepest = Deepest(*doc.tree, from, newFold, found);
      if (found == state.names.size()) {
        existed = true;
        return kUnchanged;
      }
      AddKey(doc, deepest,
             std::vector<std::string>(state.names.begin() + static_cast<long>(found), state.names.end()),
             change);
      return ERROR_SUCCESS;
    });
  }
  if (status != ERROR_SUCCESS) {
    ReleaseSlot(state, slot);
    return status;
  }
  if (disposition) *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
  *result = HandleOf(slot, opened.serial);
  return ERROR_SUCCESS;
}

// A machine name without its leading backslashes, when it can name a file of
// the remote folder: letters, digits, '-', '_' and '.', not starting with '.'.
bool MachineFileName(std::string& name) {
  if (name.size() >= 2 && name[0] == '\\' && name[1] == '\\') name.erase(0, 2);
  if (name.empty() || name[0] == '.') return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// The registry file of a remote machine: <machine>.reg in QV_REMOTE_REGISTRY,
// the machine's name compared without regard to letter case.
bool RemoteRegistryFile(const std::string& machine, std::string& file) {
  const char* folder = std::getenv("QV_REMOTE_REGISTRY");
  if (!folder || !*folder) return false;
  const std::string wanted = machine + ".reg";
  struct stat st;
  file = std::string(folder) + "/" + wanted;
  if (stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return true;
  DIR* dir = opendir(folder);
  if (!dir) return false;
  bool found = false;
  while (dirent* entry = readdir(dir)) {
    if (EqualsAsciiNoCase(entry->d_name, wanted)) {
      file = std::string(folder) + "/" + entry->d_name;
      found = stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
      if (found) break;
    }
  }
  closedir(dir);
  return found;
}

LSTATUS Connect(std::string machine, bool machineValid, HKEY key, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  State& state = TheState();
  std::lock_guard<std::mutex> guard(state.mutex);
  const Id hive = PredefinedHive(key);
  if (hive == kNone) return ERROR_INVALID_HANDLE;
  if (machineValid && machine.size() >= 2 && machine[0] == '\\' && machine[1] == '\\')
    machine.erase(0, 2);
  Store* store = nullptr;
  if (machineValid && machine.empty()) {
    store = StoreOf(state, LocalRegistryFile());
  } else {
    std::string file;
    if (!machineValid || !MachineFileName(machine) || !RemoteRegistryFile(machine, file))
      return ERROR_BAD_NETPATH;
    if (key != HKEY_LOCAL_MACHINE && key != HKEY_USERS) return ERROR_INVALID_HANDLE;
    store = StoreOf(state, file.c_str());
  }
  const std::size_t slot = TakeSlot(state);
  OpenKey& root = state.slots[slot];
  root.store = store;
  root.hive = hive;
  root.access = KEY_ALL_ACCESS;
  root.fold.clear();
  root.depth = 0;
  root.generation = 0;
  *result = HandleOf(slot, root.serial);
  return ERROR_SUCCESS;
}

// Runs a change of the key that `key` names: the handle must allow it
// (`needed` rights), and `edit` is given the key in the document to change.
LSTATUS ChangeKey(HKEY key, REGSAM needed,
                  const std::function<LSTATUS(State&, const Document&, Id, Change&)>& edit,
                  const std::function<LSTATUS(State&)>& prepare) {
  State& state = TheState();
  std::lock_guard<std::mutex> guard(state.mutex);
  OpenKey predefined;
  OpenKey* target = Lookup(state, key, predefined);
  if (!target) return ERROR_INVALID_HANDLE;
  if ((target->access & needed) != needed) return ERROR_ACCESS_DENIED;
  const LSTATUS status = prepare(state);
  if (status != ERROR_SUCCESS) return status;
  const std::string fold = target->fold;
  const Id hive = target->hive;
  return Modify(*target->store, [&](const Document& doc, Change& change) -> LSTATUS {
    return edit(state, doc, Walk(*doc.tree, hive, fold), change);
  });
}

// A string value's data (UTF-16LE) as the ANSI functions hand it out.
std::string AnsiData(std::string_view utf16) {
  const std::u16string units =
      Utf16LeUnits(reinterpret_cast<const BYTE*>(utf16.data()), utf16.size());
  std::string ansi;
  qv_platform_internal::Utf16ToAnsi(units.data(), units.size(), ansi);
  return ansi;
}

// String data given to an ANSI function as it is stored (UTF-16LE).
Bytes StoredData(const BYTE* ansi, DWORD size) {
  std::u16string units;
  qv_platform_internal::AnsiToUtf16(reinterpret_cast<const char*>(ansi), size, units);
  return Utf16LeBytes(units);
}

// A call of the registry answers, also when memory runs out.
template <class Call>
LSTATUS Guarded(Call call) {
  try {
    return call();
  } catch (const std::bad_alloc&) {
    return ERROR_OUTOFMEMORY;
  }
}

}  // namespace

LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM access, PHKEY result) {
  return Guarded([&] { return OpenOrCreate(key, subKey, access, result, nullptr, false); });
}

LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR, DWORD, REGSAM access,
                        const LPSECURITY_ATTRIBUTES, PHKEY result, LPDWORD disposition) {
  if (reserved != 0 || !subKey) return ERROR_INVALID_PARAMETER;
  return Guarded([&] { return OpenOrCreate(key, subKey, access, result, disposition, true); });
}

LSTATUS RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                         LPDWORD size) {
  if (reserved || (data && !size)) return ERROR_INVALID_PARAMETER;
  return Guarded([&]() -> LSTATUS {
    State& state = TheState();
    std::lock_guard<std::mutex> guard(state.mutex);
    OpenKey predefined;
    OpenKey* target = Lookup(state, key, predefined);
    if (!target) return ERROR_INVALID_HANDLE;
    if (!(target->access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    std::string_view valueName;
    LSTATUS status = ValueName(state, name, valueName);
    if (status != ERROR_SUCCESS) return status;
    // An open key stays the file that it was opened in; only the predefined
    // keys are looked up by the path at every call.
    status = Refresh(*target->store, target == &predefined);
    if (status != ERROR_SUCCESS) return status;
    if (target == &predefined) predefined.generation = predefined.store->generation;
    const Id found = KeyOf(*target);
    if (found == kNone) return ERROR_KEY_DELETED;
    Store& store = *target->store;
    const Tree& tree = *store.doc->tree;
    // The same name asked for again in the same key of the same document
    // names the same value.
    auto& last = state.lastFound;
    Id value;
    if (state.lastValueValid && last.store == &store && last.generation == store.generation &&
        last.key == found) {
      value = last.value;
    } else {
      value = tree.presentValue(found, state.folded);
      if (state.lastValueValid) {
        last.store = &store;
        last.generation = store.generation;
        last.key = found;
        last.value = value;
      }
    }
    if (value == kNone) return ERROR_FILE_NOT_FOUND;
    // Strings are handed out in the ANSI code page; other types as stored.
    char small[4];
    std::string_view bytes = tree.dataView(value, small);
    std::string converted;
    if (IsStringType(tree.value(value).type)) {
      converted = AnsiData(bytes);
      bytes = converted;
    }
    const DWORD needed = static_cast<DWORD>(bytes.size());
    if (type) *type = tree.value(value).type;
    if (data) {
      if (*size < needed) {
        *size = needed;
        return ERROR_MORE_DATA;
      }
      if (needed) std::memcpy(data, bytes.data(), needed);
    }
    if (size) *size = needed;
    return ERROR_SUCCESS;
  });
}

LSTATUS RegSetValueExA(HKEY key, LPCSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
  if (!data && size) return ERROR_INVALID_PARAMETER;
  return Guarded([&] {
    std::string valueName;
    return ChangeKey(
        key, KEY_SET_VALUE,
        [&](State&, const Document& doc, Id found, Change& change) -> LSTATUS {
          if (found == kNone) return ERROR_KEY_DELETED;
          const Bytes stored = IsStringType(type) ? StoredData(data, size) : Bytes(data, data + size);
          SetValue(doc, found, valueName, type, stored, change);
          return ERROR_SUCCESS;
        },
        [&](State& state) -> LSTATUS {
          std::string_view given;
          const LSTATUS status = ValueName(state, name, given);
          if (status != ERROR_SUCCESS) return status;
          if (Utf16Units(given) > kMaxValueNameUnits) return ERROR_INVALID_PARAMETER;
          valueName.assign(given);
          return ERROR_SUCCESS;
        });
  });
}

LSTATUS RegDeleteValueA(HKEY key, LPCSTR name) {
  return Guarded([&] {
    std::string valueName;
    return ChangeKey(
        key, KEY_SET_VALUE,
        [&](State& state, const Document& doc, Id found, Change& change) -> LSTATUS {
          if (found == kNone) return ERROR_KEY_DELETED;
          if (doc.tree->presentValue(found, state.folded) == kNone) return ERROR_FILE_NOT_FOUND;
          DeleteValue(doc, found, valueName, change);
          return ERROR_SUCCESS;
        },
        [&](State& state) -> LSTATUS {
          std::string_view given;
          const LSTATUS status = ValueName(state, name, given);
          valueName.assign(given);
          return status;
        });
  });
}

LSTATUS RegDeleteKeyA(HKEY key, LPCSTR subKey) {
  if (!subKey) return ERROR_INVALID_PARAMETER;
  return Guarded([&] {
    std::string fold;
    return ChangeKey(
        key, 0,
        [&](State&, const Document& doc, Id found, Change& change) -> LSTATUS {
          const Id target = found == kNone ? kNone : Walk(*doc.tree, found, fold);
          if (target == kNone) return ERROR_FILE_NOT_FOUND;
          if (target < 5) return ERROR_ACCESS_DENIED;  // a hive stays
          if (doc.tree->key(target).children != 0) return ERROR_ACCESS_DENIED;
          DeleteKey(doc, target, change);
          return ERROR_SUCCESS;
        },
        [&](State& state) -> LSTATUS {
          std::size_t depth = 0;
          return SubKeyNames(state, subKey, fold, depth);
        });
  });
}

LSTATUS RegCloseKey(HKEY key) {
  if (PredefinedHive(key) != kNone) return ERROR_SUCCESS;
  State& state = TheState();
  std::lock_guard<std::mutex> guard(state.mutex);
  OpenKey* k = SlotOf(state, key);
  if (!k) return ERROR_INVALID_HANDLE;
  ReleaseSlot(state, static_cast<std::size_t>(k - state.slots.data()));
  return ERROR_SUCCESS;
}

LSTATUS RegConnectRegistryA(LPCSTR machine, HKEY key, PHKEY result) {
  return Guarded([&] {
    std::string buffer;
    return Connect(std::string(AnsiName(machine, buffer)), true, key, result);
  });
}

LSTATUS RegConnectRegistryW(LPCWSTR machine, HKEY key, PHKEY result) {
  return Guarded([&] {
    std::string utf8;
    bool valid = true;
    // A name that is not exact UTF-16 (a lone surrogate) names no machine.
    if (machine) {
      valid = qv_platform_internal::Utf16ToUtf8(machine, qv_platform_internal::Utf16Length(machine),
                                                utf8);
    }
    return Connect(utf8, valid, key, result);
  });
}

namespace qv_platform_testing {

std::size_t OpenRegistryKeyCount() {
  State& state = TheState();
  std::lock_guard<std::mutex> guard(state.mutex);
  return state.open;
}

bool RegistryKeyAccess(HKEY key, DWORD& access) {
  State& state = TheState();
  std::lock_guard<std::mutex> guard(state.mutex);
  const OpenKey* k = SlotOf(state, key);
  if (!k) return false;
  access = k->access;
  return true;
}

}  // namespace qv_platform_testing
