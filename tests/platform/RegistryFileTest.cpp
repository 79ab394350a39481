// The registry of the Linux layer as a .reg text file: what is read from it,
// what is reported about lines that cannot be read, what is written back and
// how, and the Win32 behaviour of the functions over it.
#include "platform/win32.h"
#include "platform/testing.h"
#include "support/RegistryFileFixture.h"

#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace qv_test;

// ---------------------------------------------------------------------------
// Reading

struct ParseCase {
  const char* what;
  std::string text;  // the whole file
  const char* path;  // below HKEY_LOCAL_MACHINE
  const char* name;
  LSTATUS status;
  DWORD type;
  Bytes data;  // as RegQueryValueExA answers it
};

class RegistryFileParse : public RegistryFile, public testing::WithParamInterface<ParseCase> {};

TEST_P(RegistryFileParse, AnswersTheValue) {
  const ParseCase& c = GetParam();
  Write(c.text);
  testing::internal::CaptureStderr();
  const Query q = Get(c.path, c.name);
  const std::string reported = testing::internal::GetCapturedStderr();
  EXPECT_EQ(q.status, c.status);
  if (c.status == ERROR_SUCCESS) {
    EXPECT_EQ(q.type, c.type);
    EXPECT_EQ(q.data, c.data);
  }
  EXPECT_EQ(reported, "") << "a readable file gives no report";
}

const ParseCase kParseCases[] = {
    {"plain text", V5("[HKEY_LOCAL_MACHINE\\Software\\T]\n\"Name\"=\"text\"\n"), "Software\\T",
     "Name", ERROR_SUCCESS, REG_SZ, B({'t', 'e', 'x', 't', 0})},
    {"escaped backslash and quote",
     V5("[HKEY_LOCAL_MACHINE\\T]\n\"n\"=\"C:\\\\Data\\\\ \\\"q\\\"\"\n"), "T", "n", ERROR_SUCCESS,
     REG_SZ, B(std::string("C:\\Data\\ \"q\"") + '\0')},
    {"escaped name", V5("[HKEY_LOCAL_MACHINE\\T]\n\"a\\\"b\\\\c\"=\"x\"\n"), "T", "a\"b\\c",
     ERROR_SUCCESS, REG_SZ, B({'x', 0})},
    {"empty text", V5("[HKEY_LOCAL_MACHINE\\T]\n\"e\"=\"\"\n"), "T", "e", ERROR_SUCCESS, REG_SZ,
     B({0})},
    {"text in UTF-8", V5("[HKEY_LOCAL_MACHINE\\T]\n\"u\"=\"caf\xC3\xA9\"\n"), "T", "u",
     ERROR_SUCCESS, REG_SZ, B(std::string("caf\xC3\xA9") + '\0')},
    {"default value @", V5("[HKEY_LOCAL_MACHINE\\T]\n@=\"dflt\"\n"), "T", "", ERROR_SUCCESS,
     REG_SZ, B(std::string("dflt") + '\0')},
    {"default value by null name", V5("[HKEY_LOCAL_MACHINE\\T]\n@=dword:00000007\n"), "T",
     nullptr, ERROR_SUCCESS, REG_DWORD, B({7, 0, 0, 0})},
    {"dword of eight digits", V5("[HKEY_LOCAL_MACHINE\\T]\n\"d\"=dword:1234abCD\n"), "T", "d",
     ERROR_SUCCESS, REG_DWORD, B({0xCD, 0xAB, 0x34, 0x12})},
    {"dword of fewer digits", V5("[HKEY_LOCAL_MACHINE\\T]\n\"d\"=DWORD:1f\n"), "T", "d",
     ERROR_SUCCESS, REG_DWORD, B({0x1F, 0, 0, 0})},
    {"binary", V5("[HKEY_LOCAL_MACHINE\\T]\n\"b\"=hex:00,7f,FF,1\n"), "T", "b", ERROR_SUCCESS,
     REG_BINARY, B({0, 0x7F, 0xFF, 1})},
    {"empty binary", V5("[HKEY_LOCAL_MACHINE\\T]\n\"b\"=hex:\n"), "T", "b", ERROR_SUCCESS,
     REG_BINARY, {}},
    {"hex list on continued lines",
     V5("[HKEY_LOCAL_MACHINE\\T]\n\"b\"=hex:01,02,\\\n  03,04,\\\n  05\n\"c\"=\"after\"\n"), "T",
     "b", ERROR_SUCCESS, REG_BINARY, B({1, 2, 3, 4, 5})},
    {"expandable string in UTF-16LE",
     V5("[HKEY_LOCAL_MACHINE\\T]\n\"x\"=hex(2):25,00,41,00,25,00,00,00\n"), "T", "x",
     ERROR_SUCCESS, REG_EXPAND_SZ, B(std::string("%A%") + '\0')},
    {"expandable string in a REGEDIT4 file",
     "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\T]\n\"x\"=hex(2):25,41,25,00\n", "T", "x", ERROR_SUCCESS,
     REG_EXPAND_SZ, B(std::string("%A%") + '\0')},
    {"multi-string", V5("[HKEY_LOCAL_MACHINE\\T]\n\"m\"=hex(7):61,00,00,00,62,00,00,00,00,00\n"),
     "T", "m", ERROR_SUCCESS, REG_MULTI_SZ, B({'a', 0, 'b', 0, 0})},
    {"quad word", V5("[HKEY_LOCAL_MACHINE\\T]\n\"q\"=hex(b):01,00,00,00,00,00,00,80\n"), "T", "q",
     ERROR_SUCCESS, REG_QWORD, B({1, 0, 0, 0, 0, 0, 0, 0x80})},
    {"type without data", V5("[HKEY_LOCAL_MACHINE\\T]\n\"n\"=hex(0):\n"), "T", "n",
     ERROR_SUCCESS, REG_NONE, {}},
    {"names without regard to case",
     V5("[HKEY_LOCAL_MACHINE\\Software\\MixedCase]\n\"ValueName\"=dword:00000001\n"),
     "SOFTWARE\\mixedcase", "VALUENAME", ERROR_SUCCESS, REG_DWORD, B({1, 0, 0, 0})},
    {"non-ASCII names without regard to case",
     V5("[HKEY_LOCAL_MACHINE\\\xC3\x89t\xC3\xA9]\n\"\xC3\xA9l\xC3\xA8ve\"=dword:2\n"),
     "\xC3\xA9T\xC3\x89", "\xC3\x89L\xC3\x88VE", ERROR_SUCCESS, REG_DWORD, B({2, 0, 0, 0})},
    {"short hive name", V5("[HKLM\\T]\n\"s\"=dword:3\n"), "T", "s", ERROR_SUCCESS, REG_DWORD,
     B({3, 0, 0, 0})},
    {"later line wins", V5("[HKEY_LOCAL_MACHINE\\T]\n\"v\"=dword:1\n\"V\"=dword:2\n"), "T", "v",
     ERROR_SUCCESS, REG_DWORD, B({2, 0, 0, 0})},
    {"sections of one key merge",
     V5("[HKEY_LOCAL_MACHINE\\T]\n\"a\"=dword:1\n[HKEY_LOCAL_MACHINE\\U]\n[hkey_local_machine\\t]\n"
        "\"b\"=dword:2\n"),
     "T", "a", ERROR_SUCCESS, REG_DWORD, B({1, 0, 0, 0})},
    {"value deleted by a later line",
     V5("[HKEY_LOCAL_MACHINE\\T]\n\"v\"=dword:1\n\"v\"=-\n"), "T", "v", ERROR_FILE_NOT_FOUND, 0,
     {}},
    {"key deleted by a later header",
     V5("[HKEY_LOCAL_MACHINE\\T\\Sub]\n\"v\"=dword:1\n[-HKEY_LOCAL_MACHINE\\T]\n"), "T\\Sub", "v",
     ERROR_FILE_NOT_FOUND, 0, {}},
    {"key above a section exists", V5("[HKEY_LOCAL_MACHINE\\A\\B\\C]\n"), "A\\B", "v",
     ERROR_FILE_NOT_FOUND, 0, {}},
    {"missing key", V5("[HKEY_LOCAL_MACHINE\\A]\n"), "B", "v", ERROR_FILE_NOT_FOUND, 0, {}},
    {"the same path in another hive is another key", V5("[HKEY_CURRENT_USER\\T]\n\"v\"=dword:1\n"),
     "T", "v", ERROR_FILE_NOT_FOUND, 0, {}},
    {"missing file", "", "Software", "v", ERROR_FILE_NOT_FOUND, 0, {}},
    {"spaces, comments and carriage returns",
     "Windows Registry Editor Version 5.00\r\n\r\n; a comment\r\n  [HKEY_LOCAL_MACHINE\\T]  \r\n"
     "  \"v\" = dword:00000009  \r\n",
     "T", "v", ERROR_SUCCESS, REG_DWORD, B({9, 0, 0, 0})},
    {"UTF-8 byte-order mark", "\xEF\xBB\xBF" + V5("[HKEY_LOCAL_MACHINE\\T]\n\"v\"=\"a\"\n"), "T",
     "v", ERROR_SUCCESS, REG_SZ, B({'a', 0})},
    {"UTF-16LE file", Utf16File(V5("[HKEY_LOCAL_MACHINE\\T]\r\n\"v\"=\"wide\"\r\n")), "T", "v",
     ERROR_SUCCESS, REG_SZ, B(std::string("wide") + '\0')},
};

