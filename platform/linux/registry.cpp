// The registry of the Linux layer: one text file in the .reg format holds every
// hive of the computer.
//
// The file (QV_REGISTRY, or /etc/quorvane/registry.reg; a missing file is an
// empty registry):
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
// A line that cannot be read is reported on standard error with the file's name
// and the line's number, then ignored; the values of a section whose header
// cannot be read are ignored with it. Nothing of the file is ever dropped:
// changes are made to the lines concerned (a value's line is replaced, a new
// value goes at the end of its key's section, a new key's section at the end of
// the file), and every other line, comments and unreadable lines included, is
// written back exactly as it was. Deleting a value removes every line of it in
// its key's sections, so that no earlier line comes back; deleting a key removes
// its sections' headers and values (comments and unreadable lines stay) and adds
// "[-HIVE\path]" only when earlier lines would make the key again. A file that
// cannot be decoded at all refuses changes (ERROR_BADDB) rather than being
// replaced. A registry file reached through a symbolic link is changed at the
// link's target, and keeps its permissions.
//
// Every call reads the file first and parses it again when its bytes changed,
// so an edit takes effect at the next call (and unreadable lines are reported
// once per change, not at every call).
// A change is written to a temporary file in the same folder, flushed to disk
// and renamed over the file, under a lock on the folder so that writers in
// several processes do not lose each other's changes.
//
// Values are held as Windows holds them: strings in UTF-16LE; the ANSI
// functions convert with the ANSI code page. A handle carries the rights it was
// opened with: without KEY_SET_VALUE values cannot be set or deleted, without
// KEY_CREATE_SUB_KEY no sub-key is created, without KEY_QUERY_VALUE nothing is
// read (ERROR_ACCESS_DENIED). HKEY_CLASSES_ROOT is a hive of its own, not a view
// of the classes of the other hives; volatile keys are kept like the others.
#include "platform/win32.h"
#include "platform/linux/testing/registry.h"
#include "platform/linux/text.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <wctype.h>

