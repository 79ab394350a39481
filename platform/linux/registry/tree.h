// Internal to the registry: the tree of keys and values as a registry file
// makes it, and the names in it.
//
// Keys and values are nodes of two flat arrays, found through two hash
// indexes: a key's children by (parent, folded name), a key's values by
// (key, folded name). Nothing in the tree refers to a node by pointer or
// holds its children by value, so a tree of any depth is made, searched and
// destroyed without recursion (and never copied), and a lookup costs the same
// among 10 siblings as among 100,000.
//
// Names are held as written (UTF-8) and compare without regard to letter
// case through their folded form (AppendFold), made from the bytes when
// needed and never kept: only its hash is kept with the node.
#pragma once

#include "platform/win32.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv_platform_internal::registry {

using Bytes = std::vector<BYTE>;
using Id = std::uint32_t;
constexpr Id kNone = 0xFFFFFFFFu;

// The hives, by their canonical names: the keys 0 to 4 of every tree.
extern const char* const kHiveNames[5];

// Appends the folded form of a name: ASCII letters and every other character
// that has one in upper case, as UTF-8; a byte that is not part of UTF-8 as
// 0xFF followed by the byte, so that no two different names of that kind
// fold alike.
void AppendFold(std::string_view name, std::string& out);

// The hash of a folded form.
std::uint32_t FoldHash(std::string_view fold);

// Whether name folds to `fold` (scratch: a buffer the comparison may use).
bool FoldsTo(std::string_view name, std::string_view fold, std::string& scratch);

// Whether two names are the same name.
bool SameName(std::string_view a, std::string_view b);

// A name with its folded form and that form's hash, for looking it up. The
// folded form of a short name is kept in place, without the heap.
class Folded {
 public:
  void assign(std::string_view name);
  void copy(const Folded& other);
  std::string_view fold() const {
    return size_ <= kSmall ? std::string_view(small_, size_) : std::string_view(large_);
  }
  std::uint32_t hash = 0;

 private:
  static constexpr std::size_t kSmall = 48;
  char small_[kSmall];
  std::size_t size_ = 0;
  std::string large_;
};

// The number of UTF-16 units of a UTF-8 name, as Windows counts a name's
// length.
std::size_t Utf16Units(std::string_view utf8);

// Text held by the tree: a range of the file's bytes, or of the tree's own
// store of names and data.
struct Span {
  std::uint32_t offset = 0;
  std::uint32_t length : 31;
  std::uint32_t own : 1;  // in the tree's store, not the file's bytes
  Span() : length(0), own(0) {}
};

struct KeyNode {
  Span name;
  Id parent = kNone;
  std::uint32_t hash = 0;
  std::uint32_t children = 0;  // live sub-keys
  std::int32_t section = -1;   // the key's last section (an entry), -1 when it has none
  Id lastChild = kNone;        // the sub-key made last
  bool ordered = true;         // every sub-key was made after one of smaller folded name
  bool dead = false;           // deleted by a later line; its sub-keys went with it
};

struct ValueNode {
  Span name;
  Id key = kNone;
  std::uint32_t hash = 0;
  DWORD type = REG_NONE;
  Span data;                // up to four bytes are kept in `offset` itself
  std::uint32_t entry = 0;  // the entry of the file that gives the value now
  bool present = false;     // false once a later line deleted it
};

class Tree {
 public:
  // An empty tree over the file's bytes (which must outlive it), with room
  // for about `keys` keys and `values` values, and the five hives as the keys
  // 0 to 4 in the order of kHiveNames.
  Tree(const std::string& text, std::size_t keys, std::size_t values);
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;
  // Empty again, but for the hives, keeping the room it had.
  void reset();
  // Gives back room well beyond what it holds.
  void fit();

  // Names are kept as a range of the file's bytes (the caller vouches that
  // they hold the name exactly) or, with `own`, copied into the tree.
  Span keep(std::string_view text, bool own);
  std::string_view text(Span span) const;