INSTANTIATE_TEST_SUITE_P(Cases, RegistryFileParse, testing::ValuesIn(kParseCases),
                         [](const testing::TestParamInfo<ParseCase>& info) {
                           return "case" + std::to_string(info.index);
                         });

// ---------------------------------------------------------------------------
// Lines that cannot be read

struct BadLineCase {
  const char* what;
  std::string text;
  std::vector<int> reportedLines;
  const char* stillReadName;  // a value of HKEY_LOCAL_MACHINE\Good that must load
};

class RegistryFileBadLines : public RegistryFile,
                             public testing::WithParamInterface<BadLineCase> {};

TEST_P(RegistryFileBadLines, AreReportedWithFileAndLineAndTheRestLoads) {
  const BadLineCase& c = GetParam();
  Write(c.text);
  testing::internal::CaptureStderr();
  const Query q = Get("Good", c.stillReadName);
  const std::string reported = testing::internal::GetCapturedStderr();
  EXPECT_EQ(q.status, ERROR_SUCCESS) << c.what;
  std::istringstream lines(reported);
  std::string line;
  std::vector<int> numbers;
  while (std::getline(lines, line)) {
    const std::string prefix = registry_.file() + ":";
    ASSERT_EQ(line.compare(0, prefix.size(), prefix), 0) << line;
    numbers.push_back(std::atoi(line.c_str() + prefix.size()));
  }
  EXPECT_EQ(numbers, c.reportedLines) << c.what << "\n" << reported;

  // The same file read again reports nothing: it did not change.
  testing::internal::CaptureStderr();
  Get("Good", c.stillReadName);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

const BadLineCase kBadLineCases[] = {
    {"dword with a letter that is no digit",
     V5("[HKEY_LOCAL_MACHINE\\Good]\n\"x\"=dword:0000000z\n\"ok\"=dword:1\n"), {4}, "ok"},
    {"dword of nine digits", V5("[HKEY_LOCAL_MACHINE\\Good]\n\"x\"=dword:000000001\n\"ok\"=\"y\"\n"),
     {4}, "ok"},
    {"closing quote missing", V5("[HKEY_LOCAL_MACHINE\\Good]\n\"x\"=\"abc\n\"ok\"=\"y\"\n"), {4},
     "ok"},
    {"unknown escape", V5("[HKEY_LOCAL_MACHINE\\Good]\n\"x\"=\"C:\\Data\"\n\"ok\"=\"y\"\n"), {4},
     "ok"},
    {"text after the closing quote",
     V5("[HKEY_LOCAL_MACHINE\\Good]\n\"x\"=\"a\" b\n\"ok\"=\"y\"\n"), {4}, "ok"},
    {"equals sign missing", V5("[HKEY_LOCAL_MACHINE\\Good]\n\"x\" dword:1\n\"ok\"=\"y\"\n"), {4},
     "ok"},
    {"unknown data", V5("[HKEY_LOCAL_MACHINE\\Good]\n\"x\"=qword:1\n\"ok\"=\"y\"\n"), {4}, "ok"},
    {"hex byte of three digits", V5("[HKEY_LOCAL_MACHINE\\Good]\n\"x\"=hex:001\n\"ok\"=\"y\"\n"),
     {4}, "ok"},
    {"hex type without digits", V5("[HKEY_LOCAL_MACHINE\\Good]\n\"x\"=hex():01\n\"ok\"=\"y\"\n"),
     {4}, "ok"},
    {"text that is not UTF-8", V5("[HKEY_LOCAL_MACHINE\\Good]\n\"x\"=\"\xFF\"\n\"ok\"=\"y\"\n"), {4},
     "ok"},
    {"line of no kind", V5("[HKEY_LOCAL_MACHINE\\Good]\nwhat is this\n\"ok\"=\"y\"\n"), {4}, "ok"},
    {"value before the first key", V5("\"early\"=dword:1\n[HKEY_LOCAL_MACHINE\\Good]\n\"ok\"=\"y\"\n"),
     {3}, "ok"},
    {"unknown hive: its values are ignored with it",
     V5("[HKEY_NOWHERE\\X]\n\"v\"=dword:1\n\"w\"=dword:2\n[HKEY_LOCAL_MACHINE\\Good]\n\"ok\"=\"y\"\n"),
     {3}, "ok"},
    {"header without closing bracket",
     V5("[HKEY_LOCAL_MACHINE\\X\n[HKEY_LOCAL_MACHINE\\Good]\n\"ok\"=\"y\"\n"), {3}, "ok"},
    {"empty name in a key path",
     V5("[HKEY_LOCAL_MACHINE\\X\\\\Y]\n[HKEY_LOCAL_MACHINE\\Good]\n\"ok\"=\"y\"\n"), {3}, "ok"},
    {"hive deleted", V5("[-HKEY_LOCAL_MACHINE]\n[HKEY_LOCAL_MACHINE\\Good]\n\"ok\"=\"y\"\n"), {3},
     "ok"},
    {"several bad lines, each reported",
     V5("[HKEY_LOCAL_MACHINE\\Good]\n\"a\"=dword:x\n\"ok\"=\"y\"\nnonsense\n\"b\"=hex:zz\n"),
     {4, 6, 7}, "ok"},
    {"missing header", "[HKEY_LOCAL_MACHINE\\Good]\n\"ok\"=\"y\"\n", {1}, "ok"},
    {"continued hex list that never ends",
     V5("[HKEY_LOCAL_MACHINE\\Good]\n\"ok\"=\"y\"\n\"b\"=hex:01,\\\n"), {5}, "ok"},
};

INSTANTIATE_TEST_SUITE_P(Cases, RegistryFileBadLines, testing::ValuesIn(kBadLineCases),
                         [](const testing::TestParamInfo<BadLineCase>& info) {
                           return "case" + std::to_string(info.index);
                         });

TEST_F(RegistryFile, ReportsAgainOnlyWhenTheFileChanged) {
  Write(V5("[HKEY_LOCAL_MACHINE\\Good]\n\"ok\"=\"y\"\nbad\n"));
  testing::internal::CaptureStderr();
  Get("Good", "ok");
  Get("Good", "ok");
  std::string reported = testing::internal::GetCapturedStderr();
  EXPECT_EQ(reported, registry_.file() + ":5: line ignored: neither a key header, a value, a comment nor a "
                              "blank line\n");
  Write(V5("[HKEY_LOCAL_MACHINE\\Good]\nbad again\n\"ok\"=\"y\"\n"));
  testing::internal::CaptureStderr();
  Get("Good", "ok");
  reported = testing::internal::GetCapturedStderr();
  EXPECT_NE(reported.find(registry_.file() + ":4:"), std::string::npos) << reported;
}

// ---------------------------------------------------------------------------
// Writing

struct WriteCase {
  const char* what;
  const char* name;
  DWORD type;
  Bytes data;  // as given to RegSetValueExA
  std::string line;  // as written to the file
};

class RegistryFileWrite : public RegistryFile, public testing::WithParamInterface<WriteCase> {};

TEST_P(RegistryFileWrite, WritesTheLineAndReadsItBack) {
  const WriteCase& c = GetParam();
  ASSERT_EQ(Set("Software\\W", c.name, c.type, c.data), ERROR_SUCCESS);
  EXPECT_EQ(Read(), V5("[HKEY_LOCAL_MACHINE\\Software\\W]\n" + c.line + "\n"));

  // A copy of the file, read afresh, gives the value back as it was set.
  const std::string copy = registry_.folder() + "/copy.reg";
  Write(Read(), copy);
  setenv("QV_REGISTRY", copy.c_str(), 1);
  testing::internal::CaptureStderr();
  const Query q = Get("Software\\W", c.name);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(q.status, ERROR_SUCCESS);
  EXPECT_EQ(q.type, c.type);
  EXPECT_EQ(q.data, c.data);
}

const WriteCase kWriteCases[] = {
    {"text", "Name", REG_SZ, B(std::string("C:\\a \"b\"") + '\0'),
     "\"Name\"=\"C:\\\\a \\\"b\\\"\""},
    {"default value", "", REG_SZ, B({'d', 0}), "@=\"d\""},
    {"text in UTF-8", "u", REG_SZ, B(std::string("\xC3\xA9t\xC3\xA9") + '\0'),
     "\"u\"=\"\xC3\xA9t\xC3\xA9\""},
    {"text without terminator", "t", REG_SZ, B("ab"), "\"t\"=hex(1):61,00,62,00"},
    {"text with a line break", "t", REG_SZ, B(std::string("a\nb") + '\0'),
     "\"t\"=hex(1):61,00,0a,00,62,00,00,00"},
    {"dword", "d", REG_DWORD, B({0x78, 0x56, 0x34, 0x12}), "\"d\"=dword:12345678"},
    {"dword of two bytes", "d", REG_DWORD, B({1, 2}), "\"d\"=hex(4):01,02"},
    {"binary", "b", REG_BINARY, B({0, 0xAB, 0xFF}), "\"b\"=hex:00,ab,ff"},
    {"expandable string", "x", REG_EXPAND_SZ, B(std::string("%P%") + '\0'),
     "\"x\"=hex(2):25,00,50,00,25,00,00,00"},
    {"empty binary", "e", REG_BINARY, {}, "\"e\"=hex:"},
    {"long binary wraps", "long", REG_BINARY, Bytes(30, 0x11),
     "\"long\"=hex:11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,\\\n"
     "  11,11,11,11,11,11,11,11"},
};

INSTANTIATE_TEST_SUITE_P(Cases, RegistryFileWrite, testing::ValuesIn(kWriteCases),
                         [](const testing::TestParamInfo<WriteCase>& info) {
                           return "case" + std::to_string(info.index);
                         });

TEST_F(RegistryFile, ChangesOnlyTheLinesConcernedAndKeepsEverythingElse) {
  const std::string before =
      "Windows Registry Editor Version 5.00\n"
      "\n"
      "; installed by hand\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Quorvane\\Common\\Brel Shared]\n"
      "\"ShowReleaseAsserts\"=dword:00000001\n"
      "this line is broken\n"
      "\"Other\"=\"keep\"\n"
      "\n"
      "[HKEY_NOWHERE\\X]\n"
      "\"orphan\"=dword:1\n"
      "\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Next]\n";
  Write(before);
  testing::internal::CaptureStderr();
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\quorvane\\common\\brel shared", 0,
                          KEY_ALL_ACCESS, &key),
            ERROR_SUCCESS);
  const BYTE two[] = {2, 0, 0, 0};
  const BYTE size[] = {0, 0x10, 0, 0};
  EXPECT_EQ(RegSetValueExA(key, "SHOWRELEASEASSERTS", 0, REG_DWORD, two, 4), ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExA(key, "ReleaseAssertLogFileSize", 0, REG_DWORD, size, 4),
            ERROR_SUCCESS);
  RegCloseKey(key);
  ASSERT_EQ(SetText("Software\\Quorvane\\Common\\Installer", "QVPUBAPPDATADIR", "D:\\Pub"),
            ERROR_SUCCESS);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(Read(),
            "Windows Registry Editor Version 5.00\n"
            "\n"
            "; installed by hand\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Quorvane\\Common\\Brel Shared]\n"
            "\"ShowReleaseAsserts\"=dword:00000002\n"
            "this line is broken\n"
            "\"Other\"=\"keep\"\n"
            "\"ReleaseAssertLogFileSize\"=dword:00001000\n"
            "\n"
            "[HKEY_NOWHERE\\X]\n"
            "\"orphan\"=dword:1\n"
            "\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Next]\n"
            "\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Quorvane\\Common\\Installer]\n"
            "\"QVPUBAPPDATADIR\"=\"D:\\\\Pub\"\n");
}

