// Internal to the registry: the .reg text format, read into a Document and
// written back from one.
//
// The file:
//   - may start with a byte-order mark, UTF-8 or UTF-16LE (the form in which
//     the Windows registry editor saves); it is written back as it was read,
//     and a new file is UTF-8 without a mark, with line feeds;
//   - its first line that is not blank is "Windows Registry Editor Version 5.00"
//     or "REGEDIT4";
//   - "[HIVE\path\of\key]" starts the section of a key and creates the key and
//     every key above it; "[-HIVE\path]" deletes the key with everything below;
//     hives are HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_CLASSES_ROOT,
//     HKEY_USERS and HKEY_CURRENT_CONFIG (or HKLM, HKCU, HKCR, HKU, HKCC);
//   - in a section, `"name"=data` or `@=data` (the default value), data being
//       "text"        REG_SZ; \\ and \" are the only escapes
//       dword:1f      REG_DWORD, one to eight hexadecimal digits
//       hex:0a,ff     REG_BINARY
//       hex(N):..     a value of type N (hexadecimal): hex(2) REG_EXPAND_SZ,
//                     hex(7) REG_MULTI_SZ, hex(b) REG_QWORD, ...; the string
//                     types hold UTF-16LE in a 5.00 file and 8-bit text (UTF-8)
//                     in a REGEDIT4 file
//       -             deletes the value
//     a hex list goes on on the next line when its line ends with a backslash;
//   - lines starting with ';' are comments.
// Later lines win over earlier ones. Key and value names compare without regard
// to letter case.
//
// A line that cannot be read becomes an entry of its own (Kind::Bad, or
// Kind::BadSection for a key header, whose section's values are then ignored)
// and is reported with its number; it is written back exactly as it was. A
// file that cannot be decoded at all (UTF-16 that is not exact) is read as an
// empty registry marked undecodable.
#pragma once

#include "platform/linux/registry/document.h"

#include <cstddef>
#include <string>
#include <vector>

namespace qv_platform_internal::registry {

// A line that cannot be read: its number (from 1) and why.
struct LineReport {
  std::size_t line;
  std::string reason;
};

// Parses the file's bytes; the lines that cannot be read go to `reports`.
Document Parse(const std::string& bytes, std::vector<LineReport>& reports);

// The file's bytes: every entry's lines, with the document's line ends and
// encoding.
std::string Serialize(const Document& doc);

// The lines of a value as the format writes it: a REG_SZ that can stand in
// quotes as "text", a four-byte REG_DWORD as dword:, anything else as a hex
// list cut into lines of about 80 characters.
std::vector<std::string> ValueLines(const Name& name, DWORD type, const Bytes& data, bool version4);

// A key's path as a section header writes it (without the brackets).
std::string PathText(const Path& path);

}  // namespace qv_platform_internal::registry
