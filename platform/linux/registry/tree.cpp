// The registry's tree of keys and values in flat arrays with hash indexes,
// and its names with their folded forms (tree.h).
#include "platform/linux/registry/tree.h"

#include <cstring>
#include <locale.h>
#include <wctype.h>

namespace qv_platform_internal::registry {

namespace {

void AppendUtf8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c; }

std::size_t RoundUpPowerOfTwo(std::size_t n) {
  std::size_t size = 16;
  while (size < n) size *= 2;
  return size;
}

}  // namespace

const char* const kHiveNames[5] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER",
                                   "HKEY_LOCAL_MACHINE", "HKEY_USERS", "HKEY_CURRENT_CONFIG"};

void AppendFold(std::string_view name, std::string& out) {
  static const locale_t utf8Locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t());
  out.reserve(out.size() + name.size());
  std::size_t i = 0;
  while (i < name.size()) {
    const auto b = static_cast<unsigned char>(name[i]);
    if (b < 0x80) {
      out.push_back(Upper(static_cast<char>(b)));
      ++i;
      continue;
    }
    const int more = (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
    bool valid = more > 0 && i + static_cast<std::size_t>(more) < name.size();
    char32_t cp = valid ? b & (0x3Fu >> more) : 0;
    for (int k = 1; valid && k <= more; ++k) {
      const auto c = static_cast<unsigned char>(name[i + static_cast<std::size_t>(k)]);
      valid = (c >> 6) == 2;
      cp = (cp << 6) | (c & 0x3Fu);
    }
    if (!valid) {
      out.push_back('\xFF');
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    if (utf8Locale) cp = static_cast<char32_t>(towupper_l(static_cast<wint_t>(cp), utf8Locale));
    AppendUtf8(cp, out);
    i += static_cast<std::size_t>(more) + 1;
  }
}

std::uint32_t FoldHash(std::string_view fold) {
  std::uint64_t h = 0x9E3779B97F4A7C15ull ^ fold.size();
  std::size_t i = 0;
  for (; i + 8 <= fold.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, fold.data() + i, 8);
    h = (h ^ word) * 0xBF58476D1CE4E5B9ull;
    h ^= h >> 29;
  }
  std::uint64_t tail = 0;
  std::memcpy(&tail, fold.data() + i, fold.size() - i);
  h = (h ^ tail) * 0x94D049BB133111EBull;
  h ^= h >> 31;
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

bool FoldsTo(std::string_view name, std::string_view fold, std::string& scratch) {
  if (name.size() == fold.size()) {
    std::size_t i = 0;
    while (i < name.size() && static_cast<unsigned char>(name[i]) < 0x80 &&
           Upper(name[i]) == fold[i])
      ++i;
    if (i == name.size()) return true;
    if (static_cast<unsigned char>(name[i]) < 0x80) return false;
  }
  scratch.clear();
  AppendFold(name, scratch);
  return scratch == fold;
}

bool SameName(std::string_view a, std::string_view b) {
  std::string fold;
  AppendFold(b, fold);
  std::string scratch;
  return FoldsTo(a, fold, scratch);
}

std::size_t Utf16Units(std::string_view utf8) {
  std::size_t units = 0;
  for (char c : utf8) {
    const auto b = static_cast<unsigned char>(c);
    if ((b >> 6) != 2) ++units;  // every byte but a continuation byte starts a character
    if (b >= 0xF0) ++units;      // four bytes: two units
  }
  return units;
}

// ---------------------------------------------------------------------------

Tree::Tree(const std::string& text, std::size_t keys, std::size_t values) : text_(text) {
  keys_.reserve(keys + 5);
  values_.reserve(values);
  keyIndex_.assign(RoundUpPowerOfTwo(2 * (keys + 5)), kNone);
  valueIndex_.assign(RoundUpPowerOfTwo(2 * values), kNone);
  for (const char* hive : kHiveNames) {
    Folded name;
    name.assign(hive);
    addChild(kNone, keep(hive, true), name.hash);
  }
}

Span Tree::keep(std::string_view text, bool own) {
  Span span;
  span.length = static_cast<std::uint32_t>(text.size());
  if (own) {
    span.offset = static_cast<std::uint32_t>(own_.size());
    span.own = 1;
    own_.append(text);
  } else {
    span.offset = static_cast<std::uint32_t>(text.data() - text_.data());
  }
  return span;
}

std::string_view Tree::text(Span span) const {
  const std::string& store = span.own ? own_ : text_;
  return std::string_view(store.data() + span.offset, span.length);
}

Bytes Tree::data(Id value) const {
  const Span span = values_[value].data;
  if (span.length <= 4) {
    Bytes out(span.length);
    for (std::uint32_t i = 0; i < span.length; ++i)
      out[i] = static_cast<BYTE>(span.offset >> (8 * i));
    return out;
  }
  const std::string_view bytes = text(span);
  return Bytes(bytes.begin(), bytes.end());
}

std::string_view Tree::dataView(Id value, char (&small)[4]) const {
  const Span span = values_[value].data;
  if (span.length > 4) return text(span);
  for (std::uint32_t i = 0; i < span.length; ++i) small[i] = static_cast<char>(span.offset >> (8 * i));
  return std::string_view(small, span.length);
}

std::size_t Tree::Slot(Id owner, std::uint32_t hash, std::size_t mask) {
  std::uint32_t h = hash ^ (owner * 0x9E3779B1u);
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  return h & mask;
}

void Tree::insert(std::vector<Id>& table, Id id, Id owner, std::uint32_t hash) {
  const std::size_t mask = table.size() - 1;
  std::size_t slot = Slot(owner, hash, mask);
  while (table[slot] != kNone) slot = (slot + 1) & mask;
  table[slot] = id;
}

void Tree::grow(std::vector<Id>& table, bool forKeys) {
  table.assign(table.size() * 2, kNone);
  if (forKeys) {
    for (Id id = 0; id < keys_.size(); ++id) insert(table, id, keys_[id].parent, keys_[id].hash);
  } else {
    for (Id id = 0; id < values_.size(); ++id) insert(table, id, values_[id].key, values_[id].hash);
  }
}

Id Tree::child(Id parent, std::string_view fold, std::uint32_t hash) const {
  const std::size_t mask = keyIndex_.size() - 1;
  for (std::size_t slot = Slot(parent, hash, mask);; slot = (slot + 1) & mask) {
    const Id id = keyIndex_[slot];
    if (id == kNone) return kNone;
    const KeyNode& k = keys_[id];
    if (k.parent == parent && k.hash == hash && !k.dead && FoldsTo(text(k.name), fold, scratch_))
      return id;
  }
}

Id Tree::addChild(Id parent, Span name, std::uint32_t hash) {
  if (2 * (keys_.size() + 1) > keyIndex_.size()) grow(keyIndex_, true);
  const Id id = static_cast<Id>(keys_.size());
  KeyNode node;
  node.name = name;
  node.parent = parent;
  node.hash = hash;
  keys_.push_back(node);
  insert(keyIndex_, id, parent, hash);
  if (parent != kNone) ++keys_[parent].children;
  return id;
}

void Tree::kill(Id key) {
  keys_[key].dead = true;
  if (keys_[key].parent != kNone) --keys_[keys_[key].parent].children;
}

Id Tree::findValue(Id key, const Folded& name) const {
  const std::size_t mask = valueIndex_.size() - 1;
  for (std::size_t slot = Slot(key, name.hash, mask);; slot = (slot + 1) & mask) {
    const Id id = valueIndex_[slot];
    if (id == kNone) return kNone;
    const ValueNode& v = values_[id];
    if (v.key == key && v.hash == name.hash && FoldsTo(text(v.name), name.fold, scratch_))
      return id;
  }
}

Id Tree::presentValue(Id key, const Folded& name) const {
  const Id id = findValue(key, name);
  return id != kNone && values_[id].present ? id : kNone;
}

void Tree::setValue(Id key, const Folded& folded, std::string_view name, bool inText,
                    DWORD type, const BYTE* data, std::size_t size, std::uint32_t entry) {
  Id id = findValue(key, folded);
  if (id == kNone) {
    if (2 * (values_.size() + 1) > valueIndex_.size()) grow(valueIndex_, false);
    id = static_cast<Id>(values_.size());
    values_.emplace_back();
    values_.back().key = key;
    values_.back().hash = folded.hash;
    insert(valueIndex_, id, key, folded.hash);
  }
  ValueNode& v = values_[id];
  if (!v.present) v.name = keep(name, !inText);  // a value made again takes its new name
  v.present = true;
  v.type = type;
  v.entry = entry;
  v.data = Span();
  v.data.length = static_cast<std::uint32_t>(size);
  if (size <= 4) {
    for (std::size_t i = 0; i < size; ++i) v.data.offset |= static_cast<std::uint32_t>(data[i]) << (8 * i);
  } else {
    v.data = keep(std::string_view(reinterpret_cast<const char*>(data), size), true);
  }
}

void Tree::deleteValue(Id value) { values_[value].present = false; }

void Tree::countLive(std::size_t& keys, std::size_t& values) const {
  // A key is made after its parent, so one pass in order sees every parent
  // before its children.
  std::vector<bool> live(keys_.size());
  keys = 0;
  for (Id id = 0; id < keys_.size(); ++id) {
    const KeyNode& k = keys_[id];
    live[id] = !k.dead && (k.parent == kNone || live[k.parent]);
    keys += live[id];
  }
  values = 0;
  for (const ValueNode& v : values_) values += v.present && live[v.key];
}

std::size_t Tree::depth(Id key) const {
  std::size_t depth = 0;
  for (Id at = keys_[key].parent; at != kNone; at = keys_[at].parent) ++depth;
  return depth;
}

// ---------------------------------------------------------------------------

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

void AppendUtf16Le(const std::u16string& text, std::string& out) {
  out.reserve(out.size() + text.size() * 2);
  for (char16_t unit : text) {
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>(unit >> 8));
  }
}

std::u16string Utf16LeUnits(const BYTE* data, std::size_t bytes) {
  std::u16string out(bytes / 2, u'\0');
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  return out;
}

bool EqualsAsciiNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

}  // namespace qv_platform_internal::registry
