// The best-fit characters of the code page conversions: what
// WideCharToMultiByte writes for a character that an 8-bit code page cannot
// hold, where Windows has something other than the default character. The
// tables are Windows' own answers, made by tests/sweep/make-tables.sh.
#include "platform/linux/text.h"

#include <algorithm>
#include <iterator>

namespace qv_platform_internal {

namespace {

struct BestFit {
  char16_t unit;
  const char* bytes;
};

// Each sorted by unit.
constexpr BestFit kBestFit1252[] = {
#include "platform/linux/tables/best-fit-1252.inc"
};
constexpr BestFit kBestFit20127[] = {
#include "platform/linux/tables/best-fit-20127.inc"
};
constexpr BestFit kBestFit932[] = {
#include "platform/linux/tables/best-fit-932.inc"
};

template <std::size_t N>
const char* Find(const BestFit (&table)[N], char16_t unit) {
  const BestFit* found = std::lower_bound(
      std::begin(table), std::end(table), unit,
      [](const BestFit& entry, char16_t key) { return entry.unit < key; });
  return found != std::end(table) && found->unit == unit ? found->bytes : nullptr;
}

}  // namespace

const char* BestFitBytes(CodePage page, char16_t unit) {
  switch (page) {
    case CodePage::Windows1252: return Find(kBestFit1252, unit);
    case CodePage::UsAscii: return Find(kBestFit20127, unit);
    case CodePage::Japanese932: return Find(kBestFit932, unit);
    case CodePage::Utf8: break;
  }
  return nullptr;
}

}  // namespace qv_platform_internal
