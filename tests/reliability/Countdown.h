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

// The countdown itself: for n = 1, 2, ... up to limit, runs run(n, calls),
// which makes the n-th call fail, does the scenario's work and tells in calls
// how many calls it counted; the countdown stops after the first run that
// counted fewer than n (it completed without meeting the failure), or after a
// fatal failure. Every run is traced with what failed.
template <class Run>
CountdownFigures Countdown(const char* what, bool persistent, long limit, Run run) {
  CountdownFigures figures;
  for (long n = 1; n <= limit; ++n) {
    SCOPED_TRACE(testing::Message() << what << " " << n << " fails" << (persistent ? " and on" : ""));
    long calls = 0;
    run(n, calls);
    ++figures.runs;
    if (calls < n) return figures;
    ++figures.faults;
    if (testing::Test::HasFatalFailure()) return figures;
  }
  ADD_FAILURE() << "the scenario still met a failure after " << limit << " runs";
  return figures;
}

// A fault that switches one of the layer's controls: start makes the n-th
// call fail, count answers the calls counted since, stop switches the
// control off.
struct ControlFault : Fault {
  std::function<void()> start;
  std::function<long()> count;
  std::function<void()> stop;
  bool armed = false;
  long calls = 0;  // calls counted while armed
  void arm() override {
    start();
    armed = true;
  }
  void disarm() override {
    if (!armed) return;
    calls = count();
    stop();
    armed = false;
  }
};

// A countdown in this process: run n resets the controls, makes the fault of
// run n with makeFault(n), runs the scenario and must leave as many task
// blocks as it found.
template <class MakeFault>
CountdownFigures RunCountdown(const Scenario& scenario, const char* what, bool persistent, long limit,
                              MakeFault makeFault) {
  return Countdown(what, persistent, limit, [&](long n, long& calls) {
    control::ResetTaskAllocatorControls();
    control::ResetFileControls();
    const long live = control::LiveTaskBlocks();
    ControlFault fault = makeFault(n);
    scenario(fault);
    fault.disarm();
    EXPECT_EQ(control::LiveTaskBlocks(), live) << "task blocks leaked";
    calls = fault.calls;
  });
}

// Runs scenario with the n-th task request after arm() failing (and, when
// persistent, every one after it) for n = 1, 2, ... until a run makes fewer
// than n requests.
inline CountdownFigures AllocationCountdown(const Scenario& scenario, bool persistent, long limit = 20000) {
  return RunCountdown(scenario, "task request", persistent, limit, [&](long n) {
    ControlFault fault;
    fault.start = [n, persistent] { control::FailTaskAllocation(n, persistent); };
    fault.count = [] { return control::TaskAllocationRequests(); };
    fault.stop = [] { control::ResetTaskAllocatorControls(); };
    return fault;
  });
}

// The same with the n-th file call of the kind, on files whose path contains
// pathPart, failing with errno EIO.
inline CountdownFigures FileCallCountdown(const Scenario& scenario, control::FileCall kind, bool persistent,
                                          const char* pathPart, long limit = 20000) {
  return RunCountdown(scenario, "file call", persistent, limit, [&](long n) {
    ControlFault fault;
    fault.start = [kind, n, persistent, pathPart] { control::FailFileCall(kind, n, persistent, pathPart); };
    fault.count = [kind] { return control::FileCallCount(kind); };
    fault.stop = [] { control::ResetFileControls(); };
    return fault;
  });
}

}  // namespace reliability
