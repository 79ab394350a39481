#include "variable/dialog/plugins/network/PaneSelection.h"

namespace qv::variable::dialog::plugins {

PaneIndex PaneForType(std::int32_t typeCode, bool isArray) {
  if (typeCode < 0 || typeCode > 14) return kNoPane;
  switch (typeCode) {
    case 11:
      return isArray ? kGenericPane : kStringPane;
    case 12:
      return isArray ? kWaveformArrayPane : kWaveformPane;
    case 14:
      return kGenericPane;
    default:  // 0 to 10 and 13: numbers
      return isArray ? kNumericArrayPane : kNumericPane;
  }
}

}  // namespace qv::variable::dialog::plugins
