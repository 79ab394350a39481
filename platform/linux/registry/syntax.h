// Internal to the registry: the pieces of the .reg syntax that format.h
// describes, both ways: a line trimmed, quoted names and text, a value's data
// with its hex lists, a key's path split into names; and the lines that write
// a value.
#pragma once

#include "platform/linux/registry/document.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qv_platform_internal::registry {

// Without the spaces and tabs at either end (called for every line, so kept
// in line).
__attribute__((always_inline)) inline std::string_view Trim(std::string_view s) {
  std::size_t b = 0;
  std::size_t e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

// Whether s starts with prefix (lower case), ASCII letters in any case.
bool StartsWithAsciiNoCase(std::string_view s, std::string_view prefix);

// A quoted name or text starting at s[pos] == '"'; on success pos is past the
// closing quote. Text without escapes is a range of s (copied is false),
// other text is made in buffer.
bool ParseQuoted(std::string_view s, std::size_t& pos, std::string_view& out, std::string& buffer,
                 bool& copied, std::string& reason);

// The data of a value line (continuations joined): its kind, type and bytes.
struct Data {
  Kind kind = Kind::Bad;
  DWORD type = REG_NONE;
  std::string bytes;     // the data, unless a 32-bit value
  char dword[4] = {};    // the data of a 32-bit value
  bool isDword = false;
  std::string text;      // scratch
  std::u16string wide;   // scratch

  const BYTE* data() const {
    return reinterpret_cast<const BYTE*>(isDword ? dword : bytes.data());
  }
  std::size_t size() const { return isDword ? 4 : bytes.size(); }
};

// Reads the data after "=" of a value line (continuations joined) into d;
// false with the reason when it cannot be read.
bool ParseData(std::string_view data, bool version4, Data& d, std::string& reason);

// How many bytes two texts share at their start.
std::size_t CommonPrefix(std::string_view a, std::string_view b);

// Splits a key path (without brackets) into its names; an empty name fails.
bool SplitPath(std::string_view text, std::vector<std::string_view>& names, std::string& reason);

// The lines of a value as the format writes it: a REG_SZ that can stand in
// quotes as "text", a four-byte REG_DWORD as dword:, anything else as a hex
// list cut into lines of about 80 characters.
std::vector<std::string> ValueLines(std::string_view name, DWORD type, const Bytes& data,
                                    bool version4);

}  // namespace qv_platform_internal::registry