namespace {

using Bytes = std::vector<BYTE>;

constexpr const char kVersion5Header[] = "Windows Registry Editor Version 5.00";
constexpr const char kVersion4Header[] = "REGEDIT4";
constexpr const char kDefaultRegistryFile[] = "/etc/quorvane/registry.reg";

// Generic rights, mapped onto key rights as Windows maps them.
constexpr DWORD kGenericRead = 0x80000000u;
constexpr DWORD kGenericWrite = 0x40000000u;
constexpr DWORD kGenericExecute = 0x20000000u;
constexpr DWORD kGenericAll = 0x10000000u;
constexpr DWORD kMaximumAllowed = 0x02000000u;

// ---------------------------------------------------------------------------
// Text

std::string Trim(const std::string& s) {
  std::size_t b = 0;
  std::size_t e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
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

bool StartsWithAsciiNoCase(const std::string& s, const char* prefix) {
  const std::size_t n = std::strlen(prefix);
  return s.size() >= n && EqualsAsciiNoCase(s.substr(0, n), prefix);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// ASCII is the same characters in every encoding here.
bool IsAscii(const std::string& text) { return qv_platform_internal::IsAscii(text.data(), text.size()); }

Bytes Utf16LeBytes(const std::u16string& text) {
  Bytes out;
  out.reserve(text.size() * 2);
  for (char16_t unit : text) {
    out.push_back(static_cast<BYTE>(unit & 0xFF));
    out.push_back(static_cast<BYTE>(unit >> 8));
  }
  return out;
}

// UTF-16LE bytes as units (an odd last byte is not a unit and is dropped).
std::u16string Utf16LeUnits(const BYTE* data, std::size_t bytes) {
  std::u16string out(bytes / 2, u'\0');
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  return out;
}

// UTF-8 as UTF-16LE bytes; false when it is not exact (text.h).
bool Utf8ToUtf16(const std::string& utf8, Bytes& utf16) {
  std::u16string wide;
  const bool exact = qv_platform_internal::Utf8ToUtf16(utf8, wide);
  utf16 = Utf16LeBytes(wide);
  return exact;
}

bool Utf16ToUtf8(const BYTE* data, std::size_t bytes, std::string& utf8) {
  return qv_platform_internal::Utf16ToUtf8(Utf16LeUnits(data, bytes), utf8);
}

// String data given to an ANSI function as it is stored (UTF-16LE).
Bytes AnsiToUtf16(const char* text, int count) {
  std::u16string units;
  if (count > 0) qv_platform_internal::AnsiToUtf16(text, static_cast<std::size_t>(count), units);
  return Utf16LeBytes(units);
}

// A string value's data (UTF-16LE) as the ANSI functions hand it out.
Bytes Utf16ToAnsi(const Bytes& utf16) {
  const std::u16string units = Utf16LeUnits(utf16.data(), utf16.size());
  std::string ansi;
  qv_platform_internal::Utf16ToAnsi(units.data(), units.size(), ansi);
  return Bytes(ansi.begin(), ansi.end());
}

// A name given to an ANSI function (null: empty) in UTF-8; a part that the
// ANSI code page does not define is replaced, as on Windows.
bool AnsiNameToUtf8(const char* name, std::string& utf8) {
  utf8.clear();
  if (name && *name) qv_platform_internal::AnsiToUtf8(name, std::strlen(name), utf8);
  return true;
}

// The form in which names compare: code points in upper case. Bytes that are
// not UTF-8 stay distinct (as U+DC00 + byte), so that no two different names
// of that kind compare equal.
std::u32string Fold(const std::string& utf8) {
  static const locale_t utf8Locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t());
  std::u32string out;
  if (IsAscii(utf8)) {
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

// ---------------------------------------------------------------------------
// The registry tree

struct Name {
  std::string text;  // as written, UTF-8
  std::u32string fold;
};

Name MakeName(std::string text) {
  Name name;
  name.fold = Fold(text);
  name.text = std::move(text);
  return name;
}

using Path = std::vector<Name>;  // the hive first

struct Value {
  Name name;
  DWORD type = REG_NONE;
  Bytes data;
  std::size_t entry = 0;  // the line that gave it
};

struct Key {
  Name name;
  std::vector<Key> children;
  std::vector<Value> values;
  long section = -1;  // the key's last section in the file, -1 when it has none
};

// Whether two names are the same name: their folded forms are equal.
bool SameName(const Name& a, const Name& b) {
  return a.fold.size() == b.fold.size() &&
         std::memcmp(a.fold.data(), b.fold.data(), a.fold.size() * sizeof(char32_t)) == 0;
}

Key* FindChild(Key& key, const Name& name) {
  for (Key& child : key.children)
    if (SameName(child.name, name)) return &child;
  return nullptr;
}

// The key named by the first `depth` components of path.
Key* Find(Key& root, const Path& path, std::size_t depth) {
  Key* key = &root;
  for (std::size_t i = 0; i < depth; ++i) {
    key = FindChild(*key, path[i]);
    if (!key) return nullptr;
  }
  return key;
}

Key* Find(Key& root, const Path& path) { return Find(root, path, path.size()); }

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
  Path parentPath(path.begin(), path.end() - 1);
  Key* parent = Find(root, parentPath);
  if (!parent) return;
  for (auto it = parent->children.begin(); it != parent->children.end(); ++it) {
    if (it->name.fold == path.back().fold) {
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

// ---------------------------------------------------------------------------
// The file as lines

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

const char* const kHiveNames[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE",
                                  "HKEY_USERS", "HKEY_CURRENT_CONFIG"};

// The canonical hive name of a name written in a file, or null.
const char* CanonicalHive(const std::string& name) {
  static const char* const kShort[][2] = {{"HKCR", "HKEY_CLASSES_ROOT"},
                                          {"HKCU", "HKEY_CURRENT_USER"},
                                          {"HKLM", "HKEY_LOCAL_MACHINE"},
                                          {"HKU", "HKEY_USERS"},
                                          {"HKCC", "HKEY_CURRENT_CONFIG"}};
  for (const char* hive : kHiveNames)
    if (EqualsAsciiNoCase(name, hive)) return hive;
  for (const auto& pair : kShort)
    if (EqualsAsciiNoCase(name, pair[0])) return pair[1];
  return nullptr;
}

void BuildTree(Document& doc) {
  doc.root = Key{};
  for (const char* hive : kHiveNames) doc.root.children.push_back(Key{MakeName(hive), {}, {}, -1});
  Key* current = nullptr;
  long currentSection = -1;
  for (std::size_t i = 0; i < doc.entries.size(); ++i) {
    Entry& e = doc.entries[i];
    switch (e.kind) {
      case Kind::Section:
        current = &Ensure(doc.root, e.path);
        current->section = static_cast<long>(i);
        currentSection = static_cast<long>(i);
        break;
      case Kind::DeleteSection:
        Remove(doc.root, e.path);
        current = nullptr;
        currentSection = -1;
        break;
      case Kind::BadSection:
        current = nullptr;
        currentSection = -1;
        break;
      case Kind::Value:
        e.owner = currentSection;
        if (current) {
          if (Value* v = FindValue(*current, e.name)) {
            v->type = e.type;
            v->data = e.data;
            v->entry = i;
          } else {
            current->values.push_back(Value{e.name, e.type, e.data, i});
          }
        }
        break;
      case Kind::DeleteValue:
        e.owner = currentSection;
        if (current) {
          for (auto it = current->values.begin(); it != current->values.end(); ++it) {
            if (it->name.fold == e.name.fold) {
              current->values.erase(it);
              break;
            }
          }
        }
        break;
      default:
        break;
    }
  }
}

// ---------------------------------------------------------------------------
// Reading lines

struct LineReport {
  std::size_t line;
  std::string reason;
};

// A quoted name or text starting at s[pos] == '"'; on success pos is past the
// closing quote.
bool ParseQuoted(const std::string& s, std::size_t& pos, std::string& out, std::string& reason) {
  out.clear();
  ++pos;
  while (pos < s.size()) {
    const char c = s[pos++];
    if (c == '"') return true;
    if (c == '\\') {
      if (pos >= s.size() || (s[pos] != '\\' && s[pos] != '"')) {
        reason = "only \\\\ and \\\" may follow a backslash in quotes";
        return false;
      }
      out.push_back(s[pos++]);
    } else {
      out.push_back(c);
    }
  }
  reason = "closing quote missing";
  return false;
}

bool ParseHexList(const std::string& list, Bytes& out, std::string& reason) {
  out.clear();
  std::size_t pos = 0;
  const std::string text = Trim(list);
  if (text.empty()) return true;
  while (pos <= text.size()) {
    std::size_t comma = text.find(',', pos);
    if (comma == std::string::npos) comma = text.size();
    const std::string item = Trim(text.substr(pos, comma - pos));
    if (item.empty() && comma == text.size() && !out.empty()) break;  // trailing comma
    if (item.empty() || item.size() > 2 || HexDigit(item[0]) < 0 ||
        (item.size() == 2 && HexDigit(item[1]) < 0)) {
      reason = "a hex list holds bytes of one or two hexadecimal digits separated by commas";
      return false;
    }
    int value = HexDigit(item[0]);
    if (item.size() == 2) value = value * 16 + HexDigit(item[1]);
    out.push_back(static_cast<BYTE>(value));
    pos = comma + 1;
    if (comma == text.size()) break;
  }
  return true;
}

bool IsStringType(DWORD type) {
  return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// The data after "=" of a value line (continuations already joined).
bool ParseData(const std::string& data, bool version4, Entry& e, std::string& reason) {
  if (data == "-") {
    e.kind = Kind::DeleteValue;
    return true;
  }
  e.kind = Kind::Value;
  if (!data.empty() && data[0] == '"') {
    std::size_t pos = 0;
    std::string text;
    if (!ParseQuoted(data, pos, text, reason)) return false;
    if (!Trim(data.substr(pos)).empty()) {
      reason = "text after the closing quote";
      return false;
    }
    if (!Utf8ToUtf16(text, e.data)) {
      reason = "the text is not valid UTF-8";
      return false;
    }
    e.data.push_back(0);
    e.data.push_back(0);
    e.type = REG_SZ;
    return true;
  }
  if (StartsWithAsciiNoCase(data, "dword:")) {
    const std::string digits = Trim(data.substr(6));
    if (digits.empty() || digits.size() > 8) {
      reason = "dword: takes one to eight hexadecimal digits";
      return false;
    }
    DWORD value = 0;
    for (char c : digits) {
      if (HexDigit(c) < 0) {
        reason = "dword: takes one to eight hexadecimal digits";
        return false;
      }
      value = value * 16 + static_cast<DWORD>(HexDigit(c));
    }
    e.type = REG_DWORD;
    e.data = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8),
              static_cast<BYTE>(value >> 16), static_cast<BYTE>(value >> 24)};
    return true;
  }
  std::string list;
  if (StartsWithAsciiNoCase(data, "hex:")) {
    e.type = REG_BINARY;
    list = data.substr(4);
  } else if (StartsWithAsciiNoCase(data, "hex(")) {
    const std::size_t close = data.find("):");
    if (close == std::string::npos || close == 4 || close > 12) {
      reason = "hex(N): needs a type number of one to eight hexadecimal digits";
      return false;
    }
    DWORD type = 0;
    for (std::size_t i = 4; i < close; ++i) {
      if (HexDigit(data[i]) < 0) {
        reason = "hex(N): needs a type number of one to eight hexadecimal digits";
        return false;
      }
      type = type * 16 + static_cast<DWORD>(HexDigit(data[i]));
    }
    e.type = type;
    list = data.substr(close + 2);
  } else {
    reason = "the data is none of \"text\", dword:, hex:, hex(N): or -";
    return false;
  }
  if (!ParseHexList(list, e.data, reason)) return false;
  if (version4 && IsStringType(e.type)) {
    Bytes utf16;
    if (!Utf8ToUtf16(std::string(e.data.begin(), e.data.end()), utf16)) {
      reason = "the text of a REGEDIT4 hex list is not valid UTF-8";
      return false;
    }
    e.data = std::move(utf16);
  }
  return true;
}

// A key header without its brackets.
bool ParsePath(const std::string& text, Path& path, std::string& reason) {
  path.clear();
  std::size_t pos = 0;
  while (true) {
    const std::size_t slash = text.find('\\', pos);
    const std::string part =
        text.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
    if (part.empty()) {
      reason = "a key path has an empty name";
      return false;
    }
    if (path.empty()) {
      const char* hive = CanonicalHive(part);
      if (!hive) {
        reason = "unknown hive \"" + part + "\"";
        return false;
      }
      path.push_back(MakeName(hive));
    } else {
      path.push_back(MakeName(part));
    }
    if (slash == std::string::npos) return true;
    pos = slash + 1;
  }
}

// Reads one entry starting at lines[i]; advances i past its lines.
Entry ReadEntry(const std::vector<std::string>& lines, std::size_t& i, bool version4,
                bool inSection, std::string& reason) {
  Entry e;
  e.lines.push_back(lines[i]);
  const std::string text = Trim(lines[i]);
  ++i;
  if (text.empty()) return e;
  if (text[0] == ';') {
    e.kind = Kind::Comment;
    return e;
  }
  if (text[0] == '[') {
    if (text.back() != ']' || text.size() < 3) {
      e.kind = Kind::BadSection;
      reason = "a key header is [HIVE\\path] or [-HIVE\\path]";
      return e;
    }
    const bool remove = text[1] == '-';
    const std::string inner = text.substr(remove ? 2 : 1, text.size() - (remove ? 3 : 2));
    if (!ParsePath(inner, e.path, reason)) {
      e.kind = Kind::BadSection;
      return e;
    }
    if (remove && e.path.size() == 1) {
      e.kind = Kind::BadSection;
      reason = "a hive cannot be deleted";
      return e;
    }
    e.kind = remove ? Kind::DeleteSection : Kind::Section;
    return e;
  }
  e.kind = Kind::Bad;
  std::size_t pos = 0;
  std::string name;
  if (text[0] == '@') {
    pos = 1;
  } else if (text[0] == '"') {
    if (!ParseQuoted(text, pos, name, reason)) return e;
  } else {
    reason = "neither a key header, a value, a comment nor a blank line";
    return e;
  }
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  if (pos >= text.size() || text[pos] != '=') {
    reason = "\"=\" missing after the value's name";
    return e;
  }
  std::string data = Trim(text.substr(pos + 1));
  // A hex list goes on while its line ends with a backslash.
  if (StartsWithAsciiNoCase(data, "hex")) {
    while (!data.empty() && data.back() == '\\') {
      data.pop_back();
      if (i >= lines.size()) {
        reason = "the hex list goes on past the end of the file";
        return e;
      }
      e.lines.push_back(lines[i]);
      data += Trim(lines[i]);
      ++i;
    }
  }
  e.name = MakeName(name);
  if (!ParseData(data, version4, e, reason)) {
    e.kind = Kind::Bad;
    return e;
  }
  if (!inSection) {
    e.kind = Kind::Bad;
    reason = "a value before the first key header";
  }
  return e;
}

void SplitLines(const std::string& text, Document& doc, std::vector<std::string>& lines) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
      doc.crlf = true;
    }
    lines.push_back(std::move(line));
    pos = end + 1;
  }
}

Entry BlankEntry() {
  Entry blank;
  blank.lines.push_back("");
  return blank;
}

Document EmptyDocument() {
  Document doc;
  Entry header;
  header.kind = Kind::Header;
  header.lines.push_back(kVersion5Header);
  doc.entries.push_back(header);
  doc.entries.push_back(BlankEntry());
  BuildTree(doc);
  return doc;
}

// Parses the file's bytes; the lines that cannot be read go to `reports`.
Document Parse(const std::string& bytes, std::vector<LineReport>& reports) {
  Document doc;
  std::string text;
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    doc.encoding = Encoding::Utf16Le;
    const auto* units = reinterpret_cast<const BYTE*>(bytes.data() + 2);
    if (bytes.size() % 2 != 0 || !Utf16ToUtf8(units, bytes.size() - 2, text)) {
      reports.push_back({1, "the file is not valid UTF-16; it is read as empty and not changed"});
      doc = EmptyDocument();
      doc.undecodable = true;
      return doc;
    }
  } else if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    doc.encoding = Encoding::Utf8Bom;
    text = bytes.substr(3);
  } else {
    text = bytes;
  }
  std::vector<std::string> lines;
  SplitLines(text, doc, lines);

