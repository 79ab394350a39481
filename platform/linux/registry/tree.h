// Internal to the registry: the tree of keys and values as a registry file
// makes it, and the names in it. Names are held as written (UTF-8) and
// compare without regard to letter case, through a folded form made once per
// name. Values hold their data as Windows holds it: strings in UTF-16LE.
#pragma once

#include "platform/win32.h"

#include <cstddef>
#include <string>
#include <vector>

namespace qv_platform_internal::registry {

using Bytes = std::vector<BYTE>;

struct Name {
  std::string text;  // as written, UTF-8
  std::u32string fold;
};

// A name with its folded form: code points in upper case. Bytes that are not
// UTF-8 stay distinct (as U+DC00 + byte), so that no two different names of
// that kind compare equal.
Name MakeName(std::string text);

// Whether two names are the same name: their folded forms are equal.
bool SameName(const Name& a, const Name& b);

using Path = std::vector<Name>;  // the hive first

bool SamePath(const Path& a, const Path& b);

struct Value {
  Name name;
  DWORD type = REG_NONE;
  Bytes data;
  std::size_t entry = 0;  // the line of the file that gave it (Document)
};

struct Key {
  Name name;
  std::vector<Key> children;
  std::vector<Value> values;
  long section = -1;  // the key's last section in the file, -1 when it has none
};

Key* FindChild(Key& key, const Name& name);

// The key named by the first `depth` components of path, or null.
Key* Find(Key& root, const Path& path, std::size_t depth);
inline Key* Find(Key& root, const Path& path) { return Find(root, path, path.size()); }

// The key named by path, made with every key above it where missing.
Key& Ensure(Key& root, const Path& path);

// Removes the key named by path with everything below it.
void Remove(Key& root, const Path& path);

Value* FindValue(Key& key, const Name& name);
void RemoveValue(Key& key, const Name& name);

bool IsStringType(DWORD type);

// UTF-16 text as the bytes of a string value (little-endian units), and back
// (an odd last byte is not a unit and is dropped).
Bytes Utf16LeBytes(const std::u16string& text);
std::u16string Utf16LeUnits(const BYTE* data, std::size_t bytes);

// ASCII letters compared without regard to case, as hive and file names are.
bool EqualsAsciiNoCase(const std::string& a, const char* b);

}  // namespace qv_platform_internal::registry
