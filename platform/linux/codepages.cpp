// MultiByteToWideChar, WideCharToMultiByte and GetACP over iconv.
//
// Served code pages: 65001 (UTF-8), 1252, 20127 (US-ASCII) and 932; CP_ACP,
// CP_OEMCP and CP_THREAD_ACP are the ANSI code page, which is UTF-8 unless the
// environment variable QV_ACP names one of the others. Any other code page
// fails with ERROR_INVALID_PARAMETER.
//
// iconv converts; where it stops at input that it cannot convert, this file
// does what Windows does without flags:
// - to UTF-16: an ill-formed UTF-8 sequence becomes one U+FFFD per maximal
//   ill-formed part (the Unicode recommended practice); a US-ASCII byte above
//   0x7F loses its high bit; the five bytes that 1252 leaves undefined keep
//   their value (U+0081, ...); in 932 a broken double-byte sequence becomes
//   U+30FB and the single bytes 0x80, 0xA0 and 0xFD to 0xFF become U+0080 and
//   U+F8F0 to U+F8F3.
// - from UTF-16: a lone surrogate becomes U+FFFD in UTF-8; a character that
//   the code page cannot hold becomes its best-fit character (a Latin letter
//   with diacritics becomes its base letter, a full-width ASCII form its ASCII
//   character), otherwise the default character '?'.
// With MB_ERR_INVALID_CHARS (or WC_ERR_INVALID_CHARS for UTF-8) such input
// fails with ERROR_NO_UNICODE_TRANSLATION instead.
#include "platform/win32.h"
#include "platform/linux/testing/codepages.h"

#include <iconv.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <type_traits>

