// The fuzz targets' way of reporting a broken property: say what was seen and
// abort, so that libFuzzer keeps the input as a crash. The text goes through
// the sanitizers' report channel too, which stays open when libFuzzer closes
// the target's standard error (-close_fd_mask=2).
#pragma once

#include <sanitizer/common_interface_defs.h>

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition, ...)                                                         \
  do {                                                                                     \
    if (!(condition)) {                                                                    \
      char fuzzDetail_[512];                                                               \
      std::snprintf(fuzzDetail_, sizeof fuzzDetail_, __VA_ARGS__);                         \
      char fuzzReport_[768];                                                               \
      std::snprintf(fuzzReport_, sizeof fuzzReport_, "%s:%d: property failed: %s: %s",     \
                    __FILE__, __LINE__, #condition, fuzzDetail_);                          \
      std::fprintf(stderr, "%s\n", fuzzReport_);                                           \
      __sanitizer_report_error_summary(fuzzReport_);                                       \
      std::abort();                                                                        \
    }                                                                                      \
  } while (0)
