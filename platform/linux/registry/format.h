// Internal to the registry: the .reg text format, read into a Document, and
// the lines a change writes.
//
// The file:
//   - may start with a byte-order mark, UTF-8 or UTF-16LE (the form in which
//     the Windows registry editor saves); without one it is UTF-8, or, when
//     its header is "REGEDIT4", in the ANSI code page as that editor writes
//     such a file; each line is decoded on its own, so that a line that
//     cannot be decoded (a lone surrogate, half a UTF-16 unit at the end) is
//     one unreadable line;
//   - its first line that is not blank is "Windows Registry Editor Version 5.00"
//     or "REGEDIT4";
//   - "[HIVE\path\of\key]" starts the section of a key and creates the key and
//     every key above it; "[-HIVE\path]" deletes the key with everything below;
//     hives are HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_CLASSES_ROOT,
//     HKEY_USERS and HKEY_CURRENT_CONFIG (or HKLM, HKCU, HKCR, HKU, HKCC); a
//     key name holds at most 256 characters and a key lies at most as deep as
//     Windows allows (MaxDepthBelow);
//   - in a section, `"name"=data` or `@=data` (the default value), data being
//       "text"        REG_SZ; \\ and \" are the only escapes
//       dword:1f      REG_DWORD, one to eight hexadecimal digits
//       hex:0a,ff     REG_BINARY
//       hex(N):..     a value of type N (hexadecimal): hex(2) REG_EXPAND_SZ,
//                     hex(7) REG_MULTI_SZ, hex(b) REG_QWORD, ...; the string
//                     types hold UTF-16LE in a 5.00 file and 8-bit text in the
//                     ANSI code page in a REGEDIT4 file
//       -             deletes the value
//     a hex list goes on on the next line when its line ends with a backslash;
//     a value name holds at most 16,383 characters;
//   - lines starting with ';' are comments.
// Later lines win over earlier ones. Key and value names compare without regard
// to letter case.
//
// A line that cannot be read becomes an entry of its own (Kind::Bad, or
// Kind::BadSection for a key header, whose section's values are then ignored)
// and is reported with its number; it is written back exactly as it was.
#pragma once

#include "platform/linux/registry/document.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qv_platform_internal::registry {

// A line that cannot be read: its number (from 1) and why.
struct LineReport {
  std::size_t line;
  std::string reason;
};

// Parses the file's bytes (at most kMaxFileSize); the lines that cannot be
// read go to `reports`.
std::unique_ptr<Document> Parse(std::string bytes, std::vector<LineReport>& reports);

// Parses the bytes into doc, reusing the room of what doc held; the bytes it
// held come back in `bytes`.
void Reparse(Document& doc, std::string& bytes, std::vector<LineReport>& reports);

// The document of a missing file: the version 5.00 header and a blank line.
std::unique_ptr<Document> EmptyDocument();

// The text of a line as UTF-8, in `buffer` or (inText) a range of the file's
// bytes; false when it cannot be decoded.
bool DecodeLine(const Document& doc, const LineAt& line, std::string& buffer, std::string_view& text,
                bool& inText);
// The text of an entry's first line, as DecodeLine.
bool EntryText(const Document& doc, std::size_t entry, std::string& buffer, std::string_view& text);

// The names of a key header's path (the hive as written first), and whether
// it deletes the key; false for a line that is no well-formed header.
bool HeaderNames(std::string_view line, bool& remove, std::vector<std::string_view>& names);

// The name of a value line; false for a line that names no value.
bool ValueNameOf(std::string_view line, std::string& name);

// The names of a key from its hive, and the path as a section header writes
// it (without the brackets).
std::vector<std::string_view> KeyPath(const Tree& tree, Id key);
std::string PathText(const std::vector<std::string_view>& names);

}  // namespace qv_platform_internal::registry
