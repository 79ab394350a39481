// Internal to the registry: a registry file as the layer holds it, a list of
// entries, each the physical lines of one thing in the file (a header, a key's
// section line, a value, a comment, an unreadable line), and the tree of keys
// that the entries make. Every line is kept as it was read, so that a changed
// file is written back with everything it did not change (format.h reads and
// writes the lines; edits.h changes them).
#pragma once

#include "platform/linux/registry/tree.h"

#include <string>
#include <vector>

namespace qv_platform_internal::registry {

constexpr const char kVersion5Header[] = "Windows Registry Editor Version 5.00";
constexpr const char kVersion4Header[] = "REGEDIT4";

enum class Kind {
  Blank,
  Comment,
  Header,
  Bad,            // unreadable; kept as it is
  BadSection,     // an unreadable key header; its section's values are ignored
  Section,
  DeleteSection,
  Value,
  DeleteValue,
};

struct Entry {
  Kind kind = Kind::Blank;
  std::vector<std::string> lines;  // physical lines without their line ends
  Path path;                       // Section, DeleteSection
  Name name;                       // Value, DeleteValue
  DWORD type = REG_NONE;           // Value
  Bytes data;                      // Value
  long owner = -1;                 // Value, DeleteValue: its section, or -1
};

enum class Encoding { Utf8, Utf8Bom, Utf16Le };

struct Document {
  bool version4 = false;  // REGEDIT4: strings in hex lists are 8-bit text
  Encoding encoding = Encoding::Utf8;
  bool crlf = false;
  bool undecodable = false;  // the file could not be decoded; changes are refused
  std::vector<Entry> entries;
  Key root;
};

// The hives in the order of the tree's root, by their canonical names.
extern const char* const kHiveNames[5];

// The canonical hive name of a name written in a file (the long names and
// HKCR, HKCU, HKLM, HKU, HKCC, any letter case), or null.
const char* CanonicalHive(const std::string& name);

// Makes the tree from the entries, later lines winning over earlier ones, and
// ties each value's entry to the section it stands in.
void BuildTree(Document& doc);

// A blank line.
Entry BlankEntry();

// The document of a missing file: the version 5.00 header and a blank line.
Document EmptyDocument();

}  // namespace qv_platform_internal::registry
