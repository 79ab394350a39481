// The registry's tree of keys and values in flat arrays with hash indexes,
// and its names with their folded forms (tree.h).
#include "platform/linux/registry/tree.h"

#include "platform/linux/text.h"

#include <algorithm>
#include <cstring>
#include <locale.h>
#include <wctype.h>

namespace qv_platform_internal::registry {

namespace {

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
  if (qv_platform_internal::IsAscii(name.data(), name.size())) {
    const std::size_t at = out.size();
    out.append(name);
    for (std::size_t i = at; i < out.size(); ++i) out[i] = Upper(out[i]);
    return;
  }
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

void Folded::assign(std::string_view name) {
  if (name.size() <= kSmall) {
    unsigned char any = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
      any |= static_cast<unsigned char>(name[i]);
      small_[i] = Upper(name[i]);
    }
    size_ = name.size();
    if (any < 0x80) {
      hash = FoldHash(std::string_view(small_, size_));
      return;
    }
  }
  large_.clear();
  AppendFold(name, large_);
  size_ = large_.size();
  if (size_ <= kSmall) std::memcpy(small_, large_.data(), size_);
  hash = FoldHash(fold());
}

void Folded::copy(const Folded& other) {
  size_ = other.size_;
  hash = other.hash;
  if (size_ <= kSmall) {
    std::memcpy(small_, other.small_, size_);
  } else {
    large_ = other.large_;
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

// Eight ASCII bytes with their letters in upper case (every byte below 0x80).
std::uint64_t UpperAscii8(std::uint64_t x) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  const std::uint64_t fromA = x + kOnes * (0x80 - 'a');      // bit 7: the byte is 'a' or above
  const std::uint64_t aboveZ = x + kOnes * (0x80 - 'z' - 1);  // bit 7: the byte is above 'z'
  const std::uint64_t letters = fromA & ~aboveZ & (kOnes * 0x80);
  return x - (letters >> 2);
}

bool FoldsTo(std::string_view name, std::string_view fold, std::string& scratch) {
  if (name.size() == fold.size()) {
    std::size_t i = 0;
    for (; i + 8 <= name.size(); i += 8) {  // eight bytes at a time while they are ASCII
      std::uint64_t x;
      std::uint64_t y;
      std::memcpy(&x, name.data() + i, 8);
      std::memcpy(&y, fold.data() + i, 8);
      if ((x | y) & 0x8080808080808080ull) break;
      if (UpperAscii8(x) != y) return false;
    }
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
  reset();
}

void Tree::reset() {
  keys_.clear();
  values_.clear();
  own_.clear();
  std::fill(keyIndex_.begin(), keyIndex_.end(), kNone);
  std::fill(valueIndex_.begin(), valueIndex_.end(), kNone);
  keysIndexed_ = 0;
  valuesIndexed_ = 0;
  for (const char* hive : kHiveNames) {
    Folded name;
    name.assign(hive);
    addChild(kNone, keep(hive, true), name.hash);
  }
  index();
}

void Tree::fit() {
  if (keys_.capacity() > keys_.size() + keys_.size() / 4) keys_.shrink_to_fit();
  if (values_.capacity() > values_.size() + values_.size() / 4) values_.shrink_to_fit();
  if (own_.capacity() > own_.size() + own_.size() / 4) own_.shrink_to_fit();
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
  std::uint64_t h = (static_cast<std::uint64_t>(owner) << 32) | hash;
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 33;
  return static_cast<std::size_t>(h) & mask;
}

void Tree::Insert(std::vector<Id>& table, Id id, Id owner, std::uint32_t hash) {
  const std::size_t mask = table.size() - 1;
  std::size_t slot = Slot(owner, hash, mask);
  while (table[slot] != kNone) slot = (slot + 1) & mask;
  table[slot] = id;
}

// The nodes not yet in an index go in, in one pass whose slots are fetched
// some nodes ahead, so that their reads overlap instead of waiting each for
// the last; a table fuller than half is made anew at twice the size.
template <class Node, class OwnerOf>
void Tree::IndexAll(const std::vector<Node>& nodes, std::vector<Id>& table, std::size_t& indexed,
                    OwnerOf ownerOf) {
  constexpr std::size_t kAhead = 16;
  if (indexed == nodes.size()) return;
  if (2 * nodes.size() > table.size()) {
    std::size_t size = table.size();
    while (2 * nodes.size() > size) size *= 2;
    table.assign(size, kNone);
    indexed = 0;
  }
  const std::size_t mask = table.size() - 1;
  for (; indexed < nodes.size(); ++indexed) {
    if (indexed + kAhead < nodes.size()) {
      const Node& ahead = nodes[indexed + kAhead];
      __builtin_prefetch(&table[Slot(ownerOf(ahead), ahead.hash, mask)], 1);
    }
    Insert(table, static_cast<Id>(indexed), ownerOf(nodes[indexed]), nodes[indexed].hash);
  }
}

void Tree::index() const {
  IndexAll(keys_, keyIndex_, keysIndexed_, [](const KeyNode& k) { return k.parent; });
  IndexAll(values_, valueIndex_, valuesIndexed_, [](const ValueNode& v) { return v.key; });
}

Id Tree::child(Id parent, std::string_view fold, std::uint32_t hash) const {
  if (keysIndexed_ != keys_.size()) index();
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
  const Id id = static_cast<Id>(keys_.size());
  KeyNode node;
  node.name = name;
  node.parent = parent;
  node.hash = hash;
  keys_.push_back(node);
  if (parent != kNone) {
    ++keys_[parent].children;
    keys_[parent].lastChild = id;
  }
  return id;
}

Id Tree::ensureChild(Id parent, const Folded& name, std::string_view text, bool own, bool& made,
                     const Folded* lastFold) {
  const Id last = keys_[parent].lastChild;
  bool after = last == kNone;
  if (!after && lastFold) {
    after = name.fold() > lastFold->fold();
  } else if (!after) {
    scratch_.clear();
    AppendFold(this->text(keys_[last].name), scratch_);
    after = name.fold() > std::string_view(scratch_);
  }
  made = true;
  if (keys_[parent].ordered && after) return addChild(parent, keep(text, own), name.hash);
  const Id found = child(parent, name);
  if (found != kNone) {
    made = false;
    return found;
  }
  if (!after) keys_[parent].ordered = false;
  return addChild(parent, keep(text, own), name.hash);
}

void Tree::kill(Id key) {
  keys_[key].dead = true;
  if (keys_[key].parent != kNone) --keys_[keys_[key].parent].children;
}

Id Tree::findValue(Id key, const Folded& name) const {
  if (valuesIndexed_ != values_.size()) index();
  const std::size_t mask = valueIndex_.size() - 1;
  for (std::size_t slot = Slot(key, name.hash, mask);; slot = (slot + 1) & mask) {
    const Id id = valueIndex_[slot];
    if (id == kNone) return kNone;
    const ValueNode& v = values_[id];
    if (v.key == key && v.hash == name.hash && FoldsTo(text(v.name), name.fold(), scratch_))
      return id;
  }
}

Id Tree::presentValue(Id key, const Folded& name) const {
  const Id id = findValue(key, name);
  return id != kNone && values_[id].present ? id : kNone;
}

void Tree::setValue(Id key, const Folded& folded, std::string_view name, bool inText,
                    DWORD type, const BYTE* data, std::size_t size, std::uint32_t entry, bool isNew) {
  Id id = isNew ? kNone : findValue(key, folded);
  if (id == kNone) {
    id = static_cast<Id>(values_.size());
    values_.emplace_back();
    values_.back().key = key;
    values_.back().hash = folded.hash;
  }
  ValueNode& v = values_[id];
  if (!v.present) v.name = keep(name, !inText);  // a value made again takes its new name
  v.present = true;
  v.type = type;
  v.entry = entry;
  v.data = Span();
  v.data.length = static_cast<std::uint32_t>(size);
  if (size <= 4) {
    std::uint32_t small = 0;
    for (std::size_t i = 0; i < size; ++i) small |= static_cast<std::uint32_t>(data[i]) << (8 * i);
    v.data.offset = small;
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
