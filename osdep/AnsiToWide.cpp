#include "osdep/AnsiToWide.h"

#include "osdep/Exception.h"
#include "osdep/_GetCodePageID.h"

#include <climits>
#include <cstddef>

namespace qv::brel::osdep {

namespace {

const char kSourceFile[] = "osdep\\AnsiToWide";

// The system takes counts as positive ints: a longer range is refused as a
// whole rather than cut short, and a reversed one is refused too (a negative
// count would ask the system to read up to a terminator).
int SystemCount(std::ptrdiff_t units) {
  return units <= 0 || units > INT_MAX ? 0 : static_cast<int>(units);
}

}  // namespace

void AnsiToWide(const char* first, const char* last, const char* codePage, WCHAR*& outFirst,
                WCHAR*& outLast) {
  const UINT page = _GetCodePageID(codePage);
  if (first == last) {
    outFirst = new WCHAR[1]();
    outLast = outFirst;
    return;
  }
  const int length = SystemCount(last - first);
  if (length == 0) QV_THROW(WinError(static_cast<std::uint32_t>(ERROR_INVALID_PARAMETER)));
  const int n = MultiByteToWideChar(page, 0, first, length, nullptr, 0);
  if (n == 0) QV_THROW(WinError());
  WCHAR* buffer = new WCHAR[static_cast<std::size_t>(n) + 1];
  if (MultiByteToWideChar(page, 0, first, length, buffer, n) == 0) {
    WinError error;
    delete[] buffer;
    QV_THROW(error);
  }
  buffer[n] = 0;
  outFirst = buffer;
  outLast = buffer + n;
}

void WideToAnsi(const WCHAR* first, const WCHAR* last, const char* codePage, char*& outFirst,
                char*& outLast) {
  const UINT page = _GetCodePageID(codePage);
  if (first == last) {
    outFirst = new char[1]();
    outLast = outFirst;
    return;
  }
  const int length = SystemCount(last - first);
  int n = length == 0 ? 0 : WideCharToMultiByte(page, 0, first, length, nullptr, 0, nullptr, nullptr);
  if (n < 0) n = 0;
  // Zero-filled, so that a second call that fails leaves empty text.
  char* buffer = new char[static_cast<std::size_t>(n) + 1]();
  if (n > 0) WideCharToMultiByte(page, 0, first, length, buffer, n, nullptr, nullptr);
  buffer[n] = 0;
  outFirst = buffer;
  outLast = buffer + n;
}

}  // namespace qv::brel::osdep
