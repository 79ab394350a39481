// Unsigned integers to digits in bases 2 to 36.
#pragma once

#include "osdep/TaskString.h"

#include <cstdint>

namespace qv::brel::osdep {

// The digits of value in base, most significant first, upper-case letters, no
// sign, prefix or fill. Throws UnableToConvert for a base of 0, 1 or above 36.
WString IntegerToString(std::uint32_t value, std::uint32_t base);

}  // namespace qv::brel::osdep
