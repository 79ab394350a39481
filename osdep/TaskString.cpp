// The constructors of AString and WString that convert between the system ANSI
// code page and UTF-16.
#include "osdep/TaskString.h"

#include "osdep/AnsiToWide.h"

#include <memory>

namespace qv::brel {

namespace {

template <class Target, class Source, class Convert>
void ConvertInto(Target& target, const Source* first, const Source* last, Convert convert) {
  using Unit = typename Target::value_type;
  Unit* outFirst = nullptr;
  Unit* outLast = nullptr;
  convert(first, last, "", outFirst, outLast);
  std::unique_ptr<Unit[]> temporary(outFirst);
  target = Target(outFirst, outLast);
}

}  // namespace

AString::AString(const WCHAR* s) : Base() {
  if (!s || !*s) return;
  ConvertInto(*this, s, s + WString::measure(s), osdep::WideToAnsi);
}

AString::AString(const WString& s) : Base() {
  if (s.empty()) return;
  ConvertInto(*this, s.begin(), s.end(), osdep::WideToAnsi);
}

WString::WString(const char* s) : Base() {
  if (!s || !*s) return;
  ConvertInto(*this, s, s + AString::measure(s), osdep::AnsiToWide);
}

}  // namespace qv::brel
