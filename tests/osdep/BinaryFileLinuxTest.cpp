// BinaryFile under injected I/O faults: a failing read, write or seek answers
// -1 and never throws, the file stays open and works again afterwards.
#include "osdep/BinaryFile.h"

#include "osdep/Exception.h"
#include "platform/testing.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

namespace {

using qv::brel::osdep::BinaryFile;
using qv::brel::osdep::PosixError;
using qv_platform_testing::FailFileCall;
using qv_platform_testing::FileCall;
using qv_platform_testing::ResetFileControls;

class BinaryFileFaults : public testing::TestWithParam<FileCall> {
 protected:
  void SetUp() override { ResetFileControls(); }
  void TearDown() override { ResetFileControls(); }

  static std::int32_t Call(BinaryFile& file, FileCall kind) {
    char byte = 'w';
    switch (kind) {
      case FileCall::Read: return file.read(&byte, 1);
      case FileCall::Write: return file.write(&byte, 1);
      default: return file.seek(0, 0);
    }
  }

  qv_test::TempFolder folder;
};

TEST_P(BinaryFileFaults, TransientFailureAnswersMinusOneOnceAndTheFileGoesOn) {
  qv_test::WriteBytes(folder.native("f.bin"), "abc");
  BinaryFile file;
  file.open(folder.wide("f.bin"), BinaryFile::ReadWrite);
  FailFileCall(GetParam(), 2, false, "f.bin");
  EXPECT_NE(Call(file, GetParam()), -1);
  errno = 0;
  EXPECT_EQ(Call(file, GetParam()), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_TRUE(file.isOpen());
  EXPECT_NE(Call(file, GetParam()), -1);
}

TEST_P(BinaryFileFaults, PersistentFailureNeverThrows) {
  BinaryFile file;
  file.open(folder.wide("g.bin"), BinaryFile::ReadWrite | BinaryFile::Create);
  FailFileCall(GetParam(), 1, true);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Call(file, GetParam()), -1);
  EXPECT_TRUE(file.isOpen());
  file.close();
  EXPECT_FALSE(file.isOpen());
}

INSTANTIATE_TEST_SUITE_P(Calls, BinaryFileFaults,
                         testing::Values(FileCall::Read, FileCall::Write, FileCall::Seek),
                         [](const testing::TestParamInfo<FileCall>& info) {
                           switch (info.param) {
                             case FileCall::Read: return "Read";
                             case FileCall::Write: return "Write";
                             default: return "Seek";
                           }
                         });

TEST(BinaryFileOpenFault, FailedOpenThrowsTheInjectedErrorAndStaysClosed) {
  qv_test::TempFolder folder;
  FailFileCall(FileCall::Open, 1, false, nullptr, EACCES);
  BinaryFile file;
  try {
    file.open(folder.wide("h.bin"), BinaryFile::ReadWrite | BinaryFile::Create);
    ADD_FAILURE() << "open succeeded";
  } catch (const PosixError& e) {
    EXPECT_EQ(e.osError(), EACCES);
    EXPECT_STREQ(e.file, "osdep\\BinaryFile");
  }
  EXPECT_FALSE(file.isOpen());
  EXPECT_GE(file.open(folder.wide("h.bin"), BinaryFile::ReadWrite | BinaryFile::Create), 0);
  ResetFileControls();
}

TEST(BinaryFileFlags, BothWriteFlagsTogetherAreRefusedByTheRuntime) {
  // WriteOnly and ReadWrite together select both mode bits, which the C
  // runtime refuses as an invalid argument.
  qv_test::TempFolder folder;
  qv_test::WriteBytes(folder.native("i.bin"), "x");
  BinaryFile file;
  try {
    file.open(folder.wide("i.bin"), BinaryFile::WriteOnly | BinaryFile::ReadWrite);
    ADD_FAILURE() << "open succeeded";
  } catch (const PosixError& e) {
    EXPECT_EQ(e.osError(), EINVAL);
  }
  EXPECT_FALSE(file.isOpen());
}

}  // namespace

namespace {

// What another user may plant where a shared file is opened: a link to a file
// of its choice, a second name of such a file, a FIFO. openShared refuses each
// without touching what it leads to, and stays closed.
TEST(BinaryFileShared, RefusesLinksSecondNamesAndFifos) {
  qv_test::TempFolder folder;
  const auto native = [&](const char* name) { return folder.native(name).string(); };
  qv_test::WriteBytes(folder.native("target"), "target");
  ASSERT_EQ(symlink(native("target").c_str(), native("link").c_str()), 0);
  ASSERT_EQ(symlink(native("nowhere").c_str(), native("dangling").c_str()), 0);
  ASSERT_EQ(link(native("target").c_str(), native("second").c_str()), 0);
  ASSERT_EQ(mkfifo(native("fifo").c_str(), 0600), 0);
  for (const char* name : {"link", "dangling", "second", "fifo"}) {
    for (const auto how : {BinaryFile::Shared::OpenExisting, BinaryFile::Shared::CreateNew}) {
      SCOPED_TRACE(name);
      BinaryFile file;
      EXPECT_ANY_THROW(file.openShared(folder.wide(name).c_str(), how));
      EXPECT_FALSE(file.isOpen());
    }
  }
  try {
    BinaryFile file;
    file.openShared(folder.wide("link").c_str(), BinaryFile::Shared::OpenExisting);
  } catch (const qv::brel::exception::AccessDenied& e) {
    EXPECT_NE(std::string(e.what()).find("link"), std::string::npos) << e.what();
  }
  EXPECT_EQ(qv_test::ReadBytes(folder.native("target")), "target");
  EXPECT_FALSE(std::filesystem::exists(folder.native("nowhere"))) << "created through a link";
}

}  // namespace
