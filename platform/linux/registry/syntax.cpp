// The pieces of the .reg syntax (syntax.h).
#include "platform/linux/registry/syntax.h"

#include "platform/linux/text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace qv_platform_internal::registry {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ParseHexList(std::string_view list, std::string& out, std::string& reason) {
  out.clear();
  const std::string_view text = Trim(list);
  if (text.empty()) return true;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t comma = text.find(',', pos);
    if (comma == std::string_view::npos) comma = text.size();
    const std::string_view item = Trim(text.substr(pos, comma - pos));
    if (item.empty() && comma == text.size() && !out.empty()) break;  // trailing comma
    if (item.empty() || item.size() > 2 || HexDigit(item[0]) < 0 ||
        (item.size() == 2 && HexDigit(item[1]) < 0)) {
      reason = "a hex list holds bytes of one or two hexadecimal digits separated by commas";
      return false;
    }
    int value = HexDigit(item[0]);
    if (item.size() == 2) value = value * 16 + HexDigit(item[1]);
    out.push_back(static_cast<char>(value));
    pos = comma + 1;
    if (comma == text.size()) break;
  }
  return true;
}

std::string Escape(std::string_view text) {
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


bool StartsWithAsciiNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const char c = s[i] >= 'A' && s[i] <= 'Z' ? static_cast<char>(s[i] + ('a' - 'A')) : s[i];
    if (c != prefix[i]) return false;
  }
  return true;
}

bool ParseQuoted(std::string_view s, std::size_t& pos, std::string_view& out, std::string& buffer,
                 bool& copied, std::string& reason) {
  const std::size_t start = ++pos;
  copied = false;
  while (pos < s.size()) {
    const char c = s[pos++];
    if (c == '"') {
      if (!copied) out = s.substr(start, pos - 1 - start);
      else out = buffer;
      return true;
    }
    if (c == '\\') {
      if (pos >= s.size() || (s[pos] != '\\' && s[pos] != '"')) {
        reason = "only \\\\ and \\\" may follow a backslash in quotes";
        return false;
      }
      if (!copied) buffer.assign(s.substr(start, pos - 1 - start));
      copied = true;
      buffer.push_back(s[pos++]);
    } else if (copied) {
      buffer.push_back(c);
    }
  }
  reason = "closing quote missing";
  return false;
}

bool ParseData(std::string_view data, bool version4, Data& d, std::string& reason) {
  if (data == "-") {
    d.kind = Kind::DeleteValue;
    return true;
  }
  d.kind = Kind::Value;
  d.isDword = false;
  d.bytes.clear();
  if (data.empty()) {
    reason = "the data is none of \"text\", dword:, hex:, hex(N): or -";
    return false;
  }
  if (data[0] == '"') {
    std::size_t pos = 0;
    std::string_view text;
    bool copied = false;
    if (!ParseQuoted(data, pos, text, d.text, copied, reason)) return false;
    if (!Trim(data.substr(pos)).empty()) {
      reason = "text after the closing quote";
      return false;
    }
    if (!Utf8ToUtf16(text.data(), text.size(), d.wide)) {
      reason = "the text is not valid UTF-8";
      return false;
    }
    d.wide.push_back(u'\0');
    AppendUtf16Le(d.wide, d.bytes);
    d.type = REG_SZ;
    return true;
  }
  if ((data[0] | 0x20) == 'd' && StartsWithAsciiNoCase(data, "dword:")) {
    const std::string_view digits = Trim(data.substr(6));
    DWORD value = 0;
    bool ok = !digits.empty() && digits.size() <= 8;
    for (std::size_t i = 0; ok && i < digits.size(); ++i) {
      const int digit = HexDigit(digits[i]);
      ok = digit >= 0;
      value = value * 16 + static_cast<DWORD>(digit);
    }
    if (!ok) {
      reason = "dword: takes one to eight hexadecimal digits";
      return false;
    }
    d.type = REG_DWORD;
    d.isDword = true;
    for (int i = 0; i < 4; ++i) d.dword[i] = static_cast<char>(value >> (8 * i));
    return true;
  }
  std::string_view list;
  if ((data[0] | 0x20) != 'h') {
    reason = "the data is none of \"text\", dword:, hex:, hex(N): or -";
    return false;
  }
  if (StartsWithAsciiNoCase(data, "hex:")) {
    d.type = REG_BINARY;
    list = data.substr(4);
  } else if (StartsWithAsciiNoCase(data, "hex(")) {
    const std::size_t close = data.find("):");
    bool ok = close != std::string_view::npos && close != 4 && close <= 12;
    DWORD type = 0;
    for (std::size_t i = 4; ok && i < close; ++i) {
      ok = HexDigit(data[i]) >= 0;
      type = type * 16 + static_cast<DWORD>(HexDigit(data[i]));
    }
    if (!ok) {
      reason = "hex(N): needs a type number of one to eight hexadecimal digits";
      return false;
    }
    d.type = type;
    list = data.substr(close + 2);
  } else {
    reason = "the data is none of \"text\", dword:, hex:, hex(N): or -";
    return false;
  }
  if (!ParseHexList(list, d.bytes, reason)) return false;
  if (version4 && IsStringType(d.type)) {
    if (!AnsiToUtf16(d.bytes.data(), d.bytes.size(), d.wide)) {
      reason = "the text of a REGEDIT4 hex list is not valid in the ANSI code page";
      return false;
    }
    d.bytes.clear();
    AppendUtf16Le(d.wide, d.bytes);
  }
  return true;
}

// Compared eight bytes at a time.
std::size_t CommonPrefix(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t same = 0;
  for (; same + 8 <= n; same += 8) {
    std::uint64_t x;
    std::uint64_t y;
    std::memcpy(&x, a.data() + same, 8);
    std::memcpy(&y, b.data() + same, 8);
    if (x != y) return same + static_cast<std::size_t>(__builtin_ctzll(x ^ y)) / 8;
  }
  while (same < n && a[same] == b[same]) ++same;
  return same;
}

bool SplitPath(std::string_view text, std::vector<std::string_view>& names, std::string& reason) {
  names.clear();
  std::size_t pos = 0;
  while (true) {
    const std::size_t slash = text.find('\\', pos);
    const std::size_t end = slash == std::string_view::npos ? text.size() : slash;
    if (end == pos) {
      reason = "a key path has an empty name";
      return false;
    }
    names.emplace_back(text.data() + pos, end - pos);
    if (slash == std::string_view::npos) return true;
    pos = slash + 1;
  }
}

// Reads the lines of a document into entries and its tree.

std::vector<std::string> ValueLines(std::string_view name, DWORD type, const Bytes& data,
                                    bool version4) {
  std::string line = name.empty() ? "@=" : "\"" + Escape(name) + "\"=";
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
    std::string ansi;
    const std::u16string units = Utf16LeUnits(data.data(), data.size());
    Utf16ToAnsi(units.data(), units.size(), ansi);
    bytes.assign(ansi.begin(), ansi.end());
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

}  // namespace qv_platform_internal::registry
