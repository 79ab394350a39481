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
//
// A handle keeps its key's path folded once, and the key it found in the
// document it last looked in, so that a steady open and read looks up each
// name once in the indexes of the tree.
#include "platform/win32.h"
#include "platform/linux/registry/edits.h"
#include "platform/linux/registry/store.h"
#include "platform/linux/testing/registry.h"
#include "platform/linux/text.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <cstring>
#include <dirent.h>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using namespace qv_platform_internal::registry;

constexpr char kDefaultRegistryFile[] = "/etc/quorvane/registry.reg";

// Generic rights, mapped onto key rights as Windows maps them.
constexpr DWORD kGenericRead = 0x80000000u;
constexpr DWORD kGenericWrite = 0x40000000u;
constexpr DWORD kGenericExecute = 0x20000000u;
constexpr DWORD kGenericAll = 0x10000000u;
constexpr DWORD kMaximumAllowed = 0x02000000u;

// Handle values: kHandleBase + 4 * (slot << 12 | serial), the serial telling
// a handle from a later one of the same slot.
constexpr std::uintptr_t kHandleBase = 0x10000;
constexpr std::uint32_t kSerialBits = 12;

struct OpenKey {
  Store* store = nullptr;
  REGSAM access = 0;
  Id hive = kNone;
  std::string fold;            // the names below the hive, folded, between backslashes
  std::size_t depth = 0;       // how many names
  std::uint64_t generation = 0;  // of the document in which `key` was found
  Id key = kNone;
  std::uint32_t serial = 0;
  bool open = false;
};

struct State {
  std::mutex mutex;
  std::map<std::string, std::unique_ptr<Store>, std::less<>> stores;  // never removed
  std::vector<OpenKey> slots;
  std::vector<std::uint32_t> free;
  std::size_t open = 0;
  // Scratch for the calls, under the lock.
  std::string utf8;
  std::vector<std::string_view> names;
  std::vector<std::uint32_t> hashes;
  Folded folded;
  // The store looked up last, by its file's name.
  std::string lastFile;
  Store* lastStore = nullptr;
  // The ASCII sub-key path opened last, folded, and the key it named in a
  // document below a parent key; a program opens the same keys again and
  // again. And the ASCII value name asked for last, folded in `folded`.
  struct {
    std::string subKey;
    std::string fold;
    std::vector<std::uint32_t> hashes;
    Store* store = nullptr;
    std::uint64_t generation = 0;
    Id parent = kNone;
    Id key = kNone;
  } lastOpen;
  std::string lastValue;
  bool lastValueValid = false;
};

// Never destroyed: a registry call may come from another static's destructor.
State& TheState() {
  static State* state = new State;
  return *state;
}

Store* StoreOf(State& state, const char* file) {
  if (state.lastStore && std::strcmp(file, state.lastFile.c_str()) == 0) return state.lastStore;
  auto it = state.stores.find(file);
  if (it == state.stores.end()) {
    auto store = std::make_unique<Store>();
    store->file = file;
    it = state.stores.emplace(file, std::move(store)).first;
  }
  state.lastFile = file;
  state.lastStore = it->second.get();
  return state.lastStore;
}

const char* LocalRegistryFile() {
  const char* file = std::getenv("QV_REGISTRY");
  return file && *file ? file : kDefaultRegistryFile;
}

// The hive of a predefined handle (its key in every tree), or kNone.
Id PredefinedHive(HKEY key) {
  const auto value = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(key));
  if (reinterpret_cast<HKEY>(static_cast<LONG_PTR>(static_cast<LONG>(value))) != key) return kNone;
  switch (value) {
    case 0x80000000u: return 0;  // HKEY_CLASSES_ROOT
    case 0x80000001u: return 1;  // HKEY_CURRENT_USER
    case 0x80000002u: return 2;  // HKEY_LOCAL_MACHINE
    case 0x80000003u: return 3;  // HKEY_USERS
    case 0x80000005u: return 4;  // HKEY_CURRENT_CONFIG
    default: return kNone;
  }
}

