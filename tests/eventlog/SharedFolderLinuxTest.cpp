// The event log's folders are shared by every user of the machine: another
// user may plant links and folders of their own there. Release assertions in
// mode 2 run in child processes of their own (each process has one log); the
// planting runs as an unprivileged user when the test runs as the superuser,
// otherwise as the test's own user, and the parts that need a second user are
// then skipped (each says so).
#include "osdep/AbsTime.h"
#include "osdep/Exception.h"
#include "osdep/InternalEventLog.h"
#include "osdep/ReleaseAssert.h"

#include "support/EventLogChecker.h"
#include "support/EventLogProcesses.h"
#include "support/ReleaseAssertSettings.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using eventlog_test::Account;
using eventlog_test::ReadBytes;
using eventlog_test::RunAs;
using eventlog_test::SettingsFolder;
using qv::brel::WString;
using qv::brel::osdep::EventLogPath;
using qv::brel::osdep::InternalEventLog;
using qv::brel::osdep::ReleaseAssert;
namespace check = eventlog_check;

const char kSecret[] = "root only\n";

class SharedFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    settings.writeRegistry(
        eventlog_test::SettingsRegistry({eventlog_test::ModeLine(2), eventlog_test::SizeLine(5)}));
  }

  std::string common(const std::string& relative = "") const {
    return settings.folder().native("appdata") + (relative.empty() ? "" : "/" + relative);
  }
  std::string quorvane() const { return common("Quorvane"); }
  std::string brel() const { return common("Quorvane/Brel"); }
  std::string errorLogs() const { return settings.logFolder(); }

  // A folder as the library shares it: anyone may add a file, only its owner
  // may remove or replace it.
  static void MakeShared(const std::string& folder) {
    std::filesystem::create_directory(folder);
    chmod(folder.c_str(), 01777);
  }

  // What another user does, as the unprivileged account when there is one;
  // body answers whether it could.
  void plant(const std::function<bool()>& body) const {
    ASSERT_EQ(RunAs(attacker, [&] { return body() ? 0 : 1; }), 0) << "the other user could not plant";
  }

  // One release assertion in mode 2 in a process of its own.
  void raiseOne() const {
    ASSERT_EQ(RunAs(std::nullopt, [] {
                ReleaseAssert("false", "shared folders", "shared.cpp", 1);
                return 0;
              }),
              0);
  }

  // The log's folder is refused: its path cannot be had.
  static bool PathRefused() {
    try {
      EventLogPath("C:\\x\\app.exe");
    } catch (const qv::brel::exception::AccessDenied&) {
      return true;
    }
    return false;
  }

  static bool IsLink(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
  }
  static bool IsEmptyFolder(const std::string& folder) {
    return std::filesystem::is_directory(folder) && std::filesystem::is_empty(folder);
  }

  SettingsFolder settings;
  const std::optional<Account> attacker = eventlog_test::UnprivilegedAccount();
};

void SayWhenSkipped(const std::optional<Account>& attacker, const char* part) {
  if (!attacker) std::printf("[skipped] %s: needs a second user (run the test as the superuser)\n", part);
}

TEST_F(SharedFolders, LinkAtTheLogFileIsNotFollowed) {
  MakeShared(quorvane());
  MakeShared(brel());
  MakeShared(errorLogs());
  const std::string secret = settings.folder().native("secret");
  eventlog_test::WriteBytes(secret, kSecret);
  chmod(secret.c_str(), 0600);
  const std::string log = settings.logFile();
  plant([&] { return symlink(secret.c_str(), log.c_str()) == 0; });
  raiseOne();
  EXPECT_TRUE(ReadBytes(secret) == kSecret) << "the log was written through the link";
  EXPECT_TRUE(IsLink(log));
  // The log refuses to open it and stays closed.
  InternalEventLog direct(WString(qv_test::WindowsPath(log).c_str()), 5, 0);
  EXPECT_FALSE(direct.isOpen());
  EXPECT_TRUE(ReadBytes(secret) == kSecret);
}

struct PlantedFolder {
  const char* name;
  int sharedLevels;  // how many of Quorvane, Brel, Error Logs exist before
  int plantedLevel;  // 0 Quorvane, 1 Brel, 2 Error Logs
  bool link;         // a link to a folder of the other user, or their own folder
};

void PrintTo(const PlantedFolder& c, std::ostream* out) { *out << c.name; }

class PlantedFolders : public SharedFolders, public ::testing::WithParamInterface<PlantedFolder> {};

