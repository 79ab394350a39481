// qv-eventlog beside a writer: --follow prints each new entry once and in
// order, also after the ring went round between two looks and after the log
// was replaced at its path (as a resize replaces it); and a read waits while
// the writer holds its entry lock.
#include "EventLogTool.h"

#include "osdep/AbsTime.h"
#include "osdep/InternalEventLog.h"
#include "support/EventLogFiles.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using qv::brel::osdep::AbsTime;
using qv::brel::osdep::InternalEventLog;

// Text written by the tool's thread and read by the test's.
class SharedSink final : public qv::eventlog::Sink {
 public:
  void write(std::string_view text) override {
    std::lock_guard<std::mutex> guard(mutex_);
    text_.append(text.data(), text.size());
  }
  std::string text() {
    std::lock_guard<std::mutex> guard(mutex_);
    return text_;
  }

 private:
  std::mutex mutex_;
  std::string text_;
};

// The numbers n of the "entry <n>" descriptions, in the order printed (CSV).
std::vector<int> Printed(const std::string& csv) {
  std::vector<int> numbers;
  for (std::size_t at = csv.find("entry "); at != std::string::npos; at = csv.find("entry ", at + 1))
    numbers.push_back(std::stoi(csv.substr(at + 6)));
  return numbers;
}

void Add(InternalEventLog& log, int from, int to) {
  for (int n = from; n <= to; ++n)
    ASSERT_TRUE(log.addEvent(AbsTime(), 1000, "m.cpp", n, ("entry " + std::to_string(n)).c_str()));
}

