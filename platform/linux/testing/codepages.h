#pragma once

namespace qv_platform_testing {

// Number of MultiByteToWideChar and WideCharToMultiByte calls made through
// this copy of the layer since the process started.
long CodePageConversionCalls();

}  // namespace qv_platform_testing
