// The Microsoft C runtime's wide character classes, from a table of Windows'
// own answers (made by tests/sweep/make-tables.sh): Windows classifies by its
// own tables, whatever the locale, and they differ from the C library's (the
// digits of other scripts are digits, not letters, U+00AA and U+00BA are
// punctuation; every character above U+00FF that Windows defines carries the
// bit 0x0200).
#include "platform/win32.h"

#include <algorithm>
#include <iterator>

namespace {

struct ClassRun {
  char16_t first;
  unsigned short classes;
};

// Runs of units with the same classes, sorted; the first starts at U+0000.
constexpr ClassRun kClassRuns[] = {
#include "platform/linux/tables/classes.inc"
};

}  // namespace

int qv_ms_iswctype(WCHAR unit, unsigned short mask) {
  const ClassRun* after = std::upper_bound(
      std::begin(kClassRuns), std::end(kClassRuns), static_cast<char16_t>(unit),
      [](char16_t key, const ClassRun& run) { return key < run.first; });
  return (after - 1)->classes & mask;
}