TEST_P(PlantedFolders, AreRefusedAndNothingIsWrittenThere) {
  const PlantedFolder& c = GetParam();
  if (!c.link && !attacker) {
    SayWhenSkipped(attacker, c.name);
    GTEST_SKIP();
  }
  const std::string levels[] = {quorvane(), brel(), errorLogs()};
  for (int i = 0; i < c.sharedLevels; ++i) MakeShared(levels[i]);
  const std::string planted = levels[c.plantedLevel];
  // The other user's own folder, beside the planted one (the common folder
  // itself is the system's: the test makes a link there as the superuser).
  const std::string own = c.plantedLevel == 0 ? settings.folder().native("elsewhere")
                                              : levels[c.plantedLevel - 1] + "/own";
  if (c.plantedLevel == 0) {
    std::filesystem::create_directory(own);
    ASSERT_EQ(symlink(own.c_str(), planted.c_str()), 0);
  } else {
    plant([&] {
      if (!c.link) return mkdir(planted.c_str(), 0777) == 0 && chmod(planted.c_str(), 0777) == 0;
      return mkdir(own.c_str(), 0777) == 0 && chmod(own.c_str(), 0777) == 0 &&
             symlink(own.c_str(), planted.c_str()) == 0;
    });
  }
  raiseOne();
  EXPECT_TRUE(c.link ? IsEmptyFolder(own) : IsEmptyFolder(planted)) << "the library wrote into the other user's folder";
  EXPECT_TRUE(PathRefused());
  EXPECT_TRUE(c.link ? IsEmptyFolder(own) : IsEmptyFolder(planted));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlantedFolders,
    ::testing::Values(PlantedFolder{"QuorvaneIsALink", 0, 0, true}, PlantedFolder{"BrelIsALink", 1, 1, true},
                      PlantedFolder{"ErrorLogsIsALink", 2, 2, true},
                      PlantedFolder{"BrelOfAnotherUser", 1, 1, false},
                      PlantedFolder{"ErrorLogsOfAnotherUser", 2, 2, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Folders and the file get the rights of a shared application-data folder,
// whatever the umask of the process that makes them: the folders sticky and
// open to all, the file writable by its owner and readable by all.
TEST_F(SharedFolders, FoldersAndFileGetSharedRightsWhateverTheUmask) {
  for (const mode_t mask : {0000, 0022, 0077}) {
    SCOPED_TRACE(testing::Message() << "umask 0" << std::oct << mask);
    std::filesystem::remove_all(quorvane());
    for (const std::uint32_t rows : {5u, 7u}) {  // created, then resized
      settings.writeRegistry(
          eventlog_test::SettingsRegistry({eventlog_test::ModeLine(2), eventlog_test::SizeLine(rows)}));
      ASSERT_EQ(RunAs(std::nullopt, [mask] {
                  umask(mask);
                  ReleaseAssert("false", "rights", "shared.cpp", 1);
                  return 0;
                }),
                0);
      for (const std::string& folder : {quorvane(), brel(), errorLogs()}) {
        struct stat info {};
        ASSERT_EQ(stat(folder.c_str(), &info), 0) << folder;
        EXPECT_EQ(info.st_mode & 07777, 01777u) << folder;
      }
      struct stat info {};
      ASSERT_EQ(stat(settings.logFile().c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 07777, 0644u) << rows << " rows";
    }
  }
}

// As another user: a file of its own may be added to the shared folders that
// the superuser's program made, and logs there; the superuser's log can be
// neither written, removed nor replaced.
TEST_F(SharedFolders, AnotherUserAddsItsOwnLogButCannotTouchOurs) {
  if (!attacker) {
    SayWhenSkipped(attacker, "AnotherUserAddsItsOwnLogButCannotTouchOurs");
    GTEST_SKIP();
  }
  raiseOne();
  const std::string ours = settings.logFile();
  const std::string before = ReadBytes(ours);
  ASSERT_EQ(check::Check(before), "");
  const std::string theirs = errorLogs() + "/theirs.html";
  const std::string replacement = errorLogs() + "/replacement.html";
  EXPECT_EQ(RunAs(attacker, [&] {
              const WString path = EventLogPath("C:\\elsewhere\\theirs.exe");
              InternalEventLog log(path, 3, 0);
              if (!log.isOpen() || !log.addEvent(qv::brel::osdep::AbsTime(), 1000, "m", 1, "theirs")) return 1;
              if (open(ours.c_str(), O_WRONLY) != -1) return 2;
              if (unlink(ours.c_str()) != -1) return 3;
              eventlog_test::WriteBytes(replacement, "replaced");
              if (rename(replacement.c_str(), ours.c_str()) != -1) return 4;
              return 0;
            }),
            0);
  EXPECT_TRUE(ReadBytes(ours) == before) << "the other user changed our log";
  check::Log log;
  ASSERT_EQ(check::Check(ReadBytes(theirs), &log), "");
  EXPECT_EQ(log.count, 1u);
  struct stat info {};
  ASSERT_EQ(stat(theirs.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, attacker->uid);
}

}  // namespace
