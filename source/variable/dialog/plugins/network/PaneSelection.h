// Which buffering pane shows a variable, by the data-type code and array flag
// that the host reports for it.
#pragma once

#include <cstdint>

namespace qv::variable::dialog::plugins {

// Stack indexes of the Network page's buffering panes.
enum PaneIndex : std::int32_t {
  kNumericPane = 0,
  kNumericArrayPane = 1,
  kStringPane = 2,
  kWaveformPane = 3,
  kWaveformArrayPane = 4,
  kGenericPane = 5,
  kNoPane = -1,  // the code is outside 0 to 14
};

// Codes 0 to 10 and 13 are numbers, 11 strings, 12 waveforms and 14 data sized
// in bytes. A string array and any code 14 go to the generic pane.
PaneIndex PaneForType(std::int32_t typeCode, bool isArray);

}  // namespace qv::variable::dialog::plugins
