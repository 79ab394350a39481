#include "osdep/BinaryFile.h"

#include "osdep/Exception.h"
#include "platform/win32.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

namespace {

using qv::brel::WString;
using qv::brel::osdep::BinaryFile;
using qv::brel::osdep::PosixError;
using qv_test::ReadBytes;
using qv_test::TempFolder;
using qv_test::WriteBytes;

std::string ReadAll(BinaryFile& file) {
  std::string text;
  char buffer[7];
  for (;;) {
    const std::int32_t got = file.read(buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

TEST(BinaryFile, NewObjectIsClosedAndRefusesEveryOperation) {
  BinaryFile file;
  EXPECT_FALSE(file.isOpen());
  char buffer[4] = {'s', 'e', 'n', 't'};
  EXPECT_EQ(file.read(buffer, sizeof buffer), -1);
  EXPECT_EQ(std::memcmp(buffer, "sent", 4), 0);
  EXPECT_EQ(file.write("x", 1), -1);
  EXPECT_EQ(file.seek(0, 0), -1);
  EXPECT_EQ(file.seek(0, 2), -1);
  file.close();
  EXPECT_FALSE(file.isOpen());
}

// What each flag word does to an existing file holding "hello".
struct ExistingFileCase {
  const char* name;
  std::uint32_t flags;
  bool canRead;
  bool canWrite;
  const char* contentAfterOpen;
};

class BinaryFileOnExistingFile : public testing::TestWithParam<ExistingFileCase> {};

TEST_P(BinaryFileOnExistingFile, OpensWithTheModeTheFlagsSelect) {
  const ExistingFileCase& c = GetParam();
  TempFolder folder;
  WriteBytes(folder.native("f.bin"), "hello");

  BinaryFile file;
  const std::int32_t descriptor = file.open(folder.wide("f.bin"), c.flags);
  EXPECT_GE(descriptor, 0);
  EXPECT_TRUE(file.isOpen());
  EXPECT_EQ(ReadBytes(folder.native("f.bin")), c.contentAfterOpen);

  char buffer[16] = {};
  const std::int32_t got = file.read(buffer, sizeof buffer);
  if (c.canRead) {
    EXPECT_EQ(std::string(buffer, got > 0 ? static_cast<std::size_t>(got) : 0),
              c.contentAfterOpen);
  } else {
    EXPECT_EQ(got, -1);
  }
  EXPECT_EQ(file.seek(0, 0), 0);
  const std::int32_t put = file.write("AB", 2);
  EXPECT_EQ(put, c.canWrite ? 2 : -1);
  file.close();
  EXPECT_FALSE(file.isOpen());

  std::string expected = c.contentAfterOpen;
  if (c.canWrite) expected = expected.size() >= 2 ? "AB" + expected.substr(2) : "AB";
  EXPECT_EQ(ReadBytes(folder.native("f.bin")), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Flags, BinaryFileOnExistingFile,
    testing::Values(ExistingFileCase{"ReadOnly", 0x00, true, false, "hello"},
                    ExistingFileCase{"WriteOnly", 0x02, false, true, "hello"},
                    ExistingFileCase{"ReadWrite", 0x04, true, true, "hello"},
                    ExistingFileCase{"ReadWriteCreateKeeps", 0x14, true, true, "hello"},
                    ExistingFileCase{"ReadWriteCreateTruncateEmpties", 0x1C, true, true, ""},
                    ExistingFileCase{"ReadWriteTruncateEmpties", 0x0C, true, true, ""},
                    ExistingFileCase{"WriteOnlyCreateTruncate", 0x1A, false, true, ""},
                    ExistingFileCase{"OtherBitsIgnored", 0xFFFFFFE1u, true, false,
                                     "hello"},
                    ExistingFileCase{"OtherBitsIgnoredReadWrite", 0x104 | 0x20, true, true,
                                     "hello"}),
    [](const testing::TestParamInfo<ExistingFileCase>& info) { return info.param.name; });

// A missing file: created with Create, a PosixError for ENOENT without it.
struct MissingFileCase {
  const char* name;
  std::uint32_t flags;
  bool creates;
};

class BinaryFileOnMissingFile : public testing::TestWithParam<MissingFileCase> {};

TEST_P(BinaryFileOnMissingFile, CreatesOrFailsWithNoSuchFile) {
  const MissingFileCase& c = GetParam();
  TempFolder folder;
  BinaryFile file;
  if (c.creates) {
    EXPECT_GE(file.open(folder.wide("new.bin"), c.flags), 0);
    EXPECT_TRUE(file.isOpen());
    EXPECT_TRUE(std::filesystem::exists(folder.native("new.bin")));
    EXPECT_EQ(ReadBytes(folder.native("new.bin")), "");
    file.close();
    // The created file is not read-only.
    EXPECT_GE(file.open(folder.wide("new.bin"), BinaryFile::ReadWrite), 0);
    EXPECT_EQ(file.write("z", 1), 1);
    return;
  }
  try {
    file.open(folder.wide("new.bin"), c.flags);
    ADD_FAILURE() << "open succeeded on a missing file";
  } catch (const PosixError& e) {
    EXPECT_EQ(e.osError(), 2);
    EXPECT_EQ(e.errorCode(), 7);
    EXPECT_STREQ(e.file, "osdep\\BinaryFile");
    EXPECT_GT(e.line, 0);
    EXPECT_STRNE(e.what(), "");
  }
  EXPECT_FALSE(file.isOpen());
  EXPECT_FALSE(std::filesystem::exists(folder.native("new.bin")));
}

INSTANTIATE_TEST_SUITE_P(
    Flags, BinaryFileOnMissingFile,
    testing::Values(MissingFileCase{"ReadOnly", 0x00, false},
                    MissingFileCase{"WriteOnly", 0x02, false},
                    MissingFileCase{"ReadWrite", 0x04, false},
                    MissingFileCase{"ReadWriteTruncate", 0x0C, false},
                    MissingFileCase{"ReadWriteCreate", 0x14, true},
                    MissingFileCase{"ReadWriteCreateTruncate", 0x1C, true},
                    MissingFileCase{"WriteOnlyCreate", 0x12, true}),
    [](const testing::TestParamInfo<MissingFileCase>& info) { return info.param.name; });

TEST(BinaryFile, MissingFolderOnTheWayFailsWithNoSuchFile) {
  TempFolder folder;
  BinaryFile file;
  try {
    file.open(folder.wide("absent\\f.bin"), BinaryFile::ReadWrite | BinaryFile::Create);
    ADD_FAILURE() << "open succeeded below a missing folder";
  } catch (const PosixError& e) {
    EXPECT_EQ(e.osError(), 2);
  }
  EXPECT_FALSE(file.isOpen());
}

TEST(BinaryFile, SecondOpenThrowsAndKeepsTheFirstFileOpen) {
  TempFolder folder;
  WriteBytes(folder.native("first.bin"), "first");
  WriteBytes(folder.native("second.bin"), "second");
  BinaryFile file;
  const std::int32_t descriptor = file.open(folder.wide("first.bin"), BinaryFile::ReadWrite);
  try {
    file.open(folder.wide("second.bin"), BinaryFile::ReadWrite | BinaryFile::Truncate);
    ADD_FAILURE() << "second open succeeded";
  } catch (const PosixError& e) {
    EXPECT_STREQ(e.file, "osdep\\BinaryFile");
  }
  EXPECT_TRUE(file.isOpen());
  EXPECT_EQ(ReadAll(file), "first");
  // The second file was never opened, so not truncated either.
  EXPECT_EQ(ReadBytes(folder.native("second.bin")), "second");
  file.close();
  // After close the object opens again, here on the descriptor it gave back.
  EXPECT_EQ(file.open(folder.wide("second.bin"), 0), descriptor);
  EXPECT_EQ(ReadAll(file), "second");
}

TEST(BinaryFile, DestructorClosesTheDescriptor) {
  TempFolder folder;
  WriteBytes(folder.native("a.bin"), "a");
  std::int32_t first;
  {
    BinaryFile file;
    first = file.open(folder.wide("a.bin"), 0);
  }
  // The runtime hands out the lowest free descriptor: the one given back.
  BinaryFile again;
  EXPECT_EQ(again.open(folder.wide("a.bin"), 0), first);
}

TEST(BinaryFile, OpeningAFolderFailsWithAccessDenied) {
  TempFolder folder;
  std::filesystem::create_directory(folder.native("sub"));
  BinaryFile file;
  try {
    file.open(folder.wide("sub"), 0);
    ADD_FAILURE() << "a folder opened as a file";
  } catch (const PosixError& e) {
    EXPECT_EQ(e.osError(), 13);
    EXPECT_EQ(e.errorCode(), 42);
  }
  EXPECT_FALSE(file.isOpen());
}

// seek from each origin on a ten-byte file, then where a one-byte read lands.
struct SeekCase {
  const char* name;
  std::int32_t offset;
  std::int32_t origin;
  std::int32_t position;  // the answer; -1 for a refused seek
  std::int32_t after;     // where the file stands afterwards
};

class BinaryFileSeek : public testing::TestWithParam<SeekCase> {};

TEST_P(BinaryFileSeek, AnswersTheNewPosition) {
  const SeekCase& c = GetParam();
  TempFolder folder;
  WriteBytes(folder.native("ten.bin"), "0123456789");
  BinaryFile file;
  file.open(folder.wide("ten.bin"), BinaryFile::ReadWrite);
  ASSERT_EQ(file.seek(4, 0), 4);
  EXPECT_EQ(file.seek(c.offset, c.origin), c.position);
  EXPECT_EQ(file.seek(0, 1), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Origins, BinaryFileSeek,
    testing::Values(SeekCase{"FromStart", 2, 0, 2, 2}, SeekCase{"FromCurrent", 3, 1, 7, 7},
                    SeekCase{"BackFromCurrent", -4, 1, 0, 0}, SeekCase{"FromEnd", -3, 2, 7, 7},
                    SeekCase{"ToEnd", 0, 2, 10, 10}, SeekCase{"BeyondEnd", 5, 2, 15, 15},
                    SeekCase{"BeforeStartRefused", -1, 0, -1, 4},
                    SeekCase{"BeforeStartFromEndRefused", -11, 2, -1, 4}),
    [](const testing::TestParamInfo<SeekCase>& info) { return info.param.name; });

TEST(BinaryFile, WritesAndReadsBackAtPositions) {
  TempFolder folder;
  BinaryFile file;
  file.open(folder.wide("rw.bin"), BinaryFile::ReadWrite | BinaryFile::Create);
  EXPECT_EQ(file.write("abcdef", 6), 6);
  EXPECT_EQ(file.seek(2, 0), 2);
  EXPECT_EQ(file.write("XY", 2), 2);
  EXPECT_EQ(file.seek(0, 0), 0);
  EXPECT_EQ(ReadAll(file), "abXYef");
  // At the end a read answers 0.
  char byte = '?';
  EXPECT_EQ(file.read(&byte, 1), 0);
  EXPECT_EQ(byte, '?');
  // Writing past the end fills the gap with zeros.
  EXPECT_EQ(file.seek(8, 0), 8);
  EXPECT_EQ(file.write("!", 1), 1);
  file.close();
  EXPECT_EQ(ReadBytes(folder.native("rw.bin")), std::string("abXYef\0\0!", 9));
}

TEST(BinaryFile, BinaryModeKeepsLineEndsAndControlBytes) {
  TempFolder folder;
  const std::string bytes("a\r\nb\nc\x1a" "d\0e", 10);
  BinaryFile file;
  file.open(folder.wide("bin.bin"), BinaryFile::ReadWrite | BinaryFile::Create);
  EXPECT_EQ(file.write(bytes.data(), static_cast<std::uint32_t>(bytes.size())), 10);
  EXPECT_EQ(file.seek(0, 0), 0);
  EXPECT_EQ(ReadAll(file), bytes);
  file.close();
  EXPECT_EQ(ReadBytes(folder.native("bin.bin")), bytes);
}

TEST(BinaryFile, NonAsciiNamesReachTheDisk) {
  TempFolder folder;
  const WString name = folder.wide("") + QV_W("\\d\u00e9j\u00e0-\u65e5\u672c.bin");
  BinaryFile file;
  file.open(name, BinaryFile::ReadWrite | BinaryFile::Create);
  EXPECT_EQ(file.write("x", 1), 1);
  file.close();
  const auto expected = folder.native() / std::filesystem::path(u"d\u00e9j\u00e0-\u65e5\u672c.bin");
  EXPECT_EQ(ReadBytes(expected), "x");
}

TEST(BinaryFile, ReadOrWriteOnTheWrongModeAnswersMinusOneWithoutClosing) {
  TempFolder folder;
  WriteBytes(folder.native("r.bin"), "data");
  BinaryFile file;
  file.open(folder.wide("r.bin"), 0);
  EXPECT_EQ(file.write("x", 1), -1);
  EXPECT_TRUE(file.isOpen());
  EXPECT_EQ(ReadAll(file), "data");
}

}  // namespace

namespace {

using qv::brel::osdep::WinError;
using Shared = BinaryFile::Shared;
using Identity = BinaryFile::Identity;

// The Windows error of an openShared that fails, or 0 when it opens.
std::int32_t SharedOpenError(BinaryFile& file, const WString& path, Shared how) {
  try {
    file.openShared(path.c_str(), how);
  } catch (const WinError& e) {
    return e.osError();
  }
  return 0;
}

// openShared opens or creates exactly as asked, and refuses a folder.
TEST(BinaryFileShared, OpensAnExistingFileOrCreatesANewOne) {
  TempFolder folder;
  const WString path = folder.wide("log.html");
  BinaryFile file;
  EXPECT_EQ(SharedOpenError(file, path, Shared::OpenExisting), static_cast<std::int32_t>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(file.isOpen());
  ASSERT_GE(file.openShared(path.c_str(), Shared::CreateNew), 0);
  EXPECT_EQ(file.write("new", 3), 3);
  file.close();
  BinaryFile again;
  EXPECT_EQ(SharedOpenError(again, path, Shared::CreateNew), static_cast<std::int32_t>(ERROR_FILE_EXISTS));
  ASSERT_GE(again.openShared(path.c_str(), Shared::OpenExisting), 0);
  EXPECT_EQ(ReadAll(again), "new");
  EXPECT_EQ(ReadBytes(folder.native("log.html")), "new");
  std::filesystem::create_directory(folder.native("folder"));
  BinaryFile onFolder;
  EXPECT_ANY_THROW(onFolder.openShared(folder.wide("folder").c_str(), Shared::OpenExisting));
  EXPECT_FALSE(onFolder.isOpen());
}

// The writers' lock holds against every other open of the file, in this
// process too, and a waiting writer gets it when the holder lets go.
TEST(BinaryFileShared, LockMakesWritersTakeTurns) {
  TempFolder folder;
  const WString path = folder.wide("log.html");
  BinaryFile first, second;
  ASSERT_GE(first.openShared(path.c_str(), Shared::CreateNew), 0);
  ASSERT_GE(second.openShared(path.c_str(), Shared::OpenExisting), 0);
  ASSERT_TRUE(first.lock());
  std::atomic<bool> got{false};
  std::thread waiter([&] {
    got = second.lock();
    second.unlock();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(got.load()) << "both held the lock";
  // The lock lies far beyond the data: the file's bytes are free meanwhile.
  EXPECT_EQ(first.write("abc", 3), 3);
  first.unlock();
  waiter.join();
  EXPECT_TRUE(got.load());
  BinaryFile closed;
  EXPECT_FALSE(closed.lock());
}

// identityAt tells whether the path still names the open file: after another
// file took its place it does not.
TEST(BinaryFileShared, IdentityFollowsTheFileAtThePath) {
  TempFolder folder;
  const WString path = folder.wide("log.html");
  BinaryFile file;
  EXPECT_EQ(file.identityAt(path.c_str()), Identity::Unknown);
  ASSERT_GE(file.openShared(path.c_str(), Shared::CreateNew), 0);
  EXPECT_EQ(file.identityAt(path.c_str()), Identity::Same);
  WriteBytes(folder.native("other.html"), "other");
  EXPECT_EQ(file.identityAt(folder.wide("other.html").c_str()), Identity::Other);
  ASSERT_TRUE(ReplaceFileW(path.c_str(), folder.wide("other.html").c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                           nullptr, nullptr));
  EXPECT_EQ(file.identityAt(path.c_str()), Identity::Other);
  EXPECT_EQ(file.identityAt(folder.wide("missing.html").c_str()), Identity::Other);
  file.close();
  EXPECT_EQ(file.identityAt(path.c_str()), Identity::Unknown);
}

}  // namespace