  std::size_t i = 0;
  while (i < lines.size() && Trim(lines[i]).empty()) {
    Entry blank;
    blank.lines.push_back(lines[i++]);
    doc.entries.push_back(blank);
  }
  if (i < lines.size()) {
    const std::string first = Trim(lines[i]);
    if (EqualsAsciiNoCase(first, kVersion5Header) || EqualsAsciiNoCase(first, kVersion4Header)) {
      doc.version4 = EqualsAsciiNoCase(first, kVersion4Header);
      Entry header;
      header.kind = Kind::Header;
      header.lines.push_back(lines[i++]);
      doc.entries.push_back(header);
    } else {
      reports.push_back({i + 1, std::string("the file does not start with \"") + kVersion5Header +
                                    "\" or \"" + kVersion4Header + "\"; read as the first format"});
    }
  }
  bool inSection = false;
  while (i < lines.size()) {
    const std::size_t lineNumber = i + 1;
    std::string reason;
    Entry e = ReadEntry(lines, i, doc.version4, inSection, reason);
    if (e.kind == Kind::Section) inSection = true;
    if (e.kind == Kind::DeleteSection || e.kind == Kind::BadSection) inSection = true;
    if (e.kind == Kind::Bad || e.kind == Kind::BadSection) reports.push_back({lineNumber, reason});
    doc.entries.push_back(std::move(e));
  }
  BuildTree(doc);
  return doc;
}

