// The registry file as people and other processes leave it: a write after a
// hex list that the end of the file cut off, a key deeper than Windows
// allows, writers killed before their rename, files that cannot be read at
// all or in part, read-only files and files of other users, line ends of
// every kind, and REGEDIT4 files in the ANSI code page. Parts that need
// another user run only as root, and say that they were skipped otherwise.
#include "support/RegistryFileFixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace qv_test;

constexpr uid_t kNobody = 65534;

class RegistryFileFaults : public RegistryFile {
 protected:
  // The value as a reader that has never seen the file reads it: a copy of
  // the file under a new name, read afresh.
  Query FreshGet(const char* path, const char* name) {
    const std::string copy = registry_.folder() + "/fresh" + std::to_string(++copies_) + ".reg";
    Write(Read(), copy);
    setenv("QV_REGISTRY", copy.c_str(), 1);
    testing::internal::CaptureStderr();
    const Query q = Get(path, name);
    testing::internal::GetCapturedStderr();
    setenv("QV_REGISTRY", registry_.file().c_str(), 1);
    unlink(copy.c_str());
    return q;
  }

  // Runs `body` in a child process and answers its exit status.
  static int InChild(const std::function<int()>& body) {
    const pid_t child = fork();
    if (child == 0) _exit(body());
    int status = 0;
    waitpid(child, &status, 0);
    return status;
  }

  int copies_ = 0;
};

// ---------------------------------------------------------------------------
// A write reads back as what was written

std::string LastLine(std::string text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text.substr(text.rfind('\n') + 1);
}

struct UnfinishedCase {
  const char* what;
  std::string file;
  std::function<LSTATUS()> write;
  const char* path;  // the value written, read afresh
  const char* name;
};

const UnfinishedCase kUnfinishedCases[] = {
    {"a new value in its section", V5("[HKEY_LOCAL_MACHINE\\T]\n\"Bin\"=hex:01,02,\\"),
     [] { return RegistryFile::SetText("T", "New", "x"); }, "T", "New"},
    {"a new value in its section, the file ending with a line end",
     V5("[HKEY_LOCAL_MACHINE\\T]\n\"Bin\"=hex:01,02,\\\n"),
     [] { return RegistryFile::SetText("T", "New", "x"); }, "T", "New"},
    {"a new key after it", V5("[HKEY_LOCAL_MACHINE\\T]\n\"Bin\"=hex:01,02,\\\n"),
     [] { return RegistryFile::SetText("T\\U", "New", "x"); }, "T\\U", "New"},
    {"a value of another key", V5("[HKEY_LOCAL_MACHINE\\T]\n\"Bin\"=hex:01,02,\\"),
     [] { return RegistryFile::SetText("Other", "New", "x"); }, "Other", "New"},
};

class RegistryFileUnfinished : public RegistryFileFaults,
                               public testing::WithParamInterface<UnfinishedCase> {};

TEST_P(RegistryFileUnfinished, WriteAfterAHexListCutOffByTheEndReadsBackAsWritten) {
  const UnfinishedCase& c = GetParam();
  Write(c.file);
  testing::internal::CaptureStderr();
  ASSERT_EQ(c.write(), ERROR_SUCCESS) << c.what;
  testing::internal::GetCapturedStderr();
  const Query written = FreshGet(c.path, c.name);
  EXPECT_EQ(written.status, ERROR_SUCCESS) << c.what << "\n" << Read();
  EXPECT_EQ(written.data, B({'x', 0}));
  EXPECT_EQ(FreshGet("T", "Bin").status, ERROR_FILE_NOT_FOUND) << "the cut-off list stays unreadable";
  EXPECT_EQ(LastLine(Read()), LastLine(c.file)) << "the cut-off list stays last";
}

INSTANTIATE_TEST_SUITE_P(Cases, RegistryFileUnfinished, testing::ValuesIn(kUnfinishedCases), CaseNumber());

// ---------------------------------------------------------------------------
// Keys deeper than Windows allows

