// The Microsoft C runtime's strftime: its flag '#' and the C library's
// conversions in the current locale, formatted by the layer itself where that
// gives the same text, otherwise by the C library.
#include "platform/win32.h"

#include <langinfo.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

// The number of a conversion that the flag '#' shows without leading zero.
bool UnpaddedNumber(char conversion, const struct tm& time, int& number) {
  switch (conversion) {
    case 'd': number = time.tm_mday; return true;
    case 'm': number = time.tm_mon + 1; return true;
    case 'y': number = ((time.tm_year + 1900) % 100 + 100) % 100; return true;
    case 'H': number = time.tm_hour; return true;
    case 'I': number = time.tm_hour % 12 == 0 ? 12 : time.tm_hour % 12; return true;
    case 'M': number = time.tm_min; return true;
    case 'S': number = time.tm_sec; return true;
    default: return false;
  }
}

// One conversion as the C library formats it. The text is formatted after a
// blank, so that a result of 0 can only mean a buffer too small.
std::string LibraryConversion(char conversion, const struct tm& time) {
  const char format[] = {' ', '%', conversion, '\0'};
  std::vector<char> buffer(64);
  for (;;) {
    const std::size_t length = strftime(buffer.data(), buffer.size(), format, &time);
    if (length > 0) return std::string(buffer.data() + 1, length - 1);
    if (buffer.size() >= 65536) return std::string();
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

namespace {

// Whether the flag '#' before a conversion asks for a number without its
// leading zero.
bool IsNumberConversion(char conversion) {
  struct tm any = {};
  int ignored = 0;
  return UnpaddedNumber(conversion, any, ignored);
}

// The C library's own form of a pattern, so that one strftime call formats it
// whole: "%#" before a number becomes "%-" (no padding), before anything else
// it is dropped; a '%' at the very end ends the pattern. False when the
// pattern is longer than `size` or holds a conversion character that the C
// library would read together with what follows (a flag, width or modifier:
// anything but a letter other than E and O, or '%'); such a pattern is
// formatted one conversion at a time. `unpaddedYear` tells whether it holds
// "%#y", which the C library counts otherwise before year 0; `literalAt`
// receives, for each character of format copied as text, its place in out.
bool LibraryPattern(const char* format, char* out, std::size_t size, bool& unpaddedYear,
                    int* literalAt) {
  std::size_t n = 0;
  unpaddedYear = false;
  const auto put = [&](char c) {
    if (n + 1 >= size) return false;
    out[n++] = c;
    return true;
  };
  for (const char* p = format; *p; ++p) {
    if (*p != '%') {
      literalAt[p - format] = static_cast<int>(n);
      if (!put(*p)) return false;
      continue;
    }
    const bool unpadded = p[1] == '#';
    if (unpadded) ++p;
    const char conversion = p[1];
    if (conversion == '\0') break;
    ++p;
    const bool letter = (conversion >= 'A' && conversion <= 'Z') || (conversion >= 'a' && conversion <= 'z');
    if (conversion != '%' && (!letter || conversion == 'E' || conversion == 'O')) return false;
    if (!put('%')) return false;
    if (unpadded && conversion != '%' && IsNumberConversion(conversion)) {
      if (conversion == 'y') unpaddedYear = true;
      if (!put('-')) return false;
    }
    if (!put(conversion)) return false;
  }
  out[n] = '\0';
  return true;
}

// A pattern of numbers, AM and PM designators, '%' and literal text, formatted
// without the C library: what it would write for these conversions is plain
// decimal digits, padded with zeros to two places unless the flag '#' asks for
// none, the year in four digits, and the current locale's designator. Steps
// are taken only while every number lies where that holds (each field 0 to
// 99, the year 1000 to 9999); for any other time, and any other conversion,
// the C library formats the pattern.
// A step is a conversion (none for the text before the first) and the run of
// literal text of format that follows it.
struct DirectStep {
  enum Kind : char { kText, kPercent, kTwoDigits, kUnpadded, kYear, kDesignator } kind;
  char conversion;
  std::uint32_t from;
  std::uint32_t length;
};

// The steps of a pattern: what they show, and the most characters they write
// but for the designators, whose length is the locale's.
struct DirectSteps {
  std::vector<DirectStep> steps;
  bool year = false;        // a step shows the year
  std::size_t designators = 0;
  std::size_t bound = 0;
};

// The steps of format, parsed as the C library's form is (LibraryPattern);
// false when it holds a conversion that has no step.
bool MakeDirectSteps(const std::string& format, DirectSteps& out) {
  out.steps.clear();
  out.year = false;
  out.designators = 0;
  out.bound = 0;
  const std::size_t n = format.size();
  out.steps.push_back({DirectStep::kText, 0, 0, 0});
  for (std::size_t i = 0; i < n;) {
    if (format[i] != '%') {
      const std::size_t from = i;
      while (i < n && format[i] != '%') ++i;
      DirectStep& last = out.steps.back();
      if (last.length == 0) last.from = static_cast<std::uint32_t>(from);
      last.length += static_cast<std::uint32_t>(i - from);
      out.bound += i - from;
      continue;
    }
    const bool unpadded = i + 1 < n && format[i + 1] == '#';
    const std::size_t at = i + (unpadded ? 2 : 1);
    if (at >= n) break;  // a '%' at the very end ends the pattern
    const char conversion = format[at];
    i = at + 1;
    switch (conversion) {
      case '%':
        out.steps.push_back({DirectStep::kPercent, conversion, 0, 0});
        out.bound += 1;
        break;
      case 'd': case 'm': case 'y': case 'H': case 'I': case 'M': case 'S':
        out.steps.push_back({unpadded ? DirectStep::kUnpadded : DirectStep::kTwoDigits, conversion, 0, 0});
        out.year = out.year || conversion == 'y';
        out.bound += 2;
        break;
      case 'Y':
        out.steps.push_back({DirectStep::kYear, conversion, 0, 0});
        out.year = true;
        out.bound += 4;
        break;
      case 'p':
        out.steps.push_back({DirectStep::kDesignator, conversion, 0, 0});
        ++out.designators;
        break;
      default: return false;
    }
  }
  return true;
}

// The number that a two-digit or unpadded step shows.
int StepNumber(char conversion, const struct tm& time) {
  int number = 0;
  if (conversion == 'y') return (time.tm_year + 1900) % 100;  // the year is 1000 to 9999 here
  UnpaddedNumber(conversion, time, number);
  return number;
}

// Formats the steps into buffer; false, with nothing promised of buffer, when
// a number lies outside the steps' range, the text is empty or may not fit:
// the C library then decides.
bool FormatDirect(const std::string& format, const DirectSteps& direct, const struct tm& time,
                  char* buffer, std::size_t max, std::size_t& length) {
  static const char kTwoDigits[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  const long long year = time.tm_year + 1900LL;
  if (direct.year && (year < 1000 || year > 9999)) return false;
  const char* designator = "";
  std::size_t designatorLength = 0;
  if (direct.designators > 0) {
    designator = nl_langinfo(time.tm_hour > 11 ? PM_STR : AM_STR);
    designatorLength = std::strlen(designator);
  }
  if (direct.bound + direct.designators * designatorLength >= max) return false;
  const char* text = format.data();
  char* out = buffer;
  for (const DirectStep& step : direct.steps) {
    switch (step.kind) {
      case DirectStep::kText: break;
      case DirectStep::kPercent: *out++ = '%'; break;
      case DirectStep::kTwoDigits:
      case DirectStep::kUnpadded: {
        const int number = StepNumber(step.conversion, time);
        if (number < 0 || number > 99) return false;
        if (step.kind == DirectStep::kTwoDigits || number > 9) {
          out[0] = kTwoDigits[2 * number];
          out[1] = kTwoDigits[2 * number + 1];
          out += 2;
        } else {
          *out++ = static_cast<char>('0' + number);
        }
        break;
      }
      case DirectStep::kYear: {
        const int y = static_cast<int>(year);
        out[0] = kTwoDigits[2 * (y / 100)];
        out[1] = kTwoDigits[2 * (y / 100) + 1];
        out[2] = kTwoDigits[2 * (y % 100)];
        out[3] = kTwoDigits[2 * (y % 100) + 1];
        out += 4;
        break;
      }
      case DirectStep::kDesignator:
        std::memcpy(out, designator, designatorLength);
        out += designatorLength;
        break;
    }
    if (step.length == 1) {
      *out++ = text[step.from];
    } else if (step.length > 1) {
      std::memcpy(out, text + step.from, step.length);
      out += step.length;
    }
  }
  if (out == buffer) return false;
  *out = '\0';
  length = static_cast<std::size_t>(out - buffer);
  return true;
}

// The C library's form of the last pattern translated on this thread, with,
// for each character of the pattern that is copied as literal text, its
// place in the translation. A pattern that differs from the last one only in
// such characters, none of them made a '%', parses the same way, so those
// characters are put in place instead of translating it anew; any other
// difference, in length included, translates it again. The pattern is
// compared whole at every call.
struct TranslatedPattern {
  bool filled = false;
  std::string format;
  std::vector<int> literalAt;  // per character of format, -1 when not literal
  bool usable = false;
  bool unpaddedYear = false;
  char pattern[256];
  bool direct = false;  // the pattern has steps
  DirectSteps steps;
};

void Translate(TranslatedPattern& last, const char* format) {
  last.filled = false;
  last.format = format;
  last.literalAt.assign(last.format.size(), -1);
  last.usable = LibraryPattern(format, last.pattern, sizeof last.pattern, last.unpaddedYear,
                               last.literalAt.data());
  last.direct = MakeDirectSteps(last.format, last.steps);
  last.filled = true;
}

// Whether format is the last pattern but for literal characters, which are
// then put in place. Both are of the same length, measured first, so they are
// compared eight characters at a time and only a word that differs is looked
// at character by character.
bool UpdateLiterals(TranslatedPattern& last, const char* format) {
  if (!last.filled) return false;
  const std::size_t length = last.format.size();
  if (std::strlen(format) != length) return false;
  char* kept = &last.format[0];
  const auto update = [&](std::size_t at) {
    if (kept[at] == format[at]) return true;
    if (!last.usable || last.literalAt[at] < 0 || format[at] == '%') return false;
    kept[at] = format[at];
    last.pattern[last.literalAt[at]] = format[at];
    return true;
  };
  std::size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    std::uint64_t a, b;
    std::memcpy(&a, kept + i, 8);
    std::memcpy(&b, format + i, 8);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // The characters that differ, from the lowest byte of the difference.
    std::uint64_t differ = a ^ b;
    while (differ != 0) {
      const unsigned byte = static_cast<unsigned>(__builtin_ctzll(differ)) / 8;
      if (!update(i + byte)) return false;
      differ = byte == 7 ? 0 : differ & (~std::uint64_t{0} << (8 * (byte + 1)));
    }
#else
    if (a == b) continue;
    for (std::size_t k = i; k < i + 8; ++k)
      if (!update(k)) return false;
#endif
  }
  for (; i < length; ++i)
    if (!update(i)) return false;
  return true;
}

// The translation of format, made again when it is not the last one's.
const TranslatedPattern& TranslationOf(const char* format) {
  thread_local TranslatedPattern last;
  if (!UpdateLiterals(last, format)) Translate(last, format);
  return last;
}

// The C library's form of a translated pattern for time, or null when it has
// none.
const char* LibraryPatternFor(const TranslatedPattern& last, const struct tm& time) {
  if (!last.usable || (last.unpaddedYear && time.tm_year < -1900)) return nullptr;
  return last.pattern;
}

}  // namespace

std::size_t qv_ms_strftime(char* buffer, std::size_t max, const char* format, const struct tm* time) {
  // The steps, or one call of the C library when it gives the same text.
  // Both write into the caller's buffer; an answer of 0 (an empty text, or
  // one that does not fit) is left to the conversion-by-conversion path,
  // which tells the cases apart and writes the buffer over, as Windows leaves
  // it.
  const TranslatedPattern& translated = TranslationOf(format);
  std::size_t direct = 0;
  if (translated.direct && max > 0 &&
      FormatDirect(translated.format, translated.steps, *time, buffer, max, direct))
    return direct;
  if (const char* pattern = LibraryPatternFor(translated, *time)) {
    const std::size_t length = max > 0 ? strftime(buffer, max, pattern, time) : 0;
    if (length > 0) return length;
  }
  std::string text;
  for (const char* p = format; *p; ++p) {
    if (*p != '%') {
      text += *p;
      continue;
    }
    const bool unpadded = p[1] == '#';
    if (unpadded) ++p;
    const char conversion = p[1];
    if (conversion == '\0') break;
    ++p;
    int number = 0;
    if (conversion == '%') {
      text += '%';
    } else if (unpadded && UnpaddedNumber(conversion, *time, number)) {
      text += std::to_string(number);
    } else {
      text += LibraryConversion(conversion, *time);
    }
  }
  if (text.size() + 1 > max) {
    // Windows writes what fits, then makes the text empty.
    std::memcpy(buffer, text.data(), text.size() < max ? text.size() : max);
    if (max > 0) buffer[0] = '\0';
    errno = ERANGE;
    return 0;
  }
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return text.size();
}
