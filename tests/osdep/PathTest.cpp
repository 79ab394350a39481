#include "osdep/path.h"

#include "osdep/Exception.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using qv::brel::AString;
using qv::brel::WString;
using qv::brel::exception::AccessDenied;
using qv::brel::exception::InvalidArgument;
using qv::brel::exception::ObjectAlreadyExists;
using qv::brel::osdep::CreateDirectories;
using qv::brel::osdep::CreateSharedDirectories;
using qv::brel::osdep::FileNamePart;
using qv::brel::osdep::IsAbsolutePath;
using qv::brel::osdep::JoinPath;
using qv::brel::osdep::MakeDirectory;
using qv_test::TempFolder;
using qv_test::WriteBytes;

std::string Narrow(const WString& text) { return AString(text).c_str(); }

struct JoinCase {
  const WCHAR* folder;
  const WCHAR* name;
  const WCHAR* joined;
};

class JoinPathCases : public testing::TestWithParam<JoinCase> {};

TEST_P(JoinPathCases, JoinsWithOneBackslashUnlessTheNameIsAbsolute) {
  const JoinCase& c = GetParam();
  EXPECT_EQ(Narrow(JoinPath(WString(c.folder), WString(c.name))), Narrow(WString(c.joined)));
}

INSTANTIATE_TEST_SUITE_P(
    Table, JoinPathCases,
    testing::Values(
        JoinCase{QV_W("C:\\data"), QV_W("x.txt"), QV_W("C:\\data\\x.txt")},
        JoinCase{QV_W("C:\\data\\"), QV_W("x.txt"), QV_W("C:\\data\\x.txt")},
        JoinCase{QV_W("C:\\data"), QV_W("D:\\y"), QV_W("D:\\y")},
        JoinCase{QV_W(""), QV_W("x"), QV_W("x")},
        // A single leading backslash is not absolute: it is joined as it is.
        JoinCase{QV_W("C:\\data"), QV_W("\\x"), QV_W("C:\\data\\\\x")},
        JoinCase{QV_W("C:\\data"), QV_W("\\\\srv\\share"), QV_W("\\\\srv\\share")},
        JoinCase{QV_W("C:\\data"), QV_W("CD:\\y"), QV_W("CD:\\y")},
        JoinCase{QV_W("C:\\data"), QV_W("C:y"), QV_W("C:\\data\\C:y")},
        JoinCase{QV_W("C:\\data"), QV_W("C:"), QV_W("C:\\data\\C:")},
        JoinCase{QV_W("C:\\data"), QV_W(""), QV_W("C:\\data\\")},
        JoinCase{QV_W("C:\\data\\"), QV_W(""), QV_W("C:\\data\\")},
        JoinCase{QV_W(""), QV_W(""), QV_W("")},
        JoinCase{QV_W("a"), QV_W("b"), QV_W("a\\b")},
        JoinCase{QV_W("\\"), QV_W("b"), QV_W("\\b")},
        // Forward slashes get no special treatment.
        JoinCase{QV_W("C:/data/"), QV_W("x"), QV_W("C:/data/\\x")},
        JoinCase{QV_W("C:\\data"), QV_W("/x"), QV_W("C:\\data\\/x")},
        JoinCase{QV_W("C:\\data"), QV_W("C:/x"), QV_W("C:\\data\\C:/x")}));

struct FileNameCase {
  const WCHAR* path;
  const WCHAR* part;
};

class FileNamePartCases : public testing::TestWithParam<FileNameCase> {};

TEST_P(FileNamePartCases, IsTheTextAfterTheLastBackslash) {
  const FileNameCase& c = GetParam();
  EXPECT_EQ(Narrow(FileNamePart(WString(c.path))), Narrow(WString(c.part)));
}

