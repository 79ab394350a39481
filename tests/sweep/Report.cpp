#include "Report.h"

#include <cstdio>

namespace sweep {

void Report::line(const std::string& id, const std::string& answer) {
  std::fprintf(out_, "%s: %s\n", id.c_str(), answer.c_str());
  ++probes_;
}

Report::Block::Block(Report& report, std::string id)
    : report_(report), id_(std::move(id)), expanded_(report.expanded_.count(id_) != 0) {}

Report::Block::~Block() {
  if (!expanded_)
    std::fprintf(report_.out_, "%s: #%016llx (%ld entries)\n", id_.c_str(),
                 static_cast<unsigned long long>(hash_), entries_);
}

void Report::Block::add(const std::string& entryId, const std::string& answer) {
  ++entries_;
  ++report_.probes_;
  if (expanded_) {
    std::fprintf(report_.out_, "%s: %s\n", entryId.c_str(), answer.c_str());
    return;
  }
  for (const std::string* part : {&entryId, &answer}) {
    for (unsigned char c : *part) {
      hash_ ^= c;
      hash_ *= 0x100000001b3ull;
    }
    hash_ ^= '\n';
    hash_ *= 0x100000001b3ull;
  }
}

std::string Hex(std::uint64_t value, int digits) {
  char text[32];
  std::snprintf(text, sizeof text, "%0*llX", digits, static_cast<unsigned long long>(value));
  return text;
}

std::string Unit(unsigned unit) { return "U+" + Hex(unit, 4); }

std::string Bytes(const char* data, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (i) text += ' ';
    text += Hex(static_cast<unsigned char>(data[i]), 2);
  }
  return count > 0 ? text : "(none)";
}

template <class Char>
std::string UnitList(const Char* data, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (i) text += ' ';
    text += Hex(static_cast<std::uint16_t>(data[i]), 4);
  }
  return count > 0 ? text : "(none)";
}

std::string Units(const wchar_t* data, int count) { return UnitList(data, count); }
std::string Units(const char16_t* data, int count) { return UnitList(data, count); }

std::string Escaped(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      out += "\\x" + Hex(c, 2);
    }
  }
  return out;
}

std::string Error(unsigned long error) { return "error " + std::to_string(error); }

}  // namespace sweep
