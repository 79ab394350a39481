// Locale pictures and time patterns of arbitrary text: ConvertLocalePicture on
// arbitrary bytes and lengths, and AbsTimeToString with arbitrary pictures (as
// the user's locale answers them), patterns, suffixes, times, digits and
// modes. Properties:
//   - a converted picture is a pattern that the C runtime takes whole: every
//     '%' starts "%%" or one of the conversions the conversion writes, and the
//     text never ends in a lone '%';
//   - the picture is read no further than its length or its terminator;
//   - AbsTimeToString returns text or throws only its documented kinds
//     (InvalidArgument for more than 3 digits, WinError for a locale query
//     that fails, OutOfRange for a time without a calendar form); the no-time
//     value gives empty text.
#include "FuzzCheck.h"

#include "osdep/AbsTimeToString.h"
#include "osdep/Exception.h"
#include "platform/testing.h"
#include "platform/win32.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

using qv::brel::WString;
using namespace qv::brel::osdep;

std::u16string Units(const WString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.c_str()), text.length());
}

// Each '%' is followed by '%', or by an optional '#' and a conversion letter.
void CheckPattern(const std::u16string& pattern) {
  static const char16_t kConversions[] = u"aAbBdHIjmMpSyYcxXzZUwW";
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != u'%') continue;
    FUZZ_CHECK(i + 1 < pattern.size(), "a lone '%%' ends the pattern");
    if (pattern[i + 1] == u'%') {
      ++i;
      continue;
    }
    std::size_t letter = i + 1;
    if (pattern[letter] == u'#') ++letter;
    FUZZ_CHECK(letter < pattern.size() &&
                   std::char_traits<char16_t>::find(kConversions, 22, pattern[letter]) != nullptr,
               "'%%' at %zu starts no known conversion", i);
    i = letter;
  }
}

WString Wide(const std::string& bytes) {
  WString wide;
  for (unsigned char c : bytes) {
    if (c == 0) break;
    wide.append(1, static_cast<WCHAR>(c < 0x80 ? c : 0xC0 + (c & 0x3F)));
  }
  return wide;
}

AbsTime PickTime(FuzzedDataProvider& input) {
  switch (input.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: return AbsTime::kNoTime;
    case 1: {
      // 1904 to about 2100, where every mode has a calendar form.
      const auto whole = input.ConsumeIntegralInRange<std::int64_t>(0, 6311390400LL);
      return AbsTime::FromParts(whole, input.ConsumeIntegral<std::uint64_t>());
    }
    case 2: return AbsTime::FromParts(input.ConsumeIntegral<std::int64_t>(), input.ConsumeIntegral<std::uint64_t>());
    default: {
      const auto w0 = input.ConsumeIntegral<std::uint32_t>();
      const auto w1 = input.ConsumeIntegral<std::uint32_t>();
      const auto w2 = input.ConsumeIntegral<std::uint32_t>();
      const auto w3 = input.ConsumeIntegral<std::uint32_t>();
      return AbsTime(w0, w1, w2, w3);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A zone with daylight saving, written out so that no zone files are needed.
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string datePicture = input.ConsumeRandomLengthString(64);
  const std::string timePicture = input.ConsumeRandomLengthString(64);
  const std::string decimal = input.ConsumeRandomLengthString(8);
  const std::string pattern = input.ConsumeRandomLengthString(64);
  const std::string suffix = input.ConsumeRandomLengthString(16);
  const std::int32_t length = input.ConsumeIntegralInRange<std::int32_t>(-2, 80);
  const auto digits = input.ConsumeIntegralInRange<std::uint32_t>(0, 4);
  const auto mode = input.ConsumeIntegralInRange<std::int32_t>(-1, 3);
  const bool timeFirst = input.ConsumeBool();
  const int which = input.ConsumeIntegralInRange<int>(0, 3);
  const bool failQuery = input.ConsumeIntegralInRange<int>(0, 15) == 0;
  const AbsTime time = PickTime(input);

  // The picture read only up to length: a copy without a terminator of that
  // exact size lets the address checker see any read past it.
  const std::size_t limit = length < 0 ? 0 : std::min<std::size_t>(datePicture.size(), length);
  std::vector<char> exact(datePicture.begin(), datePicture.begin() + static_cast<long>(limit));
  const std::u16string converted =
      Units(ConvertLocalePicture(exact.empty() ? "" : exact.data(), static_cast<std::int32_t>(limit)));
  CheckPattern(converted);
  CheckPattern(Units(ConvertLocalePicture(timePicture.c_str(), length)));

  qv_platform_testing::ScopedLocaleInfo date(LOCALE_SSHORTDATE, datePicture.c_str());
  qv_platform_testing::ScopedLocaleInfo clock(LOCALE_STIMEFORMAT, timePicture.c_str());
  qv_platform_testing::ScopedLocaleInfo separator(LOCALE_SDECIMAL, decimal.c_str());
  if (failQuery) qv_platform_testing::FailLocaleInfo(LOCALE_SDECIMAL, ERROR_INSUFFICIENT_BUFFER);

  const WString widePattern = Wide(pattern);
  const WString wideSuffix = Wide(suffix);
  const WCHAR* datePattern = which & 1 ? widePattern.c_str() : nullptr;
  const WCHAR* timePattern = which & 2 ? widePattern.c_str() : nullptr;
  try {
    const WString text = AbsTimeToString(time, datePattern, timePattern, digits, mode, timeFirst,
                                         suffix.empty() ? nullptr : wideSuffix.c_str());
    FUZZ_CHECK(digits <= 3, "%u digits were taken", digits);
    if (time == AbsTime::kNoTime) FUZZ_CHECK(text.empty(), "the no-time value gives text");
  } catch (const qv::brel::exception::InvalidArgument&) {
    FUZZ_CHECK(digits > 3, "InvalidArgument for %u digits", digits);
  } catch (const WinError&) {
  } catch (const qv::brel::exception::OutOfRange&) {
  }
  qv_platform_testing::FailLocaleInfo(LOCALE_SDECIMAL, 0);
  return 0;
}