// ---------------------------------------------------------------------------
// Writing lines

std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::string PathText(const Path& path) {
  std::string out;
  for (const Name& component : path) {
    if (!out.empty()) out.push_back('\\');
    out += component.text;
  }
  return out;
}

// The UTF-8 text of a REG_SZ that can be written in quotes: whole UTF-16
// units, one terminator at the end and none before it, no line break.
bool QuotableText(const Bytes& data, std::string& text) {
  if (data.size() < 2 || data.size() % 2 != 0) return false;
  const std::size_t units = data.size() / 2;
  if (data[data.size() - 2] != 0 || data[data.size() - 1] != 0) return false;
  for (std::size_t i = 0; i + 1 < units; ++i) {
    const unsigned unit = data[2 * i] | (data[2 * i + 1] << 8);
    if (unit == 0 || unit == '\r' || unit == '\n') return false;
  }
  return Utf16ToUtf8(data.data(), data.size() - 2, text);
}

std::vector<std::string> ValueLines(const Name& name, DWORD type, const Bytes& data,
                                    bool version4) {
  std::string line = name.text.empty() ? "@=" : "\"" + Escape(name.text) + "\"=";
  std::string text;
  if (type == REG_SZ && QuotableText(data, text)) return {line + "\"" + Escape(text) + "\""};
  if (type == REG_DWORD && data.size() == 4) {
    char digits[16];
    const DWORD value = static_cast<DWORD>(data[0] | (data[1] << 8) | (data[2] << 16)) |
                        (static_cast<DWORD>(data[3]) << 24);
    std::snprintf(digits, sizeof digits, "dword:%08x", static_cast<unsigned>(value));
    return {line + digits};
  }
  Bytes bytes = data;
  if (version4 && IsStringType(type)) {
    std::string utf8;
    Utf16ToUtf8(data.data(), data.size() & ~std::size_t(1), utf8);
    bytes.assign(utf8.begin(), utf8.end());
  }
  if (type == REG_BINARY) {
    line += "hex:";
  } else {
    char prefix[24];
    std::snprintf(prefix, sizeof prefix, "hex(%x):", static_cast<unsigned>(type));
    line += prefix;
  }
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    char piece[4];
    std::snprintf(piece, sizeof piece, "%02x", bytes[i]);
    std::string item = piece;
    if (i + 1 < bytes.size()) item.push_back(',');
    if (line.size() + item.size() > 77 && line.back() == ',') {
      lines.push_back(line + "\\");
      line = "  ";
    }
    line += item;
  }
  lines.push_back(line);
  return lines;
}

std::string Serialize(const Document& doc) {
  const char* eol = doc.crlf ? "\r\n" : "\n";
  std::string text;
  for (const Entry& e : doc.entries) {
    for (const std::string& line : e.lines) {
      text += line;
      text += eol;
    }
  }
  if (doc.encoding == Encoding::Utf8Bom) return "\xEF\xBB\xBF" + text;
  if (doc.encoding == Encoding::Utf16Le) {
    Bytes utf16;
    Utf8ToUtf16(text, utf16);
    return "\xFF\xFE" + std::string(utf16.begin(), utf16.end());
  }
  return text;
}

// ---------------------------------------------------------------------------
// Changes to a document. Each leaves the tree rebuilt.

Entry ValueEntry(const Name& name, DWORD type, const Bytes& data, bool version4) {
  Entry e;
  e.kind = Kind::Value;
  e.lines = ValueLines(name, type, data, version4);
  e.name = name;
  e.type = type;
  e.data = data;
  return e;
}

Entry SectionEntry(const Path& path) {
  Entry e;
  e.kind = Kind::Section;
  e.lines.push_back("[" + PathText(path) + "]");
  e.path = path;
  return e;
}

// The path of a key as the tree names it (stored letter case), for the
// components that exist, and as given for the rest.
Path StoredPath(Document& doc, const Path& path) {
  Path out;
  Key* key = &doc.root;
  for (const Name& component : path) {
    key = key ? FindChild(*key, component) : nullptr;
    out.push_back(key ? key->name : component);
  }
  return out;
}

void AppendSection(Document& doc, const Path& path) {
  if (doc.entries.empty() || doc.entries.back().kind != Kind::Blank)
    doc.entries.push_back(BlankEntry());
  doc.entries.push_back(SectionEntry(StoredPath(doc, path)));
}

// Where a new line of the section that starts at `section` goes: after its
// last line that is not blank.
std::size_t SectionEnd(const Document& doc, std::size_t section) {
  std::size_t end = section + 1;
  while (end < doc.entries.size()) {
    const Kind kind = doc.entries[end].kind;
    if (kind == Kind::Section || kind == Kind::DeleteSection || kind == Kind::BadSection) break;
    ++end;
  }
  while (end > section + 1 && doc.entries[end - 1].kind == Kind::Blank) --end;
  return end;
}

bool SamePath(const Path& a, const Path& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].fold != b[i].fold) return false;
  return true;
}

// Whether entry e is a line of value `name` in a section of key `path`.
bool IsLineOf(const Document& doc, const Entry& e, const Path& path, const Name& name) {
  if (e.kind != Kind::Value && e.kind != Kind::DeleteValue) return false;
  if (e.owner < 0 || e.name.fold != name.fold) return false;
  return SamePath(doc.entries[static_cast<std::size_t>(e.owner)].path, path);
}

void SetValue(Document& doc, const Path& path, const Name& name, DWORD type, const Bytes& data) {
  Key* key = Find(doc.root, path);
  if (Value* value = FindValue(*key, name)) {
    // The line that gives the value now is replaced; the value keeps the name
    // as it was written.
    Entry& e = doc.entries[value->entry];
    const long owner = e.owner;
    e = ValueEntry(value->name, type, data, doc.version4);
    e.owner = owner;
  } else if (key->section >= 0) {
    const std::size_t at = SectionEnd(doc, static_cast<std::size_t>(key->section));
    doc.entries.insert(doc.entries.begin() + static_cast<long>(at),
                       ValueEntry(name, type, data, doc.version4));
  } else {
    AppendSection(doc, path);
    doc.entries.push_back(ValueEntry(name, type, data, doc.version4));
  }
  BuildTree(doc);
}

// Removes every line of the value in every section of the key, so that no
// earlier line takes its place.
void DeleteValue(Document& doc, const Path& path, const Name& name) {
  for (std::size_t i = doc.entries.size(); i-- > 0;)
    if (IsLineOf(doc, doc.entries[i], path, name)) doc.entries.erase(doc.entries.begin() + static_cast<long>(i));
  BuildTree(doc);
}