INSTANTIATE_TEST_SUITE_P(
    Table, FileNamePartCases,
    testing::Values(FileNameCase{QV_W("C:\\dir\\app.exe"), QV_W("app.exe")},
                    FileNameCase{QV_W("C:"), QV_W("")},
                    FileNameCase{QV_W("AB:"), QV_W("")},
                    FileNameCase{QV_W("z:"), QV_W("")},
                    FileNameCase{QV_W("\u00e9:"), QV_W("")},
                    FileNameCase{QV_W("app.exe"), QV_W("app.exe")},
                    FileNameCase{QV_W("C:\\dir\\"), QV_W("")},
                    FileNameCase{QV_W("C:\\"), QV_W("")},
                    FileNameCase{QV_W(""), QV_W("")},
                    FileNameCase{QV_W("\\"), QV_W("")},
                    // Three letters, a digit, or text after the colon: no drive.
                    FileNameCase{QV_W("ABC:"), QV_W("ABC:")},
                    FileNameCase{QV_W("1:"), QV_W("1:")},
                    FileNameCase{QV_W("C1:"), QV_W("C1:")},
                    FileNameCase{QV_W("C:x"), QV_W("C:x")},
                    FileNameCase{QV_W(":"), QV_W(":")},
                    FileNameCase{QV_W("\\\\srv\\share"), QV_W("share")},
                    FileNameCase{QV_W("a\\b\\c"), QV_W("c")},
                    FileNameCase{QV_W("dir/app.exe"), QV_W("dir/app.exe")},
                    FileNameCase{QV_W("C:\\dir/app.exe"), QV_W("dir/app.exe")}));

struct AbsoluteCase {
  const WCHAR* path;
  bool absolute;
};

class IsAbsolutePathCases : public testing::TestWithParam<AbsoluteCase> {};

TEST_P(IsAbsolutePathCases, AcceptsUncAndDriveWithBackslashOnly) {
  const AbsoluteCase& c = GetParam();
  EXPECT_EQ(IsAbsolutePath(c.path), c.absolute) << Narrow(WString(c.path));
}

INSTANTIATE_TEST_SUITE_P(
    Table, IsAbsolutePathCases,
    testing::Values(AbsoluteCase{QV_W("\\\\srv\\share"), true},
                    AbsoluteCase{QV_W("\\\\"), true},
                    AbsoluteCase{QV_W("C:\\"), true},
                    AbsoluteCase{QV_W("c:\\x"), true},
                    AbsoluteCase{QV_W("CD:\\x"), true},
                    AbsoluteCase{QV_W("\u00e9:\\x"), true},
                    AbsoluteCase{QV_W("\\x"), false},
                    AbsoluteCase{QV_W("\\"), false},
                    AbsoluteCase{QV_W("C:x"), false},
                    AbsoluteCase{QV_W("C:"), false},
                    AbsoluteCase{QV_W("C:/x"), false},
                    AbsoluteCase{QV_W("//srv/share"), false},
                    AbsoluteCase{QV_W("/x"), false},
                    AbsoluteCase{QV_W("1:\\x"), false},
                    AbsoluteCase{QV_W("C1:\\x"), false},
                    AbsoluteCase{QV_W("CDE:\\x"), false},
                    AbsoluteCase{QV_W(":\\x"), false},
                    AbsoluteCase{QV_W("x"), false},
                    AbsoluteCase{QV_W(""), false}));

TEST(IsAbsolutePath, NullIsNotAbsolute) { EXPECT_FALSE(IsAbsolutePath(nullptr)); }

// A test folder in which folders are made.
class PathFolders : public testing::Test {
 protected:
  bool IsFolder(const std::string& relative) const {
    return std::filesystem::is_directory(temp.native(relative));
  }
  bool Exists(const std::string& relative) const {
    return std::filesystem::exists(temp.native(relative));
  }
  void MakeFolder(const std::string& relative) const {
    std::filesystem::create_directories(temp.native(relative));
  }
  // The entries below the test folder, to show that nothing was made.
  std::size_t EntryCount() const {
    std::size_t n = 0;
    for (auto it = std::filesystem::recursive_directory_iterator(temp.native());
         it != std::filesystem::recursive_directory_iterator(); ++it)
      ++n;
    return n;
  }
  WString Path(const std::string& relative) const { return temp.wide(relative); }

