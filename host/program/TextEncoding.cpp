#include "host/program/TextEncoding.h"

#include <cstdint>

namespace qv::host {

namespace {

const char kUtf8Mark[] = "\xEF\xBB\xBF";
const char kUtf16LeMark[] = "\xFF\xFE";
const char kUtf16BeMark[] = "\xFE\xFF";

void AppendUtf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string FromUtf16(const std::string& bytes, bool bigEndian) {
  if (bytes.size() % 2 != 0) throw TextEncodingError("the file is UTF-16 of an odd length");
  auto unit = [&](std::size_t i) {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    return static_cast<std::uint32_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
  };
  std::string out;
  for (std::size_t i = 2; i < bytes.size(); i += 2) {
    std::uint32_t c = unit(i);
    if (c >= 0xD800 && c <= 0xDBFF && i + 3 < bytes.size() && unit(i + 2) >= 0xDC00 &&
        unit(i + 2) <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
      i += 2;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      throw TextEncodingError("the file is UTF-16 with a lone surrogate at byte " +
                              std::to_string(i));
    }
    AppendUtf8(out, c);
  }
  return out;
}

// The next code point of UTF-8 text; a byte that starts no valid sequence
// stands for itself (as in Latin-1), so that nothing is lost.
std::uint32_t NextCodePoint(const std::string& text, std::size_t& i) {
  const auto lead = static_cast<unsigned char>(text[i++]);
  int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  if (lead < 0x80 || lead >= 0xF8 || more == 0 || i + more > text.size()) return lead;
  std::uint32_t c = lead & (0x3F >> more);
  for (int k = 0; k < more; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) return lead;
    c = c << 6 | (next & 0x3F);
  }
  i += more;
  return c;
}

std::string ToUtf16(const std::string& utf8, bool bigEndian) {
  std::string out = bigEndian ? kUtf16BeMark : kUtf16LeMark;
  auto put = [&](std::uint32_t u) {
    const char high = static_cast<char>(u >> 8);
    const char low = static_cast<char>(u & 0xFF);
    out += bigEndian ? high : low;
    out += bigEndian ? low : high;
  };
  for (std::size_t i = 0; i < utf8.size();) {
    const std::uint32_t c = NextCodePoint(utf8, i);
    if (c >= 0x10000) {
      put(0xD800 + ((c - 0x10000) >> 10));
      put(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      put(c);
    }
  }
  return out;
}

}  // namespace

DecodedText DecodeText(const std::string& bytes) {
  if (bytes.compare(0, 3, kUtf8Mark) == 0) return {bytes.substr(3), TextEncoding::Utf8WithMark};
  if (bytes.compare(0, 2, kUtf16LeMark) == 0)
    return {FromUtf16(bytes, false), TextEncoding::Utf16Le};
  if (bytes.compare(0, 2, kUtf16BeMark) == 0)
    return {FromUtf16(bytes, true), TextEncoding::Utf16Be};
  return {bytes, TextEncoding::Utf8};
}

std::string EncodeText(const std::string& utf8, TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::Utf8:
      return utf8;
    case TextEncoding::Utf8WithMark:
      return kUtf8Mark + utf8;
    case TextEncoding::Utf16Le:
      return ToUtf16(utf8, false);
    case TextEncoding::Utf16Be:
      return ToUtf16(utf8, true);
  }
  return utf8;
}

}  // namespace qv::host
