// Message boxes on standard error (or captured by tests) and the end of the
// process.
#include "platform/win32.h"
#include "platform/testing.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

struct MessageBoxState {
  std::mutex mutex;
  bool capturing = false;
  int answer = IDOK;
  std::function<int(const qv_platform_testing::MessageBoxCall&)> handler;
  std::vector<qv_platform_testing::MessageBoxCall> calls;
};

MessageBoxState& State() {
  static MessageBoxState* state = new MessageBoxState;  // outlives static destructors
  return *state;
}

}  // namespace

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT flags) {
  qv_platform_testing::MessageBoxCall call{owner, text ? text : "", caption ? caption : "Error",
                                           flags};
  MessageBoxState& state = State();
  std::function<int(const qv_platform_testing::MessageBoxCall&)> handler;
  {
    std::lock_guard<std::mutex> hold(state.mutex);
    if (!state.capturing) {
      std::fprintf(stderr, "%s\n%s\n", call.caption.c_str(), call.text.c_str());
      std::fflush(stderr);
      return IDOK;
    }
    state.calls.push_back(call);
    if (!state.handler) return state.answer;
    handler = state.handler;
  }
  // The handler may block, as an open box blocks its caller; no lock is held.
  return handler(call);
}

void ExitProcess(UINT exitCode) {
  std::fflush(nullptr);
  std::exit(static_cast<int>(exitCode));
}

namespace qv_platform_testing {

void CaptureMessageBoxes(int answer) {
  MessageBoxState& state = State();
  std::lock_guard<std::mutex> hold(state.mutex);
  state.capturing = true;
  state.answer = answer;
  state.handler = nullptr;
}

void HandleMessageBoxes(std::function<int(const MessageBoxCall&)> handler) {
  MessageBoxState& state = State();
  std::lock_guard<std::mutex> hold(state.mutex);
  state.capturing = true;
  state.handler = std::move(handler);
}

std::vector<MessageBoxCall> CapturedMessageBoxes() {
  MessageBoxState& state = State();
  std::lock_guard<std::mutex> hold(state.mutex);
  return state.calls;
}

void StopCapturingMessageBoxes() {
  MessageBoxState& state = State();
  std::lock_guard<std::mutex> hold(state.mutex);
  state.capturing = false;
  state.handler = nullptr;
  state.calls.clear();
}

}  // namespace qv_platform_testing
