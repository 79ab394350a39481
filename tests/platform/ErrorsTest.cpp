// The thread's last error, FormatMessageA from the system texts, LocalAlloc
// and LocalFree of the Linux layer.
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

constexpr DWORD kSentinel = 0xdeadbeef;
constexpr DWORD kFromSystem =
    FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM;

// The text FormatMessageA allocates for a number, or "(none)" with the last
// error it left.
std::string SystemText(DWORD number, DWORD* lastError = nullptr) {
  char* buffer = reinterpret_cast<char*>(static_cast<std::uintptr_t>(0x1234));
  SetLastError(kSentinel);
  const DWORD length =
      FormatMessageA(kFromSystem, nullptr, number, 0, reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
  if (lastError) *lastError = GetLastError();
  if (length == 0) {
    EXPECT_EQ(buffer, reinterpret_cast<char*>(static_cast<std::uintptr_t>(0x1234)))
        << "a failure leaves the pointer alone";
    return "(none)";
  }
  const std::string text(buffer);
  EXPECT_EQ(length, text.size()) << "the length without the terminator";
  EXPECT_EQ(LocalFree(buffer), nullptr);
  return text;
}

TEST(FormatMessage, EnglishTextsWithFullStopAndLineEnd) {
  const struct {
    DWORD number;
    const char* text;
  } cases[] = {
      {0, "The operation completed successfully.\r\n"},
      {2, "The system cannot find the file specified.\r\n"},
      {3, "The system cannot find the path specified.\r\n"},
      {5, "Access is denied.\r\n"},
      {87, "The parameter is incorrect.\r\n"},
      {53, "The network path was not found.\r\n"},
      {122, "The data area passed to a system call is too small.\r\n"},
      {126, "The specified module could not be found.\r\n"},
      {127, "The specified procedure could not be found.\r\n"},
      {2250, "This network connection does not exist.\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    DWORD error = 0;
    EXPECT_EQ(SystemText(c.number, &error), c.text);
    EXPECT_EQ(error, kSentinel) << "success leaves the last error alone";
  }
}

TEST(FormatMessage, EveryNumberTheLibraryMeetsHasAText) {
  for (DWORD number : {0u, 2u, 3u, 4u, 5u, 6u, 8u, 11u, 14u, 15u, 16u, 19u, 20u, 23u, 32u, 33u,
                       38u, 39u, 53u, 80u, 87u, 122u, 126u, 127u, 183u, 234u, 259u, 1004u, 1009u,
                       1010u, 1011u, 1012u, 1013u, 1018u, 1113u, 2250u}) {
    SCOPED_TRACE(number);
    const std::string text = SystemText(number);
    ASSERT_GT(text.size(), 3u);
    EXPECT_EQ(text.substr(text.size() - 3), ".\r\n");
    EXPECT_EQ(text.find('\r'), text.size() - 2) << "one line";
  }
}

TEST(FormatMessage, NumbersWithoutTextFail) {
  for (DWORD number : {7u, 9999u, 0x2A2A2A2Au, 0xFFFFFFFFu}) {
    SCOPED_TRACE(number);
    DWORD error = 0;
    EXPECT_EQ(SystemText(number, &error), "(none)");
    EXPECT_EQ(error, 317u);  // ERROR_MR_MID_NOT_FOUND
  }
}

TEST(FormatMessage, IntoTheCallersBuffer) {
  char buffer[32];
  std::memset(buffer, 'Z', sizeof buffer);
  SetLastError(kSentinel);
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, 5, 0, buffer, sizeof buffer, nullptr);
  EXPECT_EQ(length, 19u);
  EXPECT_STREQ(buffer, "Access is denied.\r\n");
  EXPECT_EQ(buffer[20], 'Z');

  // Too small by one: nothing is written.
  std::memset(buffer, 'Z', sizeof buffer);
  SetLastError(kSentinel);
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 5, 0, buffer, 19, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(buffer[0], 'Z');
}

TEST(FormatMessage, OnlyFromSystemIsServed) {
  char* buffer = nullptr;
  SetLastError(kSentinel);
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_STRING, "text", 0,
                           0, reinterpret_cast<LPSTR>(&buffer), 0, nullptr),
            0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(buffer, nullptr);
  SetLastError(kSentinel);
  EXPECT_EQ(FormatMessageA(kFromSystem, nullptr, 5, 0, nullptr, 0, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(FormatMessage, AllocatesAtLeastTheMinimumAsked) {
  char* buffer = nullptr;
  ASSERT_EQ(FormatMessageA(kFromSystem, nullptr, 5, 0, reinterpret_cast<LPSTR>(&buffer), 200,
                           nullptr),
            19u);
  // The block holds 200 characters: all of them may be written.
  std::memset(buffer, 'x', 200);
  EXPECT_EQ(LocalFree(buffer), nullptr);
}

TEST(LocalMemory, AllocAndFree) {
  char* block = static_cast<char*>(LocalAlloc(LMEM_ZEROINIT, 16));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(block[i], 0);
  EXPECT_EQ(LocalFree(block), nullptr);
  EXPECT_EQ(LocalFree(nullptr), nullptr);
  void* empty = LocalAlloc(LMEM_FIXED, 0);
  EXPECT_NE(empty, nullptr);
  EXPECT_EQ(LocalFree(empty), nullptr);
}

unsigned __stdcall SetErrorOnThread(void* argument) {
  SetLastError(ERROR_ACCESS_DENIED);
  *static_cast<DWORD*>(argument) = GetLastError();
  return 0;
}

TEST(LastError, IsPerThread) {
  SetLastError(ERROR_FILE_NOT_FOUND);
  DWORD seenOnThread = 0;
  const UINT_PTR thread = _beginthreadex(nullptr, 0, SetErrorOnThread, &seenOnThread, 0, nullptr);
  ASSERT_NE(thread, 0u);
  HANDLE handle = reinterpret_cast<HANDLE>(thread);
  EXPECT_EQ(WaitForSingleObject(handle, INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(CloseHandle(handle));
  EXPECT_EQ(seenOnThread, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

}  // namespace
