// UTF-8 both ways, as Windows' code page functions convert it (text.h): an
// ill-formed sequence becomes U+FFFD by Windows' own rule rather than by the
// Unicode recommended practice, and a lone surrogate becomes U+FFFD.
#include "platform/linux/text.h"

#include "platform/win32.h"

namespace qv_platform_internal {

namespace {

// The length of the sequence that a lead byte starts, 0 for a byte that
// starts none (a continuation byte, C0, C1, F5 to FF).
std::size_t SequenceLength(unsigned lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// The range of the byte after a lead byte: narrower after E0 (no overlong
// form), ED (no surrogate), F0 (no overlong form) and F4 (nothing above
// U+10FFFF).
void SecondByteRange(unsigned lead, unsigned& low, unsigned& high) {
  low = 0x80;
  high = 0xBF;
  if (lead == 0xE0) low = 0xA0;
  if (lead == 0xED) high = 0x9F;
  if (lead == 0xF0) low = 0x90;
  if (lead == 0xF4) high = 0x8F;
}

bool IsContinuation(unsigned byte) { return byte >= 0x80 && byte <= 0xBF; }

// How many bytes at [p, end) are one ill-formed part that Windows replaces
// by one U+FFFD, or 0 when they start a well-formed character:
// - a byte that starts no sequence: that byte;
// - a sequence cut short by the end of the text: everything up to the end;
// - a lead byte whose next byte is out of the range that lead allows, but
//   still a continuation byte: both;
// - otherwise the lead byte and the continuation bytes before the first
//   byte that is none.
std::size_t IllFormedLength(const unsigned char* p, const unsigned char* end) {
  const std::size_t length = SequenceLength(p[0]);
  if (length == 0) return 1;
  if (static_cast<std::size_t>(end - p) < length) return static_cast<std::size_t>(end - p);
  unsigned low = 0, high = 0;
  SecondByteRange(p[0], low, high);
  for (std::size_t k = 1; k < length; ++k) {
    if (!IsContinuation(p[k])) return k;
    if (k == 1 && (p[k] < low || p[k] > high)) return 2;
  }
  return 0;
}

void AppendCodePoint(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
    return;
  }
  c -= 0x10000;
  out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
  out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
}

}  // namespace

void AppendUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool DecodeUtf8(const char* text, std::size_t bytes, bool strict, std::u16string& out, bool& exact,
                DWORD& error) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* end = p + bytes;
  out.reserve(out.size() + bytes);
  while (p < end) {
    if (*p < 0x80) {
      out.push_back(*p++);
      continue;
    }
    if (const std::size_t bad = IllFormedLength(p, end)) {
      if (strict) {
        error = ERROR_NO_UNICODE_TRANSLATION;
        return false;
      }
      out.push_back(0xFFFD);
      exact = false;
      p += bad;
      continue;
    }
    const std::size_t length = SequenceLength(*p);
    char32_t c = *p & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (p[k] & 0x3F);
    AppendCodePoint(out, c);
    p += length;
  }
  return true;
}

bool EncodeUtf8(const char16_t* text, std::size_t units, EncodeOptions& options, std::string& out,
                DWORD& error) {
  out.reserve(out.size() + units);
  for (std::size_t i = 0; i < units; ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDFFF) {
      if (c <= 0xDBFF && i + 1 < units && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
      } else if (options.strict) {
        error = ERROR_NO_UNICODE_TRANSLATION;
        return false;
      } else {
        c = 0xFFFD;
        options.exact = false;
      }
    }
    AppendUtf8(c, out);
  }
  return true;
}

}  // namespace qv_platform_internal