namespace {

std::atomic<long> conversionCalls{0};

enum class Page { Utf8, Windows1252, UsAscii, Japanese932 };

bool IsAnsiPage(UINT codePage) {
  return codePage == CP_ACP || codePage == CP_OEMCP || codePage == CP_THREAD_ACP;
}

bool ResolvePage(UINT codePage, Page& page) {
  if (IsAnsiPage(codePage)) codePage = GetACP();
  switch (codePage) {
    case CP_UTF8: page = Page::Utf8; return true;
    case 1252: page = Page::Windows1252; return true;
    case 20127: page = Page::UsAscii; return true;
    case 932: page = Page::Japanese932; return true;
    default: return false;
  }
}

const char* IconvName(Page page) {
  switch (page) {
    case Page::Utf8: return "UTF-8";
    case Page::Windows1252: return "CP1252";
    case Page::UsAscii: return "ASCII";
    case Page::Japanese932: return "CP932";
  }
  return "UTF-8";
}

// UTF-16 in the machine's byte order, without byte-order mark.
const char* Utf16Name() {
  return __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? "UTF-16LE" : "UTF-16BE";
}

int Fail(DWORD error) {
  SetLastError(error);
  return 0;
}

// One iconv conversion descriptor.
class Converter {
 public:
  Converter(const char* to, const char* from) : descriptor_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(descriptor_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool ok() const { return descriptor_ != reinterpret_cast<iconv_t>(-1); }

  // Converts from [in, in + inLeft) into [out, out + outLeft) as far as it
  // can, advancing all four; answers 0 when all input is taken, else errno.
  int convert(const char*& in, std::size_t& inLeft, char*& out, std::size_t& outLeft) {
    char* source = const_cast<char*>(in);
    const std::size_t result = iconv(descriptor_, &source, &inLeft, &out, &outLeft);
    in = source;
    return result == static_cast<std::size_t>(-1) ? errno : 0;
  }

  // Back to the initial shift state after input was skipped.
  void reset() { iconv(descriptor_, nullptr, nullptr, nullptr, nullptr); }

 private:
  iconv_t descriptor_;
};

// --- To UTF-16 ---------------------------------------------------------------

// What stands for input that iconv does not convert: the number of bytes it
// covers, the code unit, and whether Windows counts that as a valid mapping
// (it then passes MB_ERR_INVALID_CHARS).
struct Substitute {
  std::size_t bytes;
  char16_t unit;
  bool valid;
};

// The length of the maximal ill-formed part of UTF-8 at [p, end): the lead byte
// and the continuation bytes that could still have completed it.
std::size_t IllFormedUtf8Length(const unsigned char* p, const unsigned char* end) {
  const unsigned lead = p[0];
  unsigned low = 0x80;
  unsigned high = 0xBF;
  std::size_t needed;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
  } else if (lead == 0xE0) {
    needed = 2;
    low = 0xA0;
  } else if (lead == 0xED) {
    needed = 2;
    high = 0x9F;
  } else if (lead >= 0xE1 && lead <= 0xEF) {
    needed = 2;
  } else if (lead == 0xF0) {
    needed = 3;
    low = 0x90;
  } else if (lead == 0xF4) {
    needed = 3;
    high = 0x8F;
  } else if (lead >= 0xF1 && lead <= 0xF3) {
    needed = 3;
  } else {
    return 1;
  }
  std::size_t length = 1;
  for (; length <= needed && p + length < end; ++length) {
    const unsigned next = p[length];
    if (next < low || next > high) break;
    low = 0x80;
    high = 0xBF;
  }
  return length;
}

bool IsLeadByte932(unsigned byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

bool IsTrailByte932(unsigned byte) {
  return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFC);
}

constexpr char16_t kDefaultUnit932 = 0x30FB;  // KATAKANA MIDDLE DOT

Substitute Substitute932(const unsigned char* p, const unsigned char* end) {
  const unsigned byte = p[0];
  if (IsLeadByte932(byte)) {
    // A lead byte with a trail byte is one broken character; without one the
    // next byte is read again on its own.
    const bool paired = p + 1 < end && IsTrailByte932(p[1]);
    return {paired ? 2u : 1u, kDefaultUnit932, false};
  }
  if (byte == 0x80) return {1, 0x0080, true};
  if (byte == 0xA0) return {1, 0xF8F0, true};
  if (byte >= 0xFD) return {1, static_cast<char16_t>(0xF8F1 + (byte - 0xFD)), true};
  return {1, kDefaultUnit932, false};
}

Substitute DecodeSubstitute(Page page, const unsigned char* p, const unsigned char* end) {
  switch (page) {
    case Page::Utf8: return {IllFormedUtf8Length(p, end), 0xFFFD, false};
    case Page::UsAscii: return {1, static_cast<char16_t>(p[0] & 0x7F), false};
    case Page::Windows1252: return {1, static_cast<char16_t>(p[0]), true};
    case Page::Japanese932: return Substitute932(p, end);
  }
  return {1, 0xFFFD, false};
}

// Converts [input, input + length) to UTF-16 in `out`; false with `error` set
// when it cannot.
bool Decode(Page page, const char* input, std::size_t length, bool strict, std::u16string& out,
            DWORD& error) {
  Converter converter(Utf16Name(), IconvName(page));
  if (!converter.ok()) {
    error = ERROR_INVALID_PARAMETER;
    return false;
  }
  const char* in = input;
  std::size_t left = length;
  char16_t chunk[512];
  while (left > 0) {
    char* at = reinterpret_cast<char*>(chunk);
    std::size_t room = sizeof chunk;
    const int status = converter.convert(in, left, at, room);
    out.append(chunk, static_cast<std::size_t>(at - reinterpret_cast<char*>(chunk)) / 2);
    if (status == 0 || status == E2BIG) continue;
    if (status != EILSEQ && status != EINVAL) {
      error = ERROR_INVALID_PARAMETER;
      return false;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(in);
    const Substitute substitute = DecodeSubstitute(page, p, p + left);
    if (strict && !substitute.valid) {
      error = ERROR_NO_UNICODE_TRANSLATION;
      return false;
    }
    out.push_back(substitute.unit);
    in += substitute.bytes;
    left -= substitute.bytes;
    converter.reset();
  }
  return true;
}

// --- From UTF-16 ---------------------------------------------------------------

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

struct BestFit {
  char16_t unit;
  char ascii;
};

// Best-fit characters, made from the Unicode character database: every BMP
// character whose canonical decomposition, without its combining marks, is one
// printable ASCII character; the Latin letters "WITH" a stroke, hook, bar and
// so on, and the dotless letters, as their base letter; the full-width forms
// U+FF01 to U+FF5E as their ASCII characters. Sorted by unit.
constexpr BestFit kBestFit[] = {
    {0x00C0, 'A'}, {0x00C1, 'A'}, {0x00C2, 'A'}, {0x00C3, 'A'}, {0x00C4, 'A'}, {0x00C5, 'A'},
    {0x00C7, 'C'}, {0x00C8, 'E'}, {0x00C9, 'E'}, {0x00CA, 'E'}, {0x00CB, 'E'}, {0x00CC, 'I'},
    {0x00CD, 'I'}, {0x00CE, 'I'}, {0x00CF, 'I'}, {0x00D1, 'N'}, {0x00D2, 'O'}, {0x00D3, 'O'},
    {0x00D4, 'O'}, {0x00D5, 'O'}, {0x00D6, 'O'}, {0x00D8, 'O'}, {0x00D9, 'U'}, {0x00DA, 'U'},
    {0x00DB, 'U'}, {0x00DC, 'U'}, {0x00DD, 'Y'}, {0x00E0, 'a'}, {0x00E1, 'a'}, {0x00E2, 'a'},
    {0x00E3, 'a'}, {0x00E4, 'a'}, {0x00E5, 'a'}, {0x00E7, 'c'}, {0x00E8, 'e'}, {0x00E9, 'e'},
    {0x00EA, 'e'}, {0x00EB, 'e'}, {0x00EC, 'i'}, {0x00ED, 'i'}, {0x00EE, 'i'}, {0x00EF, 'i'},
    {0x00F1, 'n'}, {0x00F2, 'o'}, {0x00F3, 'o'}, {0x00F4, 'o'}, {0x00F5, 'o'}, {0x00F6, 'o'},
    {0x00F8, 'o'}, {0x00F9, 'u'}, {0x00FA, 'u'}, {0x00FB, 'u'}, {0x00FC, 'u'}, {0x00FD, 'y'},
    {0x00FF, 'y'}, {0x0100, 'A'}, {0x0101, 'a'}, {0x0102, 'A'}, {0x0103, 'a'}, {0x0104, 'A'},
    {0x0105, 'a'}, {0x0106, 'C'}, {0x0107, 'c'}, {0x0108, 'C'}, {0x0109, 'c'}, {0x010A, 'C'},
    {0x010B, 'c'}, {0x010C, 'C'}, {0x010D, 'c'}, {0x010E, 'D'}, {0x010F, 'd'}, {0x0110, 'D'},
    {0x0111, 'd'}, {0x0112, 'E'}, {0x0113, 'e'}, {0x0114, 'E'}, {0x0115, 'e'}, {0x0116, 'E'},
    {0x0117, 'e'}, {0x0118, 'E'}, {0x0119, 'e'}, {0x011A, 'E'}, {0x011B, 'e'}, {0x011C, 'G'},
    {0x011D, 'g'}, {0x011E, 'G'}, {0x011F, 'g'}, {0x0120, 'G'}, {0x0121, 'g'}, {0x0122, 'G'},
    {0x0123, 'g'}, {0x0124, 'H'}, {0x0125, 'h'}, {0x0126, 'H'}, {0x0127, 'h'}, {0x0128, 'I'},
    {0x0129, 'i'}, {0x012A, 'I'}, {0x012B, 'i'}, {0x012C, 'I'}, {0x012D, 'i'}, {0x012E, 'I'},
    {0x012F, 'i'}, {0x0130, 'I'}, {0x0131, 'i'}, {0x0134, 'J'}, {0x0135, 'j'}, {0x0136, 'K'},
    {0x0137, 'k'}, {0x0139, 'L'}, {0x013A, 'l'}, {0x013B, 'L'}, {0x013C, 'l'}, {0x013D, 'L'},
    {0x013E, 'l'}, {0x013F, 'L'}, {0x0140, 'l'}, {0x0141, 'L'}, {0x0142, 'l'}, {0x0143, 'N'},
    {0x0144, 'n'}, {0x0145, 'N'}, {0x0146, 'n'}, {0x0147, 'N'}, {0x0148, 'n'}, {0x014C, 'O'},
    {0x014D, 'o'}, {0x014E, 'O'}, {0x014F, 'o'}, {0x0150, 'O'}, {0x0151, 'o'}, {0x0154, 'R'},
    {0x0155, 'r'}, {0x0156, 'R'}, {0x0157, 'r'}, {0x0158, 'R'}, {0x0159, 'r'}, {0x015A, 'S'},
    {0x015B, 's'}, {0x015C, 'S'}, {0x015D, 's'}, {0x015E, 'S'}, {0x015F, 's'}, {0x0160, 'S'},
    {0x0161, 's'}, {0x0162, 'T'}, {0x0163, 't'}, {0x0164, 'T'}, {0x0165, 't'}, {0x0166, 'T'},
    {0x0167, 't'}, {0x0168, 'U'}, {0x0169, 'u'}, {0x016A, 'U'}, {0x016B, 'u'}, {0x016C, 'U'},
    {0x016D, 'u'}, {0x016E, 'U'}, {0x016F, 'u'}, {0x0170, 'U'}, {0x0171, 'u'}, {0x0172, 'U'},
    {0x0173, 'u'}, {0x0174, 'W'}, {0x0175, 'w'}, {0x0176, 'Y'}, {0x0177, 'y'}, {0x0178, 'Y'},
    {0x0179, 'Z'}, {0x017A, 'z'}, {0x017B, 'Z'}, {0x017C, 'z'}, {0x017D, 'Z'}, {0x017E, 'z'},
    {0x0180, 'b'}, {0x0181, 'B'}, {0x0182, 'B'}, {0x0183, 'b'}, {0x0187, 'C'}, {0x0188, 'c'},
    {0x018A, 'D'}, {0x018B, 'D'}, {0x018C, 'd'}, {0x0191, 'F'}, {0x0192, 'f'}, {0x0193, 'G'},
    {0x0197, 'I'}, {0x0198, 'K'}, {0x0199, 'k'}, {0x019A, 'l'}, {0x019D, 'N'}, {0x019E, 'n'},
    {0x019F, 'O'}, {0x01A0, 'O'}, {0x01A1, 'o'}, {0x01A4, 'P'}, {0x01A5, 'p'}, {0x01AB, 't'},
    {0x01AC, 'T'}, {0x01AD, 't'}, {0x01AE, 'T'}, {0x01AF, 'U'}, {0x01B0, 'u'}, {0x01B2, 'V'},
    {0x01B3, 'Y'}, {0x01B4, 'y'}, {0x01B5, 'Z'}, {0x01B6, 'z'}, {0x01C5, 'D'}, {0x01C8, 'L'},
    {0x01CB, 'N'}, {0x01CD, 'A'}, {0x01CE, 'a'}, {0x01CF, 'I'}, {0x01D0, 'i'}, {0x01D1, 'O'},
    {0x01D2, 'o'}, {0x01D3, 'U'}, {0x01D4, 'u'}, {0x01D5, 'U'}, {0x01D6, 'u'}, {0x01D7, 'U'},
    {0x01D8, 'u'}, {0x01D9, 'U'}, {0x01DA, 'u'}, {0x01DB, 'U'}, {0x01DC, 'u'}, {0x01DE, 'A'},
    {0x01DF, 'a'}, {0x01E0, 'A'}, {0x01E1, 'a'}, {0x01E4, 'G'}, {0x01E5, 'g'}, {0x01E6, 'G'},
    {0x01E7, 'g'}, {0x01E8, 'K'}, {0x01E9, 'k'}, {0x01EA, 'O'}, {0x01EB, 'o'}, {0x01EC, 'O'},
    {0x01ED, 'o'}, {0x01F0, 'j'}, {0x01F2, 'D'}, {0x01F4, 'G'}, {0x01F5, 'g'}, {0x01F8, 'N'},
    {0x01F9, 'n'}, {0x01FA, 'A'}, {0x01FB, 'a'}, {0x01FE, 'O'}, {0x01FF, 'o'}, {0x0200, 'A'},
    {0x0201, 'a'}, {0x0202, 'A'}, {0x0203, 'a'}, {0x0204, 'E'}, {0x0205, 'e'}, {0x0206, 'E'},
    {0x0207, 'e'}, {0x0208, 'I'}, {0x0209, 'i'}, {0x020A, 'I'}, {0x020B, 'i'}, {0x020C, 'O'},
    {0x020D, 'o'}, {0x020E, 'O'}, {0x020F, 'o'}, {0x0210, 'R'}, {0x0211, 'r'}, {0x0212, 'R'},
    {0x0213, 'r'}, {0x0214, 'U'}, {0x0215, 'u'}, {0x0216, 'U'}, {0x0217, 'u'}, {0x0218, 'S'},
    {0x0219, 's'}, {0x021A, 'T'}, {0x021B, 't'}, {0x021E, 'H'}, {0x021F, 'h'}, {0x0220, 'N'},
    {0x0221, 'd'}, {0x0224, 'Z'}, {0x0225, 'z'}, {0x0226, 'A'}, {0x0227, 'a'}, {0x0228, 'E'},
    {0x0229, 'e'}, {0x022A, 'O'}, {0x022B, 'o'}, {0x022C, 'O'}, {0x022D, 'o'}, {0x022E, 'O'},
    {0x022F, 'o'}, {0x0230, 'O'}, {0x0231, 'o'}, {0x0232, 'Y'}, {0x0233, 'y'}, {0x0234, 'l'},
    {0x0235, 'n'}, {0x0236, 't'}, {0x0237, 'j'}, {0x023A, 'A'}, {0x023B, 'C'}, {0x023C, 'c'},
    {0x023D, 'L'}, {0x023E, 'T'}, {0x023F, 's'}, {0x0240, 'z'}, {0x0243, 'B'}, {0x0246, 'E'},
    {0x0247, 'e'}, {0x0248, 'J'}, {0x0249, 'j'}, {0x024B, 'q'}, {0x024C, 'R'}, {0x024D, 'r'},
    {0x024E, 'Y'}, {0x024F, 'y'}, {0x0253, 'b'}, {0x0255, 'c'}, {0x0256, 'd'}, {0x0257, 'd'},
    {0x0260, 'g'}, {0x0266, 'h'}, {0x0268, 'i'}, {0x026B, 'l'}, {0x026C, 'l'}, {0x026D, 'l'},
    {0x0271, 'm'}, {0x0272, 'n'}, {0x0273, 'n'}, {0x027C, 'r'}, {0x027D, 'r'}, {0x027E, 'r'},
    {0x0282, 's'}, {0x0288, 't'}, {0x028B, 'v'}, {0x0290, 'z'}, {0x0291, 'z'}, {0x029D, 'j'},
    {0x02A0, 'q'}, {0x037E, ';'}, {0x1D6C, 'b'}, {0x1D6D, 'd'}, {0x1D6E, 'f'}, {0x1D6F, 'm'},
    {0x1D70, 'n'}, {0x1D71, 'p'}, {0x1D72, 'r'}, {0x1D73, 'r'}, {0x1D74, 's'}, {0x1D75, 't'},
    {0x1D76, 'z'}, {0x1D7D, 'p'}, {0x1D80, 'b'}, {0x1D81, 'd'}, {0x1D82, 'f'}, {0x1D83, 'g'},
    {0x1D84, 'k'}, {0x1D85, 'l'}, {0x1D86, 'm'}, {0x1D87, 'n'}, {0x1D88, 'p'}, {0x1D89, 'r'},
    {0x1D8A, 's'}, {0x1D8C, 'v'}, {0x1D8D, 'x'}, {0x1D8E, 'z'}, {0x1D8F, 'a'}, {0x1D91, 'd'},
    {0x1D92, 'e'}, {0x1D96, 'i'}, {0x1D99, 'u'}, {0x1E00, 'A'}, {0x1E01, 'a'}, {0x1E02, 'B'},
    {0x1E03, 'b'}, {0x1E04, 'B'}, {0x1E05, 'b'}, {0x1E06, 'B'}, {0x1E07, 'b'}, {0x1E08, 'C'},
    {0x1E09, 'c'}, {0x1E0A, 'D'}, {0x1E0B, 'd'}, {0x1E0C, 'D'}, {0x1E0D, 'd'}, {0x1E0E, 'D'},
    {0x1E0F, 'd'}, {0x1E10, 'D'}, {0x1E11, 'd'}, {0x1E12, 'D'}, {0x1E13, 'd'}, {0x1E14, 'E'},
    {0x1E15, 'e'}, {0x1E16, 'E'}, {0x1E17, 'e'}, {0x1E18, 'E'}, {0x1E19, 'e'}, {0x1E1A, 'E'},
    {0x1E1B, 'e'}, {0x1E1C, 'E'}, {0x1E1D, 'e'}, {0x1E1E, 'F'}, {0x1E1F, 'f'}, {0x1E20, 'G'},
    {0x1E21, 'g'}, {0x1E22, 'H'}, {0x1E23, 'h'}, {0x1E24, 'H'}, {0x1E25, 'h'}, {0x1E26, 'H'},
    {0x1E27, 'h'}, {0x1E28, 'H'}, {0x1E29, 'h'}, {0x1E2A, 'H'}, {0x1E2B, 'h'}, {0x1E2C, 'I'},
    {0x1E2D, 'i'}, {0x1E2E, 'I'}, {0x1E2F, 'i'}, {0x1E30, 'K'}, {0x1E31, 'k'}, {0x1E32, 'K'},
    {0x1E33, 'k'}, {0x1E34, 'K'}, {0x1E35, 'k'}, {0x1E36, 'L'}, {0x1E37, 'l'}, {0x1E38, 'L'},
    {0x1E39, 'l'}, {0x1E3A, 'L'}, {0x1E3B, 'l'}, {0x1E3C, 'L'}, {0x1E3D, 'l'}, {0x1E3E, 'M'},
    {0x1E3F, 'm'}, {0x1E40, 'M'}, {0x1E41, 'm'}, {0x1E42, 'M'}, {0x1E43, 'm'}, {0x1E44, 'N'},
    {0x1E45, 'n'}, {0x1E46, 'N'}, {0x1E47, 'n'}, {0x1E48, 'N'}, {0x1E49, 'n'}, {0x1E4A, 'N'},
    {0x1E4B, 'n'}, {0x1E4C, 'O'}, {0x1E4D, 'o'}, {0x1E4E, 'O'}, {0x1E4F, 'o'}, {0x1E50, 'O'},
    {0x1E51, 'o'}, {0x1E52, 'O'}, {0x1E53, 'o'}, {0x1E54, 'P'}, {0x1E55, 'p'}, {0x1E56, 'P'},
    {0x1E57, 'p'}, {0x1E58, 'R'}, {0x1E59, 'r'}, {0x1E5A, 'R'}, {0x1E5B, 'r'}, {0x1E5C, 'R'},
    {0x1E5D, 'r'}, {0x1E5E, 'R'}, {0x1E5F, 'r'}, {0x1E60, 'S'}, {0x1E61, 's'}, {0x1E62, 'S'},
    {0x1E63, 's'}, {0x1E64, 'S'}, {0x1E65, 's'}, {0x1E66, 'S'}, {0x1E67, 's'}, {0x1E68, 'S'},
    {0x1E69, 's'}, {0x1E6A, 'T'}, {0x1E6B, 't'}, {0x1E6C, 'T'}, {0x1E6D, 't'}, {0x1E6E, 'T'},
    {0x1E6F, 't'}, {0x1E70, 'T'}, {0x1E71, 't'}, {0x1E72, 'U'}, {0x1E73, 'u'}, {0x1E74, 'U'},
    {0x1E75, 'u'}, {0x1E76, 'U'}, {0x1E77, 'u'}, {0x1E78, 'U'}, {0x1E79, 'u'}, {0x1E7A, 'U'},
    {0x1E7B, 'u'}, {0x1E7C, 'V'}, {0x1E7D, 'v'}, {0x1E7E, 'V'}, {0x1E7F, 'v'}, {0x1E80, 'W'},
    {0x1E81, 'w'}, {0x1E82, 'W'}, {0x1E83, 'w'}, {0x1E84, 'W'}, {0x1E85, 'w'}, {0x1E86, 'W'},
    {0x1E87, 'w'}, {0x1E88, 'W'}, {0x1E89, 'w'}, {0x1E8A, 'X'}, {0x1E8B, 'x'}, {0x1E8C, 'X'},
    {0x1E8D, 'x'}, {0x1E8E, 'Y'}, {0x1E8F, 'y'}, {0x1E90, 'Z'}, {0x1E91, 'z'}, {0x1E92, 'Z'},
    {0x1E93, 'z'}, {0x1E94, 'Z'}, {0x1E95, 'z'}, {0x1E96, 'h'}, {0x1E97, 't'}, {0x1E98, 'w'},
    {0x1E99, 'y'}, {0x1E9A, 'a'}, {0x1EA0, 'A'}, {0x1EA1, 'a'}, {0x1EA2, 'A'}, {0x1EA3, 'a'},
    {0x1EA4, 'A'}, {0x1EA5, 'a'}, {0x1EA6, 'A'}, {0x1EA7, 'a'}, {0x1EA8, 'A'}, {0x1EA9, 'a'},
    {0x1EAA, 'A'}, {0x1EAB, 'a'}, {0x1EAC, 'A'}, {0x1EAD, 'a'}, {0x1EAE, 'A'}, {0x1EAF, 'a'},
    {0x1EB0, 'A'}, {0x1EB1, 'a'}, {0x1EB2, 'A'}, {0x1EB3, 'a'}, {0x1EB4, 'A'}, {0x1EB5, 'a'},
    {0x1EB6, 'A'}, {0x1EB7, 'a'}, {0x1EB8, 'E'}, {0x1EB9, 'e'}, {0x1EBA, 'E'}, {0x1EBB, 'e'},
    {0x1EBC, 'E'}, {0x1EBD, 'e'}, {0x1EBE, 'E'}, {0x1EBF, 'e'}, {0x1EC0, 'E'}, {0x1EC1, 'e'},
    {0x1EC2, 'E'}, {0x1EC3, 'e'}, {0x1EC4, 'E'}, {0x1EC5, 'e'}, {0x1EC6, 'E'}, {0x1EC7, 'e'},
    {0x1EC8, 'I'}, {0x1EC9, 'i'}, {0x1ECA, 'I'}, {0x1ECB, 'i'}, {0x1ECC, 'O'}, {0x1ECD, 'o'},
    {0x1ECE, 'O'}, {0x1ECF, 'o'}, {0x1ED0, 'O'}, {0x1ED1, 'o'}, {0x1ED2, 'O'}, {0x1ED3, 'o'},
    {0x1ED4, 'O'}, {0x1ED5, 'o'}, {0x1ED6, 'O'}, {0x1ED7, 'o'}, {0x1ED8, 'O'}, {0x1ED9, 'o'},
    {0x1EDA, 'O'}, {0x1EDB, 'o'}, {0x1EDC, 'O'}, {0x1EDD, 'o'}, {0x1EDE, 'O'}, {0x1EDF, 'o'},
    {0x1EE0, 'O'}, {0x1EE1, 'o'}, {0x1EE2, 'O'}, {0x1EE3, 'o'}, {0x1EE4, 'U'}, {0x1EE5, 'u'},
    {0x1EE6, 'U'}, {0x1EE7, 'u'}, {0x1EE8, 'U'}, {0x1EE9, 'u'}, {0x1EEA, 'U'}, {0x1EEB, 'u'},
    {0x1EEC, 'U'}, {0x1EED, 'u'}, {0x1EEE, 'U'}, {0x1EEF, 'u'}, {0x1EF0, 'U'}, {0x1EF1, 'u'},
    {0x1EF2, 'Y'}, {0x1EF3, 'y'}, {0x1EF4, 'Y'}, {0x1EF5, 'y'}, {0x1EF6, 'Y'}, {0x1EF7, 'y'},
    {0x1EF8, 'Y'}, {0x1EF9, 'y'}, {0x1EFE, 'Y'}, {0x1EFF, 'y'}, {0x1FEF, '`'}, {0x212A, 'K'},
    {0x212B, 'A'}, {0x2260, '='}, {0x226E, '<'}, {0x226F, '>'}, {0x2C60, 'L'}, {0x2C61, 'l'},
    {0x2C62, 'L'}, {0x2C63, 'P'}, {0x2C64, 'R'}, {0x2C65, 'a'}, {0x2C66, 't'}, {0x2C67, 'H'},
    {0x2C68, 'h'}, {0x2C69, 'K'}, {0x2C6A, 'k'}, {0x2C6B, 'Z'}, {0x2C6C, 'z'}, {0x2C6E, 'M'},
    {0x2C71, 'v'}, {0x2C72, 'W'}, {0x2C73, 'w'}, {0x2C74, 'v'}, {0x2C78, 'e'}, {0x2C7A, 'o'},
    {0x2C7E, 'S'}, {0x2C7F, 'Z'}, {0xA740, 'K'}, {0xA741, 'k'}, {0xA742, 'K'}, {0xA743, 'k'},
    {0xA744, 'K'}, {0xA745, 'k'}, {0xA748, 'L'}, {0xA749, 'l'}, {0xA74A, 'O'}, {0xA74B, 'o'},
    {0xA74C, 'O'}, {0xA74D, 'o'}, {0xA750, 'P'}, {0xA751, 'p'}, {0xA752, 'P'}, {0xA753, 'p'},
    {0xA754, 'P'}, {0xA755, 'p'}, {0xA756, 'Q'}, {0xA757, 'q'}, {0xA758, 'Q'}, {0xA759, 'q'},
    {0xA75E, 'V'}, {0xA75F, 'v'}, {0xA78E, 'l'}, {0xA790, 'N'}, {0xA791, 'n'}, {0xA792, 'C'},
    {0xA793, 'c'}, {0xA794, 'c'}, {0xA795, 'h'}, {0xA796, 'B'}, {0xA797, 'b'}, {0xA798, 'F'},
    {0xA799, 'f'}, {0xA7A0, 'G'}, {0xA7A1, 'g'}, {0xA7A2, 'K'}, {0xA7A3, 'k'}, {0xA7A4, 'N'},
    {0xA7A5, 'n'}, {0xA7A6, 'R'}, {0xA7A7, 'r'}, {0xA7A8, 'S'}, {0xA7A9, 's'}, {0xA7AA, 'H'},
    {0xA7AD, 'L'}, {0xA7B2, 'J'}, {0xA7B8, 'U'}, {0xA7B9, 'u'}, {0xA7C4, 'C'}, {0xA7C5, 'S'},
    {0xA7C6, 'Z'}, {0xA7C7, 'D'}, {0xA7C8, 'd'}, {0xA7C9, 'S'}, {0xA7CA, 's'}, {0xAB34, 'e'},
    {0xAB37, 'l'}, {0xAB38, 'l'}, {0xAB39, 'l'}, {0xAB3A, 'm'}, {0xAB3B, 'n'}, {0xAB49, 'r'},
    {0xAB4E, 'u'}, {0xAB52, 'u'}, {0xAB56, 'x'}, {0xAB57, 'x'}, {0xAB58, 'x'}, {0xAB59, 'x'},
    {0xAB5A, 'y'}, {0xFF01, '!'}, {0xFF02, '"'}, {0xFF03, '#'}, {0xFF04, '$'}, {0xFF05, '%'},
    {0xFF06, '&'}, {0xFF07, '\''}, {0xFF08, '('}, {0xFF09, ')'}, {0xFF0A, '*'}, {0xFF0B, '+'},
    {0xFF0C, ','}, {0xFF0D, '-'}, {0xFF0E, '.'}, {0xFF0F, '/'}, {0xFF10, '0'}, {0xFF11, '1'},
    {0xFF12, '2'}, {0xFF13, '3'}, {0xFF14, '4'}, {0xFF15, '5'}, {0xFF16, '6'}, {0xFF17, '7'},
    {0xFF18, '8'}, {0xFF19, '9'}, {0xFF1A, ':'}, {0xFF1B, ';'}, {0xFF1C, '<'}, {0xFF1D, '='},
    {0xFF1E, '>'}, {0xFF1F, '?'}, {0xFF20, '@'}, {0xFF21, 'A'}, {0xFF22, 'B'}, {0xFF23, 'C'},
    {0xFF24, 'D'}, {0xFF25, 'E'}, {0xFF26, 'F'}, {0xFF27, 'G'}, {0xFF28, 'H'}, {0xFF29, 'I'},
    {0xFF2A, 'J'}, {0xFF2B, 'K'}, {0xFF2C, 'L'}, {0xFF2D, 'M'}, {0xFF2E, 'N'}, {0xFF2F, 'O'},
    {0xFF30, 'P'}, {0xFF31, 'Q'}, {0xFF32, 'R'}, {0xFF33, 'S'}, {0xFF34, 'T'}, {0xFF35, 'U'},
    {0xFF36, 'V'}, {0xFF37, 'W'}, {0xFF38, 'X'}, {0xFF39, 'Y'}, {0xFF3A, 'Z'}, {0xFF3B, '['},
    {0xFF3C, '\\'}, {0xFF3D, ']'}, {0xFF3E, '^'}, {0xFF3F, '_'}, {0xFF40, '`'}, {0xFF41, 'a'},
    {0xFF42, 'b'}, {0xFF43, 'c'}, {0xFF44, 'd'}, {0xFF45, 'e'}, {0xFF46, 'f'}, {0xFF47, 'g'},
    {0xFF48, 'h'}, {0xFF49, 'i'}, {0xFF4A, 'j'}, {0xFF4B, 'k'}, {0xFF4C, 'l'}, {0xFF4D, 'm'},
    {0xFF4E, 'n'}, {0xFF4F, 'o'}, {0xFF50, 'p'}, {0xFF51, 'q'}, {0xFF52, 'r'}, {0xFF53, 's'},
    {0xFF54, 't'}, {0xFF55, 'u'}, {0xFF56, 'v'}, {0xFF57, 'w'}, {0xFF58, 'x'}, {0xFF59, 'y'},
    {0xFF5A, 'z'}, {0xFF5B, '{'}, {0xFF5C, '|'}, {0xFF5D, '}'}, {0xFF5E, '~'},
};

// The best-fit ASCII character of a unit, or 0 when it has none.
char BestFitCharacter(char16_t unit) {
  const BestFit* found =
      std::lower_bound(std::begin(kBestFit), std::end(kBestFit), unit,
                       [](const BestFit& entry, char16_t key) { return entry.unit < key; });
  return found != std::end(kBestFit) && found->unit == unit ? found->ascii : 0;
}

// Characters that iconv does not map but Windows does: the reverse of the
// valid substitutes of DecodeSubstitute. Answers 0 when there is none.
int ExactByte(Page page, char16_t unit) {
  if (page == Page::Windows1252 &&
      (unit == 0x81 || unit == 0x8D || unit == 0x8F || unit == 0x90 || unit == 0x9D))
    return unit;
  if (page == Page::Japanese932) {
    if (unit == 0x0080) return 0x80;
    if (unit == 0xF8F0) return 0xA0;
    if (unit >= 0xF8F1 && unit <= 0xF8F3) return 0xFD + (unit - 0xF8F1);
  }
  return 0;
}

// The default character: the first character of the caller's text, or '?'.
std::string DefaultCharacter(Page page, LPCSTR defaultChar) {
  if (!defaultChar || !defaultChar[0]) return "?";
  const auto lead = static_cast<unsigned char>(defaultChar[0]);
  if (page == Page::Japanese932 && IsLeadByte932(lead) && defaultChar[1])
    return std::string(defaultChar, 2);
  return std::string(defaultChar, 1);
}

struct EncodeOptions {
  bool strict = false;     // fail on a lone surrogate (UTF-8)
  bool bestFit = true;     // use best-fit characters
  std::string defaultCharacter = "?";
  bool usedDefault = false;
};

// Writes the stand-in for the character at [p, end) that iconv refused and
// answers how many units it covers; 0 when the conversion must fail.
std::size_t EncodeSubstitute(Page page, const char16_t* p, const char16_t* end,
                             EncodeOptions& options, std::string& out) {
  const bool pair = IsHighSurrogate(p[0]) && p + 1 < end && IsLowSurrogate(p[1]);
  const bool lone = !pair && (IsHighSurrogate(p[0]) || IsLowSurrogate(p[0]));
  const std::size_t units = pair ? 2 : 1;
  if (page == Page::Utf8) {
    if (options.strict) return 0;
    out += "\xEF\xBF\xBD";
    return units;
  }
  if (!lone && !pair) {
    if (const int byte = ExactByte(page, p[0])) {
      out.push_back(static_cast<char>(byte));
      return units;
    }
    if (options.bestFit) {
      if (const char ascii = BestFitCharacter(p[0])) {
        out.push_back(ascii);
        return units;
      }
    }
  }
  out += options.defaultCharacter;
  options.usedDefault = true;
  return units;
}

bool Encode(Page page, const char16_t* input, std::size_t count, EncodeOptions& options,
            std::string& out, DWORD& error) {
  Converter converter(IconvName(page), Utf16Name());
  if (!converter.ok()) {
    error = ERROR_INVALID_PARAMETER;
    return false;
  }
  const char* in = reinterpret_cast<const char*>(input);
  std::size_t left = count * sizeof(char16_t);
  char chunk[1024];
  while (left > 0) {
    char* at = chunk;
    std::size_t room = sizeof chunk;
    const int status = converter.convert(in, left, at, room);
    out.append(chunk, static_cast<std::size_t>(at - chunk));
    if (status == 0 || status == E2BIG) continue;
    if (status != EILSEQ && status != EINVAL) {
      error = ERROR_INVALID_PARAMETER;
      return false;
    }
    const auto* p = reinterpret_cast<const char16_t*>(in);
    const std::size_t units = EncodeSubstitute(page, p, p + left / sizeof(char16_t), options, out);
    if (units == 0) {
      error = ERROR_NO_UNICODE_TRANSLATION;
      return false;
    }
    in += units * sizeof(char16_t);
    left -= units * sizeof(char16_t);
    converter.reset();
  }
  return true;
}

// Copies a converted text to the caller's buffer of `capacity` units, or only
// measures it when capacity is 0; a text that does not fit is not written.
template <class Unit, class Text>
int Deliver(const Text& text, Unit* buffer, int capacity) {
  if (text.size() > static_cast<std::size_t>(INT_MAX)) return Fail(ERROR_INSUFFICIENT_BUFFER);
  const int length = static_cast<int>(text.size());
  if (capacity == 0) return length;
  if (length > capacity) return Fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(buffer, text.data(), text.size() * sizeof(Unit));
  return length;
}

// Text of code units below 0x80 only: every served code page holds these
// characters as the same single bytes, in both directions, so such text is
// copied unit for unit without iconv (which would give the same result).
template <class Unit>
bool IsAscii(const Unit* text, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<Unit>>(text[i])) >= 0x80)
      return false;
  return true;
}

