// Text conversion of the 8-bit code pages over iconv, with what Windows does
// where iconv stops or answers otherwise: the replacement and best-fit
// characters (text.h); the code pages and their names; and the whole
// conversions that every subject of the layer uses. UTF-8 is utf8.cpp's.
#include "platform/linux/text.h"

#include "platform/win32.h"

#include <iconv.h>

#include <cerrno>

namespace qv_platform_internal {

namespace {

const char* IconvName(CodePage page) {
  switch (page) {
    case CodePage::Utf8: return "UTF-8";
    case CodePage::Windows1252: return "CP1252";
    case CodePage::UsAscii: return "ASCII";
    case CodePage::Japanese932: return "CP932";
  }
  return "UTF-8";
}

// UTF-16 in the machine's byte order, without byte-order mark.
const char* Utf16Name() {
  return __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? "UTF-16LE" : "UTF-16BE";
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
// covers, the code unit, whether Windows counts that as a valid mapping (it
// then passes MB_ERR_INVALID_CHARS), and whether the text came through as it
// was (the unit converts back to the same bytes).
struct Substitute {
  std::size_t bytes;
  char16_t unit;
  bool valid;
  bool exact;
};

constexpr char16_t kDefaultUnit932 = 0x30FB;  // KATAKANA MIDDLE DOT

// 932: a lead byte takes the next byte with it, whatever it is but a
// terminator, into one unmapped character; at the end of the text or before a
// terminator it stands alone. The single bytes 0x80, 0xA0 and 0xFD to 0xFF
// have units of their own, of which Windows counts only 0x80 as valid.
Substitute Substitute932(const unsigned char* p, const unsigned char* end) {
  const unsigned byte = p[0];
  if (IsLeadByte932(byte)) {
    const bool paired = p + 1 < end && p[1] != 0;
    return {paired ? 2u : 1u, kDefaultUnit932, false, false};
  }
  if (byte == 0x80) return {1, 0x0080, true, true};
  if (byte == 0xA0) return {1, 0xF8F0, false, true};
  if (byte >= 0xFD) return {1, static_cast<char16_t>(0xF8F1 + (byte - 0xFD)), false, true};
  return {1, kDefaultUnit932, false, false};
}

// US-ASCII drops the high bit, which Windows counts as a valid mapping unless
// it gives the default character '?' (from 0xBF); 1252 keeps the five bytes
// it leaves undefined as units of the same value.
Substitute DecodeSubstitute(CodePage page, const unsigned char* p, const unsigned char* end) {
  const auto low = static_cast<char16_t>(p[0] & 0x7F);
  switch (page) {
    case CodePage::UsAscii: return {1, low, low != u'?', false};
    case CodePage::Windows1252: return {1, static_cast<char16_t>(p[0]), true, true};
    case CodePage::Japanese932: return Substitute932(p, end);
    case CodePage::Utf8: break;
  }
  return {1, 0xFFFD, false, false};
}

// --- From UTF-16 ---------------------------------------------------------------

bool IsSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

// Characters that the C library's 932 maps and Windows' does not, which
// Windows writes as the default character: the JIS forms of the em dash,
// double vertical line, overline, minus sign and wave dash (at their places
// Windows' 932 holds U+2015, U+2225, '~', U+FF0D and U+FF5E).
bool HeldOnlyByTheLibrary(CodePage page, char16_t unit) {
  return page == CodePage::Japanese932 && (unit == 0x2014 || unit == 0x2016 || unit == 0x203E ||
                                           unit == 0x2212 || unit == 0x301C);
}

// Characters that iconv does not map but Windows does: the reverse of the
// exact substitutes of DecodeSubstitute. Answers 0 when there is none.
int ExactByte(CodePage page, char16_t unit) {
  if (page == CodePage::Windows1252 &&
      (unit == 0x81 || unit == 0x8D || unit == 0x8F || unit == 0x90 || unit == 0x9D))
    return unit;
  if (page == CodePage::Japanese932) {
    if (unit == 0x0080) return 0x80;
    if (unit == 0xF8F0) return 0xA0;
    if (unit >= 0xF8F1 && unit <= 0xF8F3) return 0xFD + (unit - 0xF8F1);
  }
  return 0;
}

void UseDefault(EncodeOptions& options, std::string& out) {
  out += options.defaultCharacter;
  options.usedDefault = true;
  options.exact = false;
}

// The conversion of units that iconv maps where Windows maps them: every
// unit that iconv refuses becomes the default character.
bool EncodeRun(Converter& converter, const char16_t* text, std::size_t units, EncodeOptions& options,
               std::string& out, DWORD& error) {
  const char* in = reinterpret_cast<const char*>(text);
  std::size_t left = units * sizeof(char16_t);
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
    UseDefault(options, out);
    in += sizeof(char16_t);
    left -= sizeof(char16_t);
    converter.reset();
  }
  return true;
}

// An 8-bit code page, unit by unit as Windows converts: each unit of a
// surrogate, paired or not, is one default character; a unit with a best-fit
// character gets it (or, without best fit, the default character), as the
// table taken from Windows says, even where iconv would map it otherwise; a
// unit that only the C library's table holds is the default character; the
// rest is iconv's.
bool EncodeCodePage(CodePage page, const char16_t* text, std::size_t units, EncodeOptions& options,
                    std::string& out, DWORD& error) {
  Converter converter(IconvName(page), Utf16Name());
  if (!converter.ok()) {
    error = ERROR_INVALID_PARAMETER;
    return false;
  }
  std::size_t run = 0;  // the start of the units left to iconv
  for (std::size_t i = 0; i <= units; ++i) {
    const char16_t unit = i < units ? text[i] : 0;
    const char* fit = i < units && unit >= 0x80 ? BestFitBytes(page, unit) : nullptr;
    const int exact = i < units && unit >= 0x80 ? ExactByte(page, unit) : 0;
    if (i < units && !IsSurrogate(unit) && !fit && !exact && !HeldOnlyByTheLibrary(page, unit))
      continue;
    if (!EncodeRun(converter, text + run, i - run, options, out, error)) return false;
    run = i + 1;
    if (i == units) break;
    if (exact) {
      out.push_back(static_cast<char>(exact));
    } else if (fit && options.bestFit) {
      out += fit;
      options.exact = false;
    } else {
      UseDefault(options, out);
    }
  }
  return true;
}

// The conversion of a text that is not ASCII, with every refusal replaced;
// as Decode.
bool DecodeAll(CodePage page, const char* text, std::size_t bytes, std::u16string& out) {
  out.clear();
  bool exact = true;
  DWORD error = 0;
  if (!Decode(page, text, bytes, false, out, exact, error)) {
    out.clear();
    return false;
  }
  return exact;
}

bool EncodeAll(CodePage page, const char16_t* text, std::size_t units, std::string& out) {
  out.clear();
  EncodeOptions options;
  DWORD error = 0;
  if (!Encode(page, text, units, options, out, error)) {
    out.clear();
    return false;
  }
  return options.exact;
}

}  // namespace

bool IsAnsiCodePage(UINT number) {
  return number == CP_ACP || number == CP_OEMCP || number == CP_THREAD_ACP;
}

bool ResolveCodePage(UINT number, CodePage& page) {
  if (IsAnsiCodePage(number)) number = GetACP();
  switch (number) {
    case CP_UTF8: page = CodePage::Utf8; return true;
    case 1252: page = CodePage::Windows1252; return true;
    case 20127: page = CodePage::UsAscii; return true;
    case 932: page = CodePage::Japanese932; return true;
    default: return false;
  }
}

CodePage AnsiCodePage() {
  CodePage page = CodePage::Utf8;
  ResolveCodePage(CP_ACP, page);
  return page;
}

bool Decode(CodePage page, const char* text, std::size_t bytes, bool strict, std::u16string& out,
            bool& exact, DWORD& error) {
  if (page == CodePage::Utf8) return DecodeUtf8(text, bytes, strict, out, exact, error);
  Converter converter(Utf16Name(), IconvName(page));
  if (!converter.ok()) {
    error = ERROR_INVALID_PARAMETER;
    return false;
  }
  const char* in = text;
  std::size_t left = bytes;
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
    if (!substitute.valid && strict) {
      error = ERROR_NO_UNICODE_TRANSLATION;
      return false;
    }
    if (!substitute.exact) exact = false;
    out.push_back(substitute.unit);
    in += substitute.bytes;
    left -= substitute.bytes;
    converter.reset();
  }
  return true;
}

