// Code-page conversions on arbitrary bytes and arbitrary UTF-16 units, for
// every code page the layer serves and some it does not, with and without
// flags. Properties:
//   - the size query and the conversion agree, and the conversion writes no
//     unit beyond the count it answers (sentinel and guard units);
//   - a buffer one unit short fails with ERROR_INSUFFICIENT_BUFFER and writes
//     nothing past its end;
//   - with flags 0 a served code page converts any non-empty input;
//   - an unknown code page fails with ERROR_INVALID_PARAMETER;
//   - text decoded from bytes encodes and decodes back to the same text;
//   - the support library's AnsiToWide and WideToAnsi agree with the layer.
#include "FuzzCheck.h"

#include "osdep/AnsiToWide.h"
#include "osdep/Exception.h"
#include "platform/win32.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

namespace {

const UINT kServed[] = {CP_ACP, CP_UTF8, 1252, 20127, 932};
const char* const kNames[] = {"", "US-ASCII", "cp932"};
const UINT kNamedPages[] = {CP_ACP, 20127, 932};
constexpr WCHAR kSentinel = 0xBEEF;
constexpr char kByteSentinel = '\x5A';
constexpr int kGuard = 8;

bool IsServed(UINT page) {
  for (UINT p : kServed)
    if (p == page) return true;
  return page == CP_OEMCP || page == CP_THREAD_ACP;
}

std::u16string ToWide(UINT page, DWORD flags, const std::string& bytes) {
  const int length = static_cast<int>(bytes.size());
  SetLastError(0xdeadbeef);
  const int n = MultiByteToWideChar(page, flags, bytes.data(), length, nullptr, 0);
  if (!IsServed(page)) {
    FUZZ_CHECK(n == 0 && GetLastError() == ERROR_INVALID_PARAMETER, "page %u answered %d", page, n);
    return u"";
  }
  if (flags == 0 && length > 0) FUZZ_CHECK(n > 0, "page %u refused %d bytes", page, length);
  if (n <= 0) return u"";

  std::vector<WCHAR> buffer(static_cast<std::size_t>(n) + kGuard, kSentinel);
  SetLastError(0xdeadbeef);
  const int written = MultiByteToWideChar(page, flags, bytes.data(), length, buffer.data(), n);
  FUZZ_CHECK(written == n, "page %u: query %d, conversion %d", page, n, written);
  for (int i = n; i < n + kGuard; ++i) FUZZ_CHECK(buffer[i] == kSentinel, "guard unit %d written", i);

  if (n > 1) {
    std::vector<WCHAR> shortBuffer(static_cast<std::size_t>(n) + kGuard, kSentinel);
    SetLastError(0xdeadbeef);
    const int refused =
        MultiByteToWideChar(page, flags, bytes.data(), length, shortBuffer.data(), n - 1);
    FUZZ_CHECK(refused == 0 && GetLastError() == ERROR_INSUFFICIENT_BUFFER,
               "short buffer: %d, error %u", refused, GetLastError());
    for (int i = n - 1; i < n + kGuard; ++i)
      FUZZ_CHECK(shortBuffer[i] == kSentinel, "short buffer: unit %d written", i);
  }
  return std::u16string(reinterpret_cast<const char16_t*>(buffer.data()), static_cast<std::size_t>(n));
}

std::string ToBytes(UINT page, DWORD flags, const std::u16string& wide) {
  const auto* units = reinterpret_cast<const WCHAR*>(wide.data());
  const int length = static_cast<int>(wide.size());
  SetLastError(0xdeadbeef);
  const int n = WideCharToMultiByte(page, flags, units, length, nullptr, 0, nullptr, nullptr);
  if (!IsServed(page)) {
    FUZZ_CHECK(n == 0 && GetLastError() == ERROR_INVALID_PARAMETER, "page %u answered %d", page, n);
    return "";
  }
  if (flags == 0 && length > 0) FUZZ_CHECK(n > 0, "page %u refused %d units", page, length);
  if (n <= 0) return "";

  std::vector<char> buffer(static_cast<std::size_t>(n) + kGuard, kByteSentinel);
  const int written =
      WideCharToMultiByte(page, flags, units, length, buffer.data(), n, nullptr, nullptr);
  FUZZ_CHECK(written == n, "page %u: query %d, conversion %d", page, n, written);
  for (int i = n; i < n + kGuard; ++i)
    FUZZ_CHECK(buffer[i] == kByteSentinel, "guard byte %d written", i);

  if (n > 1) {
    std::vector<char> shortBuffer(static_cast<std::size_t>(n) + kGuard, kByteSentinel);
    SetLastError(0xdeadbeef);
    const int refused = WideCharToMultiByte(page, flags, units, length, shortBuffer.data(), n - 1,
                                            nullptr, nullptr);
    FUZZ_CHECK(refused == 0 && GetLastError() == ERROR_INSUFFICIENT_BUFFER,
               "short buffer: %d, error %u", refused, GetLastError());
    for (int i = n - 1; i < n + kGuard; ++i)
      FUZZ_CHECK(shortBuffer[i] == kByteSentinel, "short buffer: byte %d written", i);
  }
  return std::string(buffer.data(), static_cast<std::size_t>(n));
}

// The support library's conversions by code-page name: the same text as the
// layer gives with flags 0, or an exception of the library's family.
void CheckLibrary(const std::string& bytes, std::size_t nameIndex) {
  const char* name = kNames[nameIndex];
  const UINT page = kNamedPages[nameIndex];
  WCHAR* first = nullptr;
  WCHAR* last = nullptr;
  try {
    qv::brel::osdep::AnsiToWide(bytes.data(), bytes.data() + bytes.size(), name, first, last);
  } catch (const qv::brel::exception::Exception&) {
    FUZZ_CHECK(false, "AnsiToWide refused %zu bytes in \"%s\"", bytes.size(), name);
  }
  const std::u16string wide(reinterpret_cast<const char16_t*>(first),
                            static_cast<std::size_t>(last - first));
  FUZZ_CHECK(*last == 0, "AnsiToWide: no terminator");
  FUZZ_CHECK(wide == ToWide(page, 0, bytes), "AnsiToWide differs from the layer in \"%s\"", name);

  char* narrowFirst = nullptr;
  char* narrowLast = nullptr;
  qv::brel::osdep::WideToAnsi(first, last, name, narrowFirst, narrowLast);
  const std::string narrow(narrowFirst, static_cast<std::size_t>(narrowLast - narrowFirst));
  FUZZ_CHECK(*narrowLast == 0, "WideToAnsi: no terminator");
  FUZZ_CHECK(narrow == ToBytes(page, 0, wide), "WideToAnsi differs from the layer in \"%s\"", name);
  delete[] first;
  delete[] narrowFirst;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::uint8_t pick = input.ConsumeIntegral<std::uint8_t>();
  UINT page = kServed[pick % 5];
  if (pick >= 250) page = input.ConsumeIntegral<UINT>();
  DWORD flags = 0;
  switch (input.ConsumeIntegralInRange<int>(0, 7)) {
    case 1: flags = MB_ERR_INVALID_CHARS; break;
    case 2: flags = MB_PRECOMPOSED; break;
    case 3: flags = input.ConsumeIntegral<DWORD>(); break;
    default: break;
  }
  const bool unitsFromBytes = input.ConsumeBool();
  const std::string bytes = input.ConsumeRemainingBytesAsString();

  const std::u16string wide = ToWide(page, flags, bytes);
  if (flags == 0 && IsServed(page)) {
    // Decoded text holds only what the code page can stand for, so it must
    // come back unchanged through its own encoding.
    const std::string encoded = ToBytes(page, 0, wide);
    FUZZ_CHECK(ToWide(page, 0, encoded) == wide, "page %u: decoded text does not come back", page);
    CheckLibrary(bytes, pick % 3);
  }
  if (unitsFromBytes) {
    // Arbitrary UTF-16 units, lone surrogates included.
    std::u16string units(bytes.size() / 2, u'\0');
    std::memcpy(&units[0], bytes.data(), units.size() * 2);
    ToBytes(page, flags == MB_ERR_INVALID_CHARS ? WC_ERR_INVALID_CHARS : flags, units);
  }
  return 0;
}
