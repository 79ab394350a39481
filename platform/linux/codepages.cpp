// MultiByteToWideChar, WideCharToMultiByte and GetACP: their argument and flag
// rules over the layer's text conversion (text.h), which converts as Windows
// does without flags and stops, with MB_ERR_INVALID_CHARS (or
// WC_ERR_INVALID_CHARS for UTF-8), at input that Windows counts as invalid
// (ERROR_NO_UNICODE_TRANSLATION).
//
// Served code pages: 65001 (UTF-8), 1252, 20127 (US-ASCII) and 932; CP_ACP,
// CP_OEMCP and CP_THREAD_ACP are the ANSI code page, which is UTF-8 unless the
// environment variable QV_ACP names one of the others. Any other code page
// fails with ERROR_INVALID_PARAMETER.
#include "platform/win32.h"
#include "platform/linux/testing/codepages.h"
#include "platform/linux/text.h"

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

using qv_platform_internal::CodePage;
using qv_platform_internal::Decode;
using qv_platform_internal::DefaultCharacter;
using qv_platform_internal::Encode;
using qv_platform_internal::EncodeOptions;
using qv_platform_internal::IsAnsiCodePage;
using qv_platform_internal::IsAscii;
using qv_platform_internal::ResolveCodePage;
using qv_platform_internal::Utf16Length;
using qv_platform_internal::WholeCharacters;

std::atomic<long> conversionCalls{0};

int Fail(DWORD error) {
  SetLastError(error);
  return 0;
}

// Copies a converted text to the caller's buffer of `capacity` units, or only
// measures it when capacity is 0. A text that does not fit fails, after the
// whole characters that fit were written, as Windows writes them.
template <class Unit, class Text>
int Deliver(const Text& text, std::size_t fitting, Unit* buffer, int capacity) {
  if (text.size() > static_cast<std::size_t>(INT_MAX)) return Fail(ERROR_INSUFFICIENT_BUFFER);
  const int length = static_cast<int>(text.size());
  if (capacity == 0) return length;
  std::memcpy(buffer, text.data(), (length > capacity ? fitting : text.size()) * sizeof(Unit));
  return length > capacity ? Fail(ERROR_INSUFFICIENT_BUFFER) : length;
}

template <class To, class From>
int DeliverAscii(const From* text, std::size_t count, To* buffer, int capacity) {
  if (count > static_cast<std::size_t>(INT_MAX)) return Fail(ERROR_INSUFFICIENT_BUFFER);
  const int length = static_cast<int>(count);
  if (capacity == 0) return length;
  const std::size_t written = length > capacity ? static_cast<std::size_t>(capacity) : count;
  for (std::size_t i = 0; i < written; ++i) buffer[i] = static_cast<To>(text[i]);
  return length > capacity ? Fail(ERROR_INSUFFICIENT_BUFFER) : length;
}

}  // namespace

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteCount,
                        LPWSTR wide, int wideCount) {
  ++conversionCalls;
  // The ANSI code page without flags: every page it can be accepts the call
  // alike, so it is looked up only when the text needs it.
  const bool pageMatters = !IsAnsiCodePage(codePage) || flags != 0;
  CodePage page = CodePage::Utf8;
  if (pageMatters && !ResolveCodePage(codePage, page)) return Fail(ERROR_INVALID_PARAMETER);
  if (!multiByte || multiByteCount == 0 || wideCount < 0 || (!wide && wideCount != 0))
    return Fail(ERROR_INVALID_PARAMETER);
  const DWORD allowed =
      page == CodePage::Utf8 ? MB_ERR_INVALID_CHARS : (MB_ERR_INVALID_CHARS | MB_PRECOMPOSED);
  if (flags & ~allowed) return Fail(ERROR_INVALID_FLAGS);
  // A negative count (-1, as documented, or any other, as Windows takes it)
  // takes the text up to and including its terminator.
  const std::size_t length =
      multiByteCount < 0 ? std::strlen(multiByte) + 1 : static_cast<std::size_t>(multiByteCount);
  if (IsAscii(multiByte, length)) return DeliverAscii(multiByte, length, wide, wideCount);
  if (!pageMatters) ResolveCodePage(codePage, page);
  try {
    std::u16string text;
    bool exact = true;
    DWORD error = 0;
    if (!Decode(page, multiByte, length, (flags & MB_ERR_INVALID_CHARS) != 0, text, exact, error))
      return Fail(error);
    return Deliver(text, WholeCharacters(text, static_cast<std::size_t>(wideCount)), wide, wideCount);
  } catch (const std::bad_alloc&) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideCount, LPSTR multiByte,
                        int multiByteCount, LPCSTR defaultChar, LPBOOL usedDefaultChar) {
  ++conversionCalls;
  // As above; a default character is checked against the page itself.
  const bool pageMatters = !IsAnsiCodePage(codePage) || flags != 0 || defaultChar || usedDefaultChar;
  CodePage page = CodePage::Windows1252;
  if (pageMatters && !ResolveCodePage(codePage, page)) return Fail(ERROR_INVALID_PARAMETER);
  if (!wide || wideCount == 0 || multiByteCount < 0 || (!multiByte && multiByteCount != 0))
    return Fail(ERROR_INVALID_PARAMETER);
  if (page == CodePage::Utf8) {
    // UTF-8 holds every character: it has no default character to report.
    if (defaultChar || usedDefaultChar) return Fail(ERROR_INVALID_PARAMETER);
    if (flags & ~static_cast<DWORD>(WC_ERR_INVALID_CHARS)) return Fail(ERROR_INVALID_FLAGS);
  } else if (flags & ~static_cast<DWORD>(WC_NO_BEST_FIT_CHARS)) {
    return Fail(ERROR_INVALID_FLAGS);
  }
  const std::size_t count =
      wideCount < 0 ? Utf16Length(wide) + 1 : static_cast<std::size_t>(wideCount);
  if (IsAscii(wide, count)) {
    const int result = DeliverAscii(wide, count, multiByte, multiByteCount);
    if (result != 0 && usedDefaultChar) *usedDefaultChar = FALSE;
    return result;
  }
  if (!pageMatters) ResolveCodePage(codePage, page);
  try {
    EncodeOptions options;
    options.strict = (flags & WC_ERR_INVALID_CHARS) != 0;
    options.bestFit = (flags & WC_NO_BEST_FIT_CHARS) == 0;
    options.defaultCharacter = DefaultCharacter(page, defaultChar);
    std::string text;
    DWORD error = 0;
    if (!Encode(page, wide, count, options, text, error)) return Fail(error);
    const int result = Deliver(
        text, WholeCharacters(page, text, static_cast<std::size_t>(multiByteCount)), multiByte,
        multiByteCount);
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