// Removes the key's sections with their values (comments and unreadable lines
// stay); when earlier lines would still make the key, a deletion line follows.
void DeleteKey(Document& doc, const Path& path) {
  std::vector<Entry> kept;
  bool inKey = false;
  for (Entry& e : doc.entries) {
    if (e.kind == Kind::Section || e.kind == Kind::DeleteSection || e.kind == Kind::BadSection)
      inKey = e.kind == Kind::Section && SamePath(e.path, path);
    const bool drop = inKey && (e.kind == Kind::Section || e.kind == Kind::Value ||
                                e.kind == Kind::DeleteValue);
    if (!drop) kept.push_back(std::move(e));
  }
  doc.entries = std::move(kept);
  BuildTree(doc);
  if (Find(doc.root, path)) {
    AppendSection(doc, path);
    Entry& e = doc.entries.back();
    e.kind = Kind::DeleteSection;
    e.lines[0] = "[-" + PathText(e.path) + "]";
    BuildTree(doc);
  }
}

// ---------------------------------------------------------------------------
// Files

LSTATUS ErrorOfErrno(int error, LSTATUS otherwise) {
  switch (error) {
    case ENOENT:
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    case ENOSPC:
    case EDQUOT: return ERROR_HANDLE_DISK_FULL;
    default: return otherwise;
  }
}

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The file to replace: a symbolic link is followed, so that the link stays.
std::string WriteTarget(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* resolved = realpath(path.c_str(), nullptr)) {
      std::string target = resolved;
      std::free(resolved);
      return target;
    }
  }
  return path;
}

// Holds an exclusive lock on a folder while a change is read, made and written.
class FolderLock {
 public:
  explicit FolderLock(const std::string& folder) {
    fd_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
      error_ = errno;
      return;
    }
    while (flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        error_ = errno;
        break;
      }
    }
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock() {
    if (fd_ >= 0) close(fd_);
  }
  int error() const { return error_; }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  int error_ = 0;
};

// Replaces the file with `bytes` all at once: a temporary file in the same
// folder is written, flushed and renamed over it. On failure the file is as
// it was and the temporary file is gone.
LSTATUS ReplaceFile(const std::string& path, const std::string& bytes, int folderFd) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = FolderOf(path);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string temporary = (folder == "/" ? "" : folder) + "/." + base + ".XXXXXX";
  const int fd = mkostemp(&temporary[0], O_CLOEXEC);
  if (fd < 0) return ErrorOfErrno(errno, ERROR_CANTWRITE);
  struct stat st;
  const mode_t mode = stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  bool ok = fchmod(fd, mode) == 0 && WriteAll(fd, bytes) && fsync(fd) == 0;
  int error = ok ? 0 : errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && rename(temporary.c_str(), path.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    unlink(temporary.c_str());
    return ErrorOfErrno(error, ERROR_CANTWRITE);
  }
  fsync(folderFd);
  return ERROR_SUCCESS;
}

// ---------------------------------------------------------------------------
// Stores: one file, as last read

struct Store {
  std::string file;
  bool loaded = false;
  bool exists = false;
  std::string bytes;  // the file as last read or written
  Document doc;
  // What tells, without reading it, that the file is as last read (see
  // ChangeWatch): the kernel's watch of the file read, or -1 for none; whether
  // an event since then may mean other bytes; the opens of the file minus its
  // closes since the watch was placed; the file's identity and times when read.
  int watch = -1;
  bool changed = true;
  long opens = 0;
  struct stat seen {};
};

// Knowing that a file is unchanged without reading it.
//
// Every file read is watched with inotify from before its bytes are read. The
// kernel queues an event, synchronously with the call that makes it, for every
// change of the file's content or metadata made through the file system: a
// write or truncation (IN_MODIFY), a change of times, mode or link count, so
// also the file being renamed over or deleted (IN_ATTRIB, IN_DELETE_SELF,
// IN_MOVE_SELF), a close after writing (IN_CLOSE_WRITE), the watch ending
// (IN_IGNORED) and a lost event (IN_Q_OVERFLOW). Any of them makes the next
// call read the file again. A file open elsewhere since the watch was placed
// (opens and closes counted) is read again at every call, since a writer may
// change it through a shared memory mapping, which queues no event; so is a
// file without a watch (no inotify, no /proc, the watch limit reached). On
// top, the path is looked up again (stat) at every open of a key and at every
// call through a predefined key: another file at the path (a folder renamed,
// a link changed, a mount) or other identity, size or times make the file be
// read again. Nothing depends on the clock or the times' granularity: an edit
// of the same size within one tick still queues its event.
class ChangeWatch {
 public:
  static ChangeWatch& instance() {
    static ChangeWatch* watch = new ChangeWatch;  // never destroyed, as State
    return *watch;
  }

  // Whether store's file is surely as last read; checkPath also compares what
  // the path names now.
  bool unchanged(Store& store, bool checkPath) {
    if (!store.loaded || store.watch < 0) return false;
    drain();
    if (store.watch < 0 || store.changed || store.opens != 0) return false;
    if (!checkPath) return true;
    struct stat now;
    return stat(store.file.c_str(), &now) == 0 && SameFile(now, store.seen);
  }

  // Watches the file open as fd, about to be read whole; st is its fstat.
  void watchRead(Store& store, int fd, const struct stat& st) {
    const int queue = descriptor();
    int wd = -1;
    if (queue >= 0) {
      const std::string self = "/proc/self/fd/" + std::to_string(fd);
      wd = inotify_add_watch(queue, self.c_str(), kEvents);
    }
    if (wd != store.watch) {
      forget(store);
      if (wd >= 0) {
        store.watch = wd;
        watched_[wd] = &store;
        store.opens = 1;  // this read's own open came before the watch; its close will be seen
      }
    }
    drain();
    store.changed = false;
    if (store.opens < 1) store.opens = 1;  // the file is open here, for this read
    store.seen = st;
  }

  // A file that is not there, or cannot be read: nothing is watched.
  void forget(Store& store) {
    if (store.watch >= 0) {
      inotify_rm_watch(queue_, store.watch);
      watched_.erase(store.watch);
    }
    store.watch = -1;
    store.changed = true;
  }

 private:
  static constexpr std::uint32_t kEvents = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE |
                                           IN_CLOSE_NOWRITE | IN_OPEN | IN_MOVE_SELF |
                                           IN_DELETE_SELF;

