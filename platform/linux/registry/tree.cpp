// The registry's tree of keys and values, and its names with their folded
// forms (tree.h).
#include "platform/linux/registry/tree.h"

#include "platform/linux/text.h"

#include <cctype>
#include <cstring>
#include <locale.h>
#include <wctype.h>

namespace qv_platform_internal::registry {

namespace {

// The form in which names compare (see MakeName).
std::u32string Fold(const std::string& utf8) {
  static const locale_t utf8Locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t());
  std::u32string out;
  if (IsAscii(utf8.data(), utf8.size())) {
    // One code point per byte: sized once and written in place.
    out.resize(utf8.size());
    char32_t* unit = &out[0];
    for (char c : utf8) *unit++ = static_cast<char32_t>(c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c);
    return out;
  }
  out.reserve(utf8.size());  // never more code points than bytes
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    char32_t cp = 0xDC00u + b;
    std::size_t length = 1;
    int more = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
    if (more == 0) {
      cp = b;
    } else if (more > 0 && i + static_cast<std::size_t>(more) < utf8.size()) {
      char32_t value = b & (0x3Fu >> more);
      bool valid = true;
      for (int k = 1; k <= more; ++k) {
        const auto c = static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]);
        if ((c >> 6) != 2) {
          valid = false;
          break;
        }
        value = (value << 6) | (c & 0x3Fu);
      }
      if (valid) {
        cp = value;
        length = static_cast<std::size_t>(more) + 1;
      }
    }
    if (cp < 0x80) {
      if (cp >= 'a' && cp <= 'z') cp -= 'a' - 'A';
    } else if (length > 1 && utf8Locale) {
      cp = static_cast<char32_t>(towupper_l(static_cast<wint_t>(cp), utf8Locale));
    }
    out.push_back(cp);
    i += length;
  }
  return out;
}

}  // namespace

Name MakeName(std::string text) {
  Name name;
  name.fold = Fold(text);
  name.text = std::move(text);
  return name;
}

bool SameName(const Name& a, const Name& b) {
  return a.fold.size() == b.fold.size() &&
         std::memcmp(a.fold.data(), b.fold.data(), a.fold.size() * sizeof(char32_t)) == 0;
}

bool SamePath(const Path& a, const Path& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!SameName(a[i], b[i])) return false;
  return true;
}

Key* FindChild(Key& key, const Name& name) {
  for (Key& child : key.children)
    if (SameName(child.name, name)) return &child;
  return nullptr;
}

Key* Find(Key& root, const Path& path, std::size_t depth) {
  Key* key = &root;
  for (std::size_t i = 0; i < depth; ++i) {
    key = FindChild(*key, path[i]);
    if (!key) return nullptr;
  }
  return key;
}

Key& Ensure(Key& root, const Path& path) {
  Key* key = &root;
  for (const Name& component : path) {
    Key* child = FindChild(*key, component);
    if (!child) {
      key->children.push_back(Key{component, {}, {}, -1});
      child = &key->children.back();
    }
    key = child;
  }
  return *key;
}

void Remove(Key& root, const Path& path) {
  Key* parent = Find(root, path, path.size() - 1);
  if (!parent) return;
  for (auto it = parent->children.begin(); it != parent->children.end(); ++it) {
    if (SameName(it->name, path.back())) {
      parent->children.erase(it);
      return;
    }
  }
}

Value* FindValue(Key& key, const Name& name) {
  for (Value& value : key.values)
    if (SameName(value.name, name)) return &value;
  return nullptr;
}

void RemoveValue(Key& key, const Name& name) {
  for (auto it = key.values.begin(); it != key.values.end(); ++it) {
    if (SameName(it->name, name)) {
      key.values.erase(it);
      return;
    }
  }
}

bool IsStringType(DWORD type) {
  return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

Bytes Utf16LeBytes(const std::u16string& text) {
  Bytes out;
  out.reserve(text.size() * 2);
  for (char16_t unit : text) {
    out.push_back(static_cast<BYTE>(unit & 0xFF));
    out.push_back(static_cast<BYTE>(unit >> 8));
  }
  return out;
}

std::u16string Utf16LeUnits(const BYTE* data, std::size_t bytes) {
  std::u16string out(bytes / 2, u'\0');
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  return out;
}

bool EqualsAsciiNoCase(const std::string& a, const char* b) {
  const std::size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (std::tolower(x) != std::tolower(y)) return false;
  }
  return true;
}

}  // namespace qv_platform_internal::registry