HKEY HandleOf(std::size_t slot, std::uint32_t serial) {
  const std::uintptr_t bits = (static_cast<std::uintptr_t>(slot) << kSerialBits) |
                              (serial & ((1u << kSerialBits) - 1));
  return reinterpret_cast<HKEY>(kHandleBase + 4 * bits);
}

OpenKey* SlotOf(State& state, HKEY key) {
  const auto value = reinterpret_cast<std::uintptr_t>(key);
  if (value < kHandleBase || (value - kHandleBase) % 4 != 0) return nullptr;
  const std::uintptr_t bits = (value - kHandleBase) / 4;
  const std::size_t slot = bits >> kSerialBits;
  if (slot >= state.slots.size()) return nullptr;
  OpenKey& k = state.slots[slot];
  const std::uint32_t serial = static_cast<std::uint32_t>(bits & ((1u << kSerialBits) - 1));
  return k.open && (k.serial & ((1u << kSerialBits) - 1)) == serial ? &k : nullptr;
}

// What a handle names: an open key, or `predefined` filled in for a
// predefined key of this computer's registry as it is named now; null for an
// unknown handle.
OpenKey* Lookup(State& state, HKEY key, OpenKey& predefined) {
  const Id hive = PredefinedHive(key);
  if (hive == kNone) return SlotOf(state, key);
  predefined.store = StoreOf(state, LocalRegistryFile());
  predefined.hive = hive;
  predefined.access = KEY_ALL_ACCESS;
  predefined.key = hive;
  predefined.generation = predefined.store->generation;
  return &predefined;
}

// A free slot for a new handle, marked open.
std::size_t TakeSlot(State& state) {
  std::size_t slot;
  if (!state.free.empty()) {
    slot = state.free.back();
    state.free.pop_back();
  } else {
    slot = state.slots.size();
    state.slots.emplace_back();
  }
  OpenKey& k = state.slots[slot];
  k.open = true;
  ++k.serial;
  ++state.open;
  return slot;
}

void ReleaseSlot(State& state, std::size_t slot) {
  state.slots[slot].open = false;
  state.free.push_back(static_cast<std::uint32_t>(slot));
  --state.open;
}

// The keys named by `fold` (folded names between backslashes) below `from`,
// as far as they exist: the deepest one found, and how many names it covers.
Id Deepest(const Tree& tree, Id from, std::string_view fold, std::size_t& found,
           const std::vector<std::uint32_t>* hashes = nullptr) {
  Id key = from;
  found = 0;
  std::size_t pos = 0;
  while (pos < fold.size()) {
    std::size_t end = fold.find('\\', pos);
    if (end == std::string_view::npos) end = fold.size();
    const std::string_view name = fold.substr(pos, end - pos);
    const std::uint32_t hash = hashes ? (*hashes)[found] : FoldHash(name);
    const Id child = tree.child(key, name, hash);
    if (child == kNone) break;
    key = child;
    ++found;
    pos = end + 1;
  }
  return key;
}

// The key named by `fold` below `from`, or kNone.
Id Walk(const Tree& tree, Id from, std::string_view fold) {
  if (from == kNone) return kNone;
  std::size_t found = 0;
  const Id key = Deepest(tree, from, fold, found);
  const std::size_t names = fold.empty() ? 0 : 1 + static_cast<std::size_t>(std::count(fold.begin(), fold.end(), '\\'));
  return found == names ? key : kNone;
}