  static bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mode == b.st_mode && a.st_nlink == b.st_nlink &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
  }

  int descriptor() {
    if (queue_ < 0 && !unavailable_) {
      queue_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
      unavailable_ = queue_ < 0;
    }
    return queue_;
  }

  // Reads every queued event and marks the stores it concerns.
  void drain() {
    if (queue_ < 0) return;
    alignas(struct inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t n = read(queue_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
        note(*event);
      }
    }
  }

  void note(const struct inotify_event& event) {
    if (event.mask & IN_Q_OVERFLOW) {
      // Events were lost, the count of opens with them: every watch starts anew.
      while (!watched_.empty()) forget(*watched_.begin()->second);
      return;
    }
    const auto found = watched_.find(event.wd);
    if (found == watched_.end()) return;  // a watch already given up
    Store& store = *found->second;
    if (event.mask & IN_OPEN) ++store.opens;
    if (event.mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) --store.opens;
    if (event.mask & IN_IGNORED) {
      watched_.erase(found);
      store.watch = -1;
    }
    if (event.mask & ~static_cast<std::uint32_t>(IN_OPEN | IN_CLOSE_NOWRITE)) store.changed = true;
  }

  int queue_ = -1;
  bool unavailable_ = false;
  std::map<int, Store*> watched_;
};

// Reads the store's file whole, watching it from before the first byte is read.
bool ReadWatched(Store& store, std::string& bytes, int& error) {
  const int fd = open(store.file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    error = errno;
    close(fd);
    return false;
  }
  ChangeWatch::instance().watchRead(store, fd, st);
  bytes.clear();
  char chunk[65536];
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
      close(fd);
      return false;
    }
    if (n == 0) break;
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  close(fd);
  return true;
}

void Report(const std::string& file, const std::vector<LineReport>& reports) {
  for (const LineReport& r : reports) {
    std::fprintf(stderr, "%s:%zu: line ignored: %s\n", file.c_str(), r.line, r.reason.c_str());
  }
  if (!reports.empty()) std::fflush(stderr);
}

// Reads the file and parses it again when its bytes are not the ones last
// read. Comparing the bytes, rather than the file's times, also sees an edit
// made in place within one tick of the file system's clock.
// The file is not read at all when its watch tells that it is unchanged
// (ChangeWatch); checkPath as there.
LSTATUS Refresh(Store& store, bool checkPath = true) {
  ChangeWatch& watch = ChangeWatch::instance();
  if (watch.unchanged(store, checkPath)) return ERROR_SUCCESS;
  std::string bytes;
  int error = 0;
  bool exists = true;
  if (!ReadWatched(store, bytes, error)) {
    watch.forget(store);
    if (error != ENOENT) {
      store.loaded = false;
      return ErrorOfErrno(error, ERROR_CANTREAD);
    }
    exists = false;
  }
  if (store.loaded && exists == store.exists && bytes == store.bytes) return ERROR_SUCCESS;
  if (exists) {
    std::vector<LineReport> reports;
    store.doc = Parse(bytes, reports);
    Report(store.file, reports);
  } else {
    store.doc = EmptyDocument();
  }
  store.exists = exists;
  store.bytes = std::move(bytes);
  store.loaded = true;
  return ERROR_SUCCESS;
}

// The result of an edit that found nothing to change.
constexpr LSTATUS kUnchanged = -1;

// Reads, changes and writes back the store's file under the folder's lock.
// `edit` changes the document it is given, or answers an error (or kUnchanged).
template <class Edit>
LSTATUS Modify(Store& store, Edit edit) {
  const std::string target = WriteTarget(store.file);
  FolderLock lock(FolderOf(target));
  if (lock.error() != 0) return ErrorOfErrno(lock.error(), ERROR_CANTWRITE);
  LSTATUS status = Refresh(store);
  if (status != ERROR_SUCCESS) return status;
  Document changed = store.doc;
  status = edit(changed);
  if (status == kUnchanged) return ERROR_SUCCESS;
  if (status != ERROR_SUCCESS) return status;
  if (changed.undecodable) return ERROR_BADDB;
  std::string bytes = Serialize(changed);
  status = ReplaceFile(target, bytes, lock.fd());
  if (status != ERROR_SUCCESS) return status;
  store.doc = std::move(changed);
  store.bytes = std::move(bytes);
  store.exists = true;
  return ERROR_SUCCESS;
}

// ---------------------------------------------------------------------------
// Handles

struct OpenKey {
  std::shared_ptr<Store> store;
  Path path;
  REGSAM access = 0;
};

struct State {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<Store>, std::less<>> stores;
  std::map<std::uintptr_t, OpenKey> keys;
  std::uintptr_t next = 0x10000;
};

// Never destroyed: a registry call may come from another static's destructor.
State& TheState() {
  static State* state = new State;
  return *state;
}

std::shared_ptr<Store> StoreOf(State& state, const std::string& file) {
  auto& store = state.stores[file];
  if (!store) {
    store = std::make_shared<Store>();
    store->file = file;
  }
  return store;
}

// The same for a file named by NUL-terminated text, looked up without making
// a string of it.
std::shared_ptr<Store> StoreOf(State& state, const char* file) {
  auto it = state.stores.find(file);
  if (it != state.stores.end() && it->second) return it->second;
  return StoreOf(state, std::string(file));
}

const char* LocalRegistryFile() {
  const char* file = std::getenv("QV_REGISTRY");
  return file && *file ? file : kDefaultRegistryFile;
}

// The hive of a predefined handle, or null.
const char* PredefinedHive(HKEY key) {
  if (key == HKEY_CLASSES_ROOT) return "HKEY_CLASSES_ROOT";
  if (key == HKEY_CURRENT_USER) return "HKEY_CURRENT_USER";
  if (key == HKEY_LOCAL_MACHINE) return "HKEY_LOCAL_MACHINE";
  if (key == HKEY_USERS) return "HKEY_USERS";
  if (key == HKEY_CURRENT_CONFIG) return "HKEY_CURRENT_CONFIG";
  return nullptr;
}

// The name of a predefined key's hive (one of the names PredefinedHive
// gives), folded once.
const Name& HiveName(const char* hive) {
  static const Name classesRoot = MakeName("HKEY_CLASSES_ROOT");
  static const Name currentUser = MakeName("HKEY_CURRENT_USER");
  static const Name localMachine = MakeName("HKEY_LOCAL_MACHINE");
  static const Name users = MakeName("HKEY_USERS");
  static const Name currentConfig = MakeName("HKEY_CURRENT_CONFIG");
  if (hive == localMachine.text) return localMachine;
  if (hive == currentUser.text) return currentUser;
  if (hive == classesRoot.text) return classesRoot;
  if (hive == users.text) return users;
  return currentConfig;
}

// What a handle names: an open key, or a predefined key of this computer's
// registry as it is named now.
bool Resolve(State& state, HKEY key, OpenKey& out) {
  if (const char* hive = PredefinedHive(key)) {
    out.store = StoreOf(state, LocalRegistryFile());
    out.path = {HiveName(hive)};
    out.access = KEY_ALL_ACCESS;
    return true;
  }
  auto it = state.keys.find(reinterpret_cast<std::uintptr_t>(key));
  if (it == state.keys.end()) return false;
  out = it->second;
  return true;
}

