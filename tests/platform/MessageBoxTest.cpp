// Message boxes and the end of the process in the Linux layer.
#include "platform/testing.h"
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <thread>

namespace {

using qv_platform_testing::CaptureMessageBoxes;
using qv_platform_testing::CapturedMessageBoxes;
using qv_platform_testing::HandleMessageBoxes;
using qv_platform_testing::MessageBoxCall;
using qv_platform_testing::StopCapturingMessageBoxes;

static_assert(MB_OK == 0 && MB_OKCANCEL == 1 && MB_ABORTRETRYIGNORE == 2 && MB_YESNOCANCEL == 3 &&
                  MB_YESNO == 4 && MB_RETRYCANCEL == 5,
              "button sets");
static_assert(MB_ICONHAND == 0x10 && MB_ICONERROR == 0x10 && MB_ICONSTOP == 0x10 &&
                  MB_ICONQUESTION == 0x20 && MB_ICONEXCLAMATION == 0x30 &&
                  MB_ICONWARNING == 0x30 && MB_ICONASTERISK == 0x40 &&
                  MB_ICONINFORMATION == 0x40,
              "icons");
static_assert(MB_DEFBUTTON2 == 0x100 && MB_DEFBUTTON3 == 0x200 && MB_APPLMODAL == 0 &&
                  MB_SYSTEMMODAL == 0x1000 && MB_TASKMODAL == 0x2000 &&
                  MB_SETFOREGROUND == 0x10000 && MB_TOPMOST == 0x40000 &&
                  MB_SERVICE_NOTIFICATION == 0x200000,
              "modality and others");
static_assert(IDOK == 1 && IDCANCEL == 2 && IDABORT == 3 && IDRETRY == 4 && IDIGNORE == 5 &&
                  IDYES == 6 && IDNO == 7,
              "answers");

class MessageBoxes : public testing::Test {
 protected:
  void TearDown() override { StopCapturingMessageBoxes(); }
};

TEST_F(MessageBoxes, WithoutCaptureWriteCaptionAndTextToStandardErrorAndAnswerOk) {
  testing::internal::CaptureStderr();
  const int answer = MessageBoxA(nullptr, "Line one\nline two", "Caption", MB_YESNO | MB_ICONHAND);
  const std::string written = testing::internal::GetCapturedStderr();
  EXPECT_EQ(answer, IDOK);
  EXPECT_EQ(written, "Caption\nLine one\nline two\n");
}

TEST_F(MessageBoxes, NullCaptionIsErrorAndNullTextIsEmpty) {
  testing::internal::CaptureStderr();
  MessageBoxA(nullptr, nullptr, nullptr, MB_OK);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error\n\n");
}

TEST_F(MessageBoxes, CaptureRecordsEveryCallAndAnswersAsChosen) {
  CaptureMessageBoxes(IDCANCEL);
  HWND owner = reinterpret_cast<HWND>(0x1234);
  testing::internal::CaptureStderr();
  EXPECT_EQ(MessageBoxA(owner, "first", "One", MB_OKCANCEL), IDCANCEL);
  EXPECT_EQ(MessageBoxA(nullptr, "second", nullptr, 0x2010), IDCANCEL);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  const std::vector<MessageBoxCall> calls = CapturedMessageBoxes();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].owner, owner);
  EXPECT_EQ(calls[0].text, "first");
  EXPECT_EQ(calls[0].caption, "One");
  EXPECT_EQ(calls[0].flags, static_cast<unsigned>(MB_OKCANCEL));
  EXPECT_EQ(calls[1].owner, nullptr);
  EXPECT_EQ(calls[1].caption, "Error");
  EXPECT_EQ(calls[1].flags, 0x2010u);
}

TEST_F(MessageBoxes, StopForgetsTheCallsAndWritesAgain) {
  CaptureMessageBoxes();
  MessageBoxA(nullptr, "kept", "K", MB_OK);
  StopCapturingMessageBoxes();
  EXPECT_TRUE(CapturedMessageBoxes().empty());
  testing::internal::CaptureStderr();
  MessageBoxA(nullptr, "shown", "S", MB_OK);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "S\nshown\n");
}

TEST_F(MessageBoxes, HandlerAnswersAndMayHoldTheCallerAsAnOpenBoxDoes) {
  std::promise<void> close;
  std::shared_future<void> closed = close.get_future().share();
  std::atomic<bool> shown{false};
  HandleMessageBoxes([&](const MessageBoxCall& call) {
    if (call.text != "retry?") return IDABORT;
    shown = true;
    closed.wait();
    return IDRETRY;
  });
  std::atomic<bool> returned{false};
  int answer = 0;
  std::thread caller([&] {
    answer = MessageBoxA(nullptr, "retry?", "Q", MB_RETRYCANCEL);
    returned = true;
  });
  while (!shown) std::this_thread::yield();
  // Another thread's box is not held up by the open one.
  std::thread other([] { EXPECT_EQ(MessageBoxA(nullptr, "other", "Q", MB_OK), IDABORT); });
  other.join();
  EXPECT_FALSE(returned);
  close.set_value();
  caller.join();
  EXPECT_TRUE(returned);
  EXPECT_EQ(answer, IDRETRY);
  EXPECT_EQ(CapturedMessageBoxes().size(), 2u);
}

// Shows that static destructors run at ExitProcess.
struct ReportsDestruction {
  bool armed = false;
  ~ReportsDestruction() {
    if (armed) std::fputs("static destructor ran\n", stderr);
  }
};
ReportsDestruction reportsDestruction;

TEST(ExitProcess, FlushesRunsAtexitAndStaticDestructorsAndEndsWithTheCode) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        reportsDestruction.armed = true;
        std::atexit([] { std::fputs("atexit ran\n", stderr); });
        std::setvbuf(stderr, nullptr, _IOFBF, 4096);  // buffered: only a flush shows it
        std::fputs("buffered text\n", stderr);
        ExitProcess(7);
      },
      testing::ExitedWithCode(7), "buffered text\n(atexit ran\nstatic destructor ran|static destructor ran\natexit ran)\n");
}

TEST(ExitProcess, CodeZeroAndLargeCodesPassThrough) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ExitProcess(0), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(ExitProcess(255), testing::ExitedWithCode(255), "");
}

}  // namespace