bool Encode(CodePage page, const char16_t* text, std::size_t units, EncodeOptions& options,
            std::string& out, DWORD& error) {
  if (page == CodePage::Utf8) return EncodeUtf8(text, units, options, out, error);
  return EncodeCodePage(page, text, units, options, out, error);
}

std::string DefaultCharacter(CodePage page, const char* given) {
  if (!given) return "?";
  // Windows takes the first character as it is, a terminator too.
  const auto lead = static_cast<unsigned char>(given[0]);
  if (page == CodePage::Japanese932 && IsLeadByte932(lead) && given[1])
    return std::string(given, 2);
  return std::string(given, 1);
}

bool IsLeadByte932(unsigned byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

std::size_t WholeCharacters(CodePage page, const std::string& text, std::size_t capacity) {
  if (capacity >= text.size()) return text.size();
  std::size_t n = 0;
  switch (page) {
    case CodePage::Utf8:
      n = capacity;
      while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
      return n;
    case CodePage::Japanese932:
      while (n < text.size()) {
        const std::size_t length = IsLeadByte932(static_cast<unsigned char>(text[n])) ? 2 : 1;
        if (n + length > capacity) break;
        n += length;
      }
      return n;
    case CodePage::Windows1252:
    case CodePage::UsAscii:
      break;
  }
  return capacity;
}

std::size_t WholeCharacters(const std::u16string& text, std::size_t capacity) {
  if (capacity >= text.size()) return text.size();
  // A surrogate pair is one character.
  if (capacity > 0 && text[capacity - 1] >= 0xD800 && text[capacity - 1] <= 0xDBFF &&
      text[capacity] >= 0xDC00 && text[capacity] <= 0xDFFF)
    return capacity - 1;
  return capacity;
}

bool Utf8ToUtf16(const char* text, std::size_t bytes, std::u16string& out) {
  if (IsAscii(text, bytes)) {
    out.assign(text, text + bytes);
    return true;
  }
  return DecodeAll(CodePage::Utf8, text, bytes, out);
}

bool Utf16ToUtf8(const char16_t* text, std::size_t units, std::string& out) {
  if (IsAscii(text, units)) {
    out.assign(text, text + units);
    return true;
  }
  return EncodeAll(CodePage::Utf8, text, units, out);
}

bool AnsiToUtf16(const char* text, std::size_t bytes, std::u16string& out) {
  if (IsAscii(text, bytes)) {
    out.assign(text, text + bytes);
    return true;
  }
  return DecodeAll(AnsiCodePage(), text, bytes, out);
}

bool Utf16ToAnsi(const char16_t* text, std::size_t units, std::string& out) {
  if (IsAscii(text, units)) {
    out.assign(text, text + units);
    return true;
  }
  return EncodeAll(AnsiCodePage(), text, units, out);
}

bool AnsiToUtf8(const char* text, std::size_t bytes, std::string& out) {
  if (IsAscii(text, bytes)) {
    out.assign(text, bytes);
    return true;
  }
  std::u16string wide;
  const bool decoded = AnsiToUtf16(text, bytes, wide);
  const bool encoded = Utf16ToUtf8(wide, out);
  return decoded && encoded;
}

bool Utf8ToAnsi(const char* text, std::size_t bytes, std::string& out) {
  if (IsAscii(text, bytes)) {
    out.assign(text, bytes);
    return true;
  }
  std::u16string wide;
  const bool decoded = Utf8ToUtf16(text, bytes, wide);
  const bool encoded = Utf16ToAnsi(wide.data(), wide.size(), out);
  return decoded && encoded;
}

}  // namespace qv_platform_internal