// What a handle names, without copying an open key: the table's entry, or
// `predefined` filled in for a predefined key; null for an unknown handle.
// The entry stays valid while the state's lock is held.
const OpenKey* Lookup(State& state, HKEY key, OpenKey& predefined) {
  if (PredefinedHive(key)) return Resolve(state, key, predefined) ? &predefined : nullptr;
  auto it = state.keys.find(reinterpret_cast<std::uintptr_t>(key));
  return it == state.keys.end() ? nullptr : &it->second;
}

HKEY NewHandle(State& state, OpenKey key) {
  const std::uintptr_t id = state.next;
  state.next += 4;
  state.keys.emplace(id, std::move(key));
  return reinterpret_cast<HKEY>(id);
}

REGSAM MapAccess(REGSAM access) {
  REGSAM mapped = access & ~(kGenericRead | kGenericWrite | kGenericExecute | kGenericAll |
                             kMaximumAllowed | KEY_WOW64_32KEY | KEY_WOW64_64KEY);
  if (access & kGenericRead) mapped |= KEY_READ;
  if (access & kGenericWrite) mapped |= KEY_WRITE;
  if (access & kGenericExecute) mapped |= KEY_EXECUTE;
  if (access & (kGenericAll | kMaximumAllowed)) mapped |= KEY_ALL_ACCESS;
  return mapped;
}

// Appends the components of an ANSI sub-key path (null or empty: none). A
// trailing backslash is allowed; a leading one or an empty name is not.
bool HasLineBreak(const std::string& text) {
  for (char c : text)
    if (c == '\r' || c == '\n') return true;
  return false;
}

LSTATUS AppendSubKey(Path& path, const char* subKey) {
  std::string utf8;
  if (!AnsiNameToUtf8(subKey, utf8)) return ERROR_INVALID_PARAMETER;
  while (!utf8.empty() && utf8.back() == '\\') utf8.pop_back();
  if (utf8.empty()) return ERROR_SUCCESS;
  path.reserve(path.size() + 1 + static_cast<std::size_t>(std::count(utf8.begin(), utf8.end(), '\\')));
  std::size_t pos = 0;
  for (;;) {
    const std::size_t slash = utf8.find('\\', pos);
    std::string part =
        utf8.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
    if (part.empty()) return ERROR_BAD_PATHNAME;
    if (HasLineBreak(part)) return ERROR_INVALID_PARAMETER;
    path.push_back(MakeName(std::move(part)));
    if (slash == std::string::npos) return ERROR_SUCCESS;
    pos = slash + 1;
  }
}

LSTATUS ValueName(const char* name, Name& out) {
  std::string utf8;
  if (!AnsiNameToUtf8(name, utf8)) return ERROR_INVALID_PARAMETER;
  if (HasLineBreak(utf8)) return ERROR_INVALID_PARAMETER;
  out = MakeName(std::move(utf8));
  return ERROR_SUCCESS;
}

LSTATUS OpenOrCreate(HKEY key, LPCSTR subKey, REGSAM access, PHKEY result, LPDWORD disposition,
                     bool create) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  State& state = TheState();
  std::lock_guard<std::mutex> guard(state.mutex);
  OpenKey predefined;
  const OpenKey* found = Lookup(state, key, predefined);
  if (!found) return ERROR_INVALID_HANDLE;
  const OpenKey& parent = *found;
  OpenKey opened;
  opened.store = parent.store;
  // The parent's path is the first parentDepth components of the new one.
  const std::size_t parentDepth = parent.path.size();
  if (found == &predefined) {
    opened.path = std::move(predefined.path);
  } else {
    opened.path = parent.path;
  }
  opened.access = MapAccess(access);
  LSTATUS status = AppendSubKey(opened.path, subKey);
  if (status != ERROR_SUCCESS) return status;
  Store& store = *parent.store;
  status = Refresh(store);
  if (status != ERROR_SUCCESS) return status;
  if (!Find(store.doc.root, opened.path, parentDepth)) return ERROR_KEY_DELETED;
  bool existed = Find(store.doc.root, opened.path) != nullptr;
  if (!existed) {
    if (!create) return ERROR_FILE_NOT_FOUND;
    if (!(parent.access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
    status = Modify(store, [&](Document& doc) -> LSTATUS {
      if (!Find(doc.root, opened.path, parentDepth)) return ERROR_KEY_DELETED;
      if (Find(doc.root, opened.path)) {
        existed = true;
        return kUnchanged;
      }
      AppendSection(doc, opened.path);
      BuildTree(doc);
      return ERROR_SUCCESS;
    });
    if (status != ERROR_SUCCESS) return status;
  }
  if (disposition) *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
  *result = NewHandle(state, std::move(opened));
  return ERROR_SUCCESS;
}

// A machine name without its leading backslashes, when it can name a file of
// the remote folder: letters, digits, '-', '_' and '.', not starting with '.'.
bool MachineFileName(std::string& name) {
  if (name.size() >= 2 && name[0] == '\\' && name[1] == '\\') name.erase(0, 2);
  if (name.empty() || name[0] == '.') return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// The registry file of a remote machine: <machine>.reg in QV_REMOTE_REGISTRY,
// the machine's name compared without regard to letter case.
bool RemoteRegistryFile(const std::string& machine, std::string& file) {
  const char* folder = std::getenv("QV_REMOTE_REGISTRY");
  if (!folder || !*folder) return false;
  const std::string wanted = machine + ".reg";
  struct stat st;
  file = std::string(folder) + "/" + wanted;
  if (stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return true;
  DIR* dir = opendir(folder);
  if (!dir) return false;
  bool found = false;
  while (dirent* entry = readdir(dir)) {
    if (EqualsAsciiNoCase(entry->d_name, wanted.c_str())) {
      file = std::string(folder) + "/" + entry->d_name;
      found = stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
      if (found) break;
    }
  }
  closedir(dir);
  return found;
}

LSTATUS Connect(std::string machine, bool machineValid, HKEY key, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  State& state = TheState();
  std::lock_guard<std::mutex> guard(state.mutex);
  const char* hive = PredefinedHive(key);
  if (!hive) return ERROR_INVALID_HANDLE;
  OpenKey root;
  root.path = {MakeName(hive)};
  root.access = KEY_ALL_ACCESS;
  if (machineValid && machine.size() >= 2 && machine[0] == '\\' && machine[1] == '\\')
    machine.erase(0, 2);
  if (machineValid && machine.empty()) {
    root.store = StoreOf(state, LocalRegistryFile());
  } else {
    std::string file;
    if (!machineValid || !MachineFileName(machine) || !RemoteRegistryFile(machine, file))
      return ERROR_BAD_NETPATH;
    if (key != HKEY_LOCAL_MACHINE && key != HKEY_USERS) return ERROR_INVALID_HANDLE;
    root.store = StoreOf(state, file);
  }
  *result = NewHandle(state, std::move(root));
  return ERROR_SUCCESS;
}

}  // namespace

LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM access, PHKEY result) {
  return OpenOrCreate(key, subKey, access, result, nullptr, false);
}

LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR, DWORD, REGSAM access,
                        const LPSECURITY_ATTRIBUTES, PHKEY result, LPDWORD disposition) {
  if (reserved != 0 || !subKey) return ERROR_INVALID_PARAMETER;
  return OpenOrCreate(key, subKey, access, result, disposition, true);
}

