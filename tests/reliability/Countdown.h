// Fault injection by countdown, in the manner of the most trusted database
// tests: a scenario runs once with the first task allocation (or the first
// file call of a kind) failing, then with the second, and so on, until a run
// completes without meeting the failure. Each run must end in its designed
// error path; the harness checks that no task block is left behind and counts
// the faults injected.
#pragma once

#include "platform/testing.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

namespace reliability {

namespace control = qv_platform_testing;

struct CountdownFigures {
  long faults = 0;  // runs that met the failure (and survived it)
  long runs = 0;    // all runs, the last one complete
};

// Prints a figure line that docs/reliability.md quotes, and records it in the
// test's XML output.
inline void ReportFigures(const std::string& what, const CountdownFigures& figures) {
  std::printf("[figures] %s: %ld faults injected and survived in %ld runs\n", what.c_str(), figures.faults,
              figures.runs);
  testing::Test::RecordProperty(what + " faults", std::to_string(figures.faults));
}

// The switch of one countdown run: a scenario prepares what it needs with
// everything working, calls arm(), does the operations under test, then calls
// disarm() before it checks their results (so that the checks themselves do
// not meet the failure). It catches what the operations' design lets through.
class Fault {
 public:
  virtual ~Fault() = default;
  virtual void arm() = 0;
  virtual void disarm() = 0;
};
using Scenario = std::function<void(Fault& fault)>;

// The countdown itself: for n = 1, 2, ... makes the fault of run n with
// makeFault(n), resets the controls, runs the scenario, and stops after the
// first run whose fault was met fewer than n times (its calls() below n).
// Every run must leave as many task blocks as it found.
template <class MakeFault>
CountdownFigures RunCountdown(const Scenario& scenario, const char* what, bool persistent, long limit,
                              MakeFault makeFault) {
  CountdownFigures figures;
  for (long n = 1; n <= limit; ++n) {
    SCOPED_TRACE(testing::Message() << what << " " << n << " fails" << (persistent ? " and on" : ""));
    control::ResetTaskAllocatorControls();
    control::ResetFileControls();
    const long live = control::LiveTaskBlocks();
    auto fault = makeFault(n);
    scenario(fault);
    fault.disarm();
    EXPECT_EQ(control::LiveTaskBlocks(), live) << "task blocks leaked";
    ++figures.runs;
    if (fault.calls < n) return figures;
    ++figures.faults;
    if (testing::Test::HasFatalFailure()) return figures;
  }
  ADD_FAILURE() << "the scenario still met a failure after " << limit << " runs";
  return figures;
}

// Runs scenario with the n-th task request after arm() failing (and, when
// persistent, every one after it) for n = 1, 2, ... until a run makes fewer
// than n requests.
inline CountdownFigures AllocationCountdown(const Scenario& scenario, bool persistent, long limit = 20000) {
  struct AllocationFault : Fault {
    long n = 0;
    bool persistent = false;
    bool armed = false;
    long calls = 0;  // task requests made while armed
    void arm() override {
      control::FailTaskAllocation(n, persistent);
      armed = true;
    }
    void disarm() override {
      if (!armed) return;
      calls = control::TaskAllocationRequests();
      control::ResetTaskAllocatorControls();
      armed = false;
    }
  };
  return RunCountdown(scenario, "task request", persistent, limit, [&](long n) {
    AllocationFault fault;
    fault.n = n;
    fault.persistent = persistent;
    return fault;
  });
}

// The same with the n-th file call of the kind, on files whose path contains
// pathPart, failing with errno EIO.
inline CountdownFigures FileCallCountdown(const Scenario& scenario, control::FileCall kind, bool persistent,
                                          const char* pathPart, long limit = 20000) {
  struct FileFault : Fault {
    control::FileCall kind = control::FileCall::Write;
    const char* pathPart = nullptr;
    long n = 0;
    bool persistent = false;
    bool armed = false;
    long calls = 0;  // file calls of the kind made while armed
    void arm() override {
      control::FailFileCall(kind, n, persistent, pathPart);
      armed = true;
    }
    void disarm() override {
      if (!armed) return;
      calls = control::FileCallCount(kind);
      control::ResetFileControls();
      armed = false;
    }
  };
  return RunCountdown(scenario, "file call", persistent, limit, [&](long n) {
    FileFault fault;
    fault.kind = kind;
    fault.pathPart = pathPart;
    fault.n = n;
    fault.persistent = persistent;
    return fault;
  });
}

}  // namespace reliability
