// Text conversion over iconv, with what Windows does where iconv stops: the
// replacement and best-fit characters (text.h), the code pages and their
// names, and the whole conversions that every subject of the layer uses.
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

Substitute DecodeSubstitute(CodePage page, const unsigned char* p, const unsigned char* end) {
  switch (page) {
    case CodePage::Utf8: return {IllFormedUtf8Length(p, end), 0xFFFD, false};
    case CodePage::UsAscii: return {1, static_cast<char16_t>(p[0] & 0x7F), false};
    case CodePage::Windows1252: return {1, static_cast<char16_t>(p[0]), true};
    case CodePage::Japanese932: return Substitute932(p, end);
  }
  return {1, 0xFFFD, false};
}

// --- From UTF-16 ---------------------------------------------------------------

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Characters that iconv does not map but Windows does: the reverse of the
// valid substitutes of DecodeSubstitute. Answers 0 when there is none.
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

// Writes the stand-in for the character at [p, end) that iconv refused and
// answers how many units it covers; 0 when the conversion must fail.
std::size_t EncodeSubstitute(CodePage page, const char16_t* p, const char16_t* end,
                             EncodeOptions& options, std::string& out) {
  const bool pair = IsHighSurrogate(p[0]) && p + 1 < end && IsLowSurrogate(p[1]);
  const bool lone = !pair && (IsHighSurrogate(p[0]) || IsLowSurrogate(p[0]));
  const std::size_t units = pair ? 2 : 1;
  if (page == CodePage::Utf8) {
    if (options.strict) return 0;
    out += "\xEF\xBF\xBD";
    options.exact = false;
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
        options.exact = false;
        return units;
      }
    }
  }
  out += options.defaultCharacter;
  options.usedDefault = true;
  options.exact = false;
  return units;
}

// The conversion of a text that is not ASCII, with every refusal of iconv
// replaced; as Decode.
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
    if (!substitute.valid) {
      if (strict) {
        error = ERROR_NO_UNICODE_TRANSLATION;
        return false;
      }
      exact = false;
    }
    out.push_back(substitute.unit);
    in += substitute.bytes;
    left -= substitute.bytes;
    converter.reset();
  }
  return true;
}

bool Encode(CodePage page, const char16_t* text, std::size_t units, EncodeOptions& options,
            std::string& out, DWORD& error) {
  Converter converter(IconvName(page), Utf16Name());
  if (!converter.ok()) {
    error = ERROR_INVALID_PARAMETER;
    return false;
  }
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
    const auto* p = reinterpret_cast<const char16_t*>(in);
    const std::size_t taken = EncodeSubstitute(page, p, p + left / sizeof(char16_t), options, out);
    if (taken == 0) {
      error = ERROR_NO_UNICODE_TRANSLATION;
      return false;
    }
    in += taken * sizeof(char16_t);
    left -= taken * sizeof(char16_t);
    converter.reset();
  }
  return true;
}

std::string DefaultCharacter(CodePage page, const char* given) {
  if (!given || !given[0]) return "?";
  const auto lead = static_cast<unsigned char>(given[0]);
  if (page == CodePage::Japanese932 && IsLeadByte932(lead) && given[1])
    return std::string(given, 2);
  return std::string(given, 1);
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
