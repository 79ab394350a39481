#include "EntryPrinter.h"

#include "platform/win32.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace qv::eventlog {

namespace {

constexpr std::size_t kFlushAt = 1 << 16;
const char kHex[] = "0123456789abcdef";

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A decimal integer, with a minus sign when negative, as JSON writes one.
bool IsInteger(std::string_view text) {
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  return !text.empty() && text.size() <= 9 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
         (text.size() == 1 || text.front() != '0');
}

// Where the run of printable ASCII (0x20 to 0x7E) from at ends, looked at
// eight bytes at a time: a word holds only such bytes when none is below 0x20
// and none above 0x7E.
std::size_t PrintableRun(const std::string& text, std::size_t at) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  for (; at + 8 <= text.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + at, 8);
    const std::uint64_t below = (word - kOnes * 0x20) & ~word;
    const std::uint64_t above = (word + kOnes) | word;
    if ((below | above) & kHigh) break;
  }
  while (at < text.size() && text[at] >= 0x20 && text[at] < 0x7F) ++at;
  return at;
}

void AppendEscape(std::string& out, const char* form, unsigned value, int digits) {
  out += form;
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

}  // namespace

void AnsiToUtf8(std::string_view ansi, std::string& out) {
  if (IsAscii(ansi)) {
    out.append(ansi.data(), ansi.size());
    return;
  }
  const int length = static_cast<int>(ansi.size());
  const int units = MultiByteToWideChar(CP_ACP, 0, ansi.data(), length, nullptr, 0);
  if (units <= 0) return;
  std::vector<WCHAR> wide(static_cast<std::size_t>(units));
  MultiByteToWideChar(CP_ACP, 0, ansi.data(), length, wide.data(), units);
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return;
  const std::size_t at = out.size();
  out.resize(at + static_cast<std::size_t>(bytes));
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, &out[at], bytes, nullptr, nullptr);
}

EntryPrinter::EntryPrinter(Format format, Sink& out) : format_(format), out_(out) {
  if (format_ == Format::Csv) buffer_ = "row,time,priority,module,line,description\n";
}

EntryPrinter::~EntryPrinter() { flush(); }

void EntryPrinter::flush() {
  if (buffer_.empty()) return;
  out_.write(buffer_);
  buffer_.clear();
}

const std::string& EntryPrinter::decode(std::string_view raw) {
  decoded_.clear();
  if (raw.find('&') == std::string_view::npos) {
    AnsiToUtf8(raw, decoded_);
  } else {
    unescaped_.clear();
    Unescape(raw, unescaped_);
    AnsiToUtf8(unescaped_, decoded_);
  }
  return decoded_;
}

void EntryPrinter::text(std::string_view field) {
  const std::string& value = decode(field);
  if (value.empty()) {
    buffer_ += '-';
    return;
  }
  // Printable runs are copied whole; control characters are shown escaped.
  std::size_t at = 0;
  for (;;) {
    const std::size_t end = PrintableRun(value, at);
    buffer_.append(value, at, end - at);
    if (end == value.size()) return;
    const auto c = static_cast<unsigned char>(value[end]);
    at = end + 1;
    if (c < 0x20 || c == 0x7F) {
      AppendEscape(buffer_, "\\x", c, 2);
    } else if (c == 0xC2 && at < value.size() && static_cast<unsigned char>(value[at]) < 0xA0) {
      AppendEscape(buffer_, "\\u00", static_cast<unsigned char>(value[at++]), 2);
    } else {
      buffer_ += value[end];
    }
  }
}

void EntryPrinter::json(std::string_view key, std::string_view field, bool number) {
  const std::string& value = decode(field);
  const bool bare = number && IsInteger(value);
  // The separator, the key and the value's opening quote in one piece.
  char head[32];
  std::size_t n = 0;
  const bool first = buffer_.empty() || buffer_.back() == '\n';
  head[n++] = first ? '{' : ',';
  head[n++] = '"';
  const std::size_t keyLength = std::min(key.size(), sizeof head - 5);
  std::memcpy(head + n, key.data(), keyLength);
  n += keyLength;
  head[n++] = '"';
  head[n++] = ':';
  if (!bare) head[n++] = '"';
  buffer_.append(head, n);
  if (bare) {
    buffer_ += value;
    return;
  }
  std::size_t run = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const auto c = static_cast<unsigned char>(value[i]);
    if (c >= 0x20 && c != 0x7F && c != '"' && c != '\\') continue;
    buffer_.append(value, run, i - run);
    run = i + 1;
    switch (c) {
      case '"': buffer_ += "\\\""; break;
      case '\\': buffer_ += "\\\\"; break;
      case '\n': buffer_ += "\\n"; break;
      case '\r': buffer_ += "\\r"; break;
      case '\t': buffer_ += "\\t"; break;
      default: AppendEscape(buffer_, "\\u", c, 4);
    }
  }
  buffer_.append(value, run, std::string::npos);
  buffer_ += '"';
}

void EntryPrinter::csv(std::string_view field) {
  const std::string& value = decode(field);
  if (value.find_first_of(",\"\r\n") == std::string::npos) {
    buffer_ += value;
    return;
  }
  buffer_ += '"';
  for (char c : value) {
    if (c == '"') buffer_ += '"';
    buffer_ += c;
  }
  buffer_ += '"';
}

void EntryPrinter::print(const Entry& entry) {
  const std::string row = std::to_string(entry.row);
  switch (format_) {
    case Format::Text:
      text(entry.time);
      buffer_ += "  ";
      text(entry.priority);
      buffer_ += "  ";
      text(entry.module);
      buffer_ += "  ";
      text(entry.line);
      buffer_ += "  ";
      text(entry.description);
      buffer_ += '\n';
      break;
    case Format::Json:
      json("row", row, true);
      json("time", entry.time, false);
      json("priority", entry.priority, true);
      json("module", entry.module, false);
      json("line", entry.line, true);
      json("description", entry.description, false);
      buffer_ += "}\n";
      break;
    case Format::Csv:
      for (std::string_view field : {std::string_view(row), entry.time, entry.priority, entry.module, entry.line}) {
        csv(field);
        buffer_ += ',';
      }
      csv(entry.description);
      buffer_ += '\n';
      break;
  }
  if (buffer_.size() >= kFlushAt) flush();
}

}  // namespace qv::eventlog