// Each line keeps its own line end (here the header's line feeds); an added
// line ends as the line before it.
TEST_F(RegistryFile, KeepsTheEncodingAndLineEndsOfTheFile) {
  Write(Utf16File(V5("[HKEY_LOCAL_MACHINE\\T]\r\n\"a\"=\"1\"\r\n")));
  ASSERT_EQ(SetText("T", "b", "2"), ERROR_SUCCESS);
  EXPECT_EQ(Read(), Utf16File("Windows Registry Editor Version 5.00\n\n"
                              "[HKEY_LOCAL_MACHINE\\T]\r\n\"a\"=\"1\"\r\n\"b\"=\"2\"\r\n"));
}

TEST_F(RegistryFile, WritesStringsOfARegedit4FileAsEightBitText) {
  Write("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\T]\n");
  ASSERT_EQ(Set("T", "x", REG_EXPAND_SZ, B(std::string("%A%") + '\0')), ERROR_SUCCESS);
  EXPECT_EQ(Read(), "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\T]\n\"x\"=hex(2):25,41,25,00\n");
}

TEST_F(RegistryFile, WriteIsAtomicAndLeavesNoTemporaryFile) {
  Write(V5("[HKEY_LOCAL_MACHINE\\T]\n\"a\"=\"1\"\n"));
  chmod(registry_.file().c_str(), 0640);
  struct stat before;
  ASSERT_EQ(stat(registry_.file().c_str(), &before), 0);
  ASSERT_EQ(SetText("T", "b", "2"), ERROR_SUCCESS);
  struct stat after;
  ASSERT_EQ(stat(registry_.file().c_str(), &after), 0);
  EXPECT_NE(before.st_ino, after.st_ino) << "the file is replaced, not written in place";
  EXPECT_EQ(after.st_mode & 07777, 0640u) << "the file keeps its permissions";
  EXPECT_EQ(FolderEntries(), std::set<std::string>{"registry.reg"});
}