TEST_F(RegistryFileFaults, KeyOfAHundredThousandLevelsIsRefusedAndNoChangeOverflowsTheStack) {
  std::string deep = "[HKEY_LOCAL_MACHINE";
  for (int i = 0; i < 100000; ++i) deep += "\\a";
  deep += "]";
  Write(V5(deep + "\n\"v\"=dword:1\n[HKEY_LOCAL_MACHINE\\Good]\n\"ok\"=dword:2\n"));
  const int status = InChild([] {
    freopen("/dev/null", "w", stderr);
    HKEY key = nullptr;
    const bool ok = SetText("Good", "n", "1") == ERROR_SUCCESS &&
                    RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Good\\Sub", 0, nullptr, 0, KEY_ALL_ACCESS,
                                    nullptr, &key, nullptr) == ERROR_SUCCESS &&
                    RegCloseKey(key) == ERROR_SUCCESS &&
                    RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Good\\Sub") == ERROR_SUCCESS &&
                    Get("Good", "n").status == ERROR_SUCCESS;
    return ok ? 0 : 1;
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the changes ended with " << (WIFSIGNALED(status) ? "signal " : "status ")
      << (WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
  testing::internal::CaptureStderr();
  EXPECT_EQ(Get("Good", "n").data, B({'1', 0}));
  const std::string reported = testing::internal::GetCapturedStderr();
  EXPECT_NE(reported.find(registry_.file() + ":3: line ignored: the key lies deeper than Windows allows"),
            std::string::npos)
      << reported;
  EXPECT_EQ(Get("a\\a", "v").status, ERROR_FILE_NOT_FOUND) << "nothing of the refused key is made";
  EXPECT_NE(Read().find(deep + "\n"), std::string::npos) << "the line stays as it was";
}

// ---------------------------------------------------------------------------
// Temporary files of writers killed before their rename

TEST_F(RegistryFileFaults, WriterKilledBeforeItsRenameLeavesNoTemporaryFileForLong) {
  std::string before = V5("[HKEY_LOCAL_MACHINE\\T]\n");
  before += "; " + std::string(4000, 'x') + "\n";
  Write(before);
  // The child may write files of 1000 bytes at most and is killed (SIGXFSZ)
  // while it writes its temporary file, before the rename.
  const int status = InChild([] {
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    rlimit limit{1000, 1000};
    setrlimit(RLIMIT_FSIZE, &limit);
    SetText("T", "b", "2");
    return 0;
  });
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
  ASSERT_EQ(FolderEntries().size(), 2u) << "the killed writer left its temporary file";
  EXPECT_EQ(Read(), before);
  ASSERT_EQ(SetText("T", "c", "3"), ERROR_SUCCESS);
  EXPECT_EQ(FolderEntries(), std::set<std::string>{"registry.reg"});
}

TEST_F(RegistryFileFaults, NextWriterRemovesOnlyStaleTemporaryFilesOfItsOwn) {
  Write(V5("[HKEY_LOCAL_MACHINE\\T]\n"));
  const std::string folder = registry_.folder() + "/";
  for (const char* name : {".registry.reg.Ab12Cd", ".registry.reg.Ab12C", ".registry.reg.Ab12Cde",
                           ".registry.reg.Ab-2Cd", ".other.reg.Ab12Cd", "registry.reg.Ab12Cd",
                           "target", ".registry.reg.Held01", ".registry.reg.Other1"})
    Write("left\n", folder + name);
  ASSERT_EQ(symlink((folder + "target").c_str(), (folder + ".registry.reg.Link01").c_str()), 0);
  ASSERT_EQ(mkfifo((folder + ".registry.reg.Fifo01").c_str(), 0600), 0);
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown((folder + ".registry.reg.Other1").c_str(), kNobody, kNobody), 0);
  }
  // A writer at work holds its temporary file locked.
  int ready[2];
  int release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    const int fd = open((folder + ".registry.reg.Held01").c_str(), O_RDONLY);
    char byte = flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
    (void)!write(ready[1], &byte, 1);
    (void)!read(release[0], &byte, 1);
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 'y');

  ASSERT_EQ(SetText("T", "v", "x"), ERROR_SUCCESS);
  std::set<std::string> expected = {"registry.reg",           ".registry.reg.Ab12C",
                                    ".registry.reg.Ab12Cde",  ".registry.reg.Ab-2Cd",
                                    ".other.reg.Ab12Cd",      "registry.reg.Ab12Cd",
                                    "target",                 ".registry.reg.Held01",
                                    ".registry.reg.Link01",   ".registry.reg.Fifo01"};
  if (root) expected.insert(".registry.reg.Other1");
  EXPECT_EQ(FolderEntries(), expected);
  EXPECT_EQ(Read(folder + "target"), "left\n");
  if (!root) std::printf("[ SKIPPED  ] the file of another user needs root\n");

  (void)!write(release[1], "x", 1);
  waitpid(holder, nullptr, 0);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
}

// ---------------------------------------------------------------------------
// Files that cannot be read at all, or in part

struct UnreadableCase {
  const char* what;
  std::function<void(const std::string& file)> make;
  const char* why;
};

