// MultiByteToWideChar and WideCharToMultiByte: every BMP unit and every single
// byte of each code page, every lead and trail pair of 932, the two- to four-
// byte forms of UTF-8, surrogates, the buffer-size contract and the refused
// arguments.
#include "Probes.h"

#include "platform/win32.h"

#include <cstring>
#include <string>
#include <vector>

namespace sweep {
namespace {

constexpr char kFill = 0x5A;
constexpr WCHAR kWideFill = 0xBEEF;
constexpr int kRoom = 16;
// The capacity of a size query: a null buffer of size 0.
constexpr int kQuery = -1000;

struct Page {
  UINT number;
  const char* name;
};

const Page kPages[] = {{1252, "cp1252"}, {20127, "cp20127"}, {932, "cp932"},
                       {CP_UTF8, "cp65001"}, {CP_ACP, "acp"}};

bool IsUtf8(UINT page) { return page == CP_UTF8; }

// A buffer after a call: what was written, a fill byte shown as "--", and two
// guard places after the capacity.
std::string Written(const char* buffer, int capacity) {
  std::string text;
  for (int i = 0; i < capacity + 2; ++i) {
    if (i) text += ' ';
    if (i == capacity) text += "| ";
    text += buffer[i] == kFill ? std::string("--") : Hex(static_cast<unsigned char>(buffer[i]), 2);
  }
  return text;
}

std::string Written(const WCHAR* buffer, int capacity) {
  std::string text;
  for (int i = 0; i < capacity + 2; ++i) {
    if (i) text += ' ';
    if (i == capacity) text += "| ";
    text += buffer[i] == kWideFill ? std::string("----") : Hex(static_cast<std::uint16_t>(buffer[i]), 4);
  }
  return text;
}

// A conversion's answer: the last error of a failure, the size a query
// answered, or what was converted.
std::string Result(int answer, DWORD error, bool sizeOnly, const std::string& converted) {
  if (answer == 0) return Error(error);
  return sizeOnly ? "size " + std::to_string(answer) : converted;
}

struct EncodeCall {
  UINT page;
  DWORD flags = 0;
  const WCHAR* units;
  int count;
  int capacity = kRoom;        // kQuery: no buffer and size 0
  const char* defaultChar = nullptr;
  bool askUsedDefault = false;
  bool showBuffer = false;     // print the whole buffer, also on success
};

std::string Encode(const EncodeCall& c) {
  std::vector<char> buffer(kRoom + 8, kFill);
  BOOL used = 7;
  SetLastError(0xDEADBEEF);
  const bool query = c.capacity == kQuery;
  const int n = WideCharToMultiByte(c.page, c.flags, c.units, c.count, query ? nullptr : buffer.data(),
                                    query ? 0 : c.capacity, c.defaultChar,
                                    c.askUsedDefault ? &used : nullptr);
  const DWORD error = GetLastError();
  std::string text = Result(n, error, query || c.capacity == 0, Bytes(buffer.data(), n));
  if (c.askUsedDefault && n != 0) text += used == TRUE ? " default" : used == FALSE ? "" : " untouched";
  if (c.showBuffer && c.capacity >= 0) text += " [" + Written(buffer.data(), c.capacity) + "]";
  return text;
}

struct DecodeCall {
  UINT page;
  DWORD flags = 0;
  const char* bytes;
  int count;
  int capacity = kRoom;
  bool showBuffer = false;
};

std::string Decode(const DecodeCall& c) {
  std::vector<WCHAR> buffer(kRoom + 8, kWideFill);
  SetLastError(0xDEADBEEF);
  const bool query = c.capacity == kQuery;
  const int n = MultiByteToWideChar(c.page, c.flags, c.bytes, c.count, query ? nullptr : buffer.data(),
                                    query ? 0 : c.capacity);
  const DWORD error = GetLastError();
  std::string text = Result(n, error, query || c.capacity == 0, Units(buffer.data(), n));
  if (c.showBuffer && c.capacity >= 0) text += " [" + Written(buffer.data(), c.capacity) + "]";
  return text;
}

std::string Capacity(int capacity) {
  return capacity == kQuery ? std::string("query") : "capacity" + std::to_string(capacity);
}

std::string Range(unsigned first, unsigned last) { return Unit(first) + ".." + Unit(last); }

// One unit at a time, in blocks of 4096, with and without best fit.
void EveryUnit(Report& report, const Page& page) {
  for (const DWORD flags : {DWORD(0), DWORD(WC_NO_BEST_FIT_CHARS)}) {
    if (flags && IsUtf8(page.number)) continue;
    const std::string kind = flags ? ".wc-no-best-fit." : ".wc.";
    for (unsigned first = 0; first < 0x10000; first += 0x1000) {
      Report::Block block(report, page.name + kind + Range(first, first + 0xFFF));
      for (unsigned u = first; u < first + 0x1000; ++u) {
        const WCHAR unit = static_cast<WCHAR>(u);
        EncodeCall call{page.number, flags, &unit, 1};
        call.askUsedDefault = !IsUtf8(page.number);
        block.add(page.name + kind + Unit(u), Encode(call));
      }
    }
  }
}

std::string DecodeBoth(UINT page, const char* bytes, int count) {
  return Decode({page, 0, bytes, count}) + " | strict " +
         Decode({page, MB_ERR_INVALID_CHARS, bytes, count});
}

void EveryByte(Report& report, const Page& page) {
  Report::Block block(report, std::string(page.name) + ".mb.00..FF");
  for (unsigned b = 0; b < 0x100; ++b) {
    const char byte = static_cast<char>(b);
    block.add(std::string(page.name) + ".mb." + Hex(b, 2), DecodeBoth(page.number, &byte, 1));
  }
}

// Every lead byte of 932 with every following byte.
void EveryPair932(Report& report) {
  for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
    if (lead > 0x9F && lead < 0xE0) continue;
    Report::Block block(report, "cp932.mb." + Hex(lead, 2) + "00.." + Hex(lead, 2) + "FF");
    for (unsigned trail = 0; trail < 0x100; ++trail) {
      const char pair[] = {static_cast<char>(lead), static_cast<char>(trail)};
      block.add("cp932.mb." + Hex(lead, 2) + Hex(trail, 2), DecodeBoth(932, pair, 2));
    }
  }
}

// UTF-8: every byte from 0x80 with every following byte, every three-byte
// lead with every second byte and a few third bytes, the four-byte leads.
void Utf8Sequences(Report& report) {
  for (unsigned lead = 0x80; lead < 0x100; lead += 0x10) {
    Report::Block block(report, "cp65001.mb." + Hex(lead, 2) + "00.." + Hex(lead + 15, 2) + "FF");
    for (unsigned b = lead; b < lead + 0x10; ++b) {
      for (unsigned next = 0; next < 0x100; ++next) {
        const char pair[] = {static_cast<char>(b), static_cast<char>(next)};
        block.add("cp65001.mb." + Hex(b, 2) + Hex(next, 2), DecodeBoth(CP_UTF8, pair, 2));
      }
    }
  }
  const unsigned thirds[] = {0x00, 0x41, 0x7F, 0x80, 0xBF, 0xC0};
  for (unsigned lead = 0xE0; lead <= 0xEF; ++lead) {
    Report::Block block(report, "cp65001.mb." + Hex(lead, 2) + "80xx..BFxx");
    for (unsigned second = 0x80; second <= 0xBF; ++second) {
      for (unsigned third : thirds) {
        const char bytes[] = {static_cast<char>(lead), static_cast<char>(second), static_cast<char>(third)};
        block.add("cp65001.mb." + Hex(lead, 2) + Hex(second, 2) + Hex(third, 2),
                  DecodeBoth(CP_UTF8, bytes, 3));
      }
    }
  }
  Report::Block block(report, "cp65001.mb.F080xxxx..F7BFxxxx");
  for (unsigned lead = 0xF0; lead <= 0xF7; ++lead) {
    for (unsigned second = 0x80; second <= 0xBF; ++second) {
      for (unsigned fourth : {0x41u, 0x80u, 0xBFu}) {
        const char bytes[] = {static_cast<char>(lead), static_cast<char>(second), '\x80',
                              static_cast<char>(fourth)};
        block.add("cp65001.mb." + Hex(lead, 2) + Hex(second, 2) + "80" + Hex(fourth, 2),
                  DecodeBoth(CP_UTF8, bytes, 4));
      }
    }
  }
}

// Surrogates, lone and paired, and characters beyond the BMP.
void Surrogates(Report& report, const Page& page) {
  struct Text {
    const char* name;
    std::vector<WCHAR> units;
  };
  const Text texts[] = {
      {"U+10000", {0xD800, 0xDC00}},   {"U+1F600", {0xD83D, 0xDE00}},
      {"U+10FFFF", {0xDBFF, 0xDFFF}},  {"lone-D800", {0xD800}},
      {"lone-DBFF", {0xDBFF}},         {"lone-DC00", {0xDC00}},
      {"lone-DFFF", {0xDFFF}},         {"a-D800-b", {'a', 0xD800, 'b'}},
      {"DC00-D800", {0xDC00, 0xD800}}, {"D800-D800-DC00", {0xD800, 0xD800, 0xDC00}},
      {"a-U+1F600-b", {'a', 0xD83D, 0xDE00, 'b'}},
  };
  const bool utf8 = IsUtf8(page.number);
  for (const Text& t : texts) {
    const int count = static_cast<int>(t.units.size());
    EncodeCall call{page.number, 0, t.units.data(), count};
    call.askUsedDefault = !utf8;
    const std::string id = std::string(page.name) + ".wc." + t.name;
    report.line(id, Encode(call));
    call.flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    report.line(id + (utf8 ? ".strict" : ".no-best-fit"), Encode(call));
    call.flags = 0;
    call.capacity = kQuery;
    report.line(id + ".size", Encode(call));
  }
}

// The sizes around the length of a text, both ways.
void BufferContract(Report& report, const Page& page) {
  struct Sample {
    UINT page;
    std::vector<WCHAR> wide;
    std::string bytes;
    int cut;  // a capacity that ends inside a character
  };
  const Sample samples[] = {
      {1252, {'a', 'b', 0xE9, 'c', 0x20AC}, "ab\xE9" "c\x80", 3},
      {20127, {'a', 'b', 'c', 0xE9, 'd'}, "abc\x7F" "d", 3},
      {932, {'a', 0x3042, 'b', 0x65E5}, "a\x82\xA0" "b\x93\xFA", 2},
      {CP_UTF8, {'a', 0xE9, 'b', 0xD83D, 0xDE00}, "a\xC3\xA9" "b\xF0\x9F\x98\x80", 2},
  };
  UINT actual = page.number == CP_ACP ? GetACP() : page.number;
  for (const Sample& s : samples) {
    if (s.page != actual) continue;
    const std::string id = std::string(page.name) + ".contract.";
    const int units = static_cast<int>(s.wide.size());
    const int bytes = static_cast<int>(s.bytes.size());
    const int wideBytes = [&] {
      return WideCharToMultiByte(page.number, 0, s.wide.data(), units, nullptr, 0, nullptr, nullptr);
    }();
    for (const int capacity : {kQuery, 0, wideBytes + 1, wideBytes, wideBytes - 1, s.cut, 1}) {
      EncodeCall call{page.number, 0, s.wide.data(), units, capacity};
      call.showBuffer = true;
      report.line(id + "wc." + Capacity(capacity), Encode(call));
    }
    const int decodedUnits = MultiByteToWideChar(page.number, 0, s.bytes.data(), bytes, nullptr, 0);
    // In UTF-8 the cut of units falls between the two halves of a pair.
    for (const int capacity : {kQuery, 0, decodedUnits + 1, decodedUnits, decodedUnits - 1, 1}) {
      DecodeCall call{page.number, 0, s.bytes.data(), bytes, capacity};
      call.showBuffer = true;
      report.line(id + "mb." + Capacity(capacity), Decode(call));
    }
    // Up to and including the terminator.
    std::vector<WCHAR> terminated(s.wide);
    terminated.push_back(0);
    for (const int capacity : {kQuery, wideBytes + 1, wideBytes}) {
      EncodeCall call{page.number, 0, terminated.data(), -1, capacity};
      call.showBuffer = true;
      report.line(id + "wc.terminated." + Capacity(capacity), Encode(call));
    }
    for (const int capacity : {kQuery, decodedUnits + 1, decodedUnits}) {
      DecodeCall call{page.number, 0, s.bytes.c_str(), -1, capacity};
      call.showBuffer = true;
      report.line(id + "mb.terminated." + Capacity(capacity), Decode(call));
    }
  }
}

void RefusedCalls(Report& report) {
  const WCHAR a[] = {'a', 0};
  const WCHAR lone[] = {'a', 0xD800, 0};
  const WCHAR cjk[] = {0x4E00, 0};
  struct Wide {
    const char* name;
    EncodeCall call;
  };
  const auto wc = [](UINT page, DWORD flags, const WCHAR* units, int count, int capacity,
                     const char* defaultChar, bool askUsed) {
    EncodeCall call{page, flags, units, count, capacity, defaultChar, askUsed};
    return call;
  };
  const Wide wides[] = {
      {"unknown-page", wc(12345, 0, a, 1, kRoom, nullptr, false)},
      {"null-input", wc(1252, 0, nullptr, 1, kRoom, nullptr, false)},
      {"zero-count", wc(1252, 0, a, 0, kRoom, nullptr, false)},
      {"count-minus-two", wc(1252, 0, a, -2, kRoom, nullptr, false)},
      {"negative-capacity", wc(1252, 0, a, 1, -5, nullptr, false)},
      {"utf8-default-char", wc(CP_UTF8, 0, a, 1, kRoom, "?", false)},
      {"utf8-used-default", wc(CP_UTF8, 0, a, 1, kRoom, nullptr, true)},
      {"utf8-no-best-fit", wc(CP_UTF8, WC_NO_BEST_FIT_CHARS, a, 1, kRoom, nullptr, false)},
      {"utf8-strict-lone", wc(CP_UTF8, WC_ERR_INVALID_CHARS, lone, 2, kRoom, nullptr, false)},
      {"utf8-strict-valid", wc(CP_UTF8, WC_ERR_INVALID_CHARS, a, 1, kRoom, nullptr, false)},
      {"cp1252-strict", wc(1252, WC_ERR_INVALID_CHARS, a, 1, kRoom, nullptr, false)},
      {"cp1252-unknown-flag", wc(1252, 0x10000, a, 1, kRoom, nullptr, false)},
      {"cp1252-default-star", wc(1252, 0, cjk, 1, kRoom, "*", true)},
      {"cp1252-default-two-chars", wc(1252, 0, cjk, 1, kRoom, "*#", true)},
      {"cp1252-default-empty", wc(1252, 0, cjk, 1, kRoom, "", true)},
      {"cp932-default-double", wc(932, 0, lone, 2, kRoom, "\x81\x45", true)},
      {"cp932-default-lead-only", wc(932, 0, lone, 2, kRoom, "\x81", true)},
      {"cp20127-default-high", wc(20127, 0, cjk, 1, kRoom, "\xE9", true)},
  };
  for (const Wide& w : wides) report.line(std::string("wc.refused.") + w.name, Encode(w.call));
  // A null buffer with a capacity.
  SetLastError(0xDEADBEEF);
  report.line("wc.refused.null-buffer-with-capacity",
              Error(WideCharToMultiByte(1252, 0, a, 1, nullptr, 4, nullptr, nullptr) == 0
                        ? GetLastError()
                        : 0));
  SetLastError(0xDEADBEEF);
  report.line("mb.refused.null-buffer-with-capacity",
              Error(MultiByteToWideChar(1252, 0, "a", 1, nullptr, 4) == 0 ? GetLastError() : 0));

  struct Narrow {
    const char* name;
    DecodeCall call;
  };
  const Narrow narrows[] = {
      {"unknown-page", {12345, 0, "a", 1}},
      {"null-input", {1252, 0, nullptr, 1}},
      {"zero-count", {1252, 0, "a", 0}},
      {"count-minus-two", {1252, 0, "a", -2}},
      {"negative-capacity", {1252, 0, "a", 1, -5}},
      {"unknown-flag", {1252, 0x10000, "a", 1}},
      {"cp1252-precomposed", {1252, MB_PRECOMPOSED, "a\xE9", 2}},
      {"cp1252-composite", {1252, 0x2, "a\xE9", 2}},
      {"cp1252-glyph-chars", {1252, 0x4, "a\x01", 2}},
      {"cp932-precomposed", {932, MB_PRECOMPOSED, "a\x82\xA0", 3}},
      {"utf8-precomposed", {CP_UTF8, MB_PRECOMPOSED, "a", 1}},
      {"utf8-strict-invalid", {CP_UTF8, MB_ERR_INVALID_CHARS, "a\x80", 2}},
      {"utf8-strict-valid", {CP_UTF8, MB_ERR_INVALID_CHARS, "a\xC3\xA9", 3}},
      {"cp932-strict-lone-lead", {932, MB_ERR_INVALID_CHARS, "a\x81", 2}},
      {"cp20127-strict-high", {20127, MB_ERR_INVALID_CHARS, "a\xC1", 2}},
  };
  for (const Narrow& n : narrows) report.line(std::string("mb.refused.") + n.name, Decode(n.call));
}

}  // namespace

