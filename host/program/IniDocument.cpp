#include "host/program/IniDocument.h"

#include <utility>

namespace qv::host {

namespace {

const char kBlanks[] = " \t\r\n\f\v";

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

IniLine Classify(std::string text, std::string ending) {
  IniLine line;
  line.text = std::move(text);
  line.ending = std::move(ending);
  const std::size_t first = line.text.find_first_not_of(kBlanks);
  if (first == std::string::npos) return line;
  const char lead = line.text[first];
  if (lead == ';' || lead == '#') {
    line.kind = IniLine::Kind::Comment;
  } else if (lead == '[') {
    line.kind = IniLine::Kind::Section;
    const std::string trimmed = TrimBlanks(line.text);
    line.name = trimmed.back() == ']' ? TrimBlanks(trimmed.substr(1, trimmed.size() - 2)) : "";
  } else if (const std::size_t equals = line.text.find('='); equals != std::string::npos) {
    line.kind = IniLine::Kind::Key;
    line.name = TrimBlanks(line.text.substr(0, equals));
    line.valueBegin = line.text.find_first_not_of(kBlanks, equals + 1);
    if (line.valueBegin == std::string::npos) line.valueBegin = line.text.size();
    line.valueEnd = line.text.find_last_not_of(kBlanks) + 1;
    if (line.valueEnd < line.valueBegin) line.valueEnd = line.valueBegin;
  } else {
    line.kind = IniLine::Kind::Other;
  }
  return line;
}

}  // namespace

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

std::string TrimBlanks(const std::string& text) {
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

IniDocument IniDocument::parse(const std::string& text) {
  IniDocument document;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t newline = text.find('\n', start);
    if (newline == std::string::npos) {
      document.lines_.push_back(Classify(text.substr(start), ""));
      break;
    }
    const bool crlf = newline > start && text[newline - 1] == '\r';
    const std::size_t end = crlf ? newline - 1 : newline;
    document.lines_.push_back(Classify(text.substr(start, end - start), crlf ? "\r\n" : "\n"));
    start = newline + 1;
  }
  document.relink();
  return document;
}

std::string IniDocument::text() const {
  std::string text;
  for (const IniLine& line : lines_) text += line.text + line.ending;
  return text;
}

void IniDocument::relink() {
  std::size_t header = IniLine::npos;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].kind == IniLine::Kind::Section) header = i;
    if (lines_[i].kind == IniLine::Kind::Key) lines_[i].section = header;
  }
}

std::size_t IniDocument::find(const std::string& section, const std::string& key) const {
  std::size_t found = IniLine::npos;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const IniLine& line = lines_[i];
    if (line.kind != IniLine::Kind::Key || line.section == IniLine::npos) continue;
    if (SameName(lines_[line.section].name, section) && SameName(line.name, key)) found = i;
  }
  return found;
}

std::size_t IniDocument::lastHeader(const std::string& section) const {
  std::size_t found = IniLine::npos;
  for (std::size_t i = 0; i < lines_.size(); ++i)
    if (lines_[i].kind == IniLine::Kind::Section && SameName(lines_[i].name, section)) found = i;
  return found;
}

std::string IniDocument::newLineEnding() const {
  for (const IniLine& line : lines_)
    if (!line.ending.empty()) return line.ending;
  return "\n";
}

void IniDocument::insert(std::size_t at, IniLine line) {
  // The line before gets a line end if it was the last one without.
  if (at > 0 && lines_[at - 1].ending.empty()) lines_[at - 1].ending = newLineEnding();
  if (line.ending.empty()) line.ending = newLineEnding();
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
  relink();
}

void IniDocument::set(const std::string& section, const std::string& key,
                      const std::string& value) {
  const std::size_t at = find(section, key);
  if (at != IniLine::npos) {
    IniLine& line = lines_[at];
    line.text.replace(line.valueBegin, line.valueEnd - line.valueBegin, value);
    line.valueEnd = line.valueBegin + value.size();
    return;
  }
  addSection(section);
  // After the last key of the section's last header, or right after the header.
  const std::size_t header = lastHeader(section);
  std::size_t after = header;
  for (std::size_t i = header + 1; i < lines_.size() && lines_[i].kind != IniLine::Kind::Section;
       ++i)
    if (lines_[i].kind == IniLine::Kind::Key) after = i;
  insert(after + 1, Classify(key + "=" + value, ""));
}

void IniDocument::addSection(const std::string& section) {
  if (lastHeader(section) != IniLine::npos) return;
  // A blank line before it, unless the file is empty or already ends in one.
  if (!lines_.empty() && lines_.back().kind != IniLine::Kind::Blank)
    insert(lines_.size(), Classify("", ""));
  insert(lines_.size(), Classify("[" + section + "]", ""));
}

}  // namespace qv::host