TEST_F(RegistryFile, FailedWriteLeavesTheFileAsItWas) {
  std::string before = V5("[HKEY_LOCAL_MACHINE\\T]\n\"a\"=\"1\"\n");
  before += "; " + std::string(4000, 'x') + "\n";
  Write(before);
  // The child process may write files of 1000 bytes at most: the temporary
  // file cannot be written in full.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{1000, 1000};
    setrlimit(RLIMIT_FSIZE, &limit);
    const LSTATUS status = SetText("T", "b", "2");
    _exit(status == ERROR_SUCCESS ? 1 : status == ERROR_CANTWRITE ? 0 : 2);
  }
  int wstatus = 0;
  ASSERT_EQ(waitpid(child, &wstatus, 0), child);
  ASSERT_TRUE(WIFEXITED(wstatus));
  EXPECT_EQ(WEXITSTATUS(wstatus), 0) << "the write is reported as failed (ERROR_CANTWRITE)";
  EXPECT_EQ(Read(), before);
  EXPECT_EQ(FolderEntries(), std::set<std::string>{"registry.reg"});
  EXPECT_EQ(Get("T", "b").status, ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryFile, FailedWriteInThisProcessKeepsTheLastState) {
  Write(V5("[HKEY_LOCAL_MACHINE\\T]\n\"a\"=\"1\"\n"));
  setenv("QV_REGISTRY", (registry_.folder() + "/missing/registry.reg").c_str(), 1);
  EXPECT_EQ(SetText("T", "b", "2"), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(Get("T", "b").status, ERROR_FILE_NOT_FOUND) << "nothing of the failed change stays";
}

TEST_F(RegistryFile, WritesThroughASymbolicLink) {
  const std::string target = registry_.folder() + "/target.reg";
  Write(V5("[HKEY_LOCAL_MACHINE\\T]\n"), target);
  const std::string link = registry_.folder() + "/link.reg";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  setenv("QV_REGISTRY", link.c_str(), 1);
  ASSERT_EQ(SetText("T", "v", "x"), ERROR_SUCCESS);
  struct stat st;
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(Read(target), V5("[HKEY_LOCAL_MACHINE\\T]\n\"v\"=\"x\"\n"));
}

// A UTF-16 file of one lone high surrogate: that line cannot be read and is
// reported, the rest of the registry (nothing) is changed as asked, and the
// line is written back as it was.
TEST_F(RegistryFile, ChangesAFileWithALineItCannotDecodeAndKeepsTheLine) {
  const std::string broken("\xFF\xFE\x00\xD8", 4);
  Write(broken);
  testing::internal::CaptureStderr();
  EXPECT_EQ(SetText("T", "v", "x"), ERROR_SUCCESS);
  EXPECT_NE(testing::internal::GetCapturedStderr().find(registry_.file() + ":1:"), std::string::npos);
  EXPECT_EQ(Read().compare(0, 4, broken), 0);
  EXPECT_EQ(Get("T", "v").data, B({'x', 0}));
}

TEST_F(RegistryFile, CreatesAMissingFileWithItsHeader) {
  HKEY key = nullptr;
  DWORD disposition = kSentinel;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "A\\B\\C", 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  EXPECT_EQ(Read(), V5("[HKEY_CURRENT_USER\\A\\B\\C]\n"));
  HKEY again = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "a\\b", 0, nullptr, 0, KEY_READ, nullptr, &again,
                            &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY))
      << "a key above a created one exists";
  EXPECT_EQ(Read(), V5("[HKEY_CURRENT_USER\\A\\B\\C]\n")) << "opening changes nothing";
  RegCloseKey(again);
  RegCloseKey(key);
}

