// Internal to the registry: the state of the registry functions (api.cpp)
// and the key handles. A handle carries the store of its file, the rights it
// was opened with and its key's path below its hive, folded once, with the
// key it found in the document it last looked in, so that a steady open and
// read looks up each name once in the indexes of the tree. Sub-key paths and
// value names arrive in the ANSI code page and are read as Windows reads them
// (api.cpp). Everything here is used under State::mutex.
#pragma once

#include "platform/win32.h"
#include "platform/linux/registry/store.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qv_platform_internal::registry {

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
  // The value (or kNone) that lastValue named in a key of a document.
  struct {
    Store* store = nullptr;
    std::uint64_t generation = 0;
    Id key = kNone;
    Id value = kNone;
  } lastFound;
};

// The one state of the process, never destroyed: a registry call may come
// from another static's destructor.
inline State& TheState() {
  static State* state = new State;
  return *state;
}

// The store of a file, made at its first use and kept.
Store* StoreOf(State& state, const char* file);

// QV_REGISTRY, or the default registry file.
const char* LocalRegistryFile();

// The hive of a predefined handle (its key in every tree), or kNone.
inline Id PredefinedHive(HKEY key) {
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

// What a handle names: an open key, or `predefined` filled in for a
// predefined key of this computer's registry as it is named now; null for an
// unknown handle.
OpenKey* Lookup(State& state, HKEY key, OpenKey& predefined);

// A handle's slot, marked open, and the handle that names it; and the slot
// given back.
std::size_t TakeSlot(State& state);
// Handle values: kHandleBase + 4 * (slot << 12 | serial), the serial telling
// a handle from a later one of the same slot.
constexpr std::uintptr_t kHandleBase = 0x10000;
constexpr std::uint32_t kSerialBits = 12;

inline HKEY HandleOf(std::size_t slot, std::uint32_t serial) {
  const std::uintptr_t bits = (static_cast<std::uintptr_t>(slot) << kSerialBits) |
                              (serial & ((1u << kSerialBits) - 1));
  return reinterpret_cast<HKEY>(kHandleBase + 4 * bits);
}

inline OpenKey* SlotOf(State& state, HKEY key) {
  const auto value = reinterpret_cast<std::uintptr_t>(key);
  if (value < kHandleBase || (value - kHandleBase) % 4 != 0) return nullptr;
  const std::uintptr_t bits = (value - kHandleBase) / 4;
  const std::size_t slot = bits >> kSerialBits;
  if (slot >= state.slots.size()) return nullptr;
  OpenKey& k = state.slots[slot];
  const std::uint32_t serial = static_cast<std::uint32_t>(bits & ((1u << kSerialBits) - 1));
  return k.open && (k.serial & ((1u << kSerialBits) - 1)) == serial ? &k : nullptr;
}
void ReleaseSlot(State& state, std::size_t slot);

// The keys named by `fold` (folded names between backslashes) below `from`,
// as far as they exist: the deepest one found, and how many names it covers;
// `hashes`, when given, are the names' hashes.
Id Deepest(const Tree& tree, Id from, std::string_view fold, std::size_t& found,
           const std::vector<std::uint32_t>* hashes = nullptr);
// The key named by `fold` below `from`, or kNone.
Id Walk(const Tree& tree, Id from, std::string_view fold);
// The key named by an open key's path in its store's document, looked up
// again (see KeyOf).
Id FindKey(OpenKey& k);
// The key of an open key in its store's document (refreshed by the caller).
inline Id KeyOf(OpenKey& k) { return k.generation == k.store->generation ? k.key : FindKey(k); }

// Key rights for the rights asked, generic ones mapped as Windows maps them.
REGSAM MapAccess(REGSAM access);

// A name given to an ANSI function (null: empty) in UTF-8, in `buffer` unless
// it is ASCII; `lineBreak` tells whether it holds a line break, which no line
// of the file can hold.
std::string_view AnsiName(const char* name, std::string& buffer, bool& lineBreak);
std::string_view AnsiName(const char* name, std::string& buffer);

// The names of an ANSI sub-key path (null or empty: none) into state.names,
// each appended folded to `fold` (`depth` counting them), its hash to
// state.hashes: a leading backslash is ERROR_BAD_PATHNAME, a line break or a
// name of more than 256 characters ERROR_INVALID_PARAMETER.
LSTATUS SubKeyNames(State& state, const char* subKey, std::string& fold, std::size_t& depth);

// A value name given to an ANSI function, folded into state.folded.
LSTATUS ValueName(State& state, const char* name, std::string_view& out);

}  // namespace qv_platform_internal::registry