// The key of an open key in its store's document (refreshed by the caller).
Id KeyOf(OpenKey& k) {
  if (k.generation != k.store->generation) {
    k.key = Walk(*k.store->doc->tree, k.hive, k.fold);
    k.generation = k.store->generation;
  }
  return k.key;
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

// A name given to an ANSI function (null: empty) in UTF-8, in `buffer` unless
// it is ASCII; `lineBreak` tells whether it holds a line break, which no line
// of the file can hold.
std::string_view AnsiName(const char* name, std::string& buffer, bool& lineBreak) {
  lineBreak = false;
  if (!name) return {};
  unsigned char any = 0;
  std::size_t length = 0;
  for (; name[length]; ++length) {
    const auto c = static_cast<unsigned char>(name[length]);
    any |= c;
    lineBreak = lineBreak || c == '\r' || c == '\n';
  }
  if (any < 0x80) return std::string_view(name, length);
  qv_platform_internal::AnsiToUtf8(name, length, buffer);
  return buffer;
}

std::string_view AnsiName(const char* name, std::string& buffer) {
  bool lineBreak = false;
  return AnsiName(name, buffer, lineBreak);
}

// The names of an ANSI sub-key path (null or empty: none), as Windows reads
// the path (see above), each appended folded to `fold`, its hash to
// state.hashes. A path of ASCII characters, the usual one, is read in one
// pass.
LSTATUS SubKeyNames(State& state, const char* subKey, std::string& fold, std::size_t& depth) {
  state.names.clear();
  state.hashes.clear();
  if (!subKey) return ERROR_SUCCESS;
  const std::size_t length = std::strlen(subKey);
  std::string_view path(subKey, length);
  bool ascii = qv_platform_internal::IsAscii(subKey, length);
  if (!ascii) {
    qv_platform_internal::AnsiToUtf8(subKey, length, state.utf8);
    path = state.utf8;
  }
  while (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  if (path.empty()) return ERROR_SUCCESS;
  if (path[0] == '\\') return ERROR_BAD_PATHNAME;
  std::size_t out = fold.size();
  fold.resize(out + 1 + path.size());  // room for a backslash and every name
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    const char c = i < path.size() ? path[i] : '\\';
    if (c == '\r' || c == '\n') return ERROR_INVALID_PARAMETER;
    if (c != '\\') continue;
    const std::string_view name = path.substr(start, i - start);
    start = i + 1;
    if (name.empty()) continue;  // backslashes in a row count as one
    if (name.size() > kMaxKeyNameUnits && Utf16Units(name) > kMaxKeyNameUnits) return ERROR_INVALID_PARAMETER;
    if (out != 0) fold[out++] = '\\';
    const std::size_t first = out;
    if (ascii) {
      for (char n : name) fold[out++] = n >= 'a' && n <= 'z' ? static_cast<char>(n - ('a' - 'A')) : n;
    } else {  // the folded forms of other characters may be longer: folded apart
      std::string folded;
      AppendFold(name, folded);
      fold.resize(out + folded.size() + 1 + (path.size() - start));
      fold.replace(out, folded.size(), folded);
      out += folded.size();
    }
    state.names.push_back(name);
    state.hashes.push_back(FoldHash(std::string_view(fold).substr(first, out - first)));
    ++depth;
  }
  fold.resize(out);
  return ERROR_SUCCESS;
}

LSTATUS ValueName(State& state, const char* name, std::string_view& out) {
  if (name && state.lastValueValid && std::strcmp(name, state.lastValue.c_str()) == 0) {
    out = state.lastValue;  // folded already
    return ERROR_SUCCESS;
  }
  bool lineBreak = false;
  out = AnsiName(name, state.utf8, lineBreak);
  state.lastValueValid = false;
  if (lineBreak) return ERROR_INVALID_PARAMETER;
  state.folded.assign(out);
  if (name && out.data() == name) {  // ASCII: the same bytes fold alike whatever the code page
    state.lastValue.assign(out);
    state.lastValueValid = true;
    out = state.lastValue;
  }
  return ERROR_SUCCESS;
}

LSTATUS OpenOrCreate(HKEY key, LPCSTR subKey, REGSAM access, PHKEY result, LPDWORD disposition,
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
    const Tree& tree = *target->store->doc->tree;
    const Id value = tree.presentValue(found, state.folded);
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