const UnreadableCase kUnreadableCases[] = {
    {"a link loop", [](const std::string& file) { ASSERT_EQ(symlink(file.c_str(), file.c_str()), 0); },
     "registry file not read: Too many levels of symbolic links"},
    {"a FIFO without a writer", [](const std::string& file) { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); },
     "registry file not read: it is not a regular file"},
    {"a folder", [](const std::string& file) { ASSERT_EQ(mkdir(file.c_str(), 0700), 0); },
     "registry file not read: it is not a regular file"},
};

class RegistryFileUnreadable : public RegistryFileFaults,
                               public testing::WithParamInterface<UnreadableCase> {};

TEST_P(RegistryFileUnreadable, IsSaidOnceUntilItCanBeReadAgain) {
  const UnreadableCase& c = GetParam();
  c.make(registry_.file());
  alarm(20);  // a read that waits for a writer ends the test instead of hanging it
  for (int round = 0; round < 2; ++round) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(Get("T", "v").status, ERROR_CANTREAD) << c.what;
    EXPECT_EQ(Get("T", "v").status, ERROR_CANTREAD);
    const std::string reported = testing::internal::GetCapturedStderr();
    EXPECT_EQ(reported, registry_.file() + ": " + c.why + "; its settings are not used\n") << c.what;
    // Readable again, then broken again: said again.
    std::remove(registry_.file().c_str());
    rmdir(registry_.file().c_str());
    Write(V5("[HKEY_LOCAL_MACHINE\\T]\n\"v\"=dword:1\n"));
    EXPECT_EQ(Get("T", "v").status, ERROR_SUCCESS);
    std::remove(registry_.file().c_str());
    c.make(registry_.file());
  }
  alarm(0);
}

INSTANTIATE_TEST_SUITE_P(Cases, RegistryFileUnreadable, testing::ValuesIn(kUnreadableCases), CaseNumber());

// A UTF-16 file with one broken line: release assertions stay as the rest of
// the file sets them, the line is reported once, and a write keeps it.
TEST_F(RegistryFileFaults, BrokenLineOfAUtf16FileCostsThatLineOnly) {
  const std::string settings = Utf16File(
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Quorvane\\Common\\Brel Shared]\r\n"
      "\"ShowReleaseAsserts\"=dword:00000001\r\n\"Broken\"=\"");
  const struct {
    const char* what;
    std::string file;
    std::string broken;  // the bytes that must stay
  } cases[] = {
      {"a lone surrogate", settings + std::string("\x00\xD8", 2) + Utf16File("\"\r\n").substr(2),
       std::string("\x00\xD8", 2)},
      {"an odd number of bytes", settings + "x", settings.substr(settings.size() - 4) + "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Write(c.file);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Get("Software\\Quorvane\\Common\\Brel Shared", "ShowReleaseAsserts").data,
              B({1, 0, 0, 0}));
    Get("Software\\Quorvane\\Common\\Brel Shared", "ShowReleaseAsserts");
    const std::string reported = testing::internal::GetCapturedStderr();
    EXPECT_EQ(reported.rfind(registry_.file() + ":5: line ignored: ", 0), 0u) << reported;
    EXPECT_EQ(std::count(reported.begin(), reported.end(), '\n'), 1) << reported;
    ASSERT_EQ(SetText("Software\\Quorvane\\Common\\Brel Shared", "Added", "y"), ERROR_SUCCESS);
    EXPECT_NE(Read().find(c.broken), std::string::npos);
    EXPECT_EQ(Get("Software\\Quorvane\\Common\\Brel Shared", "Added").data, B({'y', 0}));
  }
}

// ---------------------------------------------------------------------------
// Whose file it is

