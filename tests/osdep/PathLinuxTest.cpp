// Paths on drives that the Linux layer maps onto test folders, so that the
// documented examples run with their own drive letters.
#include "osdep/path.h"

#include "osdep/Exception.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using qv::brel::AString;
using qv::brel::WString;
using qv::brel::exception::AccessDenied;
using qv::brel::exception::InvalidArgument;
using qv::brel::exception::ObjectAlreadyExists;
using qv::brel::osdep::CreateDirectories;
using qv::brel::osdep::CreateSharedDirectories;
using qv::brel::osdep::MakeDirectory;

// Drive C: is a fresh folder; drive Q: does not exist.
class DriveC : public testing::Test {
 protected:
  void SetUp() override {
    setenv("QV_DRIVE_C", drive.native().string().c_str(), 1);
    unsetenv("QV_DRIVE_Q");
  }
  void TearDown() override { unsetenv("QV_DRIVE_C"); }

  bool IsFolder(const std::string& relative) const {
    return std::filesystem::is_directory(drive.native(relative));
  }
  std::size_t EntryCount() const {
    std::size_t n = 0;
    for (auto it = std::filesystem::recursive_directory_iterator(drive.native());
         it != std::filesystem::recursive_directory_iterator(); ++it)
      ++n;
    return n;
  }

  qv_test::TempFolder drive;
};

TEST_F(DriveC, CreatesOnlyTheMissingFolderWhenTheFirstExists) {
  std::filesystem::create_directory(drive.native("a"));
  CreateDirectories(QV_W("C:\\a\\b\\f.txt"));
  EXPECT_TRUE(IsFolder("a\\b"));
  EXPECT_EQ(EntryCount(), 2u);
}

TEST_F(DriveC, CreatesNothingWhenBothExist) {
  std::filesystem::create_directories(drive.native("a\\b"));
  EXPECT_NO_THROW(CreateDirectories(QV_W("C:\\a\\b\\f.txt")));
  EXPECT_EQ(EntryCount(), 2u);
}

TEST_F(DriveC, FolderNameEndingInAFullStopIsRefusedBeforeAnythingIsMade) {
  EXPECT_THROW(CreateDirectories(QV_W("C:\\a.\\b\\f.txt")), InvalidArgument);
  EXPECT_EQ(EntryCount(), 0u);
}

TEST_F(DriveC, TheDriveItselfIsNeverCreatedAndAFileAtItsRootNeedsNothing) {
  EXPECT_NO_THROW(CreateDirectories(QV_W("C:\\f.txt")));
  EXPECT_EQ(EntryCount(), 0u);
  EXPECT_THROW(MakeDirectory(QV_W("C:\\")), ObjectAlreadyExists);
}

TEST_F(DriveC, MissingDriveThrowsAccessDeniedAtItsFirstFolder) {
  try {
    CreateDirectories(QV_W("Q:\\qv\\f.txt"));
    ADD_FAILURE() << "made a folder on a missing drive";
  } catch (const AccessDenied& e) {
    EXPECT_STREQ(e.what(), "Access denied: Q:\\qv");
    EXPECT_STREQ(e.file, "osdep\\path");
  }
}

TEST_F(DriveC, UncPathsStartBelowTheirShare) {
  // The server and share are the path's root, as a drive is; the first folder
  // tried is the one below the share, which does not exist here.
  try {
    CreateDirectories(QV_W("\\\\server\\share\\a\\f.txt"));
    ADD_FAILURE() << "made a folder on a server";
  } catch (const AccessDenied& e) {
    EXPECT_STREQ(e.what(), "Access denied: \\\\server\\share\\a");
  }
  EXPECT_NO_THROW(CreateDirectories(QV_W("\\\\server\\share\\f.txt")));
  EXPECT_NO_THROW(CreateDirectories(QV_W("\\\\server\\f.txt")));
}

TEST_F(DriveC, FolderWithoutWritePermissionThrowsAccessDenied) {
  if (geteuid() == 0) GTEST_SKIP() << "the superuser may write everywhere";
  std::filesystem::create_directory(drive.native("closed"));
  chmod(drive.native("closed").c_str(), 0555);
  try {
    CreateDirectories(QV_W("C:\\closed\\sub\\f.txt"));
    ADD_FAILURE() << "made a folder without permission";
  } catch (const AccessDenied& e) {
    EXPECT_STREQ(e.what(), "Access denied: C:\\closed\\sub");
  }
  chmod(drive.native("closed").c_str(), 0755);
}