// Runs the tool on a thread of its own until the test ends.
class ToolThread {
 public:
  explicit ToolThread(std::vector<std::string> arguments)
      : thread_([this, arguments] { status_ = qv::eventlog::RunEventLogTool(arguments, out_, err_, &stop_); }) {}
  ~ToolThread() { finish(); }
  void finish() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // Waits (at most a minute) until what it printed satisfies done.
  template <class Done>
  bool waitFor(Done done) {
    for (int i = 0; i < 6000; ++i) {
      if (done(out_.text())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  std::string out() { return out_.text(); }
  std::string err() { return err_.text(); }
  int status() const { return status_; }

 private:
  SharedSink out_, err_;
  std::atomic<bool> stop_{false};
  std::atomic<int> status_{-1};
  std::thread thread_;
};

// Renames from over to. Windows refuses while any handle holds to open, which
// the reader does only while it holds the entry lock; a writer tries again.
void ReplaceFile(const std::string& from, const std::string& to) {
  for (int attempt = 0;; ++attempt) {
    std::error_code error;
    std::filesystem::rename(from, to, error);
    if (!error) return;
    ASSERT_LT(attempt, 500) << error.message();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

auto Shows(std::size_t entries) {
  return [entries](const std::string& out) { return Printed(out).size() >= entries; };
}

class Following : public ::testing::Test {
 protected:
  std::string path() const { return folder_.native("app.html"); }
  std::unique_ptr<InternalEventLog> open(std::uint32_t rows, const std::string& name = "app.html") {
    return std::make_unique<InternalEventLog>(folder_.wide(name), rows, 0);
  }
  std::vector<std::string> follow(const char* interval) {
    return {"--follow", "--csv", "--interval", interval, path()};
  }

  eventlog_test::TempFolder folder_;
};

TEST_F(Following, PrintsEachNewEntryOnceInOrderAcrossTheWrap) {
  auto log = open(4);
  Add(*log, 1, 2);
  ToolThread tool(follow("10"));
  ASSERT_TRUE(tool.waitFor(Shows(2))) << tool.out();
  for (int n = 3; n <= 10; ++n) {
    Add(*log, n, n);
    ASSERT_TRUE(tool.waitFor(Shows(static_cast<std::size_t>(n)))) << tool.out();
  }
  tool.finish();
  EXPECT_EQ(Printed(tool.out()), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(tool.status(), 0);
  EXPECT_EQ(tool.err(), "");
}

TEST_F(Following, GoesOnAfterTheRingWentRoundBetweenTwoLooks) {
  auto log = open(3);
  Add(*log, 1, 2);
  ToolThread tool(follow("300"));
  ASSERT_TRUE(tool.waitFor(Shows(2))) << tool.out();
  Add(*log, 3, 9);
  ASSERT_TRUE(tool.waitFor([](const std::string& out) {
    const auto printed = Printed(out);
    return !printed.empty() && printed.back() == 9;
  })) << tool.out();
  tool.finish();
  // Whatever was overwritten before a look, nothing is printed twice or out
  // of order, and the ring's last entries are there.
  const std::vector<int> printed = Printed(tool.out());
  for (std::size_t i = 1; i < printed.size(); ++i) EXPECT_LT(printed[i - 1], printed[i]) << tool.out();
  for (int n : {1, 2, 7, 8, 9}) EXPECT_NE(std::find(printed.begin(), printed.end(), n), printed.end()) << n;
}

TEST_F(Following, ReopensTheLogWhenItIsReplacedAtItsPath) {
  auto log = open(3);
  Add(*log, 1, 3);
  ToolThread tool(follow("10"));
  ASSERT_TRUE(tool.waitFor(Shows(3))) << tool.out();

  // A resize writes the new ring beside the log and renames it over the log:
  // it keeps the newest entries and goes on after them. The reader's handle
  // does not keep a Windows writer from renaming over the file.
  {
    auto resized = open(6, "app.html.new");
    Add(*resized, 2, 4);
  }
  log.reset();
  ReplaceFile(folder_.native("app.html.new"), path());
  ASSERT_TRUE(tool.waitFor(Shows(4))) << tool.out();
  log = open(6);
  Add(*log, 5, 5);
  ASSERT_TRUE(tool.waitFor(Shows(5))) << tool.out();
  tool.finish();
  EXPECT_EQ(Printed(tool.out()), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(tool.err(), "");
}

// The writer's entry lock: one byte at 2^62, held exclusively by a writer
// through a file description of its own.
class WriterLock {
 public:
  explicit WriterLock(const std::string& path) {
#if defined(_WIN32)
    file_ = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    OVERLAPPED at{};
    at.OffsetHigh = 0x40000000u;
    held_ = file_ != INVALID_HANDLE_VALUE && LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at);
#else
    fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    held_ = fd_ >= 0 && set(F_WRLCK);
#endif
  }
  ~WriterLock() {
    release();
#if defined(_WIN32)
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
#else
    if (fd_ >= 0) ::close(fd_);
#endif
  }
  bool held() const { return held_; }
  void release() {
    if (!held_) return;
#if defined(_WIN32)
    OVERLAPPED at{};
    at.OffsetHigh = 0x40000000u;
    UnlockFileEx(file_, 0, 1, 0, &at);
#else
    set(F_UNLCK);
#endif
    held_ = false;
  }

 private:
#if defined(_WIN32)
  HANDLE file_ = INVALID_HANDLE_VALUE;
#else
  bool set(short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(1) << 62;
    lock.l_len = 1;
    return fcntl(fd_, F_OFD_SETLK, &lock) == 0;
  }
  int fd_ = -1;
#endif
  bool held_ = false;
};

TEST_F(Following, AReadWaitsWhileTheWriterHoldsItsEntryLock) {
  {
    auto log = open(3);
    Add(*log, 1, 1);
  }
  WriterLock writer(path());
  ASSERT_TRUE(writer.held());
  std::atomic<bool> done{false};
  SharedSink out, err;
  std::thread reader([&] {
    qv::eventlog::RunEventLogTool({"--csv", path()}, out, err);
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(done) << "read while the writer held the lock: " << out.text();
  writer.release();
  reader.join();
  EXPECT_EQ(Printed(out.text()), std::vector<int>{1});
}

}  // namespace