template <class To, class From>
int DeliverAscii(const From* text, std::size_t count, To* buffer, int capacity) {
  if (count > static_cast<std::size_t>(INT_MAX)) return Fail(ERROR_INSUFFICIENT_BUFFER);
  const int length = static_cast<int>(count);
  if (capacity == 0) return length;
  if (length > capacity) return Fail(ERROR_INSUFFICIENT_BUFFER);
  for (std::size_t i = 0; i < count; ++i) buffer[i] = static_cast<To>(text[i]);
  return length;
}

std::size_t WideLength(LPCWSTR text) {
  std::size_t n = 0;
  while (text[n]) ++n;
  return n;
}

}  // namespace

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteCount,
                        LPWSTR wide, int wideCount) {
  ++conversionCalls;
  // The ANSI code page without flags: every page it can be accepts the call
  // alike, so it is looked up only when the text needs it.
  const bool pageMatters = !IsAnsiPage(codePage) || flags != 0;
  Page page = Page::Utf8;
  if (pageMatters && !ResolvePage(codePage, page)) return Fail(ERROR_INVALID_PARAMETER);
  if (!multiByte || multiByteCount == 0 || multiByteCount < -1 || wideCount < 0 ||
      (!wide && wideCount != 0))
    return Fail(ERROR_INVALID_PARAMETER);
  const DWORD allowed =
      page == Page::Utf8 ? MB_ERR_INVALID_CHARS : (MB_ERR_INVALID_CHARS | MB_PRECOMPOSED);
  if (flags & ~allowed) return Fail(ERROR_INVALID_FLAGS);
  // A count of -1 takes the text up to and including its terminator.
  const std::size_t length =
      multiByteCount == -1 ? std::strlen(multiByte) + 1 : static_cast<std::size_t>(multiByteCount);
  if (IsAscii(multiByte, length)) return DeliverAscii(multiByte, length, wide, wideCount);
  if (!pageMatters) ResolvePage(codePage, page);
  try {
    std::u16string text;
    DWORD error = 0;
    if (!Decode(page, multiByte, length, (flags & MB_ERR_INVALID_CHARS) != 0, text, error))
      return Fail(error);
    return Deliver(text, wide, wideCount);
  } catch (const std::bad_alloc&) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideCount, LPSTR multiByte,
                        int multiByteCount, LPCSTR defaultChar, LPBOOL usedDefaultChar) {
  ++conversionCalls;
  // As above; a default character is checked against the page itself.
  const bool pageMatters = !IsAnsiPage(codePage) || flags != 0 || defaultChar || usedDefaultChar;
  Page page = Page::Windows1252;
  if (pageMatters && !ResolvePage(codePage, page)) return Fail(ERROR_INVALID_PARAMETER);
  if (!wide || wideCount == 0 || wideCount < -1 || multiByteCount < 0 ||
      (!multiByte && multiByteCount != 0))
    return Fail(ERROR_INVALID_PARAMETER);
  if (page == Page::Utf8) {
    // UTF-8 holds every character: it has no default character to report.
    if (defaultChar || usedDefaultChar) return Fail(ERROR_INVALID_PARAMETER);
    if (flags & ~static_cast<DWORD>(WC_ERR_INVALID_CHARS)) return Fail(ERROR_INVALID_FLAGS);
  } else if (flags & ~static_cast<DWORD>(WC_NO_BEST_FIT_CHARS)) {
    return Fail(ERROR_INVALID_FLAGS);
  }
  const std::size_t count =
      wideCount == -1 ? WideLength(wide) + 1 : static_cast<std::size_t>(wideCount);
  if (IsAscii(wide, count)) {
    const int result = DeliverAscii(wide, count, multiByte, multiByteCount);
    if (result != 0 && usedDefaultChar) *usedDefaultChar = FALSE;
    return result;
  }
  if (!pageMatters) ResolvePage(codePage, page);
  try {
    EncodeOptions options;
    options.strict = (flags & WC_ERR_INVALID_CHARS) != 0;
    options.bestFit = (flags & WC_NO_BEST_FIT_CHARS) == 0;
    options.defaultCharacter = DefaultCharacter(page, defaultChar);
    std::string text;
    DWORD error = 0;
    if (!Encode(page, wide, count, options, text, error)) return Fail(error);
    const int result = Deliver(text, multiByte, multiByteCount);
    if (result != 0 && usedDefaultChar) *usedDefaultChar = options.usedDefault ? TRUE : FALSE;
    return result;
  } catch (const std::bad_alloc&) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
}

long qv_platform_testing::CodePageConversionCalls() { return conversionCalls.load(); }

UINT GetACP() {
  if (const char* named = std::getenv("QV_ACP")) {
    if (std::strcmp(named, "1252") == 0) return 1252;
    if (std::strcmp(named, "20127") == 0) return 20127;
    if (std::strcmp(named, "932") == 0) return 932;
  }
  return CP_UTF8;
}
