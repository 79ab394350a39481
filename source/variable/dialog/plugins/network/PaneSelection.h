// Which buffering pane shows a variable, by the data-type code and array flag
// that the host reports for it, and which of the stored quantities the page
// reads for it.
#pragma once

#include <cstdint>

namespace qv::variable::dialog::plugins {

// The data-type codes that the host's getDefaultType reports: codes 0 to 10
// and 13 are numbers of the various kinds; the others are named here.
constexpr std::int32_t kFirstTypeCode = 0;
constexpr std::int32_t kStringTypeCode = 11;
constexpr std::int32_t kWaveformTypeCode = 12;
constexpr std::int32_t kVariantTypeCode = 14;  // any data, sized in bytes; the last code
constexpr std::int32_t kLastTypeCode = kVariantTypeCode;

// Stack indexes of the Network page's buffering panes.
enum PaneIndex : std::int32_t {
  kNumericPane = 0,
  kNumericArrayPane = 1,
  kStringPane = 2,
  kWaveformPane = 3,
  kWaveformArrayPane = 4,
  kGenericPane = 5,
  kNoPane = -1,  // the code is outside kFirstTypeCode to kLastTypeCode
};

// Numbers go to the numeric panes, strings to the string pane, waveforms to
// the waveform panes; a string array and any code 14 go to the generic pane.
PaneIndex PaneForType(std::int32_t typeCode, bool isArray);

// Whether a variable of this kind stores an element size ("Network:ElemSize"):
// every array but a string array (the elements in each array), and a string
// that is not an array (the characters per string). Numbers, waveforms and
// data sized in bytes that are not arrays, and string arrays, store none.
bool StoresElementSize(std::int32_t typeCode, bool isArray);

// Whether a variable of this kind stores the points per waveform
// ("Network:PointsPerWaveform"): waveforms and waveform arrays.
inline bool StoresPointsPerWaveform(std::int32_t typeCode) { return typeCode == kWaveformTypeCode; }

}  // namespace qv::variable::dialog::plugins