TEST_F(DriveC, NonAsciiFolderNamesAreMadeAsUtf8) {
  CreateDirectories(QV_W("C:\\d\u00e9j\u00e0\\\u65e5\u672c\\f.txt"));
  EXPECT_TRUE(std::filesystem::is_directory(drive.native() /
                                            std::filesystem::u8path("d\xc3\xa9j\xc3\xa0") /
                                            std::filesystem::u8path("\xe6\x97\xa5\xe6\x9c\xac")));
}

TEST(MakeDirectoryNull, IsAnInvalidArgument) {
  EXPECT_THROW(MakeDirectory(nullptr), InvalidArgument);
}

// Below a shared root every folder is looked at before anything is made in
// it: a link (to a folder, or leading nowhere) and a folder of another user
// are refused with their path, and nothing is made where they lead.
struct PlantedCase {
  const char* name;
  const char* planted;  // below C:\\shared
  enum { LinkToFolder, DanglingLink, OtherUsersFolder } kind;
};

void PrintTo(const PlantedCase& c, std::ostream* out) { *out << c.name; }

class SharedRoot : public DriveC, public testing::WithParamInterface<PlantedCase> {};

TEST_P(SharedRoot, RefusesWhatAnotherUserCouldTurn) {
  const PlantedCase& c = GetParam();
  if (c.kind == PlantedCase::OtherUsersFolder && geteuid() != 0)
    GTEST_SKIP() << "giving a folder away needs the superuser";
  std::filesystem::create_directories(drive.native("shared"));
  if (std::string(c.planted) != "Brel") std::filesystem::create_directory(drive.native("shared\\Brel"));
  std::filesystem::create_directory(drive.native("elsewhere"));
  const std::string planted = drive.native(std::string("shared\\") + c.planted).string();
  switch (c.kind) {
    case PlantedCase::LinkToFolder:
      ASSERT_EQ(symlink(drive.native("elsewhere").c_str(), planted.c_str()), 0);
      break;
    case PlantedCase::DanglingLink:
      ASSERT_EQ(symlink(drive.native("nowhere").c_str(), planted.c_str()), 0);
      break;
    case PlantedCase::OtherUsersFolder:
      std::filesystem::create_directory(planted);
      ASSERT_EQ(chown(planted.c_str(), 65534, 65534), 0);
      break;
  }
  try {
    CreateSharedDirectories(WString(QV_W("C:\\shared")), QV_W("C:\\shared\\Brel\\Error Logs\\log.html"));
    ADD_FAILURE() << "accepted";
  } catch (const AccessDenied& e) {
    EXPECT_EQ(std::string(e.what()), std::string("Access denied: C:\\shared\\") + c.planted);
  }
  EXPECT_TRUE(std::filesystem::is_empty(drive.native("elsewhere")));
  EXPECT_FALSE(std::filesystem::exists(drive.native("nowhere")));
  if (c.kind == PlantedCase::OtherUsersFolder) {
    EXPECT_TRUE(std::filesystem::is_empty(planted));
  }
  // Outside a shared root the same link is followed.
  if (c.kind == PlantedCase::LinkToFolder) {
    EXPECT_NO_THROW(CreateDirectories(QV_W("C:\\shared\\Brel\\Error Logs\\log.html")));
    EXPECT_TRUE(std::filesystem::is_directory(drive.native("shared\\Brel\\Error Logs")));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SharedRoot,
    testing::Values(PlantedCase{"LinkAtTheFirstLevel", "Brel", PlantedCase::LinkToFolder},
                    PlantedCase{"LinkBelowAFolder", "Brel\\Error Logs", PlantedCase::LinkToFolder},
                    PlantedCase{"LinkLeadingNowhere", "Brel\\Error Logs", PlantedCase::DanglingLink},
                    PlantedCase{"FolderOfAnotherUser", "Brel\\Error Logs", PlantedCase::OtherUsersFolder}),
    [](const testing::TestParamInfo<PlantedCase>& info) { return std::string(info.param.name); });

}  // namespace