TEST_F(RegistryFile, DeletedValueStaysDeletedAlsoWithEarlierLines) {
  Write(V5("[HKEY_LOCAL_MACHINE\\T]\n\"v\"=dword:1\n[HKEY_LOCAL_MACHINE\\T]\n\"V\"=dword:2\n"));
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "T", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueA(key, "v"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueA(key, "v"), ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
  EXPECT_EQ(Get("T", "v").status, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Read(), V5("[HKEY_LOCAL_MACHINE\\T]\n[HKEY_LOCAL_MACHINE\\T]\n"));
}

TEST_F(RegistryFile, DeletesKeysWithoutSubKeysOnly) {
  Write(V5("; about T\n[HKEY_LOCAL_MACHINE\\T]\n\"v\"=dword:1\nbroken\n"
           "[HKEY_LOCAL_MACHINE\\T\\Sub]\n\"w\"=dword:1\n"));
  testing::internal::CaptureStderr();
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "T"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "t\\sub"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "T\\Sub"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "T"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, ""), ERROR_ACCESS_DENIED) << "a hive stays";
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(Get("T", "v").status, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Read(), V5("; about T\nbroken\n")) << "comments and unreadable lines stay";
}

TEST_F(RegistryFile, DeletedKeyIsNotMadeAgainByEarlierLines) {
  Write(V5("[HKEY_LOCAL_MACHINE\\T\\Sub]\n[-HKEY_LOCAL_MACHINE\\T\\Sub]\n[HKEY_LOCAL_MACHINE\\T]\n"));
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "T"), ERROR_SUCCESS);
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "T", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key, nullptr);
}

// ---------------------------------------------------------------------------
// Changes made by others

