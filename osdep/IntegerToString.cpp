#include "osdep/IntegerToString.h"

#include "osdep/Exception.h"

#include <memory>

namespace qv::brel::osdep {

namespace {

const char kSourceFile[] = "osdep\\IntegerToString";

WCHAR DigitCharacter(std::uint32_t remainder, std::uint32_t base) {
  static const char alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  if (base < 2 || base > 36 || remainder >= base || remainder >= 36)
    QV_THROW(exception::UnableToConvert());
  return static_cast<WCHAR>(alphabet[remainder]);
}

}  // namespace

WString IntegerToString(std::uint32_t value, std::uint32_t base) {
  constexpr int kSize = 33;
  std::unique_ptr<WCHAR[]> buffer(new WCHAR[kSize]);
  if (base == 0) QV_THROW(exception::UnableToConvert());
  for (int i = 0; i < kSize; ++i) buffer[i] = 0;
  int position = kSize - 1;  // stays 0: the terminator
  do {
    const std::uint32_t remainder = value % base;
    value /= base;
    --position;
    if (position < 0) QV_THROW(exception::UnableToConvert());
    buffer[position] = DigitCharacter(remainder, base);
  } while (value != 0);
  return WString(buffer.get() + position, buffer.get() + kSize - 1);
}

}  // namespace qv::brel::osdep