TEST_F(RegistryFileFaults, ReadOnlyFileIsNeverRewritten) {
  const std::string before = V5("[HKEY_LOCAL_MACHINE\\T]\n\"v\"=dword:1\n[HKEY_LOCAL_MACHINE\\T\\Sub]\n");
  Write(before);
  ASSERT_EQ(chmod(registry_.file().c_str(), 0444), 0);
  struct stat was;
  ASSERT_EQ(stat(registry_.file().c_str(), &was), 0);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "T", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  const BYTE two[] = {2, 0, 0, 0};
  EXPECT_EQ(RegSetValueExA(key, "w", 0, REG_DWORD, two, 4), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValueA(key, "v"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyA(key, "Sub"), ERROR_ACCESS_DENIED);
  HKEY child = nullptr;
  EXPECT_EQ(RegCreateKeyExA(key, "New", 0, nullptr, 0, KEY_READ, nullptr, &child, nullptr),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(child, nullptr);
  RegCloseKey(key);
  struct stat now;
  ASSERT_EQ(stat(registry_.file().c_str(), &now), 0);
  EXPECT_EQ(now.st_ino, was.st_ino) << "the file was replaced";
  EXPECT_EQ(Read(), before);
  EXPECT_EQ(Get("T", "v").data, B({1, 0, 0, 0})) << "it is still read";
  EXPECT_EQ(FolderEntries(), std::set<std::string>{"registry.reg"});
}

TEST_F(RegistryFileFaults, RewriteKeepsTheOwnerGroupAndModeOfTheFile) {
  Write(V5("[HKEY_LOCAL_MACHINE\\T]\n"));
  ASSERT_EQ(chmod(registry_.file().c_str(), 0604), 0);
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(registry_.file().c_str(), kNobody, kNobody), 0);
  }
  ASSERT_EQ(SetText("T", "v", "x"), ERROR_SUCCESS);
  struct stat st;
  ASSERT_EQ(stat(registry_.file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  if (!root) GTEST_SKIP() << "the owner and group of another user need root";
  EXPECT_EQ(st.st_uid, kNobody);
  EXPECT_EQ(st.st_gid, kNobody);
}

// A writer that may write the file but could not give the new file its
// owner leaves the file as it is, rather than making it its own.
TEST_F(RegistryFileFaults, WriterThatCannotKeepTheOwnerLeavesTheFileAlone) {
  if (geteuid() != 0) GTEST_SKIP() << "a writer of another user needs root";
  const std::string before = V5("[HKEY_LOCAL_MACHINE\\T]\n");
  Write(before);
  ASSERT_EQ(chmod(registry_.folder().c_str(), 0777), 0);
  ASSERT_EQ(chmod(registry_.file().c_str(), 0666), 0);
  const int status = InChild([] {
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) return 2;
    freopen("/dev/null", "w", stderr);
    return SetText("T", "v", "x") == ERROR_ACCESS_DENIED ? 0 : 1;
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  struct stat st;
  ASSERT_EQ(stat(registry_.file().c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(Read(), before);
  EXPECT_EQ(FolderEntries(), std::set<std::string>{"registry.reg"});
}

// ---------------------------------------------------------------------------
// The file as people keep it

TEST_F(RegistryFileFaults, RewriteKeepsEachLinesEndAndTheFinalLineEndAsTheFileHasThem) {
  const struct {
    const char* what;
    std::string before;
    std::string after;
  } cases[] = {
      {"no line end after the last line",
       "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\T]\n\"a\"=\"1\"",
       "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\T]\n\"a\"=\"1\"\n\"b\"=\"2\""},
      {"lines of both kinds",
       "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\T]\r\n\"a\"=\"1\"\r\n\n[HKEY_LOCAL_MACHINE\\U]\n",
       "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\T]\r\n\"a\"=\"1\"\r\n\"b\"=\"2\"\r\n\n"
       "[HKEY_LOCAL_MACHINE\\U]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Write(c.before);
    ASSERT_EQ(SetText("T", "b", "2"), ERROR_SUCCESS);
    EXPECT_EQ(Read(), c.after);
  }
}

TEST_F(RegistryFileFaults, Regedit4FileIsReadAndWrittenInTheAnsiCodePage) {
  setenv("QV_ACP", "1252", 1);
  Write("REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Caf\xE9]\r\n\"Na\xEFve\"=\"cr\xE8me\"\r\n"
        "\"x\"=hex(2):e9,00\r\n");
  const Query text = Get("Caf\xE9", "Na\xEFve");
  EXPECT_EQ(text.status, ERROR_SUCCESS);
  EXPECT_EQ(text.data, B(std::string("cr\xE8me") + '\0'));
  const Query expandable = Get("CAF\xC9", "X");
  EXPECT_EQ(expandable.type, DWORD{REG_EXPAND_SZ});
  EXPECT_EQ(expandable.data, B({0xE9, 0}));
  EXPECT_EQ(SetText("Caf\xE9", "\xFC", "\xDF"), ERROR_SUCCESS);
  EXPECT_EQ(Set("Caf\xE9", "y", REG_EXPAND_SZ, B({0xE0, 0})), ERROR_SUCCESS);
  EXPECT_EQ(Read(),
            "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Caf\xE9]\r\n\"Na\xEFve\"=\"cr\xE8me\"\r\n"
            "\"x\"=hex(2):e9,00\r\n\"\xFC\"=\"\xDF\"\r\n\"y\"=hex(2):e0,00\r\n");
  unsetenv("QV_ACP");
}

}  // namespace
