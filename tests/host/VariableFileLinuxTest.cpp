// The variable file's write-back among the users and the faults of a Linux
// machine: a privileged user's Apply keeps the file's owner and group, a
// write killed at any moment leaves the old file or the new one and no
// temporary copy for long, a full disk is reported as such wherever the write
// fails, and only this user's stale temporary files are ever removed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "HeldConfiguration.h"
#include "host/ReferenceConfiguration.h"
#include "host/program/FileAccess.h"
#include "host/program/VariableFile.h"

namespace {

using qv::host::ReferenceConfiguration;
using qv::host::testing::Held;
using qv::host::TemporaryFilePrefix;
using qv::host::VariableFile;
using qv::host::VariableFileError;

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string ReadText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A variable file with a long comment, so that writing it takes a while.
std::string CommentedVariable(std::size_t commentBytes, int bufferSize) {
  std::string text = "; " + std::string(commentBytes, 'c') + "\n";
  text +=
      "[Variable]\nType=3\n[Network]\nUseBuffering=true\nBuffSize=" + std::to_string(bufferSize) +
      "\n";
  return text;
}

// A process that has ended and been reaped: its number names no process.
pid_t EndedProcess() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

class VariableFileOnLinux : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    path_ = folder_.filePath(QStringLiteral("v.ini")).toStdString();
  }
  std::string folder() const { return folder_.path().toStdString(); }
  QTemporaryDir folder_;
  std::string path_;
};

TEST_F(VariableFileOnLinux, AppliedByAPrivilegedUserTheFileKeepsItsOwnerGroupAndPermissions) {
  WriteText(path_, "[Variable]\nType=3\n");
  ASSERT_EQ(chmod(path_.c_str(), 0640), 0);
  const bool privileged = geteuid() == 0;
  // Another user's file, as root sees it in a shared folder.
  if (privileged) {
    ASSERT_EQ(chown(path_.c_str(), 12345, 23456), 0);
  }
  struct stat before {};
  ASSERT_EQ(stat(path_.c_str(), &before), 0);
  Held config;
  VariableFile::read(path_, *config);
  config->putInt("Network:BuffSize", 4);
  VariableFile::write(path_, *config);
  struct stat after {};
  ASSERT_EQ(stat(path_.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino) << "the file was not replaced";
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  if (!privileged) GTEST_SKIP() << "the owner part needs root: checked permissions only";
}

// A writer killed at random moments, again and again: each time the file is
// the old one or the new one, whole, and the next write removes what the
// killed ones left beside it.
TEST_F(VariableFileOnLinux, KilledWritesLeaveAWholeFileAndNoCopyAfterTheNextWrite) {
  constexpr int kKills = 40;
  WriteText(path_, CommentedVariable(400000, 1));
  std::mt19937 random(12345);
  int leftBehind = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      Held config;
      VariableFile::read(path_, *config);
      for (int n = 2;; ++n) {
        config->putInt("Network:BuffSize", n);
        VariableFile::write(path_, *config);
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(2000 + random() % 20000));
    ::kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
    Held config;
    ASSERT_NO_THROW(VariableFile::read(path_, *config)) << "after kill " << kill;
    if (Entries(folder()).size() > 1) ++leftBehind;
  }
  Held config;
  VariableFile::read(path_, *config);
  config->putInt("Network:ElemSize", 3);
  VariableFile::write(path_, *config);
  EXPECT_EQ(Entries(folder()), std::vector<std::string>{"v.ini"});
  std::printf(
      "[figures] killed write-back: %d of %d kills left a temporary copy, none after the next "
      "write\n",
      leftBehind, kKills);
}

struct StaleCase {
  const char* name;
  enum Kind { Regular, Link } kind;
  bool otherOwner;
  bool writerAlive;
  bool locked;
  bool removed;
};

TEST_F(VariableFileOnLinux, OnlyThisUsersTemporaryFilesOfEndedWritersAreRemoved) {
  const std::vector<StaleCase> cases = {
      {"ours, writer ended", StaleCase::Regular, false, false, false, true},
      {"ours, writer alive", StaleCase::Regular, false, true, false, false},
      {"ours, writer ended, still locked", StaleCase::Regular, false, false, true, false},
      {"another user's", StaleCase::Regular, true, false, false, false},
      {"a link", StaleCase::Link, false, false, false, false},
  };
  for (const StaleCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.otherOwner && geteuid() != 0) continue;
    WriteText(path_, "[Variable]\nType=3\n");
    const pid_t writer = c.writerAlive ? getpid() : EndedProcess();
    const std::string stale = folder() + "/" + TemporaryFilePrefix("v.ini", writer) + "Ab12Cd";
    const std::string target = folder() + "/elsewhere";
    WriteText(target, "not ours");
    if (c.kind == StaleCase::Link) {
      ASSERT_EQ(symlink(target.c_str(), stale.c_str()), 0);
    } else {
      WriteText(stale, "half a file");
      if (c.otherOwner) {
        ASSERT_EQ(chown(stale.c_str(), 12345, 12345), 0);
      }
    }
    const int holder = c.locked ? open(stale.c_str(), O_RDONLY) : -1;
    if (c.locked) {
      ASSERT_EQ(flock(holder, LOCK_EX), 0);
    }
    Held config;
    VariableFile::read(path_, *config);
    VariableFile::write(path_, *config);
    struct stat info {};
    EXPECT_EQ(lstat(stale.c_str(), &info) != 0, c.removed);
    EXPECT_EQ(ReadText(target), "not ours");
    if (holder >= 0) close(holder);
    unlink(stale.c_str());
    unlink(target.c_str());
  }
}

// A small file system of its own (tmpfs), filled up to the free space given:
// the write of a 24 KB file fails at its first byte or half-way, and says so
// in the system's words; the old file stays, and no copy is left.
TEST_F(VariableFileOnLinux, AFullDiskSaysSoWhereverTheWriteFails) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  const std::string disk = folder() + "/disk";
  std::filesystem::create_directory(disk);
  if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
  const std::string path = disk + "/v.ini";
  const std::string before = CommentedVariable(24000, 1);
  for (int freeKilobytes : {0, 4, 8, 12, 16}) {
    SCOPED_TRACE(std::to_string(freeKilobytes) + " KB free");
    WriteText(path, before);
    const std::string filler = disk + "/filler";
    {
      const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const std::string block(4096, 'f');
      off_t size = 0;
      while (write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size()))
        size += 4096;
      ASSERT_EQ(ftruncate(fd, size > freeKilobytes * 1024 ? size - freeKilobytes * 1024 : 0), 0);
      close(fd);
    }
    Held config;
    VariableFile::read(path, *config);
    config->putInt("Network:BuffSize", 2);
    try {
      VariableFile::write(path, *config);
      FAIL() << "written";
    } catch (const VariableFileError& error) {
      EXPECT_EQ(std::string(error.what()), "cannot write " + path + ": No space left on device");
    }
    EXPECT_EQ(ReadText(path), before);
    EXPECT_EQ(Entries(disk), (std::vector<std::string>{"filler", "v.ini"}));
    unlink(filler.c_str());
  }
  umount2(disk.c_str(), MNT_DETACH);
}

}  // namespace
