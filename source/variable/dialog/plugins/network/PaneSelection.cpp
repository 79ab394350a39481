#include "variable/dialog/plugins/network/PaneSelection.h"

namespace qv::variable::dialog::plugins {

PaneIndex PaneForType(std::int32_t typeCode, bool isArray) {
  if (typeCode < kFirstTypeCode || typeCode > kLastTypeCode) return kNoPane;
  switch (typeCode) {
    case kStringTypeCode:
      return isArray ? kGenericPane : kStringPane;
    case kWaveformTypeCode:
      return isArray ? kWaveformArrayPane : kWaveformPane;
    case kVariantTypeCode:
      return kGenericPane;
    default:  // numbers
      return isArray ? kNumericArrayPane : kNumericPane;
  }
}

// A string's element size is its length, which only a string that is not an
// array has; for the other kinds only arrays have elements.
bool StoresElementSize(std::int32_t typeCode, bool isArray) {
  return isArray != (typeCode == kStringTypeCode);
}

}  // namespace qv::variable::dialog::plugins
