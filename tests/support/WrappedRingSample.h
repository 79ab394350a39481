// The sample event log that the documentation shows twice, as a browser
// renders it and as qv-eventlog prints it: a ring of 6 rows that has wrapped
// (entries 4 to 9, the newest in row 3), written with the pictures yyyy-MM-dd
// and HH:mm:ss in UTC; entry 5's description holds markup. Linux only (it
// sets the layer's locale pictures).
#pragma once

#include "osdep/AbsTime.h"
#include "osdep/InternalEventLog.h"
#include "osdep/TaskString.h"
#include "platform/testing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace eventlog_sample {

// Sets the pictures (qv_platform_testing::ResetLocaleInfo resets them) and the
// time zone, then writes the log at path.
inline void WriteWrappedRing(const qv::brel::WString& path) {
  qv_platform_testing::SetLocaleInfo(LOCALE_SSHORTDATE, "yyyy-MM-dd");
  qv_platform_testing::SetLocaleInfo(LOCALE_STIMEFORMAT, "HH:mm:ss");
  qv_platform_testing::SetLocaleInfo(LOCALE_SDECIMAL, ".");
  setenv("TZ", "UTC", 1);
  qv::brel::osdep::InternalEventLog log(path, 6, 0);
  ASSERT_TRUE(log.isOpen());
  for (int n = 1; n <= 9; ++n) {
    std::string text = "entry " + std::to_string(n);
    if (n == 5) text += " <b>not bold</b> & \"quoted\"";
    ASSERT_TRUE(log.addEvent(qv::brel::osdep::AbsTime::FromParts(3029529600LL + 3600 * n, 1ull << 63), 1000,
                             "osdep\\NetworkPage", 100 + n, text.c_str()));
  }
}

}  // namespace eventlog_sample