  const KeyNode& key(Id id) const { return keys_[id]; }
  const ValueNode& value(Id id) const { return values_[id]; }
  std::string_view keyName(Id id) const { return text(keys_[id].name); }
  std::string_view valueName(Id id) const { return text(values_[id].name); }
  Bytes data(Id value) const;
  // The value's data without a copy; `small` holds data of up to four bytes.
  std::string_view dataView(Id value, char (&small)[4]) const;

  // The live child of parent with that folded name, or kNone.
  Id child(Id parent, std::string_view fold, std::uint32_t hash) const;
  Id child(Id parent, const Folded& name) const { return child(parent, name.fold(), name.hash); }
  // The live child of parent with that name, made when missing (`made`);
  // `text` as for keep. A name that sorts after every sub-key made so far,
  // as in a file that lists keys in order, is new without a look at the
  // index, which takes it in later (with the next look, or index()).
  // `lastFold`, when the caller knows it, is the folded name of parent's
  // last sub-key.
  Id ensureChild(Id parent, const Folded& name, std::string_view text, bool own, bool& made,
                 const Folded* lastFold = nullptr);
  // Deletes a live key with everything below it.
  void kill(Id key);
  void setSection(Id key, std::int32_t entry) { keys_[key].section = entry; }

  // The value of key with that name, present or deleted, or kNone.
  Id findValue(Id key, const Folded& name) const;
  Id presentValue(Id key, const Folded& name) const;
  // Sets (or adds) the value; `name` is how its name is written (a range of
  // the file's bytes when inText). `isNew`: the caller knows that the key has
  // no value of that name, and the index takes it in later.
  void setValue(Id key, const Folded& folded, std::string_view name, bool inText, DWORD type,
                const BYTE* data, std::size_t size, std::uint32_t entry, bool isNew = false);
  void deleteValue(Id value);
  // Takes every key and value into the indexes.
  void index() const;

  std::size_t keyCount() const { return keys_.size(); }
  std::size_t valueCount() const { return values_.size(); }

  // The keys that can be reached (neither deleted nor below a deleted key)
  // and the values present in them.
  void countLive(std::size_t& keys, std::size_t& values) const;

  // The depth of a key below its hive (a hive is 0).
  std::size_t depth(Id key) const;

 private:
  static std::size_t Slot(Id owner, std::uint32_t hash, std::size_t mask);
  static void Insert(std::vector<Id>& table, Id id, Id owner, std::uint32_t hash);
  // Takes nodes [indexed, end) of `nodes` into `table` (ownerOf: a node's key
  // or parent).
  template <class Node, class OwnerOf>
  static void IndexAll(const std::vector<Node>& nodes, std::vector<Id>& table, std::size_t& indexed,
                       OwnerOf ownerOf);
  Id addChild(Id parent, Span name, std::uint32_t hash);

  const std::string& text_;
  std::string own_;
  std::vector<KeyNode> keys_;
  std::vector<ValueNode> values_;
  // The indexes, and how many keys and values they hold (the first ones).
  mutable std::vector<Id> keyIndex_;
  mutable std::vector<Id> valueIndex_;
  mutable std::size_t keysIndexed_ = 0;
  mutable std::size_t valuesIndexed_ = 0;
  mutable std::string scratch_;
};

bool IsStringType(DWORD type);

// UTF-16 text as the bytes of a string value (little-endian units), and back
// (an odd last byte is not a unit and is dropped).
Bytes Utf16LeBytes(const std::u16string& text);
void AppendUtf16Le(const std::u16string& text, std::string& out);
std::u16string Utf16LeUnits(const BYTE* data, std::size_t bytes);

// ASCII letters compared without regard to case, as hive and file names are.
bool EqualsAsciiNoCase(std::string_view a, std::string_view b);

}  // namespace qv_platform_internal::registry
