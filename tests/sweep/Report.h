// The sweep's output: one line per probe, "id: answer", in a fixed order.
//
// A range of many entries (every BMP unit of a conversion, say) is a block: it
// prints one line, its id and a hash of all its entries, unless the block was
// named with --expand; then it prints every entry on a line of its own. The
// comparison first diffs the short form and then expands only the blocks that
// differ, to find and show the entries that do.
#pragma once

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>

namespace sweep {

class Report {
 public:
  explicit Report(std::FILE* out) : out_(out) {}

  // Blocks to print entry by entry.
  void expand(const std::string& blockId) { expanded_.insert(blockId); }

  void line(const std::string& id, const std::string& answer);

  // A block: entries are added in order, the summary is printed by end().
  class Block {
   public:
    Block(Report& report, std::string id);
    ~Block();
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    void add(const std::string& entryId, const std::string& answer);

   private:
    Report& report_;
    std::string id_;
    bool expanded_;
    std::uint64_t hash_ = 0xcbf29ce484222325ull;  // FNV-1a, 64 bits
    long entries_ = 0;
  };

  long probes() const { return probes_; }

 private:
  std::FILE* out_;
  std::set<std::string> expanded_;
  long probes_ = 0;
};

// Text helpers shared by the probes.
std::string Hex(std::uint64_t value, int digits = 0);
std::string Unit(unsigned unit);  // U+XXXX
std::string Bytes(const char* data, int count);
std::string Units(const wchar_t* data, int count);
std::string Units(const char16_t* data, int count);
// Printable text: bytes outside 0x20..0x7E, and backslash, as \xNN.
std::string Escaped(const std::string& text);
std::string Error(unsigned long error);  // "error N"

}  // namespace sweep
