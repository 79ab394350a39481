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
// be set or deleted, without KEY_CREATE_SUB_KEY no sub-key is created, without
// KEY_QUERY_VALUE nothing is read (ERROR_ACCESS_DENIED). An open key stays the
// file it was opened in; the predefined keys are looked up by the path at
// every call. HKEY_CLASSES_ROOT is a hive of its own, not a view of the
// classes of the other hives; volatile keys are kept like the others.
#include "platform/win32.h"
#include "platform/linux/registry/edits.h"
#include "platform/linux/registry/store.h"
#include "platform/linux/testing/registry.h"
#include "platform/linux/text.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>

namespace {

using namespace qv_platform_internal::registry;

constexpr char kDefaultRegistryFile[] = "/etc/quorvane/registry.reg";

// Generic rights, mapped onto key rights as Windows maps them.
constexpr DWORD kGenericRead = 0x80000000u;
constexpr DWORD kGenericWrite = 0x40000000u;
constexpr DWORD kGenericExecute = 0x20000000u;
constexpr DWORD kGenericAll = 0x10000000u;
constexpr DWORD kMaximumAllowed = 0x02000000u;

// A name given to an ANSI function (null: empty) in UTF-8.
std::string AnsiNameToUtf8(const char* name) {
  std::string utf8;
  if (name && *name) qv_platform_internal::AnsiToUtf8(name, std::strlen(name), utf8);
  return utf8;
}

// A string value's data (UTF-16LE) as the ANSI functions hand it out.
Bytes AnsiData(const Bytes& utf16) {
  const std::u16string units = Utf16LeUnits(utf16.data(), utf16.size());
  std::string ansi;
  qv_platform_internal::Utf16ToAnsi(units.data(), units.size(), ansi);
  return Bytes(ansi.begin(), ansi.end());
}

// String data given to an ANSI function as it is stored (UTF-16LE).
Bytes StoredData(const BYTE* ansi, DWORD size) {
  std::u16string units;
  qv_platform_internal::AnsiToUtf16(reinterpret_cast<const char*>(ansi), size, units);
  return Utf16LeBytes(units);
}

struct OpenKey {
  std::shared_ptr<Store> store;
  Path path;
  REGSAM access = 0;
};

struct State {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<Store>, std::less<>> stores;
  std::map<std::uintptr_t, OpenKey> keys;
  std::uintptr_t next = 0x10000;
};

// Never destroyed: a registry call may come from another static's destructor.
State& TheState() {
  static State* state = new State;
  return *state;
}

std::shared_ptr<Store> StoreOf(State& state, const std::string& file) {
  auto& store = state.stores[file];
  if (!store) {
    store = std::make_shared<Store>();
    store->file = file;
  }
  return store;
}

// The same for a file named by NUL-terminated text, looked up without making
// a string of it.
std::shared_ptr<Store> StoreOf(State& state, const char* file) {
  auto it = state.stores.find(file);
  if (it != state.stores.end() && it->second) return it->second;
  return StoreOf(state, std::string(file));
}

const char* LocalRegistryFile() {
  const char* file = std::getenv("QV_REGISTRY");
  return file && *file ? file : kDefaultRegistryFile;
}

// The hive of a predefined handle, or null.
const char* PredefinedHive(HKEY key) {
  if (key == HKEY_CLASSES_ROOT) return "HKEY_CLASSES_ROOT";
  if (key == HKEY_CURRENT_USER) return "HKEY_CURRENT_USER";
  if (key == HKEY_LOCAL_MACHINE) return "HKEY_LOCAL_MACHINE";
  if (key == HKEY_USERS) return "HKEY_USERS";
  if (key == HKEY_CURRENT_CONFIG) return "HKEY_CURRENT_CONFIG";
  return nullptr;
}

// The name of a predefined key's hive (one of the names PredefinedHive
// gives), folded once.
const Name& HiveName(const char* hive) {
  static const Name classesRoot = MakeName("HKEY_CLASSES_ROOT");
  static const Name currentUser = MakeName("HKEY_CURRENT_USER");
  static const Name localMachine = MakeName("HKEY_LOCAL_MACHINE");
  static const Name users = MakeName("HKEY_USERS");
  static const Name currentConfig = MakeName("HKEY_CURRENT_CONFIG");
  if (hive == localMachine.text) return localMachine;
  if (hive == currentUser.text) return currentUser;
  if (hive == classesRoot.text) return classesRoot;
  if (hive == users.text) return users;
  return currentConfig;
}

// What a handle names: an open key, or a predefined key of this computer's
// registry as it is named now.
bool Resolve(State& state, HKEY key, OpenKey& out) {
  if (const char* hive = PredefinedHive(key)) {
    out.store = StoreOf(state, LocalRegistryFile());
    out.path = {HiveName(hive)};
    out.access = KEY_ALL_ACCESS;
    return true;
  }
  auto it = state.keys.find(reinterpret_cast<std::uintptr_t>(key));
  if (it == state.keys.end()) return false;
  out = it->second;
  return true;
}

// What a handle names, without copying an open key: the table's entry, or
// `predefined` filled in for a predefined key; null for an unknown handle.
// The entry stays valid while the state's lock is held.
const OpenKey* Lookup(State& state, HKEY key, OpenKey& predefined) {
  if (PredefinedHive(key)) return Resolve(state, key, predefined) ? &predefined : nullptr;
  auto it = state.keys.find(reinterpret_cast<std::uintptr_t>(key));
  return it == state.keys.end() ? nullptr : &it->second;
}

HKEY NewHandle(State& state, OpenKey key) {
  const std::uintptr_t id = state.next;
  state.next += 4;
  state.keys.emplace(id, std::move(key));
  return reinterpret_cast<HKEY>(id);
}

REGSAM MapAccess(REGSAM access) {
  REGSAM mapped = access & ~(kGenericRead | kGenericWrite | kGenericExecute | kGenericAll |
                             kMaximumAllowed | KEY_WOW64_32KEY | KEY_WOW64_64KEY);
  if (access & kGenericRead) mapped |= KEY_READ;
  if (access & kGenericWrite) mapped |= KEY_WRITE;
  if (access & kGenericExecute) mapped |= KEY_EXECUTE;
  if (access & (kGenericAll | kMaximumAllowed)) mapped |= KEY_ALL_ACCESS;
  return mapped;
}

// Whether a name holds a line break, which no line of the file can hold.
bool HasLineBreak(const std::string& text) {
  for (char c : text)
    if (c == '\r' || c == '\n') return true;
  return false;
}

// Appends the components of an ANSI sub-key path (null or empty: none). A
// trailing backslash is allowed; a leading one or an empty name is not.
LSTATUS AppendSubKey(Path& path, const char* subKey) {
  std::string utf8 = AnsiNameToUtf8(subKey);
  while (!utf8.empty() && utf8.back() == '\\') utf8.pop_back();
  if (utf8.empty()) return ERROR_SUCCESS;
  path.reserve(path.size() + 1 + static_cast<std::size_t>(std::count(utf8.begin(), utf8.end(), '\\')));
  std::size_t pos = 0;
  for (;;) {
    const std::size_t slash = utf8.find('\\', pos);
    std::string part =
        utf8.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
    if (part.empty()) return ERROR_BAD_PATHNAME;
    if (HasLineBreak(part)) return ERROR_INVALID_PARAMETER;
    path.push_back(MakeName(std::move(part)));
    if (slash == std::string::npos) return ERROR_SUCCESS;
    pos = slash + 1;
  }
}

LSTATUS ValueName(const char* name, Name& out) {
  std::string utf8 = AnsiNameToUtf8(name);
  if (HasLineBreak(utf8)) return ERROR_INVALID_PARAMETER;
  out = MakeName(std::move(utf8));
  return ERROR_SUCCESS;
}

// The open key and the value that a change of one value names: the handle
// must allow setting values. Called with the state's lock held.
LSTATUS ValueToChange(State& state, HKEY key, LPCSTR name, OpenKey& target, Name& valueName) {
  if (!Resolve(state, key, target)) return ERROR_INVALID_HANDLE;
  if (!(target.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  return ValueName(name, valueName);
}

LSTATUS OpenOrCreate(HKEY key, LPCSTR subKey, REGSAM access, PHKEY result, LPDWORD disposition,
                     bool create) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  State& state = TheState();
  std::lock_guard<std::mutex> guard(state.mutex);
  OpenKey predefined;
  const OpenKey* found = Lookup(state, key, predefined);
  if (!found) return ERROR_INVALID_HANDLE;
  const OpenKey& parent = *found;
  OpenKey opened;
  opened.store = parent.store;
  // The parent's path is the first parentDepth components of the new one.
  const std::size_t parentDepth = parent.path.size();
  if (found == &predefined) {
    opened.path = std::move(predefined.path);
  } else {
    opened.path = parent.path;
  }
  opened.access = MapAccess(access);
  LSTATUS status = AppendSubKey(opened.path, subKey);
  if (status != ERROR_SUCCESS) return status;
  Store& store = *parent.store;
  status = Refresh(store);
  if (status != ERROR_SUCCESS) return status;
  if (!Find(store.doc.root, opened.path, parentDepth)) return ERROR_KEY_DELETED;
  bool existed = Find(store.doc.root, opened.path) != nullptr;
  if (!existed) {
    if (!create) return ERROR_FILE_NOT_FOUND;
    if (!(parent.access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
    status = Modify(store, [&](Document& doc) -> LSTATUS {
      if (!Find(doc.root, opened.path, parentDepth)) return ERROR_KEY_DELETED;
      if (Find(doc.root, opened.path)) {
        existed = true;
        return kUnchanged;
      }
      AddKey(doc, opened.path);
      return ERROR_SUCCESS;
    });
    if (status != ERROR_SUCCESS) return status;
  }
  if (disposition) *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
  *result = NewHandle(state, std::move(opened));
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
    if (EqualsAsciiNoCase(entry->d_name, wanted.c_str())) {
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
  const char* hive = PredefinedHive(key);
  if (!hive) return ERROR_INVALID_HANDLE;
  OpenKey root;
  root.path = {MakeName(hive)};
  root.access = KEY_ALL_ACCESS;
  if (machineValid && machine.size() >= 2 && machine[0] == '\\' && machine[1] == '\\')
    machine.erase(0, 2);
  if (machineValid && machine.empty()) {
    root.store = StoreOf(state, LocalRegistryFile());
  } else {
    std::string file;
    if (!machineValid || !MachineFileName(machine) || !RemoteRegistryFile(machine, file))
      return ERROR_BAD_NETPATH;
    if (key != HKEY_LOCAL_MACHINE && key != HKEY_USERS) return ERROR_INVALID_HANDLE;
    root.store = StoreOf(state, file);
  }
  *result = NewHandle(state, std::move(root));
  return ERROR_SUCCESS;
}

}  // namespace

LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM access, PHKEY result) {
  return OpenOrCreate(key, subKey, access, result, nullptr, false);
}

LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR, DWORD, REGSAM access,
                        const LPSECURITY_ATTRIBUTES, PHKEY result, LPDWORD disposition) {
  if (reserved != 0 || !subKey) return ERROR_INVALID_PARAMETER;
  return OpenOrCreate(key, subKey, access, result, disposition, true);
}

LSTATUS RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                         LPDWORD size) {
  if (reserved || (data && !size)) return ERROR_INVALID_PARAMETER;
  State& state = TheState();
  std::lock_guard<std::mutex> guard(state.mutex);
  OpenKey predefined;
  const OpenKey* resolved = Lookup(state, key, predefined);
  if (!resolved) return ERROR_INVALID_HANDLE;
  const OpenKey& target = *resolved;
  if (!(target.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  Name valueName;
  LSTATUS status = ValueName(name, valueName);
  if (status != ERROR_SUCCESS) return status;
  // An open key stays the file that it was opened in; only the predefined
  // keys are looked up by the path at every call.
  status = Refresh(*target.store, PredefinedHive(key) != nullptr);
  if (status != ERROR_SUCCESS) return status;
  Key* found = Find(target.store->doc.root, target.path);
  if (!found) return ERROR_KEY_DELETED;
  const Value* value = FindValue(*found, valueName);
  if (!value) return ERROR_FILE_NOT_FOUND;
  // Strings are handed out in the ANSI code page; other types as stored.
  Bytes converted;
  const Bytes* bytes = &value->data;
  if (IsStringType(value->type)) {
    converted = AnsiData(value->data);
    bytes = &converted;
  }
  const DWORD needed = static_cast<DWORD>(bytes->size());
  if (type) *type = value->type;
  if (data) {
    if (*size < needed) {
      *size = needed;
      return ERROR_MORE_DATA;
    }
    if (needed) std::memcpy(data, bytes->data(), needed);
  }
  if (size) *size = needed;
  return ERROR_SUCCESS;
}

LSTATUS RegSetValueExA(HKEY key, LPCSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
  if (!data && size) return ERROR_INVALID_PARAMETER;
  State& state = TheState();
  std::lock_guard<std::mutex> guard(state.mutex);
  OpenKey target;
  Name valueName;
  const LSTATUS status = ValueToChange(state, key, name, target, valueName);
  if (status != ERROR_SUCCESS) return status;
  const Bytes stored = IsStringType(type) ? StoredData(data, size) : Bytes(data, data + size);
  return Modify(*target.store, [&](Document& doc) -> LSTATUS {
    if (!Find(doc.root, target.path)) return ERROR_KEY_DELETED;
    SetValue(doc, target.path, valueName, type, stored);
    return ERROR_SUCCESS;
  });
}

LSTATUS RegDeleteValueA(HKEY key, LPCSTR name) {
  State& state = TheState();
  std::lock_guard<std::mutex> guard(state.mutex);
  OpenKey target;
  Name valueName;
  const LSTATUS status = ValueToChange(state, key, name, target, valueName);
  if (status != ERROR_SUCCESS) return status;
  return Modify(*target.store, [&](Document& doc) -> LSTATUS {
    Key* found = Find(doc.root, target.path);
    if (!found) return ERROR_KEY_DELETED;
    if (!FindValue(*found, valueName)) return ERROR_FILE_NOT_FOUND;
    DeleteValue(doc, target.path, valueName);
    return ERROR_SUCCESS;
  });
}

LSTATUS RegDeleteKeyA(HKEY key, LPCSTR subKey) {
  if (!subKey) return ERROR_INVALID_PARAMETER;
  State& state = TheState();
  std::lock_guard<std::mutex> guard(state.mutex);
  OpenKey target;
  if (!Resolve(state, key, target)) return ERROR_INVALID_HANDLE;
  Path path = target.path;
  const LSTATUS status = AppendSubKey(path, subKey);
  if (status != ERROR_SUCCESS) return status;
  if (path.size() == 1) return ERROR_ACCESS_DENIED;
  return Modify(*target.store, [&](Document& doc) -> LSTATUS {
    Key* found = Find(doc.root, path);
    if (!found) return ERROR_FILE_NOT_FOUND;
    if (!found->children.empty()) return ERROR_ACCESS_DENIED;
    DeleteKey(doc, path);
    return ERROR_SUCCESS;
  });
}

LSTATUS RegCloseKey(HKEY key) {
  if (PredefinedHive(key)) return ERROR_SUCCESS;
  State& state = TheState();
  std::lock_guard<std::mutex> guard(state.mutex);
  return state.keys.erase(reinterpret_cast<std::uintptr_t>(key)) ? ERROR_SUCCESS
                                                                  : ERROR_INVALID_HANDLE;
}

LSTATUS RegConnectRegistryA(LPCSTR machine, HKEY key, PHKEY result) {
  return Connect(AnsiNameToUtf8(machine), true, key, result);
}

LSTATUS RegConnectRegistryW(LPCWSTR machine, HKEY key, PHKEY result) {
  std::string utf8;
  bool valid = true;
  // A name that is not exact UTF-16 (a lone surrogate) names no machine.
  if (machine) {
    valid = qv_platform_internal::Utf16ToUtf8(machine, qv_platform_internal::Utf16Length(machine),
                                              utf8);
  }
  return Connect(utf8, valid, key, result);
}

namespace qv_platform_testing {

std::size_t OpenRegistryKeyCount() {
  State& state = TheState();
  std::lock_guard<std::mutex> guard(state.mutex);
  return state.keys.size();
}

bool RegistryKeyAccess(HKEY key, DWORD& access) {
  State& state = TheState();
  std::lock_guard<std::mutex> guard(state.mutex);
  auto it = state.keys.find(reinterpret_cast<std::uintptr_t>(key));
  if (it == state.keys.end()) return false;
  access = it->second.access;
  return true;
}

}  // namespace qv_platform_testing