TEST_F(RegistryFile, OpenKeySeesTheFileAsItIsNow) {
  Write(V5("[HKEY_LOCAL_MACHINE\\T]\n\"v\"=dword:00000001\n"));
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "T", 0, KEY_READ, &key), ERROR_SUCCESS);
  DWORD value = kSentinel;
  DWORD size = sizeof value;
  ASSERT_EQ(RegQueryValueExA(key, "v", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(value, 1u);
  // Edited in place, same size, at once: the next call sees it.
  {
    std::fstream file(registry_.file(), std::ios::in | std::ios::out | std::ios::binary);
    const std::string text = Read();
    file.seekp(static_cast<std::streamoff>(text.find("00000001") + 7));
    file.put('2');
  }
  size = sizeof value;
  ASSERT_EQ(RegQueryValueExA(key, "v", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(value, 2u);
  // The key deleted by someone else: the handle answers so.
  Write(V5("[HKEY_LOCAL_MACHINE\\Other]\n"));
  size = sizeof value;
  EXPECT_EQ(RegQueryValueExA(key, "v", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
            ERROR_KEY_DELETED);
  // The file removed: an empty registry.
  unlink(registry_.file().c_str());
  EXPECT_EQ(Get("Other", "v").status, ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
}

// Every kind of change is seen at the next call, also when the changes come
// faster than the file system's clock ticks and keep the file's size: the
// value's last digit is changed twenty times in a row, each change read back
// at once.
struct ChangeCase {
  const char* name;
  // Makes the file (or what the path names) hold digit as the value's last
  // digit; folder is the test's folder, file the path QV_REGISTRY names.
  void (*change)(const std::string& folder, const std::string& file, char digit);
};

std::string DigitFile(char digit) {
  return std::string(kHeader) + "[HKEY_LOCAL_MACHINE\\T]\n\"v\"=dword:0000000" + digit + "\n";
}

void WriteFileText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// The key that IsSeenAtTheNextCall holds open all along.
HKEY gHeldKey = nullptr;

// The offset of the value's last digit in a DigitFile.
std::size_t DigitOffset() { return DigitFile('0').size() - 2; }

const ChangeCase kChangeCases[] = {
    {"written in place",
     [](const std::string&, const std::string& file, char digit) {
       const int fd = open(file.c_str(), O_WRONLY);
       ASSERT_GE(fd, 0);
       ASSERT_EQ(pwrite(fd, &digit, 1, static_cast<off_t>(DigitOffset())), 1);
       close(fd);
     }},
    {"truncated and written again",
     [](const std::string&, const std::string& file, char digit) { WriteFileText(file, DigitFile(digit)); }},
    {"replaced by a rename",
     [](const std::string& folder, const std::string& file, char digit) {
       WriteFileText(folder + "/next", DigitFile(digit));
       ASSERT_EQ(rename((folder + "/next").c_str(), file.c_str()), 0);
     }},
    {"written through a hard link in another folder",
     [](const std::string& folder, const std::string& file, char digit) {
       const std::string link = folder + "/other/link.reg";
       if (access(link.c_str(), F_OK) != 0) {
         mkdir((folder + "/other").c_str(), 0700);
         ASSERT_EQ(::link(file.c_str(), link.c_str()), 0);
       }
       const int fd = open(link.c_str(), O_WRONLY);
       ASSERT_GE(fd, 0);
       ASSERT_EQ(pwrite(fd, &digit, 1, static_cast<off_t>(DigitOffset())), 1);
       close(fd);
     }},
    {"written through a shared mapping, read while mapped",
     [](const std::string&, const std::string& file, char digit) {
       const int fd = open(file.c_str(), O_RDWR);
       ASSERT_GE(fd, 0);
       void* map = mmap(nullptr, DigitOffset() + 1, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
       close(fd);
       ASSERT_NE(map, MAP_FAILED);
       static_cast<char*>(map)[DigitOffset()] = digit;
       // Read back through the key held open (no look at the file's times)
       // before the mapping goes: a writer may still be at work.
       DWORD value = kSentinel, size = sizeof value;
       EXPECT_EQ(RegQueryValueExA(gHeldKey, "v", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
                 ERROR_SUCCESS);
       EXPECT_EQ(value, static_cast<DWORD>(digit - '0'));
       munmap(map, DigitOffset() + 1);
     }},
    {"its folder swapped with another",
     [](const std::string& folder, const std::string& file, char digit) {
       // file is folder/dir/registry.reg; folder/spare/registry.reg takes the
       // digit, then the two folders change places.
       const std::string spare = folder + "/spare";
       mkdir(spare.c_str(), 0700);
       WriteFileText(spare + "/registry.reg", DigitFile(digit));
       ASSERT_EQ(renameat2(AT_FDCWD, spare.c_str(), AT_FDCWD, (folder + "/dir").c_str(), RENAME_EXCHANGE), 0)
           << file;
     }},
    {"a symbolic link pointed elsewhere",
     [](const std::string& folder, const std::string& file, char digit) {
       const std::string target = folder + "/target" + digit + ".reg";
       WriteFileText(target, DigitFile(digit));
       const std::string next = folder + "/next-link";
       unlink(next.c_str());
       ASSERT_EQ(symlink(target.c_str(), next.c_str()), 0);
       ASSERT_EQ(rename(next.c_str(), file.c_str()), 0);
     }},
};

class RegistryFileChange : public RegistryFile, public testing::WithParamInterface<ChangeCase> {};

TEST_P(RegistryFileChange, IsSeenAtTheNextCall) {
  const std::string name = GetParam().name;
  std::string file = registry_.file();
  if (name == "its folder swapped with another") {
    mkdir((registry_.folder() + "/dir").c_str(), 0700);
    file = registry_.folder() + "/dir/registry.reg";
    setenv("QV_REGISTRY", file.c_str(), 1);
  }
  if (name == "a symbolic link pointed elsewhere") {
    WriteFileText(registry_.folder() + "/first.reg", DigitFile('0'));
    ASSERT_EQ(symlink((registry_.folder() + "/first.reg").c_str(), file.c_str()), 0);
  } else {
    WriteFileText(file, DigitFile('0'));
  }
  HKEY open = nullptr;  // a key held open all along sees the changes as well
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "T", 0, KEY_READ, &open), ERROR_SUCCESS);
  gHeldKey = open;
  EXPECT_EQ(Get("T", "v").data, B({0, 0, 0, 0}));
  for (int round = 1; round <= 20; ++round) {
    SCOPED_TRACE(round);
    const char digit = static_cast<char>('0' + round % 10);
    GetParam().change(registry_.folder(), file, digit);
    const BYTE expected = static_cast<BYTE>(round % 10);
    DWORD value = kSentinel, size = sizeof value;
    if (name.find("folder") == std::string::npos && name.find("link pointed") == std::string::npos) {
      // First through the key held open, which does not look the path up
      // again: an open key stays with the file it was opened in, and a new
      // file at the path is the predefined keys' and new keys' to see.
      EXPECT_EQ(RegQueryValueExA(open, "v", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
                ERROR_SUCCESS);
      EXPECT_EQ(value, expected);
    }
    EXPECT_EQ(Get("T", "v").data, B({expected, 0, 0, 0}));
    value = kSentinel;
    size = sizeof value;
    EXPECT_EQ(RegQueryValueExA(HKEY_LOCAL_MACHINE, "T\\nothing", nullptr, nullptr,
                               reinterpret_cast<BYTE*>(&value), &size),
              ERROR_FILE_NOT_FOUND);
  }
  RegCloseKey(open);
}

INSTANTIATE_TEST_SUITE_P(, RegistryFileChange, testing::ValuesIn(kChangeCases),
                         [](const testing::TestParamInfo<ChangeCase>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

TEST_F(RegistryFile, WriteKeepsWhatAnotherWriterChangedMeanwhile) {
  Write(V5("[HKEY_LOCAL_MACHINE\\T]\n"));
  EXPECT_EQ(Get("T", "a").status, ERROR_FILE_NOT_FOUND);
  Write(V5("[HKEY_LOCAL_MACHINE\\T]\n\"a\"=\"by hand\"\n"));
  ASSERT_EQ(SetText("T", "b", "by program"), ERROR_SUCCESS);
  EXPECT_EQ(Read(), V5("[HKEY_LOCAL_MACHINE\\T]\n\"a\"=\"by hand\"\n\"b\"=\"by program\"\n"));
}

TEST_F(RegistryFile, WritersInSeveralProcessesLoseNoChange) {
  Write(V5("[HKEY_LOCAL_MACHINE\\T]\n"));
  constexpr int kWriters = 4;
  constexpr int kValues = 15;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int failures = 0;
      for (int v = 0; v < kValues; ++v) {
        const std::string name = "w" + std::to_string(w) + "v" + std::to_string(v);
        failures += SetText("T", name.c_str(), name) != ERROR_SUCCESS;
      }
      _exit(failures);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int wstatus = 0;
    ASSERT_EQ(waitpid(child, &wstatus, 0), child);
    EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
  }
  for (int w = 0; w < kWriters; ++w) {
    for (int v = 0; v < kValues; ++v) {
      const std::string name = "w" + std::to_string(w) + "v" + std::to_string(v);
      const Query q = Get("T", name.c_str());
      EXPECT_EQ(q.status, ERROR_SUCCESS) << name;
      EXPECT_EQ(q.data, B(name + '\0'));
    }
  }
}

TEST_F(RegistryFile, WritersInSeveralThreadsLoseNoChange) {
  Write(V5("[HKEY_LOCAL_MACHINE\\T]\n"));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int v = 0; v < 10; ++v) {
        const std::string name = "t" + std::to_string(t) + "v" + std::to_string(v);
        EXPECT_EQ(SetText("T", name.c_str(), name), ERROR_SUCCESS);
        EXPECT_EQ(Get("T", name.c_str()).status, ERROR_SUCCESS);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < 4; ++t) {
    for (int v = 0; v < 10; ++v) {
      EXPECT_EQ(Get("T", ("t" + std::to_string(t) + "v" + std::to_string(v)).c_str()).status,
                ERROR_SUCCESS);
    }
  }
}

// ---------------------------------------------------------------------------
// The Win32 behaviour of the functions

TEST_F(RegistryFile, QueryAnswersSizesAsWindowsDoes) {
  Write(V5("[HKEY_LOCAL_MACHINE\\T]\n\"s\"=\"abc\"\n\"d\"=dword:11223344\n"));
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "T", 0, KEY_QUERY_VALUE, &key), ERROR_SUCCESS);

  // Size alone: the terminator counts.
  DWORD type = kSentinel;
  DWORD size = kSentinel;
  EXPECT_EQ(RegQueryValueExA(key, "s", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(size, 4u);

  // A buffer one byte short: ERROR_MORE_DATA, the size needed, nothing written.
  BYTE buffer[8];
  std::memset(buffer, 0xCC, sizeof buffer);
  size = 3;
  type = kSentinel;
  EXPECT_EQ(RegQueryValueExA(key, "s", nullptr, &type, buffer, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  for (BYTE b : buffer) EXPECT_EQ(b, 0xCC);

  // The exact size: the text, its terminator, and the guard bytes untouched.
  size = 4;
  EXPECT_EQ(RegQueryValueExA(key, "s", nullptr, nullptr, buffer, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(std::memcmp(buffer, "abc", 4), 0);
  for (int i = 4; i < 8; ++i) EXPECT_EQ(buffer[i], 0xCC);

  // A larger buffer: the size of the data.
  size = sizeof buffer;
  EXPECT_EQ(RegQueryValueExA(key, "d", nullptr, &type, buffer, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));

  // Neither data nor size: only whether the value exists.
  EXPECT_EQ(RegQueryValueExA(key, "d", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);

  // Missing value: outputs untouched.
  type = kSentinel;
  size = kSentinel;
  EXPECT_EQ(RegQueryValueExA(key, "none", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(type, kSentinel);
  EXPECT_EQ(size, kSentinel);

  // Data without a size, a reserved argument: refused.
  EXPECT_EQ(RegQueryValueExA(key, "d", nullptr, nullptr, buffer, nullptr),
            ERROR_INVALID_PARAMETER);
  DWORD reserved = 0;
  EXPECT_EQ(RegQueryValueExA(key, "d", &reserved, nullptr, nullptr, &size),
            ERROR_INVALID_PARAMETER);
  RegCloseKey(key);
}

struct AccessCase {
  const char* what;
  REGSAM access;
  bool canRead;
  bool canWrite;   // set and delete values
  bool canCreate;  // create sub-keys: always, the parent's rights are not checked there
};

class RegistryFileAccess : public RegistryFile, public testing::WithParamInterface<AccessCase> {};

TEST_P(RegistryFileAccess, KeyOpenedWithTheseRightsAllowsOnlyThem) {
  const AccessCase& c = GetParam();
  Write(V5("[HKEY_LOCAL_MACHINE\\T]\n\"v\"=dword:1\n"));
  const std::string before = Read();
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "T", 0, c.access, &key), ERROR_SUCCESS);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExA(key, "v", nullptr, nullptr, nullptr, &size),
            c.canRead ? ERROR_SUCCESS : ERROR_ACCESS_DENIED);
  const BYTE data[] = {5, 0, 0, 0};
  SetLastError(kSentinel);
  EXPECT_EQ(RegSetValueExA(key, "w", 0, REG_DWORD, data, 4),
            c.canWrite ? ERROR_SUCCESS : ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValueA(key, "v"), c.canWrite ? ERROR_SUCCESS : ERROR_ACCESS_DENIED);
  HKEY child = nullptr;
  EXPECT_EQ(RegCreateKeyExA(key, "Child", 0, nullptr, 0, KEY_READ, nullptr, &child, nullptr),
            c.canCreate ? ERROR_SUCCESS : ERROR_ACCESS_DENIED);
  if (child) RegCloseKey(child);
  if (!c.canWrite) {
    EXPECT_EQ(Read(), before + "\n[HKEY_LOCAL_MACHINE\\T\\Child]\n")
        << "a refused change writes nothing; the sub-key is made";
  }
  DWORD granted = 0;
  EXPECT_TRUE(qv_platform_testing::RegistryKeyAccess(key, granted));
  RegCloseKey(key);
}

const AccessCase kAccessCases[] = {
    {"read only, as RegKey asks", 0x20009, true, false, true},
    {"read and write, as RegKey asks", 0x2000F, true, true, true},
    {"KEY_READ", KEY_READ, true, false, true},
    {"KEY_WRITE", KEY_WRITE, false, true, true},
    {"set values only", KEY_SET_VALUE, false, true, true},
    {"GENERIC_READ", 0x80000000u, true, false, true},
    {"MAXIMUM_ALLOWED", 0x02000000u, true, true, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, RegistryFileAccess, testing::ValuesIn(kAccessCases),
                         [](const testing::TestParamInfo<AccessCase>& info) {
                           return "case" + std::to_string(info.index);
                         });

TEST_F(RegistryFile, HandlesAndArgumentsAreCheckedAsOnWindows) {
  Write(V5("[HKEY_LOCAL_MACHINE\\T]\n"));
  HKEY key = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(kSentinel));
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Missing", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key, nullptr) << "a failed open leaves no handle";
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "\\T", 0, KEY_READ, &key), ERROR_BAD_PATHNAME);
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "T", 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegOpenKeyExA(HKEY_PERFORMANCE_DATA, "T", 0, KEY_READ, &key), ERROR_INVALID_HANDLE);

  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "T\\", 0, KEY_READ, &key), ERROR_SUCCESS)
      << "a trailing backslash is allowed";
  HKEY same = nullptr;
  ASSERT_EQ(RegOpenKeyExA(key, nullptr, 0, KEY_READ, &same), ERROR_SUCCESS)
      << "no sub-key opens the key itself";
  EXPECT_NE(same, key);
  EXPECT_EQ(RegCloseKey(same), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE) << "a handle is closed once";
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExA(key, "v", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
  EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, nullptr, 0, nullptr, 0, KEY_READ, nullptr, &key,
                            nullptr),
            ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryFile, NamesThatWouldBreakTheFileAreRefused) {
  Write(V5("[HKEY_LOCAL_MACHINE\\T]\n"));
  const std::string before = Read();
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "T", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  const BYTE one[] = {1, 0, 0, 0};
  const char* const names[] = {"x\"=dword:1\n[HKEY_LOCAL_MACHINE\\Evil]", "line\rbreak"};
  for (const char* name : names) {
    EXPECT_EQ(RegSetValueExA(key, name, 0, REG_DWORD, one, 4), ERROR_INVALID_PARAMETER);
    HKEY child = nullptr;
    EXPECT_EQ(RegCreateKeyExA(key, name, 0, nullptr, 0, KEY_READ, nullptr, &child, nullptr),
              ERROR_INVALID_PARAMETER);
  }
  EXPECT_EQ(Read(), before);
  // Quotes and backslashes are escaped, so such a name stays one name.
  ASSERT_EQ(RegSetValueExA(key, "a\"=dword:2 \\", 0, REG_DWORD, one, 4), ERROR_SUCCESS);
  RegCloseKey(key);
  const Query q = Get("T", "a\"=dword:2 \\");
  EXPECT_EQ(q.status, ERROR_SUCCESS);
  EXPECT_EQ(q.data, B({1, 0, 0, 0}));
  EXPECT_EQ(Get("T", "a").status, ERROR_FILE_NOT_FOUND);
}

TEST(RegistryHandles, PredefinedKeysHaveTheirDocumentedValues) {
  const struct {
    HKEY key;
    std::uint32_t value;
  } cases[] = {{HKEY_CLASSES_ROOT, 0x80000000u}, {HKEY_CURRENT_USER, 0x80000001u},
               {HKEY_LOCAL_MACHINE, 0x80000002u}, {HKEY_USERS, 0x80000003u},
               {HKEY_PERFORMANCE_DATA, 0x80000004u}, {HKEY_CURRENT_CONFIG, 0x80000005u}};
  for (const auto& c : cases) {
    const auto bits = reinterpret_cast<std::uintptr_t>(c.key);
    EXPECT_EQ(static_cast<std::uint32_t>(bits), c.value);
    EXPECT_EQ(static_cast<std::intptr_t>(bits), static_cast<std::int32_t>(c.value))
        << "sign-extended to the pointer's width";
  }
  EXPECT_EQ(KEY_READ, 0x20019u);
  EXPECT_EQ(KEY_WRITE, 0x20006u);
  EXPECT_EQ(KEY_ALL_ACCESS, 0xF003Fu);
  EXPECT_EQ(STANDARD_RIGHTS_READ | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS, 0x20009u);
  EXPECT_EQ(STANDARD_RIGHTS_READ | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_SET_VALUE |
                KEY_CREATE_SUB_KEY,
            0x2000Fu);
  EXPECT_EQ(REG_EXPAND_SZ, 2u);
  EXPECT_EQ(REG_MULTI_SZ, 7u);
  EXPECT_EQ(REG_QWORD, 11u);
}

// ---------------------------------------------------------------------------
// Remote registries

struct ConnectCase {
  const char* what;
  bool folderSet;
  const char* machine;  // null: this computer
  HKEY hive;
  LSTATUS status;
  const char* valueFrom;  // "remote" or "local" when the connection succeeds
};

class RegistryFileConnect : public RegistryFile, public testing::WithParamInterface<ConnectCase> {
};

TEST_P(RegistryFileConnect, OpensTheMachinesFile) {
  const ConnectCase& c = GetParam();
  Write(V5("[HKEY_LOCAL_MACHINE\\T]\n\"from\"=\"local\"\n[HKEY_USERS\\T]\n\"from\"=\"local\"\n"));
  const std::string remote = registry_.folder() + "/remote";
  mkdir(remote.c_str(), 0755);
  Write(V5("[HKEY_LOCAL_MACHINE\\T]\n\"from\"=\"remote\"\n[HKEY_USERS\\T]\n\"from\"=\"remote\"\n"),
        remote + "/Server1.reg");
  mkdir((remote + "/Folder.reg").c_str(), 0755);
  if (c.folderSet) setenv("QV_REMOTE_REGISTRY", remote.c_str(), 1);

  HKEY root = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(kSentinel));
  EXPECT_EQ(RegConnectRegistryA(c.machine, c.hive, &root), c.status) << c.what;
  if (c.status != ERROR_SUCCESS) {
    EXPECT_EQ(root, nullptr);
    return;
  }
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(root, "T", 0, KEY_READ, &key), ERROR_SUCCESS);
  char text[16] = {};
  DWORD size = sizeof text;
  EXPECT_EQ(RegQueryValueExA(key, "from", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size),
            ERROR_SUCCESS);
  EXPECT_STREQ(text, c.valueFrom);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(root), ERROR_SUCCESS);
}

const ConnectCase kConnectCases[] = {
    {"no remote folder", false, "Server1", HKEY_LOCAL_MACHINE, ERROR_BAD_NETPATH, nullptr},
    {"no file for the machine", true, "Server2", HKEY_LOCAL_MACHINE, ERROR_BAD_NETPATH, nullptr},
    {"plain name", true, "Server1", HKEY_LOCAL_MACHINE, ERROR_SUCCESS, "remote"},
    {"name with backslashes", true, "\\\\Server1", HKEY_LOCAL_MACHINE, ERROR_SUCCESS, "remote"},
    {"name in another letter case", true, "SERVER1", HKEY_LOCAL_MACHINE, ERROR_SUCCESS, "remote"},
    {"users hive", true, "server1", HKEY_USERS, ERROR_SUCCESS, "remote"},
    {"current user is not offered remotely", true, "Server1", HKEY_CURRENT_USER,
     ERROR_INVALID_HANDLE, nullptr},
    {"a folder is no machine", true, "Folder", HKEY_LOCAL_MACHINE, ERROR_BAD_NETPATH, nullptr},
    {"no way out of the folder", true, "../remote/Server1", HKEY_LOCAL_MACHINE, ERROR_BAD_NETPATH,
     nullptr},
    {"no folder in the name", true, "remote/Server1", HKEY_LOCAL_MACHINE, ERROR_BAD_NETPATH,
     nullptr},
    {"no hidden name", true, ".Server1", HKEY_LOCAL_MACHINE, ERROR_BAD_NETPATH, nullptr},
    {"this computer by null", true, nullptr, HKEY_LOCAL_MACHINE, ERROR_SUCCESS, "local"},
    {"this computer by empty text", false, "", HKEY_USERS, ERROR_SUCCESS, "local"},
    {"not a predefined key", true, "Server1", reinterpret_cast<HKEY>(std::uintptr_t{0x1234}),
     ERROR_INVALID_HANDLE, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Cases, RegistryFileConnect, testing::ValuesIn(kConnectCases),
                         [](const testing::TestParamInfo<ConnectCase>& info) {
                           return "case" + std::to_string(info.index);
                         });

TEST_F(RegistryFile, WideConnectTakesTheSameNames) {
  const std::string remote = registry_.folder() + "/remote";
  mkdir(remote.c_str(), 0755);
  Write(V5("[HKEY_LOCAL_MACHINE\\T]\n"), remote + "/host.reg");
  setenv("QV_REMOTE_REGISTRY", remote.c_str(), 1);
  HKEY root = nullptr;
  ASSERT_EQ(RegConnectRegistryW(u"\\\\HOST", HKEY_LOCAL_MACHINE, &root), ERROR_SUCCESS);
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExA(root, "T\\New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(Read(remote + "/host.reg"), V5("[HKEY_LOCAL_MACHINE\\T]\n\n[HKEY_LOCAL_MACHINE\\T\\New]\n"))
      << "changes go to the remote machine's file";
  RegCloseKey(key);
  RegCloseKey(root);
  EXPECT_EQ(RegConnectRegistryW(u"nobody", HKEY_LOCAL_MACHINE, &root), ERROR_BAD_NETPATH);
}

}  // namespace
