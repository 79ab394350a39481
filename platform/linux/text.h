// Internal to the Linux layer: text conversion, the one place where text
// changes encoding. Names and paths between UTF-16 (WCHAR) and UTF-8 (the form
// on disk), the registry file and its strings, the arguments and answers of
// the ANSI functions, and MultiByteToWideChar and WideCharToMultiByte
// themselves (codepages.cpp, which adds only their argument rules) all convert
// here, over iconv (UTF-8 by hand, utf8.cpp).
//
// Invalid input, and characters that a code page cannot hold, never stop a
// conversion: every part of the text is converted as Windows' code page
// functions convert it without flags (as the differential sweep,
// tests/sweep/, finds Windows answering).
// - To UTF-16: an ill-formed UTF-8 part becomes one U+FFFD by Windows' rule
//   (utf8.cpp: a byte that starts no sequence; a sequence cut short by the end
//   of the text, with all that is left; a lead byte and a next byte out of
//   its range; a lead byte and its continuation bytes up to the first byte
//   that is none); a US-ASCII byte above 0x7F loses its high bit; the five
//   bytes that 1252 leaves undefined keep their value (U+0081, ...); in 932 a
//   lead byte and whatever byte follows it that make no character become one
//   U+30FB, and the single bytes 0x80, 0xA0 and 0xFD to 0xFF become U+0080
//   and U+F8F0 to U+F8F3.
// - From UTF-16: a lone surrogate becomes U+FFFD in UTF-8; in an 8-bit code
//   page every unit of a surrogate, paired or not, is one default character
//   ('?'), and a character that the code page cannot hold becomes its
//   best-fit character where Windows has one (platform/linux/tables/, taken
//   from Windows' own answers), otherwise the default character.
// Every conversion below answers whether the text came through exactly: false
// when any part of it was replaced (1252's undefined bytes and 932's single
// bytes above are exact). The text it gives is the replaced one either way. A
// caller that must keep text as it is (a wide path or name, which Windows
// takes unit for unit; the text of the registry file) refuses it on false;
// one that converts where Windows' ANSI functions convert (a name or value
// given to or answered by an A function) takes it as it is. Only the strict
// flags of the Win32 functions (MB_ERR_INVALID_CHARS, WC_ERR_INVALID_CHARS)
// stop a conversion instead (Decode, Encode), at what Windows counts as
// invalid: US-ASCII's high bytes and 932's 0x80 pass, 932's 0xA0 and 0xFD to
// 0xFF do not.
#pragma once

#include "platform/linux/api/types.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

namespace qv_platform_internal {

// The code pages the layer serves.
enum class CodePage { Utf8, Windows1252, UsAscii, Japanese932 };

// Whether a Windows code page number names the ANSI code page (CP_ACP,
// CP_OEMCP, CP_THREAD_ACP).
bool IsAnsiCodePage(UINT number);

// The served code page of a Windows code page number; false for a number that
// names none.
bool ResolveCodePage(UINT number, CodePage& page);

// The ANSI code page: UTF-8 unless QV_ACP names 1252, 20127 or 932.
CodePage AnsiCodePage();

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

// Converts [text, text + bytes) in `page` to UTF-16, appended to `out`. With
// `strict` the first invalid part fails it (ERROR_NO_UNICODE_TRANSLATION);
// otherwise it is replaced, and `exact` is cleared. False, with `error` set,
// when it cannot convert (ERROR_INVALID_PARAMETER: iconv refused).
bool Decode(CodePage page, const char* text, std::size_t bytes, bool strict, std::u16string& out,
            bool& exact, DWORD& error);

// How WideCharToMultiByte's options steer Encode, and what it reports.
struct EncodeOptions {
  bool strict = false;   // fail on a lone surrogate (UTF-8)
  bool bestFit = true;   // use best-fit characters
  std::string defaultCharacter = "?";
  bool usedDefault = false;  // set when the default character was written
  bool exact = true;         // cleared when any character was replaced
};

// Converts `units` UTF-16 units to `page`, appended to `out`; as Decode.
bool Encode(CodePage page, const char16_t* text, std::size_t units, EncodeOptions& options,
            std::string& out, DWORD& error);

// The default character of WideCharToMultiByte: the first character of the
// caller's text (two bytes for a 932 lead byte; a terminator when the text is
// empty), or '?' without one.
std::string DefaultCharacter(CodePage page, const char* given);

// The bytes that Windows writes for a unit that `page` (an 8-bit code page)
// does not hold, or null when it writes the default character.
const char* BestFitBytes(CodePage page, char16_t unit);

// Appends c (below 0x200000) to out in UTF-8's pattern of one to four bytes;
// the registry's name folding writes back what it read, surrogates included.
void AppendUtf8(char32_t c, std::string& out);

// UTF-8 both ways (utf8.cpp), as Decode and Encode.
bool DecodeUtf8(const char* text, std::size_t bytes, bool strict, std::u16string& out, bool& exact,
                DWORD& error);
bool EncodeUtf8(const char16_t* text, std::size_t units, EncodeOptions& options, std::string& out,
                DWORD& error);

// Whether a byte starts a double-byte character of 932.
bool IsLeadByte932(unsigned byte);

// How much of a converted text fits in `capacity` units without cutting a
// character (a multi-byte sequence, a surrogate pair): what Windows writes
// into a buffer that is too small before it fails.
std::size_t WholeCharacters(CodePage page, const std::string& text, std::size_t capacity);
std::size_t WholeCharacters(const std::u16string& text, std::size_t capacity);

// Whole conversions, each replacing `out` and answering whether the text came
// through exactly (see above).
bool Utf8ToUtf16(const char* text, std::size_t bytes, std::u16string& out);
bool Utf16ToUtf8(const char16_t* text, std::size_t units, std::string& out);
bool AnsiToUtf16(const char* text, std::size_t bytes, std::u16string& out);
bool Utf16ToAnsi(const char16_t* text, std::size_t units, std::string& out);
bool AnsiToUtf8(const char* text, std::size_t bytes, std::string& out);
bool Utf8ToAnsi(const char* text, std::size_t bytes, std::string& out);

inline bool Utf8ToUtf16(const std::string& text, std::u16string& out) {
  return Utf8ToUtf16(text.data(), text.size(), out);
}
inline bool Utf16ToUtf8(const std::u16string& text, std::string& out) {
  return Utf16ToUtf8(text.data(), text.size(), out);
}
inline bool Utf8ToAnsi(const std::string& text, std::string& out) {
  return Utf8ToAnsi(text.data(), text.size(), out);
}

// The length of a null-terminated UTF-16 text.
inline std::size_t Utf16Length(const char16_t* text) {
  std::size_t n = 0;
  while (text[n]) ++n;
  return n;
}

}  // namespace qv_platform_internal
