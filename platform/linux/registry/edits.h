// Internal to the registry: changes to a registry document, planned as lines
// to leave out and lines to add (document.h). Nothing of the file is ever
// dropped: a change concerns only its own lines, and every other line,
// comments and unreadable lines included, stays exactly as it was. No line is
// ever added after a hex list that the end of the file cut off (it would be
// read as the rest of that list) or after half a UTF-16 unit at the end
// (every unit after it would be read shifted): lines for the end of the file
// go before it.
//
// A change also says what the file must hold afterwards, and the store checks
// that in a fresh parse of the bytes it is about to write (Holds), so that a
// write always leaves a file that reads back as what was written.
#pragma once

#include "platform/linux/registry/document.h"

#include <string>
#include <string_view>
#include <vector>

namespace qv_platform_internal::registry {

struct Change {
  enum class What { AddKey, SetValue, DeleteValue, DeleteKey };
  Plan plan;
  What what = What::AddKey;
  std::vector<std::string> path;  // the key's names, its hive first
  std::string name;               // SetValue, DeleteValue
  DWORD type = REG_NONE;          // SetValue
  Bytes data;                     // SetValue
  std::size_t keys = 0;           // live keys afterwards
  std::size_t values = 0;         // values present afterwards
  std::size_t bad = 0;            // unreadable entries afterwards
};

// Adds the keys `names` below `parent` (none of them exists): a new section
// at the end of the file, named in the stored letter case of the keys that
// exist on the way.
void AddKey(const Document& doc, Id parent, const std::vector<std::string>& names, Change& change);

// Sets a value of a key: the line that gives the value now is replaced (the
// value keeps its name as it was written), a new value goes at the end of the
// key's last section, and a key without a section gets one at the end of the
// file.
void SetValue(const Document& doc, Id key, std::string_view name, DWORD type, const Bytes& data,
              Change& change);

// Removes every line of the value in every section of the key, so that no
// earlier line takes its place.
void DeleteValue(const Document& doc, Id key, std::string_view name, Change& change);

// Removes the key's section headers and values (comments and unreadable lines
// stay); "[-HIVE\path]" is added only when other lines would still make the
// key.
void DeleteKey(const Document& doc, Id key, Change& change);

// Whether a document holds what the change must leave.
bool Holds(const Document& doc, const Change& change);

// The key named by a path (its hive first, as written in a file or given), or
// kNone.
Id FindKey(const Tree& tree, const std::vector<std::string>& path);

}  // namespace qv_platform_internal::registry
