// The .reg text format (format.h): reading a file's bytes into entries, line
// by line, and writing entries back as bytes.
#include "platform/linux/registry/format.h"

#include "platform/linux/text.h"

#include <cstdio>
#include <cstring>

namespace qv_platform_internal::registry {

namespace {

std::string Trim(const std::string& s) {
  std::size_t b = 0;
  std::size_t e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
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
    std::u16string wide;
    if (!Utf8ToUtf16(text, wide)) {
      reason = "the text is not valid UTF-8";
      return false;
    }
    e.data = Utf16LeBytes(wide);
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
    std::u16string wide;
    if (!Utf8ToUtf16(reinterpret_cast<const char*>(e.data.data()), e.data.size(), wide)) {
      reason = "the text of a REGEDIT4 hex list is not valid UTF-8";
      return false;
    }
    e.data = Utf16LeBytes(wide);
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

std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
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
  return Utf16ToUtf8(Utf16LeUnits(data.data(), data.size() - 2), text);
}

}  // namespace

// Parses the file's bytes; the lines that cannot be read go to `reports`.
Document Parse(const std::string& bytes, std::vector<LineReport>& reports) {
  Document doc;
  std::string text;
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    doc.encoding = Encoding::Utf16Le;
    const auto* units = reinterpret_cast<const BYTE*>(bytes.data() + 2);
    if (bytes.size() % 2 != 0 || !Utf16ToUtf8(Utf16LeUnits(units, bytes.size() - 2), text)) {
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

std::string PathText(const Path& path) {
  std::string out;
  for (const Name& component : path) {
    if (!out.empty()) out.push_back('\\');
    out += component.text;
  }
  return out;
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
    Utf16ToUtf8(Utf16LeUnits(data.data(), data.size()), utf8);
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
    std::u16string wide;
    Utf8ToUtf16(text, wide);
    const Bytes utf16 = Utf16LeBytes(wide);
    return "\xFF\xFE" + std::string(utf16.begin(), utf16.end());
  }
  return text;
}

}  // namespace qv_platform_internal::registry
