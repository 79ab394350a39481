// Internal to the registry: a registry file as the layer holds it. The file's
// bytes are kept as they were read; its entries are the runs of lines that
// make one thing of the file (a header, a key's section line, a value with
// its continuation lines, a comment, an unreadable line), each a range of the
// bytes that holds its lines with their own line ends; and its tree (tree.h)
// holds the keys and values that the entries make, later lines winning over
// earlier ones.
//
// A changed file is rendered from the same bytes: every line that a change
// does not concern is written back byte for byte, with its own line end, and
// only the lines a change adds are made anew (format.h reads the lines,
// edits.h plans the changes).
#pragma once

#include "platform/linux/registry/tree.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv_platform_internal::registry {

constexpr const char kVersion5Header[] = "Windows Registry Editor Version 5.00";
constexpr const char kVersion4Header[] = "REGEDIT4";

// The largest registry file that is read: ranges of it are held in 32 bits.
constexpr std::size_t kMaxFileSize = std::size_t{1} << 30;

// Windows' limits on names (UTF-16 units) and on the depth of keys.
constexpr std::size_t kMaxKeyNameUnits = 256;
constexpr std::size_t kMaxValueNameUnits = 16383;

enum class Kind : std::uint8_t {
  Blank,
  Comment,
  Header,
  Bad,         // unreadable; kept as it is
  BadSection,  // an unreadable key header; its section's values are ignored
  Section,
  DeleteSection,
  Value,
  DeleteValue,
};

enum class Encoding : std::uint8_t {
  Utf8,
  Utf8Bom,
  Utf16Le,  // with its byte-order mark
  Ansi,     // a REGEDIT4 file, in the ANSI code page when that is not UTF-8
};

enum class Ending : std::uint8_t { None, Lf, CrLf };

// An entry: its bytes run from `start` to the next entry's start (the last
// entry's to the end of the file).
struct Entry {
  std::uint32_t start = 0;
  std::uint32_t lines : 28;
  std::uint32_t kind : 4;  // Kind
  Entry() : lines(1), kind(0) {}
  Kind what() const { return static_cast<Kind>(kind); }
};

// A line of the file: where its text starts, how long it is (without its
// line end), how it ends and where the next line starts.
struct LineAt {
  std::size_t start = 0;
  std::size_t length = 0;
  Ending ending = Ending::None;
  std::size_t next = 0;
};

struct Document {
  Document() = default;
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  std::string text;  // the file's bytes
  Encoding encoding = Encoding::Utf8;
  bool version4 = false;     // REGEDIT4: strings in hex lists are 8-bit text
  bool crlf = false;         // most lines end with CR LF
  bool finalNewline = true;  // the last line ends with a line end
  std::size_t prefix = 0;    // bytes before the first line (a byte-order mark)
  std::vector<Entry> entries;
  long unfinished = -1;   // the last entry, when nothing can follow it: a hex list
                          // that the file's end cut off, half a UTF-16 unit
  std::size_t bad = 0;    // entries that cannot be read
  std::unique_ptr<Tree> tree;

  // The line that starts at byte `start` (in the document's encoding).
  LineAt lineAt(std::size_t start) const;
};

// The canonical hive name of a name written in a file (the long names and
// HKCR, HKCU, HKLM, HKU, HKCC, any letter case), or null; its key in the tree
// in `id`.
const char* CanonicalHive(std::string_view name, Id& id);

// How many levels of keys Windows allows below a hive: a key can lie at most
// 512 levels below the registry's root, and the hives themselves lie at
// different depths there (HKEY_LOCAL_MACHINE is \REGISTRY\MACHINE, two).
std::size_t MaxDepthBelow(Id hive);

// A change as lines to leave out and lines to add: `removed` lists entries,
// `added` lines of UTF-8 text to go before an entry (entries.size(): at the
// end), both in the order of the file.
struct Plan {
  std::vector<std::size_t> removed;
  std::vector<std::pair<std::size_t, std::vector<std::string>>> added;
};

// The file's bytes with the plan carried out: every line kept with its own
// line end, added lines in the file's encoding, ending as the kept line before
// them ends (or as most lines do), and the last line ending with a line end
// exactly when the file's last line did.
std::string Render(const Document& doc, const Plan& plan);

}  // namespace qv_platform_internal::registry
