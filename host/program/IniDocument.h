// An INI file's text as a person wrote it, line by line, so that a program can
// change the values it changed and keep everything else: comments, blank
// lines, key order, spacing and each line's own line end. Section and key
// names are matched without regard to ASCII letter case, as Windows matches
// them in INI files.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qv::host {

struct IniLine {
  enum class Kind { Blank, Comment, Section, Key, Other };
  Kind kind = Kind::Blank;
  std::string text;            // without its line end
  std::string ending;          // "\n", "\r\n", or empty for a last line without one
  std::string name;            // Section: the section's name; Key: the key; trimmed
  std::size_t valueBegin = 0;  // Key: where the trimmed value lies in text
  std::size_t valueEnd = 0;
  std::size_t section = npos;  // Key: the index of the line of its section's header
  std::string value() const { return text.substr(valueBegin, valueEnd - valueBegin); }
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
};

// Whether two names are the same, ignoring ASCII letter case.
bool SameName(const std::string& a, const std::string& b);
std::string TrimBlanks(const std::string& text);

class IniDocument {
 public:
  // Splits text into lines. A line is a comment when it starts with ; or #, a
  // section header when it starts with [, a key when it holds =; the rest is
  // Other. Nothing is refused here.
  static IniDocument parse(const std::string& text);

  const std::vector<IniLine>& lines() const { return lines_; }
  std::string text() const;

  // The line of the key in the section (the last such line), or npos.
  std::size_t find(const std::string& section, const std::string& key) const;
  // Gives the key a new value: the value of its line is replaced (the rest of
  // the line stays as it is), or a line "key=value" is added after the
  // section's last key, or a new section is added at the end.
  void set(const std::string& section, const std::string& key, const std::string& value);
  // Adds "[section]" at the end unless the section exists.
  void addSection(const std::string& section);

 private:
  std::size_t lastHeader(const std::string& section) const;
  // The line end for new lines: the file's first, "\n" without any.
  std::string newLineEnding() const;
  void insert(std::size_t at, IniLine line);
  // Recomputes the section index of every key line.
  void relink();

  std::vector<IniLine> lines_;
};

}  // namespace qv::host
