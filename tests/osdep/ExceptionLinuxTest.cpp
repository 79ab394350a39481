// The exceptions over the Linux layer: the exact system texts that WinError
// takes, and constructors whose task allocations are refused.
#include "osdep/Exception.h"
#include "platform/testing.h"
#include "support/TaskBlockCheck.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <new>

namespace {

namespace ex = qv::brel::exception;
namespace os = qv::brel::osdep;
using qv::brel::AString;
using qv::brel::WString;
namespace control = qv_platform_testing;

struct TextCase {
  std::uint32_t number;
  const char* message;
};

TEST(WinErrorLinux, SystemTextsLoseFullStopAndLineEnd) {
  const TextCase cases[] = {
      {0, "The operation completed successfully"},
      {2, "The system cannot find the file specified"},
      {3, "The system cannot find the path specified"},
      {4, "The system cannot open the file"},
      {5, "Access is denied"},
      {6, "The handle is invalid"},
      {8, "Not enough memory resources are available to process this command"},
      {11, "An attempt was made to load a program with an incorrect format"},
      {14, "Not enough memory resources are available to complete this operation"},
      {15, "The system cannot find the drive specified"},
      {16, "The directory cannot be removed"},
      {19, "The media is write protected"},
      {20, "The system cannot find the device specified"},
      {23, "Data error (cyclic redundancy check)"},
      {32, "The process cannot access the file because it is being used by another process"},
      {33,
       "The process cannot access the file because another process has locked a portion of the "
       "file"},
      {38, "Reached the end of the file"},
      {39, "The disk is full"},
      {53, "The network path was not found"},
      {80, "The file exists"},
      {87, "The parameter is incorrect"},
      {122, "The data area passed to a system call is too small"},
      {126, "The specified module could not be found"},
      {127, "The specified procedure could not be found"},
      {2250, "This network connection does not exist"},
      {1u, "Incorrect function"},
      {12345u, "Unknown error"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "error " << c.number);
    const os::WinError e(c.number);
    EXPECT_STREQ(e.what(), c.message);
    EXPECT_EQ(e.osError(), static_cast<std::int32_t>(c.number));
    SetLastError(c.number);
    const os::WinError fromLastError;
    EXPECT_STREQ(fromLastError.what(), c.message);
  }
}

class ExceptionFaults : public qv_test::TaskBlockCheck {
 protected:
  // Builds with the n-th task request failing, n = 1, 2, ..., until a build
  // makes fewer than n requests; answers how many attempts failed with
  // std::bad_alloc.
  template <class Build>
  int failuresUntilBuilt(Build build) {
    const long live = control::LiveTaskBlocks();
    int failures = 0;
    for (long n = 1; n < 32; ++n) {
      control::FailTaskAllocation(n);
      try {
        build();
        const long requests = control::TaskAllocationRequests();
        control::FailTaskAllocation(0);
        if (requests < n) return failures;
      } catch (const std::bad_alloc& failure) {
        control::FailTaskAllocation(0);
        ++failures;
        EXPECT_STREQ(failure.what(), "bad allocation");
      }
      EXPECT_EQ(control::LiveTaskBlocks(), live);
    }
    ADD_FAILURE() << "never built";
    return -1;
  }
};

TEST_F(ExceptionFaults, ConstructorsThrowBadAllocAndLeakNothing) {
  // "Unknown error", the system text, and the growth of the message to it.
  EXPECT_EQ(failuresUntilBuilt([] { os::WinError e(32u); }), 3);
  // A text of 7 to 13 units ("Invalid flags") keeps the block of "Unknown
  // error": no growth.
  EXPECT_EQ(failuresUntilBuilt([] { os::WinError e(1004u); }), 2);
  EXPECT_EQ(failuresUntilBuilt([] { os::WinError e(12345u); }), 1);
  EXPECT_EQ(failuresUntilBuilt([] { os::OSException e; }), 1);
  // The text of strerror, then the message's copy of it.
  EXPECT_EQ(failuresUntilBuilt([] {
              errno = EACCES;
              os::PosixError e;
            }),
            2);
  const WString path(QV_W("C:\\x"));
  // The prefix, the converted path, the growth and the message's copy; a
  // refused doubled growth request fails quietly (the exact one follows).
  EXPECT_EQ(failuresUntilBuilt([&] { ex::AccessDenied e(path); }), 3);
  const os::WinError original(5u);
  // WithLocation copies its argument and returns a copy: two messages.
  EXPECT_EQ(failuresUntilBuilt([&] { os::WinError copy = ex::WithLocation(original, "f", 1); }),
            2);
}

}  // namespace
