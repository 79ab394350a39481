// The entries as qv-eventlog prints them: as text, one a line, as JSON (one
// object a line) or as CSV with a heading. Texts are unescaped (what the
// library wrote as &amp; &lt; &gt; &quot;) and converted from the ANSI code
// page, in which the library writes them, to UTF-8.
#pragma once

#include "EventLogReader.h"

#include <string>
#include <string_view>

namespace qv::eventlog {

// Where printed text goes.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void write(std::string_view text) = 0;
};

// Collects what is printed in a string.
class StringSink final : public Sink {
 public:
  void write(std::string_view text) override { text_.append(text.data(), text.size()); }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

enum class Format {
  // "time  priority  module  line  description"; an empty field shows as "-",
  // and control characters as \xNN (\u00NN for those of Unicode's C1 range),
  // so that a log's text cannot steer a terminal.
  Text,
  // {"row":..,"time":..,"priority":..,"module":..,"line":..,"description":..};
  // priority and line are numbers when the fields hold one, else strings.
  Json,
  // row,time,priority,module,line,description, quoted where needed.
  Csv,
};

// Collects printed text and hands it to the sink in large pieces.
class EntryPrinter {
 public:
  EntryPrinter(Format format, Sink& out);
  ~EntryPrinter();
  EntryPrinter(const EntryPrinter&) = delete;
  EntryPrinter& operator=(const EntryPrinter&) = delete;

  // CSV's heading comes first, even before no entry.
  void print(const Entry& entry);
  // Hands what was printed to the sink.
  void flush();

 private:
  // The field's text unescaped and in UTF-8, in decoded_.
  const std::string& decode(std::string_view raw);
  void text(std::string_view field);
  void json(std::string_view key, std::string_view field, bool number);
  void csv(std::string_view field);

  Format format_;
  Sink& out_;
  std::string buffer_;
  std::string unescaped_;
  std::string decoded_;
};

// Text in the ANSI code page as UTF-8 (invalid input replaced as the system
// replaces it).
void AnsiToUtf8(std::string_view ansi, std::string& out);

}  // namespace qv::eventlog
