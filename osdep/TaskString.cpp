// The constructors of AString and WString that convert between the system ANSI
// code page and UTF-16.
#include "osdep/TaskString.h"

#include "osdep/AnsiToWide.h"

#include <memory>

namespace qv::brel {

namespace {

// Converts [first, last) with the system ANSI code page into a temporary buffer
// from the ordinary heap and hands it to `take`, which copies it into the new
// string's block; the temporary buffer is then freed.
template <class Unit, class Source, class Convert, class Take>
void ConvertThen(const Source* first, const Source* last, Convert convert, Take take) {
  Unit* outFirst = nullptr;
  Unit* outLast = nullptr;
  convert(first, last, "", outFirst, outLast);
  std::unique_ptr<Unit[]> temporary(outFirst);
  take(outFirst, static_cast<std::uint32_t>(outLast - outFirst));
}

}  // namespace

// Each of these allocates its block only when the converted text is known, so
// that its capacity equals its length; empty text is not converted at all.
AString::AString(const WCHAR* s) : Base(Unallocated{}) {
  if (!s || !*s) {
    allocateCopy(nullptr, 0);
    return;
  }
  ConvertThen<char>(s, s + WString::measure(s), osdep::WideToAnsi,
                    [this](const char* text, size_type n) { allocateCopy(text, n); });
}

AString::AString(const WString& s) : Base(Unallocated{}) {
  if (s.empty()) {
    allocateCopy(nullptr, 0);
    return;
  }
  ConvertThen<char>(s.begin(), s.end(), osdep::WideToAnsi,
                    [this](const char* text, size_type n) { allocateCopy(text, n); });
}

WString::WString(const char* s) : Base(Unallocated{}) {
  if (!s || !*s) {
    allocateCopy(nullptr, 0);
    return;
  }
  ConvertThen<WCHAR>(s, s + AString::measure(s), osdep::AnsiToWide,
                     [this](const WCHAR* text, size_type n) { allocateCopy(text, n); });
}

}  // namespace qv::brel