  TempFolder temp;
};

TEST_F(PathFolders, MakeDirectoryCreatesTheOneFolder) {
  MakeDirectory(Path("new").c_str());
  EXPECT_TRUE(IsFolder("new"));
}

TEST_F(PathFolders, MakeDirectoryOnAnExistingNameThrowsObjectAlreadyExists) {
  MakeFolder("folder");
  WriteBytes(temp.native("file"), "x");
  for (const char* name : {"folder", "file"}) {
    try {
      MakeDirectory(Path(name).c_str());
      ADD_FAILURE() << name << " was made again";
    } catch (const ObjectAlreadyExists& e) {
      EXPECT_STREQ(e.file, "osdep\\path");
      EXPECT_GT(e.line, 0);
    }
  }
}

TEST_F(PathFolders, MakeDirectoryBelowAMissingFolderThrowsAccessDeniedWithThePath) {
  const WString path = Path("absent\\new");
  try {
    MakeDirectory(path.c_str());
    ADD_FAILURE() << "made below a missing folder";
  } catch (const AccessDenied& e) {
    EXPECT_EQ(std::string(e.what()), "Access denied: " + Narrow(path));
    EXPECT_STREQ(e.file, "osdep\\path");
  }
  EXPECT_FALSE(Exists("absent"));
}

TEST_F(PathFolders, CreateDirectoriesMakesOnlyTheMissingFolders) {
  MakeFolder("a");
  WriteBytes(temp.native("a\\keep.txt"), "kept");
  CreateDirectories(Path("a\\b\\f.txt").c_str());
  EXPECT_TRUE(IsFolder("a\\b"));
  EXPECT_FALSE(Exists("a\\b\\f.txt"));  // the file part is never made
  EXPECT_EQ(qv_test::ReadBytes(temp.native("a\\keep.txt")), "kept");
  EXPECT_EQ(EntryCount(), 3u);
}

TEST_F(PathFolders, CreateDirectoriesWithEverythingPresentMakesNothing) {
  MakeFolder("a\\b");
  const std::size_t before = EntryCount();
  EXPECT_NO_THROW(CreateDirectories(Path("a\\b\\f.txt").c_str()));
  EXPECT_EQ(EntryCount(), before);
}

TEST_F(PathFolders, CreateDirectoriesMakesEveryLevelOfADeepPath) {
  CreateDirectories(Path("a\\b\\c\\d\\f.txt").c_str());
  EXPECT_TRUE(IsFolder("a\\b\\c\\d"));
  EXPECT_EQ(EntryCount(), 4u);
}

TEST_F(PathFolders, CreateDirectoriesOfAFolderPathEndingInABackslashMakesItAll) {
  CreateDirectories(Path("x\\y\\").c_str());
  EXPECT_TRUE(IsFolder("x\\y"));
}

TEST_F(PathFolders, CreateDirectoriesWithoutAFolderNameBelowAnExistingFolderMakesNothing) {
  EXPECT_NO_THROW(CreateDirectories(Path("f.txt").c_str()));
  EXPECT_EQ(EntryCount(), 0u);
}

TEST_F(PathFolders, CreateDirectoriesToleratesDoubledBackslashes) {
  CreateDirectories(Path("a\\\\b\\f.txt").c_str());
  EXPECT_TRUE(IsFolder("a\\b"));
}

TEST_F(PathFolders, CreateDirectoriesKeepsAFinalFullStopOfTheFileName) {
  EXPECT_NO_THROW(CreateDirectories(Path("a\\f.").c_str()));
  EXPECT_TRUE(IsFolder("a"));
}

