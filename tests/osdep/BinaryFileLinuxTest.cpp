// BinaryFile under injected I/O faults: a failing read, write or seek answers
// -1 and never throws, the file stays open and works again afterwards.
#include "osdep/BinaryFile.h"

#include "osdep/Exception.h"
#include "platform/testing.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>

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
