// The .reg text format (format.h): a file's bytes read line by line into
// entries and the tree, and the lines a change writes.
#include "platform/linux/registry/format.h"

#include "platform/linux/text.h"

#include <cstdio>
#include <cstring>

namespace qv_platform_internal::registry {

namespace {

std::string_view Trim(std::string_view s) {
  std::size_t b = 0;
  std::size_t e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

bool StartsWithAsciiNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && EqualsAsciiNoCase(s.substr(0, prefix.size()), prefix);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A quoted name or text starting at s[pos] == '"'; on success pos is past the
// closing quote. Text without escapes is a range of s (copied is false).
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

// The data of a value line (continuations joined): its kind, type and bytes.
struct Data {
  Kind kind = Kind::Bad;
  DWORD type = REG_NONE;
  std::string bytes;
  std::string text;      // scratch
  std::u16string wide;   // scratch
};

bool ParseData(std::string_view data, bool version4, Data& d, std::string& reason) {
  if (data == "-") {
    d.kind = Kind::DeleteValue;
    return true;
  }
  d.kind = Kind::Value;
  d.bytes.clear();
  if (!data.empty() && data[0] == '"') {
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
  if (StartsWithAsciiNoCase(data, "dword:")) {
    const std::string_view digits = Trim(data.substr(6));
    DWORD value = 0;
    bool ok = !digits.empty() && digits.size() <= 8;
    for (char c : digits) {
      ok = ok && HexDigit(c) >= 0;
      if (ok) value = value * 16 + static_cast<DWORD>(HexDigit(c));
    }
    if (!ok) {
      reason = "dword: takes one to eight hexadecimal digits";
      return false;
    }
    d.type = REG_DWORD;
    for (int i = 0; i < 4; ++i) d.bytes.push_back(static_cast<char>(value >> (8 * i)));
    return true;
  }
  std::string_view list;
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

// Splits a key path (without brackets) into its names.
bool SplitPath(std::string_view text, std::vector<std::string_view>& names, std::string& reason) {
  names.clear();
  std::size_t pos = 0;
  while (true) {
    const std::size_t slash = text.find('\\', pos);
    const std::string_view part =
        text.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
    if (part.empty()) {
      reason = "a key path has an empty name";
      return false;
    }
    names.push_back(part);
    if (slash == std::string_view::npos) return true;
    pos = slash + 1;
  }
}

// Reads the lines of a document into entries and its tree.
class Reader {
 public:
  Reader(Document& doc, std::vector<LineReport>& reports) : doc_(doc), reports_(reports) {}
  void run();

 private:
  void split(std::size_t& headers, std::size_t& values);
  bool text(std::size_t line, std::string& buffer, std::string_view& out, bool& inText,
            std::string& reason);
  void read(Entry& e, std::string& reason);
  void header(Entry& e, std::string_view t, bool inText, std::string& reason);
  void value(Entry& e, std::string_view t, bool inText, std::string& reason);
  Id ensure(const std::vector<std::string_view>& names, Id hive, bool inText, bool create);

  Document& doc_;
  std::vector<LineReport>& reports_;
  Tree* tree_ = nullptr;
  std::size_t next_ = 0;  // the next line to read
  bool inSection_ = false;
  Id current_ = kNone;
  std::string line_, more_, reason_, joined_, name_;
  std::vector<std::string_view> names_;
  Folded folded_;
  Data data_;
  // The keys of the header read last, for the next one, which most often
  // shares all but its last names.
  std::vector<std::string> lastNames_;
  std::vector<Id> lastKeys_;
};

void Reader::split(std::size_t& headers, std::size_t& values) {
  const std::string& t = doc_.text;
  const bool wide = doc_.encoding == Encoding::Utf16Le;
  const std::size_t unit = wide ? 2 : 1;
  std::size_t lf = 0;
  std::size_t crlf = 0;
  std::size_t pos = doc_.prefix;
  headers = values = 0;
  while (pos < t.size()) {
    std::size_t end;
    if (wide) {
      end = pos;
      while (end + 1 < t.size() && !(t[end] == '\n' && t[end + 1] == '\0')) end += 2;
      if (end + 1 >= t.size()) end = t.size();
    } else {
      const void* found = std::memchr(t.data() + pos, '\n', t.size() - pos);
      end = found ? static_cast<std::size_t>(static_cast<const char*>(found) - t.data()) : t.size();
    }
    Line line;
    line.start = static_cast<std::uint32_t>(pos);
    std::size_t length = end - pos;
    if (end == t.size()) {
      line.ending = static_cast<std::uint32_t>(Ending::None);
      doc_.finalNewline = false;
    } else if (length >= unit && t[end - unit] == '\r' && (!wide || t[end - 1] == '\0')) {
      length -= unit;
      line.ending = static_cast<std::uint32_t>(Ending::CrLf);
      ++crlf;
    } else {
      line.ending = static_cast<std::uint32_t>(Ending::Lf);
      ++lf;
    }
    line.length = static_cast<std::uint32_t>(length);
    // A guess at the numbers of keys and values, to size the tree once.
    std::size_t first = pos;
    while (first < pos + length && (t[first] == ' ' || t[first] == '\t')) first += unit;
    if (first < pos + length) {
      headers += t[first] == '[';
      values += t[first] == '"' || t[first] == '@';
    }
    doc_.lines.push_back(line);
    pos = end + unit;
  }
  doc_.crlf = crlf > lf;
}

bool Reader::text(std::size_t line, std::string& buffer, std::string_view& out, bool& inText,
                  std::string& reason) {
  if (LineText(doc_, line, buffer, out, inText)) return true;
  reason = doc_.encoding == Encoding::Utf16Le
               ? (doc_.lines[line].length % 2 ? "the line ends in half a UTF-16 unit"
                                              : "the line is not valid UTF-16")
               : "the line is not text of the ANSI code page";
  return false;
}

void Reader::run() {
  std::string& t = doc_.text;
  if (t.size() >= 2 && static_cast<unsigned char>(t[0]) == 0xFF &&
      static_cast<unsigned char>(t[1]) == 0xFE) {
    doc_.encoding = Encoding::Utf16Le;
    doc_.prefix = 2;
  } else if (t.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    doc_.encoding = Encoding::Utf8Bom;
    doc_.prefix = 3;
  }
  std::size_t headers = 0;
  std::size_t values = 0;
  split(headers, values);
  doc_.tree = std::make_unique<Tree>(doc_.text, headers, values);
  tree_ = doc_.tree.get();
  doc_.entries.reserve(doc_.lines.size());

  bool first = true;  // no line that is not blank yet
  while (next_ < doc_.lines.size()) {
    Entry e;
    e.line = static_cast<std::uint32_t>(next_);
    reason_.clear();
    if (first) {
      std::string_view line;
      bool inText = false;
      if (text(next_, line_, line, inText, reason_) && !Trim(line).empty()) {
        first = false;
        const std::string_view head = Trim(line);
        const bool v4 = EqualsAsciiNoCase(head, kVersion4Header);
        if (v4 || EqualsAsciiNoCase(head, kVersion5Header)) {
          doc_.version4 = v4;
          if (v4 && doc_.encoding == Encoding::Utf8 && AnsiCodePage() != CodePage::Utf8)
            doc_.encoding = Encoding::Ansi;
          e.kind = static_cast<std::uint32_t>(Kind::Header);
          ++next_;
          doc_.entries.push_back(e);
          continue;
        }
        reports_.push_back({next_ + 1, std::string("the file does not start with \"") +
                                           kVersion5Header + "\" or \"" + kVersion4Header +
                                           "\"; read as the first format"});
      } else if (!reason_.empty()) {
        first = false;
      }
      reason_.clear();
    }
    read(e, reason_);
    const Kind kind = e.what();
    if (kind == Kind::Bad || kind == Kind::BadSection) {
      reports_.push_back({e.line + 1u, reason_});
      ++doc_.bad;
    }
    doc_.entries.push_back(e);
  }
  // Half a UTF-16 unit at the end would shift every unit added after it.
  if (doc_.encoding == Encoding::Utf16Le && !doc_.lines.empty() && doc_.lines.back().length % 2 != 0)
    doc_.unfinished = static_cast<long>(doc_.entries.size()) - 1;
}

// Reads one entry starting at line next_, and carries it into the tree.
void Reader::read(Entry& e, std::string& reason) {
  std::string_view line;
  bool inText = false;
  const bool decoded = text(next_, line_, line, inText, reason);
  ++next_;
  e.kind = static_cast<std::uint32_t>(Kind::Bad);
  if (!decoded) return;
  const std::string_view t = Trim(line);
  if (t.empty()) {
    e.kind = static_cast<std::uint32_t>(Kind::Blank);
  } else if (t[0] == ';') {
    e.kind = static_cast<std::uint32_t>(Kind::Comment);
  } else if (t[0] == '[') {
    header(e, t, inText, reason);
  } else {
    value(e, t, inText, reason);
  }
}

void Reader::header(Entry& e, std::string_view t, bool inText, std::string& reason) {
  e.kind = static_cast<std::uint32_t>(Kind::BadSection);
  inSection_ = true;
  current_ = kNone;
  if (t.back() != ']' || t.size() < 3) {
    reason = "a key header is [HIVE\\path] or [-HIVE\\path]";
    return;
  }
  const bool remove = t[1] == '-';
  const std::string_view inner = t.substr(remove ? 2 : 1, t.size() - (remove ? 3 : 2));
  if (!SplitPath(inner, names_, reason)) return;
  Id hive = kNone;
  if (!CanonicalHive(names_[0], hive)) {
    reason = "unknown hive \"" + std::string(names_[0]) + "\"";
    return;
  }
  if (remove && names_.size() == 1) {
    reason = "a hive cannot be deleted";
    return;
  }
  if (names_.size() - 1 > MaxDepthBelow(hive)) {
    reason = "the key lies deeper than Windows allows (" + std::to_string(MaxDepthBelow(hive)) +
             " levels below " + kHiveNames[hive] + ")";
    return;
  }
  for (std::size_t i = 1; i < names_.size(); ++i) {
    if (Utf16Units(names_[i]) > kMaxKeyNameUnits) {
      reason = "a key name is longer than 256 characters";
      return;
    }
  }
  const std::int32_t index = static_cast<std::int32_t>(doc_.entries.size());
  if (remove) {
    e.kind = static_cast<std::uint32_t>(Kind::DeleteSection);
    const Id key = ensure(names_, hive, inText, false);
    if (key != kNone) tree_->kill(key);
    lastNames_.clear();
    lastKeys_.clear();
  } else {
    e.kind = static_cast<std::uint32_t>(Kind::Section);
    current_ = ensure(names_, hive, inText, true);
    tree_->setSection(current_, index);
  }
}

// The key a header names (names[0] is its hive), made with every key above it
// when `create`; kNone when it does not exist.
Id Reader::ensure(const std::vector<std::string_view>& names, Id hive, bool inText, bool create) {
  Id key = hive;
  bool same = !lastKeys_.empty() && lastKeys_[0] == hive;
  if (!same) {
    lastNames_.assign(1, std::string());
    lastKeys_.assign(1, hive);
  }
  for (std::size_t i = 1; i < names.size(); ++i) {
    same = same && i < lastKeys_.size() && names[i] == lastNames_[i];
    if (same) {
      key = lastKeys_[i];
      continue;
    }
    folded_.assign(names[i]);
    Id child = tree_->child(key, folded_);
    if (child == kNone) {
      if (!create) return kNone;
      child = tree_->addChild(key, tree_->keep(names[i], !inText), folded_.hash);
    }
    key = child;
    lastNames_.resize(i);
    lastKeys_.resize(i);
    lastNames_.emplace_back(names[i]);
    lastKeys_.push_back(key);
  }
  return key;
}

void Reader::value(Entry& e, std::string_view t, bool inText, std::string& reason) {
  std::size_t pos = 0;
  std::string_view name;
  bool copied = false;
  if (t[0] == '@') {
    pos = 1;
  } else if (t[0] == '"') {
    if (!ParseQuoted(t, pos, name, name_, copied, reason)) return;
  } else {
    reason = "neither a key header, a value, a comment nor a blank line";
    return;
  }
  while (pos < t.size() && (t[pos] == ' ' || t[pos] == '\t')) ++pos;
  if (pos >= t.size() || t[pos] != '=') {
    reason = "\"=\" missing after the value's name";
    return;
  }
  std::string_view data = Trim(t.substr(pos + 1));
  // A hex list goes on while its line ends with a backslash.
  if (StartsWithAsciiNoCase(data, "hex") && !data.empty() && data.back() == '\\') {
    if (!inText) {
      more_.assign(name);  // the name stays while further lines are decoded
      name = more_;
    }
    joined_.assign(data);
    while (!joined_.empty() && joined_.back() == '\\') {
      joined_.pop_back();
      if (next_ >= doc_.lines.size()) {
        reason = "the hex list goes on past the end of the file";
        doc_.unfinished = static_cast<long>(doc_.entries.size());
        return;
      }
      if (e.count + 1u >= (1u << 28)) {
        reason = "the hex list goes on over too many lines";
        return;
      }
      std::string_view next;
      bool nextInText = false;
      const bool decoded = text(next_, line_, next, nextInText, reason);
      ++next_;
      ++e.count;
      if (!decoded) return;
      joined_.append(Trim(next));
    }
    data = joined_;
  }
  if (!ParseData(data, doc_.version4, data_, reason)) return;
  if (Utf16Units(name) > kMaxValueNameUnits) {
    reason = "a value name is longer than 16,383 characters";
    return;
  }
  if (!inSection_) {
    reason = "a value before the first key header";
    return;
  }
  e.kind = static_cast<std::uint32_t>(data_.kind);
  if (current_ == kNone) return;
  folded_.assign(name);
  if (data_.kind == Kind::DeleteValue) {
    const Id v = tree_->presentValue(current_, folded_);
    if (v != kNone) tree_->deleteValue(v);
    return;
  }
  tree_->setValue(current_, folded_, name, inText && !copied, data_.type,
                  reinterpret_cast<const BYTE*>(data_.bytes.data()), data_.bytes.size(),
                  static_cast<std::uint32_t>(doc_.entries.size()));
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

std::unique_ptr<Document> Parse(std::string bytes, std::vector<LineReport>& reports) {
  auto doc = std::make_unique<Document>();
  doc->text = std::move(bytes);
  Reader(*doc, reports).run();
  return doc;
}

std::unique_ptr<Document> EmptyDocument() {
  std::vector<LineReport> none;
  return Parse(std::string(kVersion5Header) + "\n\n", none);
}

bool LineText(const Document& doc, std::size_t line, std::string& buffer, std::string_view& text,
              bool& inText) {
  const std::string_view bytes = doc.bytesOf(doc.lines[line]);
  inText = true;
  text = bytes;
  switch (doc.encoding) {
    case Encoding::Utf16Le: {
      inText = false;
      if (bytes.size() % 2 != 0) return false;
      thread_local std::u16string units;
      units.resize(bytes.size() / 2);
      const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
      for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(b[2 * i] | (b[2 * i + 1] << 8));
      if (!Utf16ToUtf8(units, buffer)) return false;
      text = buffer;
      return true;
    }
    case Encoding::Ansi:
      if (IsAscii(bytes.data(), bytes.size())) return true;
      inText = false;
      if (!AnsiToUtf8(bytes.data(), bytes.size(), buffer)) return false;
      text = buffer;
      return true;
    default: return true;
  }
}

bool HeaderNames(std::string_view line, bool& remove, std::vector<std::string_view>& names) {
  const std::string_view t = Trim(line);
  if (t.size() < 3 || t[0] != '[' || t.back() != ']') return false;
  remove = t[1] == '-';
  std::string reason;
  return SplitPath(t.substr(remove ? 2 : 1, t.size() - (remove ? 3 : 2)), names, reason);
}

bool ValueNameOf(std::string_view line, std::string& name) {
  const std::string_view t = Trim(line);
  if (t.empty()) return false;
  name.clear();
  if (t[0] == '@') return true;
  if (t[0] != '"') return false;
  std::size_t pos = 0;
  std::string_view text;
  std::string buffer;
  std::string reason;
  bool copied = false;
  if (!ParseQuoted(t, pos, text, buffer, copied, reason)) return false;
  name.assign(text);
  return true;
}

std::vector<std::string_view> KeyPath(const Tree& tree, Id key) {
  std::vector<std::string_view> names;
  for (Id at = key; at != kNone; at = tree.key(at).parent) names.push_back(tree.keyName(at));
  return std::vector<std::string_view>(names.rbegin(), names.rend());
}

std::string PathText(const std::vector<std::string_view>& names) {
  std::string out;
  for (const std::string_view name : names) {
    if (!out.empty()) out.push_back('\\');
    out += name;
  }
  return out;
}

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
