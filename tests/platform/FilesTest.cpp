// The C-runtime files, folders and attributes of the Linux layer, called as a
// Windows program calls them.
#include "platform/linux/paths.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using qv_platform_testing::FailFileCall;
using qv_platform_testing::FileCall;
using qv_platform_testing::FileCallCount;
using qv_platform_testing::ResetFileControls;

std::u16string Utf16(const std::string& utf8) {
  return std::filesystem::u8path(utf8).u16string();
}

const WCHAR* W(const std::u16string& s) { return reinterpret_cast<const WCHAR*>(s.c_str()); }

std::string Read(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Write(const std::string& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

// A Unix folder for the test, its Windows form below Z:, and the drive Q:
// mapped onto it.
class FilesLayer : public testing::Test {
 protected:
  void SetUp() override {
    unix_ = folder_.native().string();
    setenv("QV_DRIVE_Q", unix_.c_str(), 1);
    unsetenv("QV_DRIVE_P");
    ResetFileControls();
  }
  void TearDown() override {
    ResetFileControls();
    unsetenv("QV_DRIVE_Q");
  }

  std::string Unix(const std::string& name) const { return unix_ + "/" + name; }
  // Z:\tmp\qv-files-...\name
  std::u16string Windows(const std::string& name) const {
    return Utf16(qv_platform_internal::WindowsFormOf(unix_) + "\\" + name);
  }

  qv_test::TempFolder folder_;
  std::string unix_;
};

// Windows paths and where they lie: each names the file "target.txt" in the
// test folder (true) or names nothing (false).
struct MappingCase {
  const char* name;
  const char* path;  // $ stands for the test folder's Unix path
  bool reachesTarget;
  DWORD lastError;   // when it does not
};

class PathMapping : public FilesLayer, public testing::WithParamInterface<MappingCase> {};

TEST_P(PathMapping, ReachesTheFileItNames) {
  const MappingCase& c = GetParam();
  Write(Unix("target.txt"), "T");
  std::filesystem::create_directory(Unix("inner"));
  std::string path = c.path;
  const std::size_t at = path.find('$');
  if (at != std::string::npos) path.replace(at, 1, unix_);
  const std::u16string wide = Utf16(path);

  SetLastError(0xdeadbeef);
  const DWORD attributes = GetFileAttributesW(W(wide));
  errno = 0;
  const int descriptor = _wopen(W(wide), _O_RDONLY | _O_BINARY);
  const int openErrno = errno;
  if (c.reachesTarget) {
    EXPECT_EQ(attributes, FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(GetLastError(), 0xdeadbeefu);
    ASSERT_GE(descriptor, 0);
    char byte = 0;
    EXPECT_EQ(_read(descriptor, &byte, 1), 1);
    EXPECT_EQ(byte, 'T');
    EXPECT_EQ(_close(descriptor), 0);
  } else {
    EXPECT_EQ(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), c.lastError);
    EXPECT_EQ(descriptor, -1);
    EXPECT_EQ(openErrno, ENOENT);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PathMapping,
    testing::Values(
        MappingCase{"DriveZIsTheUnixRoot", "Z:$\\target.txt", true, 0},
        MappingCase{"LowerCaseDrive", "z:$\\target.txt", true, 0},
        MappingCase{"ForwardSlashes", "Z:$/target.txt", true, 0},
        MappingCase{"RootWithoutDrive", "$\\target.txt", true, 0},
        MappingCase{"DotAndDotDot", "Z:$\\inner\\.\\..\\target.txt", true, 0},
        MappingCase{"DoubledSeparators", "Z:$\\\\target.txt", true, 0},
        MappingCase{"MappedDrive", "Q:\\target.txt", true, 0},
        MappingCase{"MappedDriveLowerCase", "q:\\target.txt", true, 0},
        MappingCase{"MappedDriveWithoutBackslash", "Q:target.txt", true, 0},
        // ".." never leaves a drive's root: Q:\..\x is Q:\x.
        MappingCase{"DotDotStopsAtTheDriveRoot", "Q:\\..\\..\\target.txt", true, 0},
        MappingCase{"DotDotStopsAtTheDriveRootMissing", "Q:\\..\\qv-outside.txt", false,
                    ERROR_FILE_NOT_FOUND},
        MappingCase{"UnmappedDrive", "P:\\target.txt", false, ERROR_PATH_NOT_FOUND},
        MappingCase{"Unc", "\\\\server\\share\\target.txt", false, ERROR_BAD_NETPATH},
        MappingCase{"UncWithSlashes", "//server/share/target.txt", false, ERROR_BAD_NETPATH},
        MappingCase{"TwoLetterDrive", "QQ:\\target.txt", false, 123},
        MappingCase{"MissingFile", "Z:$\\absent.txt", false, ERROR_FILE_NOT_FOUND},
        MappingCase{"MissingFolderOnTheWay", "Z:$\\absent\\target.txt", false,
                    ERROR_PATH_NOT_FOUND},
        MappingCase{"FileOnTheWay", "Z:$\\target.txt\\x", false, ERROR_PATH_NOT_FOUND},
        MappingCase{"Empty", "", false, ERROR_PATH_NOT_FOUND}),
    [](const testing::TestParamInfo<MappingCase>& info) { return info.param.name; });

TEST_F(FilesLayer, DotDotOfAMappedDriveDoesNotReachTheFolderAboveIt) {
  // The drive is the inner folder; the file beside it stays out of reach.
  std::filesystem::create_directory(Unix("inner"));
  Write(Unix("beside.txt"), "x");
  setenv("QV_DRIVE_Q", (Unix("inner") + "/").c_str(), 1);
  EXPECT_EQ(GetFileAttributesW(W(u"Q:\\..\\beside.txt")), INVALID_FILE_ATTRIBUTES);
  Write(Unix("inner/beside.txt"), "y");
  EXPECT_EQ(GetFileAttributesW(W(u"Q:\\..\\beside.txt")), FILE_ATTRIBUTE_ARCHIVE);
}

TEST_F(FilesLayer, RelativePathsStartAtTheCurrentFolder) {
  Write(Unix("rel.txt"), "r");
  std::filesystem::create_directory(Unix("sub"));
  Write(Unix("sub/deeper.txt"), "d");
  const auto saved = std::filesystem::current_path();
  std::filesystem::current_path(unix_);
  EXPECT_EQ(GetFileAttributesW(W(u"rel.txt")), FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_EQ(GetFileAttributesW(W(u"sub\\deeper.txt")), FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_EQ(GetFileAttributesW(W(u"sub")), FILE_ATTRIBUTE_DIRECTORY);
  std::filesystem::current_path(saved);
}

TEST_F(FilesLayer, NamesAreUtf8OnDisk) {
  const std::string name = "d\xc3\xa9j\xc3\xa0-\xe6\x97\xa5\xe6\x9c\xac.txt";
  const int descriptor = _wopen(W(Windows(name)), _O_CREAT | _O_RDWR, _S_IREAD | _S_IWRITE);
  ASSERT_GE(descriptor, 0);
  EXPECT_EQ(_write(descriptor, "u", 1), 1);
  _close(descriptor);
  EXPECT_EQ(Read(Unix(name)), "u");
}

TEST_F(FilesLayer, AttributesOfFoldersFilesAndReadOnlyFiles) {
  std::filesystem::create_directory(Unix("folder"));
  Write(Unix("file"), "f");
  Write(Unix("locked"), "l");
  chmod(Unix("locked").c_str(), 0444);
  SetLastError(0xdeadbeef);
  EXPECT_EQ(GetFileAttributesW(W(Windows("folder"))), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributesW(W(Windows("folder\\"))), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributesW(W(Windows("file"))), FILE_ATTRIBUTE_ARCHIVE);
  // Without any write permission it is read-only for the superuser too.
  EXPECT_EQ(GetFileAttributesW(W(Windows("locked"))), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(GetFileAttributesW(W(u"Z:\\")), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetLastError(), 0xdeadbeefu);
  EXPECT_EQ(GetFileAttributesW(nullptr), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// _wopen with each mode on an existing file holding "hello" or on a missing one.
struct OpenCase {
  const char* name;
  bool exists;
  int flags;
  int result;          // 0: opens; otherwise the errno of the failure
  const char* after;   // the file afterwards; null when it does not exist
};

class WideOpen : public FilesLayer, public testing::WithParamInterface<OpenCase> {};

TEST_P(WideOpen, OpensOrFailsAsTheMicrosoftRuntimeDoes) {
  const OpenCase& c = GetParam();
  if (c.exists) Write(Unix("f"), "hello");
  errno = 0;
  const int descriptor = _wopen(W(Windows("f")), c.flags, _S_IREAD | _S_IWRITE);
  if (c.result == 0) {
    ASSERT_GE(descriptor, 0);
    _close(descriptor);
  } else {
    EXPECT_EQ(descriptor, -1);
    EXPECT_EQ(errno, c.result);
  }
  if (c.after) {
    EXPECT_EQ(Read(Unix("f")), c.after);
  } else {
    EXPECT_FALSE(std::filesystem::exists(Unix("f")));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, WideOpen,
    testing::Values(
        OpenCase{"ReadMissing", false, _O_RDONLY, ENOENT, nullptr},
        OpenCase{"WriteMissing", false, _O_WRONLY | _O_BINARY, ENOENT, nullptr},
        OpenCase{"CreateMissing", false, _O_CREAT | _O_WRONLY, 0, ""},
        OpenCase{"CreateExisting", true, _O_CREAT | _O_RDWR, 0, "hello"},
        OpenCase{"TruncateExisting", true, _O_TRUNC | _O_RDWR, 0, ""},
        OpenCase{"ExclusiveExisting", true, _O_CREAT | _O_EXCL | _O_RDWR, EEXIST, "hello"},
        OpenCase{"ExclusiveMissing", false, _O_CREAT | _O_EXCL | _O_RDWR, 0, ""},
        OpenCase{"WriteOnlyAndReadWrite", true, _O_WRONLY | _O_RDWR, EINVAL, "hello"},
        OpenCase{"TextModeIsAccepted", true, _O_RDONLY | _O_TEXT, 0, "hello"}),
    [](const testing::TestParamInfo<OpenCase>& info) { return info.param.name; });

TEST_F(FilesLayer, OpeningAFolderFailsWithAccessDenied) {
  std::filesystem::create_directory(Unix("folder"));
  for (int flags : {_O_RDONLY, _O_RDWR, _O_WRONLY}) {
    errno = 0;
    EXPECT_EQ(_wopen(W(Windows("folder")), flags), -1);
    EXPECT_EQ(errno, EACCES) << flags;
  }
}

TEST_F(FilesLayer, FileCreatedWithoutWritePermissionIsReadOnly) {
  const int descriptor = _wopen(W(Windows("ro")), _O_CREAT | _O_WRONLY, _S_IREAD);
  ASSERT_GE(descriptor, 0);
  EXPECT_EQ(_write(descriptor, "x", 1), 1);  // the creating open may still write
  _close(descriptor);
  struct stat info;
  ASSERT_EQ(stat(Unix("ro").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0222, 0u);
  const int writable = _wopen(W(Windows("rw")), _O_CREAT | _O_WRONLY, _S_IREAD | _S_IWRITE);
  _close(writable);
  ASSERT_EQ(stat(Unix("rw").c_str(), &info), 0);
  EXPECT_NE(info.st_mode & 0200, 0u);
}

TEST_F(FilesLayer, AppendWritesAtTheEnd) {
  Write(Unix("log"), "ab");
  const int descriptor = _wopen(W(Windows("log")), _O_WRONLY | _O_APPEND);
  ASSERT_GE(descriptor, 0);
  EXPECT_EQ(_lseek(descriptor, 0, SEEK_SET), 0);
  EXPECT_EQ(_write(descriptor, "cd", 2), 2);
  _close(descriptor);
  EXPECT_EQ(Read(Unix("log")), "abcd");
}

TEST_F(FilesLayer, DescriptorOperationsRefuseBadDescriptorsAndOrigins) {
  char buffer[4];
  errno = 0;
  EXPECT_EQ(_read(-1, buffer, 1), -1);
  EXPECT_EQ(errno, EBADF);
  errno = 0;
  EXPECT_EQ(_write(9999, buffer, 1), -1);
  EXPECT_EQ(errno, EBADF);
  errno = 0;
  EXPECT_EQ(_lseek(9999, 0, SEEK_SET), -1);
  EXPECT_EQ(errno, EBADF);

  Write(Unix("f"), "0123456789");
  const int descriptor = _wopen(W(Windows("f")), _O_RDWR);
  ASSERT_GE(descriptor, 0);
  EXPECT_EQ(_lseek(descriptor, 3, SEEK_SET), 3);
  struct Refused {
    long offset;
    int origin;
  };
  for (const Refused r : {Refused{0, 3}, Refused{-1, 7}, Refused{-4, SEEK_SET},
                          Refused{-11, SEEK_END}, Refused{0x7FFFFFFFL, SEEK_END}}) {
    errno = 0;
    EXPECT_EQ(_lseek(descriptor, r.offset, r.origin), -1) << r.offset << " " << r.origin;
    EXPECT_EQ(errno, EINVAL);
    // A refused seek leaves the position alone.
    EXPECT_EQ(_lseek(descriptor, 0, SEEK_CUR), 3);
  }
  EXPECT_EQ(_lseek(descriptor, 0x7FFFFFF0L, SEEK_SET), 0x7FFFFFF0L);
  // A read-only descriptor refuses writes, a write-only one reads.
  const int reader = _wopen(W(Windows("f")), _O_RDONLY);
  errno = 0;
  EXPECT_EQ(_write(reader, "x", 1), -1);
  EXPECT_EQ(errno, EBADF);
  const int writer = _wopen(W(Windows("f")), _O_WRONLY);
  errno = 0;
  EXPECT_EQ(_read(writer, buffer, 1), -1);
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(_close(reader), 0);
  EXPECT_EQ(_close(writer), 0);
  EXPECT_EQ(_close(descriptor), 0);
  errno = 0;
  EXPECT_EQ(_close(descriptor), -1);
  EXPECT_EQ(errno, EBADF);
}

struct MkdirCase {
  const char* name;
  const char* path;  // below the test folder, in Windows form; "Q:" paths as they are
  int result;        // 0 or the errno
};

class WideMkdir : public FilesLayer, public testing::WithParamInterface<MkdirCase> {};

TEST_P(WideMkdir, CreatesOneFolderOrFails) {
  const MkdirCase& c = GetParam();
  std::filesystem::create_directory(Unix("present"));
  Write(Unix("file"), "f");
  const std::string path = c.path;
  const std::u16string wide = path.rfind("Q:", 0) == 0 || path.rfind("P:", 0) == 0
                                  ? Utf16(path)
                                  : Windows(path);
  errno = 0;
  const int result = _wmkdir(W(wide));
  if (c.result == 0) {
    EXPECT_EQ(result, 0);
  } else {
    EXPECT_EQ(result, -1);
    EXPECT_EQ(errno, c.result);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, WideMkdir,
    testing::Values(MkdirCase{"New", "new", 0}, MkdirCase{"NewWithBackslash", "new\\", 0},
                    MkdirCase{"OnMappedDrive", "Q:\\new", 0},
                    MkdirCase{"ExistingFolder", "present", EEXIST},
                    MkdirCase{"ExistingFile", "file", EEXIST},
                    MkdirCase{"DriveRoot", "Q:\\", EEXIST},
                    MkdirCase{"MissingParent", "absent\\new", ENOENT},
                    MkdirCase{"ThroughAFile", "file\\new", ENOENT},
                    MkdirCase{"UnmappedDrive", "P:\\new", ENOENT}),
    [](const testing::TestParamInfo<MkdirCase>& info) { return info.param.name; });

TEST_F(FilesLayer, WideMkdirWithoutPermissionFailsWithAccessDenied) {
  if (geteuid() == 0) GTEST_SKIP() << "the superuser may write everywhere";
  std::filesystem::create_directory(Unix("closed"));
  chmod(Unix("closed").c_str(), 0555);
  errno = 0;
  EXPECT_EQ(_wmkdir(W(Windows("closed\\new"))), -1);
  EXPECT_EQ(errno, EACCES);
  chmod(Unix("closed").c_str(), 0755);
}

// The fault controls: which of a sequence of calls fail.
struct FaultCase {
  const char* name;
  long n;
  bool persistent;
  const char* filter;  // null: every descriptor
  const char* outcome; // per call on the matching file: '+' succeeds, '-' fails
};

class FileFaults : public FilesLayer, public testing::WithParamInterface<FaultCase> {};

TEST_P(FileFaults, FailTheChosenCallsWithTheChosenError) {
  const FaultCase& c = GetParam();
  const int target = _wopen(W(Windows("target.log")), _O_CREAT | _O_RDWR, _S_IREAD | _S_IWRITE);
  const int other = _wopen(W(Windows("other.log")), _O_CREAT | _O_RDWR, _S_IREAD | _S_IWRITE);
  ASSERT_GE(target, 0);
  ASSERT_GE(other, 0);
  for (FileCall kind : {FileCall::Write, FileCall::Read, FileCall::Seek}) {
    FailFileCall(kind, c.n, c.persistent, c.filter);
    std::string seen;
    for (std::size_t i = 0; i < std::strlen(c.outcome); ++i) {
      // A call on the other file in between counts only without a filter.
      if (c.filter) {
        EXPECT_NE(_lseek(other, 0, SEEK_SET), -1);
      }
      errno = 0;
      char byte = 'x';
      int result = 0;
      switch (kind) {
        case FileCall::Write: result = _write(target, &byte, 1); break;
        case FileCall::Read: result = (_lseek(target, 0, SEEK_SET), _read(target, &byte, 1)); break;
        default: result = static_cast<int>(_lseek(target, 0, SEEK_SET)); break;
      }
      if (result == -1) {
        EXPECT_EQ(errno, EIO);
      }
      seen += result == -1 ? '-' : '+';
    }
    if (kind == FileCall::Read) {
      // The seek before each read was not counted as a read.
      EXPECT_EQ(FileCallCount(FileCall::Read), static_cast<long>(std::strlen(c.outcome)));
    }
    EXPECT_EQ(seen, c.outcome) << static_cast<int>(kind);
    FailFileCall(kind, 0);
  }
  _close(target);
  _close(other);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FileFaults,
    testing::Values(FaultCase{"FirstOnce", 1, false, nullptr, "-+++"},
                    FaultCase{"ThirdOnce", 3, false, nullptr, "++-+"},
                    FaultCase{"SecondOnward", 2, true, nullptr, "+---"},
                    FaultCase{"FilteredSecond", 2, false, "target", "+-++"},
                    FaultCase{"FilteredOnward", 1, true, "target.log", "----"}),
    [](const testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

TEST_F(FilesLayer, FilteredFaultsLeaveOtherFilesAlone) {
  const int target = _wopen(W(Windows("target.log")), _O_CREAT | _O_RDWR, _S_IREAD | _S_IWRITE);
  const int other = _wopen(W(Windows("other.log")), _O_CREAT | _O_RDWR, _S_IREAD | _S_IWRITE);
  FailFileCall(FileCall::Write, 1, true, "target");
  EXPECT_EQ(_write(other, "o", 1), 1);
  EXPECT_EQ(_write(target, "t", 1), -1);
  EXPECT_EQ(_write(other, "o", 1), 1);
  EXPECT_EQ(FileCallCount(FileCall::Write), 1);
  _close(target);
  _close(other);
  // A failed write changes nothing in the file.
  EXPECT_EQ(Read(Unix("target.log")), "");
  EXPECT_EQ(Read(Unix("other.log")), "oo");
  // A descriptor closed and reused for another file no longer matches.
  const int reused = _wopen(W(Windows("third.log")), _O_CREAT | _O_RDWR, _S_IREAD | _S_IWRITE);
  EXPECT_EQ(_write(reused, "3", 1), 1);
  _close(reused);
}

TEST_F(FilesLayer, OpenFaultsCarryTheirError) {
  FailFileCall(FileCall::Open, 2, false, "wanted", EACCES);
  const int first = _wopen(W(Windows("wanted")), _O_CREAT | _O_RDWR, _S_IREAD | _S_IWRITE);
  EXPECT_GE(first, 0);
  const int unmatched = _wopen(W(Windows("other")), _O_CREAT | _O_RDWR, _S_IWRITE);
  EXPECT_GE(unmatched, 0);
  errno = 0;
  EXPECT_EQ(_wopen(W(Windows("wanted")), _O_RDWR), -1);
  EXPECT_EQ(errno, EACCES);
  const int third = _wopen(W(Windows("wanted")), _O_RDWR);
  EXPECT_GE(third, 0);
  ResetFileControls();
  EXPECT_EQ(FileCallCount(FileCall::Open), 0);
  _close(first);
  _close(unmatched);
  _close(third);
}

}  // namespace
