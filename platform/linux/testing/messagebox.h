// Capturing message boxes in tests.
#pragma once

#include "platform/win32.h"

#include <functional>
#include <string>
#include <vector>

namespace qv_platform_testing {

struct MessageBoxCall {
  HWND owner;
  std::string text;
  std::string caption;
  unsigned flags;
};

// From now on MessageBoxA records each call instead of writing it to standard
// error and answers `answer`.
void CaptureMessageBoxes(int answer = IDOK);

// From now on MessageBoxA records each call and answers what the handler
// returns; the handler runs on the caller's thread (it may block, as a box that
// is not yet closed does).
void HandleMessageBoxes(std::function<int(const MessageBoxCall&)> handler);

// The calls recorded since capturing began, oldest first.
std::vector<MessageBoxCall> CapturedMessageBoxes();

// Back to writing to standard error; forgets the recorded calls.
void StopCapturingMessageBoxes();

}  // namespace qv_platform_testing
