// The file position of the layer's descriptors: every sequence of seeks, reads
// and writes answers as the kernel's own file position does (with positions
// above 0x7FFFFFFF refused by _lseek) and leaves the same bytes, and writes
// from several threads through one descriptor never overlap.
#include "platform/linux/paths.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

const WCHAR* W(const std::u16string& s) { return reinterpret_cast<const WCHAR*>(s.c_str()); }

std::string Read(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A file's size and its first and last bytes (a file may be sparse and huge).
std::string Outline(const std::string& file) {
  struct stat info;
  if (stat(file.c_str(), &info) != 0) return "missing";
  const int descriptor = ::open(file.c_str(), O_RDONLY);
  char head[32] = {};
  char tail[32] = {};
  const ssize_t headBytes = ::pread(descriptor, head, sizeof head, 0);
  const off_t tailAt = info.st_size > 32 ? info.st_size - 32 : 0;
  const ssize_t tailBytes = ::pread(descriptor, tail, sizeof tail, tailAt);
  ::close(descriptor);
  return std::to_string(info.st_size) + ":" +
         std::string(head, static_cast<std::size_t>(headBytes > 0 ? headBytes : 0)) + ":" +
         std::string(tail, static_cast<std::size_t>(tailBytes > 0 ? tailBytes : 0));
}

void Write(const std::string& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

std::u16string WindowsForm(const std::string& unixPath) {
  return std::filesystem::u8path(qv_platform_internal::WindowsFormOf(unixPath)).u16string();
}

int PosixFlags(int openFlags) {
  int flags = O_RDONLY;
  if (openFlags & _O_WRONLY) flags = O_WRONLY;
  if (openFlags & _O_RDWR) flags = O_RDWR;
  if (openFlags & _O_APPEND) flags |= O_APPEND;
  return flags;
}

enum class Op { Seek, Read, Write };

struct Step {
  Op op;
  long offset;       // Seek
  int origin;        // Seek
  unsigned count;    // Read
  const char* text;  // Write
};

Step Seek(long offset, int origin) { return Step{Op::Seek, offset, origin, 0, nullptr}; }
Step ReadOf(unsigned count) { return Step{Op::Read, 0, 0, count, nullptr}; }
Step WriteOf(const char* text) { return Step{Op::Write, 0, 0, 0, text}; }

struct Answer {
  long result;
  int error;
  std::string bytes;  // what a read gave
};

constexpr int kSentinelErrno = 0x5EED;

Answer ThroughLayer(int descriptor, const Step& step) {
  Answer answer{};
  char buffer[64] = {};
  errno = kSentinelErrno;
  switch (step.op) {
    case Op::Seek: answer.result = _lseek(descriptor, step.offset, step.origin); break;
    case Op::Read:
      answer.result = _read(descriptor, buffer, step.count);
      if (answer.result > 0) answer.bytes.assign(buffer, static_cast<std::size_t>(answer.result));
      break;
    case Op::Write:
      answer.result = _write(descriptor, step.text, static_cast<unsigned>(std::strlen(step.text)));
      break;
  }
  answer.error = errno;
  return answer;
}

// The kernel's file position, refusing as _lseek does an origin other than
// the three of the Microsoft runtime and a position that its long cannot
// hold, and leaving the position then.
Answer ThroughKernel(int descriptor, const Step& step) {
  Answer answer{};
  char buffer[64] = {};
  errno = kSentinelErrno;
  switch (step.op) {
    case Op::Seek: {
      if (step.origin != SEEK_SET && step.origin != SEEK_CUR && step.origin != SEEK_END) {
        errno = EINVAL;
        answer.result = -1;
        break;
      }
      const off_t before = ::lseek(descriptor, 0, SEEK_CUR);
      const off_t after = ::lseek(descriptor, step.offset, step.origin);
      answer.result = static_cast<long>(after);
      if (after > 0x7FFFFFFF) {
        ::lseek(descriptor, before, SEEK_SET);
        errno = EINVAL;
        answer.result = -1;
      }
      break;
    }
    case Op::Read:
      answer.result = static_cast<long>(::read(descriptor, buffer, step.count));
      if (answer.result > 0) answer.bytes.assign(buffer, static_cast<std::size_t>(answer.result));
      break;
    case Op::Write:
      answer.result = static_cast<long>(::write(descriptor, step.text, std::strlen(step.text)));
      break;
  }
  answer.error = errno;
  return answer;
}

struct PositionCase {
  const char* name;
  int openFlags;
  std::vector<Step> steps;
};

class FilePosition : public testing::TestWithParam<PositionCase> {
 protected:
  void SetUp() override {
    qv_platform_testing::ResetFileControls();
  }

  qv_test::TempFolder temp_;
  const std::string folder_ = temp_.native().string();
};

TEST_P(FilePosition, AnswersAndBytesAreTheKernels) {
  const PositionCase& c = GetParam();
  const std::string layerFile = folder_ + "/layer";
  const std::string kernelFile = folder_ + "/kernel";
  Write(layerFile, "0123456789");
  Write(kernelFile, "0123456789");
  const int layer = _wopen(W(WindowsForm(layerFile)), c.openFlags);
  const int kernel = ::open(kernelFile.c_str(), PosixFlags(c.openFlags));
  ASSERT_GE(layer, 0);
  ASSERT_GE(kernel, 0);
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    const Answer expected = ThroughKernel(kernel, c.steps[i]);
    const Answer got = ThroughLayer(layer, c.steps[i]);
    EXPECT_EQ(got.result, expected.result) << "step " << i;
    EXPECT_EQ(got.error, expected.error) << "step " << i;
    EXPECT_EQ(got.bytes, expected.bytes) << "step " << i;
  }
  // Where each descriptor stands now.
  const Answer expected = ThroughKernel(kernel, Seek(0, SEEK_CUR));
  EXPECT_EQ(ThroughLayer(layer, Seek(0, SEEK_CUR)).result, expected.result);
  _close(layer);
  ::close(kernel);
  EXPECT_EQ(Outline(layerFile), Outline(kernelFile));
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, FilePosition,
    testing::Values(
        PositionCase{"ReadsAdvanceAndStopAtTheEnd",
                     _O_RDONLY,
                     {ReadOf(4), ReadOf(4), ReadOf(4), ReadOf(4), Seek(0, SEEK_CUR)}},
        PositionCase{"SeeksFromEachOrigin",
                     _O_RDONLY,
                     {Seek(3, SEEK_SET), ReadOf(2), Seek(2, SEEK_CUR), ReadOf(1),
                      Seek(-3, SEEK_CUR), ReadOf(1), Seek(-2, SEEK_END), ReadOf(5),
                      Seek(0, SEEK_END), ReadOf(1)}},
        PositionCase{"RefusedSeeksKeepThePosition",
                     _O_RDWR,
                     {Seek(4, SEEK_SET), Seek(-5, SEEK_CUR), Seek(-11, SEEK_END),
                      Seek(-1, SEEK_SET), Seek(0, 3), Seek(0, SEEK_DATA),
                      Seek(0x7FFFFFFFL, SEEK_END), Seek(0x7FFFFFFFL, SEEK_CUR),
                      Seek(LONG_MAX, SEEK_CUR), Seek(LONG_MIN, SEEK_CUR), Seek(LONG_MIN, SEEK_END),
                      Seek(LONG_MAX, SEEK_SET), ReadOf(2)}},
        PositionCase{"TheLargestPositionIsAllowed",
                     _O_RDONLY,
                     {Seek(0x7FFFFFFFL, SEEK_SET), ReadOf(1), Seek(0, SEEK_CUR), Seek(1, SEEK_CUR),
                      Seek(-0x7FFFFFFFL, SEEK_CUR), ReadOf(3)}},
        PositionCase{"WritesOverwriteThenExtend",
                     _O_RDWR,
                     {Seek(8, SEEK_SET), WriteOf("abcd"), Seek(0, SEEK_CUR), Seek(0, SEEK_END),
                      Seek(-6, SEEK_END), ReadOf(8), WriteOf("z"), Seek(0, SEEK_SET),
                      ReadOf(20)}},
        PositionCase{"WritingPastTheEndLeavesZeros",
                     _O_RDWR,
                     {Seek(20, SEEK_SET), ReadOf(4), WriteOf("end"), Seek(9, SEEK_SET),
                      ReadOf(16)}},
        PositionCase{"WritesThatPassTheLargestPositionAreKept",
                     _O_WRONLY,
                     {Seek(0x7FFFFFFDL, SEEK_SET), WriteOf("abcdef"), Seek(0, SEEK_CUR),
                      Seek(-1, SEEK_CUR), Seek(0, SEEK_SET), WriteOf("x")}},
        PositionCase{"AWriteOnlyDescriptorDoesNotRead",
                     _O_WRONLY,
                     {Seek(2, SEEK_SET), ReadOf(3), Seek(0, SEEK_CUR), WriteOf("ab"),
                      Seek(0, SEEK_CUR)}},
        PositionCase{"AReadOnlyDescriptorDoesNotWrite",
                     _O_RDONLY,
                     {ReadOf(2), WriteOf("xy"), Seek(0, SEEK_CUR), ReadOf(2)}},
        PositionCase{"AppendingWritesGoToTheEnd",
                     _O_RDWR | _O_APPEND,
                     {Seek(2, SEEK_SET), ReadOf(2), WriteOf("ab"), Seek(0, SEEK_CUR), ReadOf(2),
                      Seek(1, SEEK_SET), WriteOf("c"), ReadOf(3)}},
        PositionCase{"EmptyReadsAndWritesDoNotMove",
                     _O_RDWR,
                     {Seek(5, SEEK_SET), ReadOf(0), WriteOf(""), Seek(0, SEEK_CUR)}}),
    [](const testing::TestParamInfo<PositionCase>& info) { return info.param.name; });

class FilePositionShared : public FilePosition {};

TEST_F(FilePositionShared, EachDescriptorHasItsOwnPositionAndSeesTheOthersWrites) {
  const std::string file = folder_ + "/shared";
  Write(file, "0123456789");
  const int first = _wopen(W(WindowsForm(file)), _O_RDWR);
  const int second = _wopen(W(WindowsForm(file)), _O_RDWR);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  EXPECT_EQ(_lseek(first, 0, SEEK_END), 10);
  EXPECT_EQ(_write(first, "abc", 3), 3);
  // The other descriptor stands where it was and finds the new end.
  EXPECT_EQ(_lseek(second, 0, SEEK_CUR), 0);
  EXPECT_EQ(_lseek(second, 0, SEEK_END), 13);
  EXPECT_EQ(_lseek(second, -3, SEEK_CUR), 10);
  char buffer[8] = {};
  EXPECT_EQ(_read(second, buffer, sizeof buffer), 3);
  EXPECT_EQ(std::string(buffer, 3), "abc");
  // A file cut elsewhere leaves the position beyond its end: reads find nothing.
  ASSERT_EQ(truncate(file.c_str(), 4), 0);
  EXPECT_EQ(_lseek(first, 0, SEEK_CUR), 13);
  EXPECT_EQ(_read(first, buffer, sizeof buffer), 0);
  EXPECT_EQ(_lseek(first, 0, SEEK_END), 4);
  _close(first);
  _close(second);
}

TEST_F(FilePositionShared, ADescriptorNumberUsedAgainStartsAtTheBeginning) {
  const std::string file = folder_ + "/again";
  Write(file, "0123456789");
  const int first = _wopen(W(WindowsForm(file)), _O_RDONLY);
  ASSERT_GE(first, 0);
  EXPECT_EQ(_lseek(first, 7, SEEK_SET), 7);
  _close(first);
  const int again = _wopen(W(WindowsForm(file)), _O_RDONLY);
  ASSERT_GE(again, 0);
  char byte = 0;
  EXPECT_EQ(_read(again, &byte, 1), 1);
  EXPECT_EQ(byte, '0');
  _close(again);
}

TEST_F(FilePositionShared, WritesFromManyThreadsThroughOneDescriptorNeverOverlap) {
  const std::string file = folder_ + "/threads";
  const int descriptor = _wopen(W(WindowsForm(file)), _O_WRONLY | _O_CREAT, _S_IREAD | _S_IWRITE);
  ASSERT_GE(descriptor, 0);
  constexpr int kThreads = 8;
  constexpr int kWrites = 300;
  constexpr unsigned kRecord = 16;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([descriptor, t] {
      const std::string record(kRecord, static_cast<char>('a' + t));
      for (int i = 0; i < kWrites; ++i) _write(descriptor, record.data(), kRecord);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(_lseek(descriptor, 0, SEEK_CUR), static_cast<long>(kThreads * kWrites * kRecord));
  _close(descriptor);
  const std::string bytes = Read(file);
  ASSERT_EQ(bytes.size(), static_cast<std::size_t>(kThreads * kWrites * kRecord));
  int perThread[kThreads] = {};
  for (std::size_t at = 0; at < bytes.size(); at += kRecord) {
    const std::string record = bytes.substr(at, kRecord);
    ASSERT_EQ(record, std::string(kRecord, record[0])) << "record at " << at << " is torn";
    ++perThread[record[0] - 'a'];
  }
  for (int count : perThread) EXPECT_EQ(count, kWrites);
}

}  // namespace
