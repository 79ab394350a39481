// Captures the program's message boxes instead of showing them: while a
// MessageBoxCapture lives, every MessageBoxA call of the program (from any
// thread) is recorded and answered with the chosen result, and no box appears.
//
// On Windows the program's import of MessageBoxA is replaced (ImportHook); the
// support library is linked into the test program, so its calls are caught.
// On Linux the platform layer's capture control does the same.
#pragma once

#include "platform/win32.h"

#include <string>
#include <vector>

#if defined(_WIN32)
#include "support/ImportHook.h"

#include <mutex>
#else
#include "platform/testing.h"
#endif

namespace qv_test {

struct MessageBoxCall {
  HWND owner;
  std::string text;
  std::string caption;
  UINT flags;
};

#if defined(_WIN32)

class MessageBoxCapture {
 public:
  // `module` is the module whose calls are caught (the program when null).
  explicit MessageBoxCapture(int answer = IDOK, HMODULE module = nullptr)
      : answer_(answer),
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
    std::lock_guard<std::mutex> lock(Mutex());
    MessageBoxCapture* capture = Active();
    if (!capture) return IDOK;
    capture->calls_.push_back({owner, text ? text : "", caption ? caption : "", flags});
    return capture->answer_;
  }
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  static MessageBoxCapture*& Active() {
    static MessageBoxCapture* active = nullptr;
    return active;
  }

  int answer_;
  std::vector<MessageBoxCall> calls_;
  ImportHook hook_;
};

#else

class MessageBoxCapture {
 public:
  explicit MessageBoxCapture(int answer = IDOK, HMODULE = nullptr) {
    qv_platform_testing::CaptureMessageBoxes(answer);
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
