// The state of the registry functions and the key handles (handles.h).
#include "platform/linux/registry/handles.h"

#include "platform/linux/text.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace qv_platform_internal::registry {

namespace {

constexpr char kDefaultRegistryFile[] = "/etc/quorvane/registry.reg";

// Generic rights, mapped onto key rights as Windows maps them.
constexpr DWORD kGenericRead = 0x80000000u;
constexpr DWORD kGenericWrite = 0x40000000u;
constexpr DWORD kGenericExecute = 0x20000000u;
constexpr DWORD kGenericAll = 0x10000000u;
constexpr DWORD kMaximumAllowed = 0x02000000u;

}  // namespace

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
           const std::vector<std::uint32_t>* hashes) {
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

Id FindKey(OpenKey& k) {
  k.key = Walk(*k.store->doc->tree, k.hive, k.fold);
  k.generation = k.store->generation;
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
  // A leading backslash is refused also when the path is nothing else ("\\").
  if (!path.empty() && path[0] == '\\') return ERROR_BAD_PATHNAME;
  while (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  if (path.empty()) return ERROR_SUCCESS;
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
  state.lastFound.store = nullptr;
  if (lineBreak) return ERROR_INVALID_PARAMETER;
  state.folded.assign(out);
  if (name && out.data() == name) {  // ASCII: the same bytes fold alike whatever the code page
    state.lastValue.assign(out);
    state.lastValueValid = true;
    out = state.lastValue;
  }
  return ERROR_SUCCESS;
}
}  // namespace qv_platform_internal::registry