LSTATUS RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                         LPDWORD size) {
  if (reserved || (data && !size)) return ERROR_INVALID_PARAMETER;
  State& state = TheState();
  std::lock_guard<std::mutex> guard(state.mutex);
  OpenKey predefined;
  const OpenKey* resolved = Lookup(state, key, predefined);
  if (!resolved) return ERROR_INVALID_HANDLE;
  const OpenKey& target = *resolved;
  if (!(target.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  Name valueName;
  LSTATUS status = ValueName(name, valueName);
  if (status != ERROR_SUCCESS) return status;
  // An open key stays the file that it was opened in; only the predefined
  // keys are looked up by the path at every call.
  status = Refresh(*target.store, PredefinedHive(key) != nullptr);
  if (status != ERROR_SUCCESS) return status;
  Key* found = Find(target.store->doc.root, target.path);
  if (!found) return ERROR_KEY_DELETED;
  const Value* value = FindValue(*found, valueName);
  if (!value) return ERROR_FILE_NOT_FOUND;
  // Strings are handed out in the ANSI code page; other types as stored.
  Bytes converted;
  const Bytes* bytes = &value->data;
  if (IsStringType(value->type)) {
    converted = Utf16ToAnsi(value->data);
    bytes = &converted;
  }
  const DWORD needed = static_cast<DWORD>(bytes->size());
  if (type) *type = value->type;
  if (data) {
    if (*size < needed) {
      *size = needed;
      return ERROR_MORE_DATA;
    }
    if (needed) std::memcpy(data, bytes->data(), needed);
  }
  if (size) *size = needed;
  return ERROR_SUCCESS;
}

LSTATUS RegSetValueExA(HKEY key, LPCSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
  if (!data && size) return ERROR_INVALID_PARAMETER;
  State& state = TheState();
  std::lock_guard<std::mutex> guard(state.mutex);
  OpenKey target;
  if (!Resolve(state, key, target)) return ERROR_INVALID_HANDLE;
  if (!(target.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  Name valueName;
  const LSTATUS status = ValueName(name, valueName);
  if (status != ERROR_SUCCESS) return status;
  Bytes stored = IsStringType(type)
                     ? AnsiToUtf16(reinterpret_cast<const char*>(data), static_cast<int>(size))
                     : Bytes(data, data + size);
  return Modify(*target.store, [&](Document& doc) -> LSTATUS {
    if (!Find(doc.root, target.path)) return ERROR_KEY_DELETED;
    SetValue(doc, target.path, valueName, type, stored);
    return ERROR_SUCCESS;
  });
}

LSTATUS RegDeleteValueA(HKEY key, LPCSTR name) {
  State& state = TheState();
  std::lock_guard<std::mutex> guard(state.mutex);
  OpenKey target;
  if (!Resolve(state, key, target)) return ERROR_INVALID_HANDLE;
  if (!(target.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  Name valueName;
  const LSTATUS status = ValueName(name, valueName);
  if (status != ERROR_SUCCESS) return status;
  return Modify(*target.store, [&](Document& doc) -> LSTATUS {
    Key* found = Find(doc.root, target.path);
    if (!found) return ERROR_KEY_DELETED;
    if (!FindValue(*found, valueName)) return ERROR_FILE_NOT_FOUND;
    DeleteValue(doc, target.path, valueName);
    return ERROR_SUCCESS;
  });
}

LSTATUS RegDeleteKeyA(HKEY key, LPCSTR subKey) {
  if (!subKey) return ERROR_INVALID_PARAMETER;
  State& state = TheState();
  std::lock_guard<std::mutex> guard(state.mutex);
  OpenKey target;
  if (!Resolve(state, key, target)) return ERROR_INVALID_HANDLE;
  Path path = target.path;
  const LSTATUS status = AppendSubKey(path, subKey);
  if (status != ERROR_SUCCESS) return status;
  if (path.size() == 1) return ERROR_ACCESS_DENIED;
  return Modify(*target.store, [&](Document& doc) -> LSTATUS {
    Key* found = Find(doc.root, path);
    if (!found) return ERROR_FILE_NOT_FOUND;
    if (!found->children.empty()) return ERROR_ACCESS_DENIED;
    DeleteKey(doc, path);
    return ERROR_SUCCESS;
  });
}

LSTATUS RegCloseKey(HKEY key) {
  if (PredefinedHive(key)) return ERROR_SUCCESS;
  State& state = TheState();
  std::lock_guard<std::mutex> guard(state.mutex);
  return state.keys.erase(reinterpret_cast<std::uintptr_t>(key)) ? ERROR_SUCCESS
                                                                  : ERROR_INVALID_HANDLE;
}

LSTATUS RegConnectRegistryA(LPCSTR machine, HKEY key, PHKEY result) {
  std::string utf8;
  const bool valid = AnsiNameToUtf8(machine, utf8);
  return Connect(utf8, valid, key, result);
}

LSTATUS RegConnectRegistryW(LPCWSTR machine, HKEY key, PHKEY result) {
  std::string utf8;
  bool valid = true;
  // A name that is not exact UTF-16 (a lone surrogate) names no machine.
  if (machine) {
    valid = qv_platform_internal::Utf16ToUtf8(machine, qv_platform_internal::Utf16Length(machine),
                                              utf8);
  }
  return Connect(utf8, valid, key, result);
}

namespace qv_platform_testing {

std::size_t OpenRegistryKeyCount() {
  State& state = TheState();
  std::lock_guard<std::mutex> guard(state.mutex);
  return state.keys.size();
}

bool RegistryKeyAccess(HKEY key, DWORD& access) {
  State& state = TheState();
  std::lock_guard<std::mutex> guard(state.mutex);
  auto it = state.keys.find(reinterpret_cast<std::uintptr_t>(key));
  if (it == state.keys.end()) return false;
  access = it->second.access;
  return true;
}

}  // namespace qv_platform_testing
