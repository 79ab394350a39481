// Captures the program's message boxes instead of showing them: while a
// MessageBoxCapture lives, every MessageBoxA call of the program (from any
// thread) is recorded and answered with the chosen result, or handed to a
// handler that answers it, and no box appears.
//
// On Windows the program's import of MessageBoxA is replaced (ImportHook); the
// support library is linked into the test program, so its calls are caught.
// On Linux the platform layer's capture control does the same.
#pragma once

#include "platform/win32.h"

#include <functional>
#include <string>
#include <vector>

#if defined(_WIN32)
#include "support/ImportHook.h"

#include <mutex>
#include <utility>
#else
#include "platform/testing.h"

#include <utility>
#endif

namespace qv_test {

struct MessageBoxCall {
  HWND owner;
  std::string text;
  std::string caption;
  UINT flags;
};

// Answers a captured box; runs on the caller's thread, as a box does.
using MessageBoxHandler = std::function<int(const MessageBoxCall&)>;

#if defined(_WIN32)

class MessageBoxCapture {
 public:
  // `module` is the module whose calls are caught (the program when null).
  explicit MessageBoxCapture(int answer = IDOK, HMODULE module = nullptr)
      : MessageBoxCapture([answer](const MessageBoxCall&) { return answer; }, module) {}
  explicit MessageBoxCapture(MessageBoxHandler handler, HMODULE module = nullptr)
      : handler_(std::move(handler)),
        hook_("user32.dll", "MessageBoxA", reinterpret_cast<void*>(&Replacement), module) {
    std::lock_guard<std::mutex> lock(Mutex());
    Active() = this;
  }
  ~MessageBoxCapture() {
    std::lock_guard<std::mutex> lock(Mutex());
    Active() = nullptr;
  }
  MessageBoxCapture(const MessageBoxCapture&) = delete;
  MessageBoxCapture& operator=(const MessageBoxCapture&) = delete;

  // Whether the module calls MessageBoxA at all (else nothing can be caught).
  bool installed() const { return hook_.installed(); }

  // The calls recorded so far, oldest first.
  std::vector<MessageBoxCall> calls() const {
    std::lock_guard<std::mutex> lock(Mutex());
    return calls_;
  }

 private:
  static int WINAPI Replacement(HWND owner, LPCSTR text, LPCSTR caption, UINT flags) {
    const MessageBoxCall call{owner, text ? text : "", caption ? caption : "", flags};
    MessageBoxHandler handler;
    {
      std::lock_guard<std::mutex> lock(Mutex());
      MessageBoxCapture* capture = Active();
      if (!capture) return IDOK;
      capture->calls_.push_back(call);
      handler = capture->handler_;
    }
    // Outside the lock: a handler may block, as a box that is not yet closed does.
    return handler(call);
  }
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  static MessageBoxCapture*& Active() {
    static MessageBoxCapture* active = nullptr;
    return active;
  }

  MessageBoxHandler handler_;
  std::vector<MessageBoxCall> calls_;
  ImportHook hook_;
};

#else

class MessageBoxCapture {
 public:
  explicit MessageBoxCapture(int answer = IDOK, HMODULE = nullptr) {
    qv_platform_testing::CaptureMessageBoxes(answer);
  }
  explicit MessageBoxCapture(MessageBoxHandler handler, HMODULE = nullptr) {
    qv_platform_testing::HandleMessageBoxes(
        [handler = std::move(handler)](const qv_platform_testing::MessageBoxCall& call) {
          return handler({call.owner, call.text, call.caption, call.flags});
        });
  }
  ~MessageBoxCapture() { qv_platform_testing::StopCapturingMessageBoxes(); }
  MessageBoxCapture(const MessageBoxCapture&) = delete;
  MessageBoxCapture& operator=(const MessageBoxCapture&) = delete;

  bool installed() const { return true; }

  std::vector<MessageBoxCall> calls() const {
    std::vector<MessageBoxCall> calls;
    for (const qv_platform_testing::MessageBoxCall& call :
         qv_platform_testing::CapturedMessageBoxes())
      calls.push_back({call.owner, call.text, call.caption, call.flags});
    return calls;
  }
};

#endif

}  // namespace qv_test
