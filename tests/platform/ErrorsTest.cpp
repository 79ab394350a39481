// The thread's last error, FormatMessageA from the system texts, LocalAlloc
// and LocalFree of the Linux layer.
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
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

// Every number the layer answers, and every number of the library's WinError
// code table, with the English text of Windows (the System Error Codes
// documentation). Wine's texts differ: the sweep (tests/sweep/) compares the
// rest of FormatMessageA with Wine and lists the texts as a known departure.
const struct {
  DWORD number;
  const char* text;
} kSystemTexts[] = {
    {0, "The operation completed successfully.\r\n"},
    {1, "Incorrect function.\r\n"},
    {2, "The system cannot find the file specified.\r\n"},
    {3, "The system cannot find the path specified.\r\n"},
    {4, "The system cannot open the file.\r\n"},
    {5, "Access is denied.\r\n"},
    {6, "The handle is invalid.\r\n"},
    {8, "Not enough memory resources are available to process this command.\r\n"},
    {11, "An attempt was made to load a program with an incorrect format.\r\n"},
    {14, "Not enough memory resources are available to complete this operation.\r\n"},
    {15, "The system cannot find the drive specified.\r\n"},
    {16, "The directory cannot be removed.\r\n"},
    {19, "The media is write protected.\r\n"},
    {20, "The system cannot find the device specified.\r\n"},
    {23, "Data error (cyclic redundancy check).\r\n"},
    {32, "The process cannot access the file because it is being used by another process.\r\n"},
    {33,
     "The process cannot access the file because another process has locked a portion of the "
     "file.\r\n"},
    {38, "Reached the end of the file.\r\n"},
    {39, "The disk is full.\r\n"},
    {53, "The network path was not found.\r\n"},
    {80, "The file exists.\r\n"},
    {87, "The parameter is incorrect.\r\n"},
    {122, "The data area passed to a system call is too small.\r\n"},
    {126, "The specified module could not be found.\r\n"},
    {127, "The specified procedure could not be found.\r\n"},
    {158, "The segment is already unlocked.\r\n"},
    {161, "The specified path is invalid.\r\n"},
    {183, "Cannot create a file when that file already exists.\r\n"},
    {206, "The filename or extension is too long.\r\n"},
    {234, "More data is available.\r\n"},
    {259, "No more data is available.\r\n"},
    {317,
     "The system cannot find message text for message number 0x%1 in the message file for "
     "%2.\r\n"},
    {1004, "Invalid flags.\r\n"},
    {1009, "The configuration registry database is corrupt.\r\n"},
    {1010, "The configuration registry key is invalid.\r\n"},
    {1011, "The configuration registry key could not be opened.\r\n"},
    {1012, "The configuration registry key could not be read.\r\n"},
    {1013, "The configuration registry key could not be written.\r\n"},
    {1018, "Illegal operation attempted on a registry key that has been marked for deletion.\r\n"},
    {1113, "No mapping for the Unicode character exists in the target multi-byte code page.\r\n"},
    {1175, "Unable to remove the file to be replaced.\r\n"},
    {1176,
     "Unable to move the replacement file to the file to be replaced. The file to be replaced "
     "has retained its original name.\r\n"},
    {2250, "This network connection does not exist.\r\n"},
};

TEST(FormatMessage, EnglishTextsWithFullStopAndLineEnd) {
  for (const auto& c : kSystemTexts) {
    SCOPED_TRACE(c.number);
    DWORD error = 0;
    EXPECT_EQ(SystemText(c.number, &error), c.text);
    EXPECT_EQ(error, kSentinel) << "success leaves the last error alone";
  }
}

// Every ERROR_ number that the layer's headers declare (every number it can
// answer) is in the table above, so it has its text.
TEST(FormatMessage, EveryNumberTheLayerDeclaresHasItsText) {
  const std::string source = __FILE__;
  const std::string root = source.substr(0, source.rfind("tests/platform/"));
  const std::regex declaration(R"(^#define (ERROR_\w+) (\d+)L)");
  int declared = 0;
  for (const auto& entry : std::filesystem::directory_iterator(root + "platform/linux/api")) {
    const std::string header = entry.path().filename().string();
    std::ifstream in(entry.path());
    ASSERT_TRUE(in) << header;
    for (std::string line; std::getline(in, line);) {
      std::smatch match;
      if (!std::regex_search(line, match, declaration)) continue;
      ++declared;
      const DWORD number = static_cast<DWORD>(std::stoul(match[2]));
      bool listed = false;
      for (const auto& c : kSystemTexts) listed = listed || c.number == number;
      EXPECT_TRUE(listed) << match[1] << " (" << number << ") in " << header;
    }
  }
  EXPECT_GT(declared, 30);
}

TEST(FormatMessage, NumbersWithoutTextFail) {
  for (DWORD number : {7u, 9999u, 0x2A2A2A2Au, 0xFFFFFFFFu}) {
    SCOPED_TRACE(number);
    DWORD error = 0;
    EXPECT_EQ(SystemText(number, &error), "(none)");
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND));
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
