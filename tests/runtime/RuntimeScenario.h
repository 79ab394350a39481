// Helpers of the runtime binding tests. The binding is process-wide and binds
// once, so every scenario runs in a fresh child process (a death test in the
// style that starts the program anew) and reports what it saw on standard
// error, where the parent matches it.
#pragma once

#include "platform/linux/paths.h"
#include "platform/win32.h"
#include "support/MessageBoxCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace runtime_test {

// A file of the build in Windows form: on drive Z:, the root of the Linux
// file system (under Wine, and in the platform layer on Linux).
inline std::string BuildFile(const std::string& unixPath) {
  return qv_platform_internal::WindowsFormOf(unixPath);
}

// The Windows form of a stand-in module's file in the build's module folder.
inline std::string FakeModule(const char* dllName) {
  return BuildFile(std::string(QV_FAKE_MODULE_DIR) + "/" + dllName);
}

// What a stand-in runtime module reports about the blocks given back to it.
inline long Disposals(HMODULE module) {
  using Count = long (*)();
  FARPROC f = GetProcAddress(module, "FakeRuntimeDisposals");
  return f ? reinterpret_cast<Count>(reinterpret_cast<void (*)()>(f))() : -1;
}

inline void* LastDisposed(HMODULE module) {
  using Last = void* (*)();
  FARPROC f = GetProcAddress(module, "FakeRuntimeLastDisposed");
  return f ? reinterpret_cast<Last>(reinterpret_cast<void (*)()>(f))() : nullptr;
}

// Reports every message box on standard error, one line each, so that the
// parent can check owner, flags, caption and text; the box answers IDOK. The
// capture lasts until the (child) process ends.
inline qv_test::MessageBoxCapture& ReportMessageBoxes() {
  static qv_test::MessageBoxCapture* capture =
      new qv_test::MessageBoxCapture([](const qv_test::MessageBoxCall& call) {
        std::fprintf(stderr, "box owner=%s flags=0x%04x caption=<%s> text=<%s>\n",
                     call.owner ? "set" : "null", static_cast<unsigned>(call.flags),
                     call.caption.c_str(), call.text.c_str());
        std::fflush(stderr);
        return IDOK;
      });
  return *capture;
}

// The line ReportMessageBoxes writes for a box, as a regular expression.
inline std::string BoxLine(unsigned flags, const std::string& caption, const std::string& text) {
  char head[64];
  std::snprintf(head, sizeof head, "box owner=null flags=0x%04x caption=<", flags);
  std::string pattern = head;
  auto escaped = [](const std::string& s) {
    std::string out;
    for (char c : s) {
      if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) out += '\\';
      out += c;
    }
    return out;
  };
  return pattern + escaped(caption) + ">.text=<" + escaped(text) + ">";
}

// Ends a child scenario that went as planned.
[[noreturn]] inline void Done(const char* report) {
  std::fprintf(stderr, "%s\n", report);
  std::fflush(stderr);
  std::_Exit(0);
}

}  // namespace runtime_test

namespace runtime_test {

// In a child scenario: ends it with exit code 2 and the reason when a
// condition does not hold (a child cannot report a failed expectation).
inline void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "requirement failed: %s\n", what);
  std::fflush(stderr);
  std::_Exit(2);
}

}  // namespace runtime_test
