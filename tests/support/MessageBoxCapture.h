// Captures the program's message boxes instead of showing them: while a
// MessageBoxCapture lives, every MessageBoxA call of the program (from any
// thread) is recorded and answered with the chosen result, and no box appears.
//
// On Windows the program's import of MessageBoxA is replaced (ImportHook). The
// support library is linked into the test program, so its calls are caught.
#pragma once

#if defined(_WIN32)

#include "support/ImportHook.h"

#include <mutex>
#include <string>
#include <vector>

namespace qv_test {

struct MessageBoxCall {
  HWND owner;
  std::string text;
  std::string caption;
  UINT flags;
  DWORD threadId;  // the thread that asked for the box
};

class MessageBoxCapture {
 public:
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

  std::vector<MessageBoxCall> calls() const {
    std::lock_guard<std::mutex> lock(Mutex());
    return calls_;
  }

 private:
  static int WINAPI Replacement(HWND owner, LPCSTR text, LPCSTR caption, UINT flags) {
    std::lock_guard<std::mutex> lock(Mutex());
    MessageBoxCapture* capture = Active();
    if (!capture) return IDOK;
    capture->calls_.push_back(
        {owner, text ? text : "", caption ? caption : "", flags, GetCurrentThreadId()});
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

}  // namespace qv_test

#endif
