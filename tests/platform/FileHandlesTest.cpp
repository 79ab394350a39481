// Win32 file handles of the Linux layer, called as a Windows program calls
// them: CreateFileW, what a handle tells of its file, byte-range locks,
// replacing and deleting files, the C runtime's descriptors of handles, and
// the rights of what is made below the common application-data folder.
#include "platform/linux/paths.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "support/EventLogProcesses.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <utility>

namespace {

using qv_platform_testing::FailFileCall;
using qv_platform_testing::FileCall;
using qv_platform_testing::ResetFileControls;

std::string Read(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Write(const std::string& file, const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;

class FileHandles : public testing::Test {
 protected:
  void SetUp() override {
    unix_ = folder_.native().string();
    ResetFileControls();
  }
  void TearDown() override { ResetFileControls(); }

  std::string Unix(const std::string& name) const { return unix_ + "/" + name; }
  std::u16string Windows(const std::string& name) const {
    return std::filesystem::u8path(qv_platform_internal::WindowsFormOf(unix_) + "\\" + name).u16string();
  }
  HANDLE Open(const std::string& name, DWORD access, DWORD disposition, DWORD flags = FILE_ATTRIBUTE_NORMAL) const {
    const std::u16string path = Windows(name);
    return CreateFileW(reinterpret_cast<const WCHAR*>(path.c_str()), access, kShareAll, nullptr, disposition, flags,
                       nullptr);
  }
  // Two opens of one existing file.
  std::pair<HANDLE, HANDLE> TwoOpens(const std::string& name, DWORD access) const {
    return {Open(name, access, OPEN_EXISTING), Open(name, access, OPEN_EXISTING)};
  }
  static BY_HANDLE_FILE_INFORMATION Information(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION information{};
    EXPECT_TRUE(GetFileInformationByHandle(handle, &information));
    return information;
  }

  qv_test::TempFolder folder_;
  std::string unix_;
};

// CreateFileW's dispositions on a file holding "old", or on none.
struct DispositionCase {
  const char* name;
  bool exists;
  DWORD access;
  DWORD disposition;
  DWORD lastError;    // after the call, success or not
  bool opens;
  const char* after;  // the file afterwards; null for none
};

class Dispositions : public FileHandles, public testing::WithParamInterface<DispositionCase> {};

TEST_P(Dispositions, OpenCreateOrFailAsWindowsDoes) {
  const DispositionCase& c = GetParam();
  if (c.exists) Write(Unix("f"), "old");
  SetLastError(0xdeadbeef);
  const HANDLE handle = Open("f", c.access, c.disposition);
  EXPECT_EQ(GetLastError(), c.lastError);
  EXPECT_EQ(handle != INVALID_HANDLE_VALUE, c.opens);
  if (handle != INVALID_HANDLE_VALUE) {
    EXPECT_TRUE(CloseHandle(handle));
  }
  if (c.after) {
    EXPECT_EQ(Read(Unix("f")), c.after);
  } else {
    EXPECT_FALSE(std::filesystem::exists(Unix("f")));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Dispositions,
    testing::Values(
        DispositionCase{"OpenExistingMissing", false, kReadWrite, OPEN_EXISTING, ERROR_FILE_NOT_FOUND, false, nullptr},
        DispositionCase{"OpenExisting", true, kReadWrite, OPEN_EXISTING, ERROR_SUCCESS, true, "old"},
        DispositionCase{"CreateNewMissing", false, kReadWrite, CREATE_NEW, ERROR_SUCCESS, true, ""},
        DispositionCase{"CreateNewExisting", true, kReadWrite, CREATE_NEW, ERROR_FILE_EXISTS, false, "old"},
        DispositionCase{"OpenAlwaysMissing", false, kReadWrite, OPEN_ALWAYS, ERROR_SUCCESS, true, ""},
        DispositionCase{"OpenAlwaysExisting", true, kReadWrite, OPEN_ALWAYS, ERROR_ALREADY_EXISTS, true, "old"},
        DispositionCase{"CreateAlwaysExisting", true, GENERIC_WRITE, CREATE_ALWAYS, ERROR_ALREADY_EXISTS, true, ""},
        DispositionCase{"TruncateExisting", true, GENERIC_WRITE, TRUNCATE_EXISTING, ERROR_SUCCESS, true, ""},
        DispositionCase{"TruncateWithoutWriting", true, GENERIC_READ, TRUNCATE_EXISTING, ERROR_INVALID_PARAMETER,
                        false, "old"},
        DispositionCase{"QueriesOnly", true, 0, OPEN_EXISTING, ERROR_SUCCESS, true, "old"},
        DispositionCase{"NoSuchDisposition", true, kReadWrite, 9, ERROR_INVALID_PARAMETER, false, "old"}),
    [](const testing::TestParamInfo<DispositionCase>& info) { return info.param.name; });

TEST_F(FileHandles, MissingFolderAndFoldersWithoutBackupSemantics) {
  SetLastError(0xdeadbeef);
  EXPECT_EQ(Open("missing\\f", kReadWrite, OPEN_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  std::filesystem::create_directory(Unix("folder"));
  EXPECT_EQ(Open("folder", GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  const HANDLE folder = Open("folder", 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  ASSERT_NE(folder, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Information(folder).dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileType(folder), FILE_TYPE_DISK);
  CloseHandle(folder);
}

TEST_F(FileHandles, LinkAtThePathIsOpenedItselfWithOpenReparsePoint) {
  Write(Unix("target"), "target");
  ASSERT_EQ(symlink(Unix("target").c_str(), Unix("link").c_str()), 0);
  ASSERT_EQ(symlink(Unix("nowhere").c_str(), Unix("dangling").c_str()), 0);
  for (const DWORD disposition : {OPEN_EXISTING, OPEN_ALWAYS}) {
    SCOPED_TRACE(disposition);
    const HANDLE link = Open("link", kReadWrite, disposition, FILE_FLAG_OPEN_REPARSE_POINT);
    ASSERT_NE(link, INVALID_HANDLE_VALUE);
    EXPECT_NE(Information(link).dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
    EXPECT_EQ(_open_osfhandle(reinterpret_cast<intptr_t>(link), 0), -1) << "a link has no data to write";
    CloseHandle(link);
    const HANDLE dangling = Open("dangling", kReadWrite, disposition, FILE_FLAG_OPEN_REPARSE_POINT);
    ASSERT_NE(dangling, INVALID_HANDLE_VALUE);
    CloseHandle(dangling);
  }
  SetLastError(0);
  EXPECT_EQ(Open("link", kReadWrite, CREATE_NEW, FILE_FLAG_OPEN_REPARSE_POINT), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  EXPECT_EQ(Read(Unix("target")), "target");
  EXPECT_FALSE(std::filesystem::exists(Unix("nowhere"))) << "created through a link";
  // Without the flag the link is followed.
  const HANDLE followed = Open("link", kReadWrite, OPEN_EXISTING);
  ASSERT_NE(followed, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Information(followed).dwFileAttributes, FILE_ATTRIBUTE_ARCHIVE);
  CloseHandle(followed);
}

TEST_F(FileHandles, AttributesOfLinksAreTheirOwn) {
  std::filesystem::create_directory(Unix("folder"));
  Write(Unix("file"), "f");
  ASSERT_EQ(symlink(Unix("folder").c_str(), Unix("to-folder").c_str()), 0);
  ASSERT_EQ(symlink(Unix("file").c_str(), Unix("to-file").c_str()), 0);
  ASSERT_EQ(symlink(Unix("nowhere").c_str(), Unix("dangling").c_str()), 0);
  const auto attributes = [this](const char* name) {
    const std::u16string path = Windows(name);
    return GetFileAttributesW(reinterpret_cast<const WCHAR*>(path.c_str()));
  };
  EXPECT_EQ(attributes("to-folder"), FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(attributes("to-file"), FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_EQ(attributes("dangling"), FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_ARCHIVE);
}

TEST_F(FileHandles, InformationTellsFilesAndNamesApart) {
  Write(Unix("a"), "12345");
  Write(Unix("b"), "b");
  const HANDLE first = Open("a", GENERIC_READ, OPEN_EXISTING);
  const HANDLE second = Open("a", 0, OPEN_EXISTING);
  const HANDLE other = Open("b", GENERIC_READ, OPEN_EXISTING);
  const auto a1 = Information(first), a2 = Information(second), b = Information(other);
  EXPECT_EQ(a1.nFileIndexLow, a2.nFileIndexLow);
  EXPECT_EQ(a1.nFileIndexHigh, a2.nFileIndexHigh);
  EXPECT_EQ(a1.dwVolumeSerialNumber, b.dwVolumeSerialNumber);
  EXPECT_NE(a1.nFileIndexLow, b.nFileIndexLow);
  EXPECT_EQ(a1.nFileSizeLow, 5u);
  EXPECT_EQ(a1.nNumberOfLinks, 1u);
  ASSERT_EQ(link(Unix("a").c_str(), Unix("a2").c_str()), 0);
  EXPECT_EQ(Information(first).nNumberOfLinks, 2u);
  for (HANDLE handle : {first, second, other}) EXPECT_TRUE(CloseHandle(handle));
  BY_HANDLE_FILE_INFORMATION information;
  SetLastError(0);
  EXPECT_FALSE(GetFileInformationByHandle(first, &information)) << "a closed handle";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(FileHandles, TypesOfFilesPipesAndDevices) {
  Write(Unix("file"), "");
  ASSERT_EQ(mkfifo(Unix("fifo").c_str(), 0600), 0);
  const HANDLE file = Open("file", GENERIC_READ, OPEN_EXISTING);
  const HANDLE fifo = Open("fifo", GENERIC_READ, OPEN_EXISTING);  // no writer: it must not wait
  const HANDLE device = CreateFileW(QV_W("Z:\\dev\\null"), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(GetFileType(file), FILE_TYPE_DISK);
  EXPECT_EQ(GetFileType(fifo), FILE_TYPE_PIPE);
  EXPECT_EQ(GetFileType(device), FILE_TYPE_CHAR);
  for (HANDLE handle : {file, fifo, device}) CloseHandle(handle);
  EXPECT_EQ(GetFileType(INVALID_HANDLE_VALUE), FILE_TYPE_UNKNOWN);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

OVERLAPPED At(unsigned long long offset) {
  OVERLAPPED place{};
  place.Offset = static_cast<DWORD>(offset);
  place.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return place;
}

constexpr unsigned long long kFar = 1ULL << 62;

TEST_F(FileHandles, LocksHoldAgainstEveryOtherOpenOfTheFile) {
  Write(Unix("f"), "data");
  const auto opens = TwoOpens("f", kReadWrite);
  const HANDLE first = opens.first, second = opens.second;
  OVERLAPPED place = At(kFar);
  ASSERT_TRUE(LockFileEx(first, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &place));
  SetLastError(0);
  EXPECT_FALSE(LockFileEx(second, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &place));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_LOCK_VIOLATION));
  EXPECT_FALSE(LockFileEx(second, LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &place)) << "no shared lock beside it";
  OVERLAPPED elsewhere = At(kFar + 1);
  EXPECT_TRUE(LockFileEx(second, LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &elsewhere)) << "the next byte is free";
  EXPECT_TRUE(UnlockFileEx(second, 0, 1, 0, &elsewhere));
  // A waiting lock is given when the holder lets go.
  std::atomic<bool> got{false};
  std::thread waiter([&] {
    OVERLAPPED same = At(kFar);
    got = LockFileEx(second, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &same) != 0;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(got.load());
  EXPECT_TRUE(UnlockFileEx(first, 0, 1, 0, &place));
  waiter.join();
  EXPECT_TRUE(got.load());
  // The data itself is not locked: the other open reads it.
  char bytes[4];
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(first), 0);
  ASSERT_GE(descriptor, 0);
  EXPECT_EQ(_read(descriptor, bytes, 4), 4);
  // Closing the holder's handle gives its locks up.
  EXPECT_TRUE(CloseHandle(second));
  EXPECT_TRUE(LockFileEx(first, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &place));
  _close(descriptor);
}

TEST_F(FileHandles, SharedLocksGoTogether) {
  Write(Unix("f"), "");
  const auto opens = TwoOpens("f", GENERIC_READ);
  const HANDLE first = opens.first, second = opens.second;
  OVERLAPPED place = At(kFar);
  EXPECT_TRUE(LockFileEx(first, LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &place));
  EXPECT_TRUE(LockFileEx(second, LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &place));
  SetLastError(0);
  EXPECT_FALSE(LockFileEx(first, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &place))
      << "an exclusive lock needs a handle open for writing";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  CloseHandle(first);
  CloseHandle(second);
}

TEST_F(FileHandles, LockArgumentsAndRangesNotLocked) {
  Write(Unix("f"), "");
  const HANDLE file = Open("f", kReadWrite, OPEN_EXISTING);
  OVERLAPPED place = At(kFar);
  OVERLAPPED beyond = At(~0ULL);
  const struct {
    const char* what;
    std::function<BOOL()> call;
    DWORD error;
  } cases[] = {
      {"empty range", [&] { return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 0, 0, &place); },
       ERROR_INVALID_PARAMETER},
      {"range beyond 2^63", [&] { return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &beyond); },
       ERROR_INVALID_PARAMETER},
      {"no place", [&] { return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, nullptr); },
       ERROR_INVALID_PARAMETER},
      {"not a handle", [&] { return LockFileEx(INVALID_HANDLE_VALUE, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &place); },
       ERROR_INVALID_HANDLE},
      {"unlock of a range not locked", [&] { return UnlockFileEx(file, 0, 1, 0, &place); }, ERROR_NOT_LOCKED},
  };
  for (const auto& c : cases) {
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(c.call()) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
  ASSERT_TRUE(LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 2, 0, &place));
  EXPECT_FALSE(UnlockFileEx(file, 0, 1, 0, &place)) << "only the range as it was locked";
  EXPECT_TRUE(UnlockFileEx(file, 0, 2, 0, &place));
  CloseHandle(file);
}

TEST_F(FileHandles, ReplaceLeavesOpenHandlesOnTheOldFile) {
  Write(Unix("log"), "old");
  chmod(Unix("log").c_str(), 0640);
  Write(Unix("log.new"), "new");
  chmod(Unix("log.new").c_str(), 0600);
  const HANDLE old = Open("log", GENERIC_READ, OPEN_EXISTING);
  const std::u16string log = Windows("log"), replacement = Windows("log.new");
  const auto* logPath = reinterpret_cast<const WCHAR*>(log.c_str());
  const auto* replacementPath = reinterpret_cast<const WCHAR*>(replacement.c_str());
  ASSERT_TRUE(ReplaceFileW(logPath, replacementPath, nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr));
  EXPECT_EQ(Read(Unix("log")), "new");
  EXPECT_FALSE(std::filesystem::exists(Unix("log.new")));
  struct stat info;
  ASSERT_EQ(stat(Unix("log").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u) << "the new file takes the old one's rights";
  const HANDLE now = Open("log", GENERIC_READ, OPEN_EXISTING);
  EXPECT_NE(Information(old).nFileIndexLow, Information(now).nFileIndexLow);
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(old), 0);
  char bytes[4] = {};
  EXPECT_EQ(_read(descriptor, bytes, 3), 3);
  EXPECT_STREQ(bytes, "old");
  _close(descriptor);
  CloseHandle(now);

  SetLastError(0);
  EXPECT_FALSE(ReplaceFileW(logPath, replacementPath, nullptr, 0, nullptr, nullptr)) << "no replacement";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  Write(Unix("log.new"), "again");
  EXPECT_FALSE(ReplaceFileW(logPath, replacementPath, QV_W("Z:\\tmp\\backup"), 0, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  FailFileCall(FileCall::Replace, 1, false, "log");
  EXPECT_FALSE(ReplaceFileW(logPath, replacementPath, nullptr, 0, nullptr, nullptr));
  EXPECT_EQ(Read(Unix("log")), "new");
  EXPECT_TRUE(ReplaceFileW(logPath, replacementPath, nullptr, 0, nullptr, nullptr));
  EXPECT_EQ(Read(Unix("log")), "again");
}

TEST_F(FileHandles, ReplaceOfAnotherUsersFileInASharedFolderIsRefused) {
  const auto account = eventlog_test::UnprivilegedAccount();
  if (!account) GTEST_SKIP() << "needs a second user (run the test as the superuser)";
  std::filesystem::create_directory(Unix("shared"));
  chmod(Unix("shared").c_str(), 01777);
  chmod(unix_.c_str(), 0755);
  Write(Unix("shared/log"), "ours");
  const std::u16string log = Windows("shared\\log"), replacement = Windows("shared\\theirs");
  const int code = eventlog_test::RunAs(account, [&] {
    Write(Unix("shared/theirs"), "theirs");
    SetLastError(0);
    const BOOL replaced = ReplaceFileW(reinterpret_cast<const WCHAR*>(log.c_str()),
                                       reinterpret_cast<const WCHAR*>(replacement.c_str()), nullptr, 0, nullptr, nullptr);
    return !replaced && GetLastError() == ERROR_UNABLE_TO_REMOVE_REPLACED ? 0 : 1;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(Read(Unix("shared/log")), "ours");
}

TEST_F(FileHandles, DeleteRemovesANameButNoFolder) {
  Write(Unix("file"), "f");
  ASSERT_EQ(symlink(Unix("file").c_str(), Unix("link").c_str()), 0);
  std::filesystem::create_directory(Unix("folder"));
  const auto remove = [this](const char* name) {
    const std::u16string path = Windows(name);
    SetLastError(0);
    return DeleteFileW(reinterpret_cast<const WCHAR*>(path.c_str()));
  };
  EXPECT_TRUE(remove("link"));
  EXPECT_TRUE(std::filesystem::exists(Unix("file"))) << "the link itself goes";
  EXPECT_TRUE(remove("file"));
  EXPECT_FALSE(remove("file"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(remove("folder"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(remove("missing\\file"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST_F(FileHandles, DescriptorsAndHandlesOfEachOther) {
  const std::u16string path = Windows("f");
  const int descriptor = _wopen(reinterpret_cast<const WCHAR*>(path.c_str()), _O_CREAT | _O_RDWR, _S_IREAD | _S_IWRITE);
  ASSERT_GE(descriptor, 0);
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  OVERLAPPED place = At(kFar);
  EXPECT_TRUE(LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &place));
  EXPECT_TRUE(UnlockFileEx(handle, 0, 1, 0, &place));
  _close(descriptor);
  errno = 0;
  EXPECT_EQ(_get_osfhandle(descriptor), -1);
  EXPECT_EQ(errno, EBADF);
  const HANDLE created = Open("g", kReadWrite, CREATE_NEW);
  const int adopted = _open_osfhandle(reinterpret_cast<intptr_t>(created), 0);
  ASSERT_GE(adopted, 0);
  EXPECT_EQ(_write(adopted, "g", 1), 1);
  EXPECT_EQ(_close(adopted), 0);
  EXPECT_EQ(Read(Unix("g")), "g");
  errno = 0;
  EXPECT_EQ(_open_osfhandle(-1, 0), -1);
  EXPECT_EQ(errno, EBADF);
}

TEST_F(FileHandles, LockFaultsFailTheChosenCall) {
  Write(Unix("f"), "");
  const HANDLE file = Open("f", kReadWrite, OPEN_EXISTING);
  OVERLAPPED place = At(kFar);
  FailFileCall(FileCall::Lock, 2, false, "f");
  EXPECT_TRUE(LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &place));
  EXPECT_TRUE(UnlockFileEx(file, 0, 1, 0, &place));
  EXPECT_FALSE(LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &place));
  EXPECT_FALSE(UnlockFileEx(file, 0, 1, 0, &place)) << "the failed lock took nothing";
  EXPECT_TRUE(LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &place));
  CloseHandle(file);
}

// Below the common application-data folder what is made gets the rights of
// Windows' shared folder whatever the umask; elsewhere the umask decides.
TEST_F(FileHandles, RightsBelowTheCommonApplicationDataFolder) {
  std::filesystem::create_directory(Unix("common"));
  setenv("QV_COMMON_APPDATA", Unix("common").c_str(), 1);
  const mode_t saved = umask(0);
  for (const mode_t mask : {0000, 0022, 0077}) {
    SCOPED_TRACE(testing::Message() << "umask 0" << std::oct << mask);
    umask(mask);
    const std::u16string folder = Windows("common\\folder"), outside = Windows("outside");
    ASSERT_EQ(_wmkdir(reinterpret_cast<const WCHAR*>(folder.c_str())), 0);
    ASSERT_EQ(_wmkdir(reinterpret_cast<const WCHAR*>(outside.c_str())), 0);
    const std::u16string created = Windows("common\\folder\\created"), made = Windows("common\\folder\\made");
    const int descriptor =
        _wopen(reinterpret_cast<const WCHAR*>(created.c_str()), _O_CREAT | _O_RDWR, _S_IREAD | _S_IWRITE);
    _close(descriptor);
    const int readOnly = _wopen(reinterpret_cast<const WCHAR*>(Windows("common\\folder\\ro").c_str()),
                                _O_CREAT | _O_RDWR, _S_IREAD);
    _close(readOnly);
    CloseHandle(CreateFileW(reinterpret_cast<const WCHAR*>(made.c_str()), kReadWrite, kShareAll, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    const auto mode = [this](const char* name) {
      struct stat info {};
      stat(Unix(name).c_str(), &info);
      return info.st_mode & 07777;
    };
    EXPECT_EQ(mode("common/folder"), 01777u);
    EXPECT_EQ(mode("common/folder/created"), 0644u);
    EXPECT_EQ(mode("common/folder/made"), 0644u);
    EXPECT_EQ(mode("common/folder/ro"), 0444u);
    EXPECT_EQ(mode("outside"), 0777u & ~mask);
    std::filesystem::remove_all(Unix("common/folder"));
    std::filesystem::remove_all(Unix("outside"));
  }
  umask(saved);
  unsetenv("QV_COMMON_APPDATA");
}

}  // namespace