void CodePageProbes(Report& report) {
  report.line("acp.GetACP", std::to_string(GetACP()));
  for (const Page& page : kPages) {
    EveryUnit(report, page);
    EveryByte(report, page);
    Surrogates(report, page);
    BufferContract(report, page);
  }
  EveryPair932(report);
  Utf8Sequences(report);
  RefusedCalls(report);
}

// The best-fit table of a code page: every BMP unit that Windows writes as
// something other than the default character and that does not read back as
// itself, with the bytes Windows writes for it.
bool PrintBestFit(UINT page) {
  std::printf("// Made by tests/sweep/make-tables.sh from Windows' own answers (qv-sweep --table\n"
              "// best-fit-%u, run under Wine); do not edit. The best-fit characters of code\n"
              "// page %u: each unit that WideCharToMultiByte writes without the default\n"
              "// character and that does not read back as itself, and the bytes it writes.\n",
              page, page);
  for (unsigned u = 0x80; u < 0x10000; ++u) {
    if (u >= 0xD800 && u <= 0xDFFF) continue;
    const WCHAR unit = static_cast<WCHAR>(u);
    char bytes[8];
    BOOL used = FALSE;
    const int n = WideCharToMultiByte(page, 0, &unit, 1, bytes, sizeof bytes, nullptr, &used);
    if (n <= 0 || used) continue;
    WCHAR back[4];
    const int m = MultiByteToWideChar(page, 0, bytes, n, back, 4);
    if (m == 1 && back[0] == unit) continue;
    std::string literal;
    for (int i = 0; i < n; ++i) literal += "\\x" + Hex(static_cast<unsigned char>(bytes[i]), 2);
    std::printf("{0x%04X, \"%s\"},\n", u, literal.c_str());
  }
  return true;
}

}  // namespace sweep