// Folder names that end in a full stop are refused at the first such name;
// folders before it stay made.
struct FullStopCase {
  const char* name;
  const char* relative;
  std::size_t madeBefore;
};

class CreateDirectoriesFullStop : public PathFolders,
                                  public testing::WithParamInterface<FullStopCase> {};

TEST_P(CreateDirectoriesFullStop, ThrowsInvalidArgument) {
  const FullStopCase& c = GetParam();
  try {
    CreateDirectories(Path(c.relative).c_str());
    ADD_FAILURE() << "accepted " << c.relative;
  } catch (const InvalidArgument& e) {
    EXPECT_STREQ(e.file, "osdep\\path");
  }
  EXPECT_EQ(EntryCount(), c.madeBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Names, CreateDirectoriesFullStop,
    testing::Values(FullStopCase{"First", "a.\\b\\f.txt", 0},
                    FullStopCase{"Second", "a\\b.\\f.txt", 1},
                    FullStopCase{"Last", "a\\b\\c.\\", 2},
                    FullStopCase{"DotDot", "a\\..\\b\\f.txt", 1},
                    FullStopCase{"Dot", "a\\.\\f.txt", 1}),
    [](const testing::TestParamInfo<FullStopCase>& info) { return info.param.name; });

TEST_F(PathFolders, CreateDirectoriesThroughAFileThrowsObjectAlreadyExists) {
  WriteBytes(temp.native("file"), "x");
  try {
    CreateDirectories(Path("file\\b\\f.txt").c_str());
    ADD_FAILURE() << "made a folder through a file";
  } catch (const ObjectAlreadyExists& e) {
    EXPECT_STREQ(e.file, "osdep\\path");
  }
  EXPECT_EQ(EntryCount(), 1u);
}

struct RefusedCase {
  const char* name;
  const WCHAR* path;
};

class CreateDirectoriesRefused : public testing::TestWithParam<RefusedCase> {};

TEST_P(CreateDirectoriesRefused, ThrowsInvalidArgumentAndMakesNothing) {
  const RefusedCase& c = GetParam();
  try {
    CreateDirectories(c.path);
    ADD_FAILURE() << "accepted";
  } catch (const InvalidArgument& e) {
    EXPECT_STREQ(e.file, "osdep\\path");
    EXPECT_EQ(e.errorCode(), static_cast<std::int32_t>(0x8ABC700Fu));
  }
  if (c.path) {
    EXPECT_FALSE(std::filesystem::exists("qv-relative-made"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, CreateDirectoriesRefused,
    testing::Values(RefusedCase{"Null", nullptr},
                    RefusedCase{"Relative", QV_W("qv-relative-made\\b\\f.txt")},
                    RefusedCase{"RootRelative", QV_W("\\qv-relative-made\\f.txt")},
                    RefusedCase{"DriveRelative", QV_W("C:qv-relative-made\\f.txt")},
                    RefusedCase{"BareDrive", QV_W("C:")},
                    RefusedCase{"Empty", QV_W("")}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

// Folders of this user below a shared root are made and taken as they are; a
// path that does not lie below the root is refused.
TEST_F(PathFolders, CreateSharedDirectoriesMakesAndTakesThisUsersFolders) {
  MakeFolder("root\\mine");
  const WString root = Path("root");
  EXPECT_NO_THROW(CreateSharedDirectories(root, Path("root\\mine\\a\\b\\f.txt").c_str()));
  EXPECT_TRUE(IsFolder("root\\mine\\a\\b"));
  EXPECT_NO_THROW(CreateSharedDirectories(root + QV_W("\\"), Path("root\\mine\\a\\b\\").c_str()));
  for (const WString& outside : {Path("rooted\\f.txt"), Path("f.txt"), root}) {
    EXPECT_THROW(CreateSharedDirectories(root, outside.c_str()), InvalidArgument) << Narrow(outside);
  }
  EXPECT_FALSE(Exists("rooted"));
}

}  // namespace
