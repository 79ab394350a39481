// PublicAppDataFolder against a real registry and shell: on Linux a registry
// file of the test's own and a common application-data folder named by
// QV_COMMON_APPDATA; on Windows the local machine's hive redirected for this
// process to a key of the test's own below HKEY_CURRENT_USER, made and removed
// by the fixture, and the system's own common folder. The test bodies are the
// same on both.
#include "osdep/PublicAppDataFolder.h"
#include "support/RegistryFolder.h"
#include "support/RegistryTree.h"

#include "platform/win32.h"
#include "support/ImportHook.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include "platform/linux/paths.h"
#endif

namespace {

using qv::brel::AString;
using qv::brel::WString;
using qv::brel::osdep::CommonAppDataFolder;
using qv::brel::osdep::PublicAppDataFolder;
using Bytes = std::vector<BYTE>;

// The registry and the common folder the test works with.
#if defined(_WIN32)
class TestMachine {
 public:
  void setUp() {
    root_ = qv_test::TestKeyName();
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, root_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &redirected_, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegOverridePredefKey(HKEY_LOCAL_MACHINE, redirected_), ERROR_SUCCESS);
    char folder[MAX_PATH] = {};
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, folder)));
    commonFolder_ = folder;
  }
  void tearDown() {
    shellHook_.reset();
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    RegCloseKey(redirected_);
    qv_test::DeleteRegistryTree(HKEY_CURRENT_USER, root_);
  }
  bool canFailShell() const { return true; }
  // The program's import of the shell's folder lookup answers E_FAIL until
  // the end of the test.
  void failShell() {
    shellHook_ = std::make_unique<qv_test::ImportHook>(
        "shell32.dll", "SHGetFolderPathA", reinterpret_cast<void*>(&FailingFolderPath));
    ASSERT_TRUE(shellHook_->installed());
  }
  // The system's common application-data folder, as the shell gives it.
  const std::string& commonFolder() const { return commonFolder_; }

 private:
  static HRESULT WINAPI FailingFolderPath(HWND, int, HANDLE, DWORD, LPSTR) { return E_FAIL; }

  std::string root_;
  HKEY redirected_ = nullptr;
  std::string commonFolder_;
  std::unique_ptr<qv_test::ImportHook> shellHook_;
};
#else
class TestMachine {
 public:
  void setUp() {
    registry_.create("qv-public");
    setenv("QV_COMMON_APPDATA", (registry_.folder() + "/common/").c_str(), 1);
    commonFolder_ = qv_platform_internal::WindowsFormOf(registry_.folder() + "/common");
  }
  void tearDown() {
    unsetenv("QV_COMMON_APPDATA");
    registry_.remove();
  }
  bool canFailShell() const { return true; }
  // A folder that has no Windows form.
  void failShell() { setenv("QV_COMMON_APPDATA", "relative/folder", 1); }
  const std::string& commonFolder() const { return commonFolder_; }

 private:
  qv_test::RegistryFolder registry_;
  std::string commonFolder_;
};
#endif

class PublicAppDataFolderTest : public testing::Test {
 protected:
  void SetUp() override { machine_.setUp(); }
  void TearDown() override { machine_.tearDown(); }

  // Stores a value in HKEY_LOCAL_MACHINE\Software\Quorvane\<subKey>.
  static void put(const char* subKey, const char* name, DWORD type, const Bytes& data) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE,
                              (std::string("Software\\Quorvane\\") + subKey).c_str(), 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, name, 0, type, data.data(), static_cast<DWORD>(data.size())),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  WString fallback() const { return WString((machine_.commonFolder() + "\\Quorvane").c_str()); }

  TestMachine machine_;
};

Bytes Text(const std::string& s) {
  Bytes out(s.begin(), s.end());
  out.push_back(0);
  return out;
}

struct RecordCase {
  const char* what;
  const char* subKey;
  const char* name;
  DWORD type;
  Bytes data;
  const char* expected;  // null: the fallback
};

class PublicAppDataFolderRecord : public PublicAppDataFolderTest,
                                  public testing::WithParamInterface<RecordCase> {};

TEST_P(PublicAppDataFolderRecord, IsTheRecordAsStoredOrTheFallback) {
  const RecordCase& c = GetParam();
  put(c.subKey, c.name, c.type, c.data);
  const WString folder = PublicAppDataFolder();
  const WString expected = c.expected ? WString(c.expected) : fallback();
  EXPECT_TRUE(folder == expected) << c.what << ": " << AString(folder).c_str() << " instead of "
                                  << AString(expected).c_str();
}

const RecordCase kRecordCases[] = {
    {"record without trailing backslash", "Common\\Installer", "QVPUBAPPDATADIR", REG_SZ,
     Text("D:\\Public\\Quorvane"), "D:\\Public\\Quorvane"},
    {"record with trailing backslash", "Common\\Installer", "QVPUBAPPDATADIR", REG_SZ,
     Text("D:\\Public\\"), "D:\\Public\\"},
    {"record of a folder that does not exist", "Common\\Installer", "QVPUBAPPDATADIR", REG_SZ,
     Text("Q:\\no\\such\\folder"), "Q:\\no\\such\\folder"},
    {"expandable record, not expanded", "Common\\Installer", "QVPUBAPPDATADIR", REG_EXPAND_SZ,
     Text("%ProgramData%\\Quorvane"), "%ProgramData%\\Quorvane"},
    {"name in another letter case", "COMMON\\INSTALLER", "qvpubappdatadir", REG_SZ,
     Text("D:\\Case"), "D:\\Case"},
    {"record of DWORD type counts as missing", "Common\\Installer", "QVPUBAPPDATADIR", REG_DWORD,
     Bytes{1, 0, 0, 0}, nullptr},
    {"record of binary type counts as missing", "Common\\Installer", "QVPUBAPPDATADIR", REG_BINARY,
     Text("D:\\Binary"), nullptr},
    {"key without the record", "Common\\Installer", "OtherValue", REG_SZ, Text("D:\\Other"),
     nullptr},
    {"record in another key", "Common\\Other", "QVPUBAPPDATADIR", REG_SZ, Text("D:\\Other"),
     nullptr},
};

INSTANTIATE_TEST_SUITE_P(Cases, PublicAppDataFolderRecord, testing::ValuesIn(kRecordCases),
                         [](const testing::TestParamInfo<RecordCase>& info) {
                           return "case" + std::to_string(info.index);
                         });

TEST_F(PublicAppDataFolderTest, WithoutAnyKeyIsTheCommonFolderWithTheMakersName) {
  EXPECT_TRUE(PublicAppDataFolder() == fallback()) << AString(PublicAppDataFolder()).c_str();
}

TEST_F(PublicAppDataFolderTest, IsEmptyWhenTheShellFailsToo) {
  if (!machine_.canFailShell()) GTEST_SKIP() << "the system's shell cannot be made to fail";
  machine_.failShell();
  EXPECT_TRUE(PublicAppDataFolder().empty());
  EXPECT_TRUE(CommonAppDataFolder().empty());
}

// The common folder is the shell's, whatever the installer recorded.
TEST_F(PublicAppDataFolderTest, CommonFolderIsTheShellsWithOrWithoutARecord) {
  EXPECT_TRUE(CommonAppDataFolder() == WString(machine_.commonFolder().c_str()));
  put("Common\\Installer", "QVPUBAPPDATADIR", REG_SZ, Text("D:\\Pub"));
  EXPECT_TRUE(CommonAppDataFolder() == WString(machine_.commonFolder().c_str()));
}

TEST_F(PublicAppDataFolderTest, ShellFailureDoesNotMatterWithARecord) {
  put("Common\\Installer", "QVPUBAPPDATADIR", REG_SZ, Text("D:\\Pub"));
  machine_.failShell();
  EXPECT_TRUE(PublicAppDataFolder() == WString("D:\\Pub"));
}

}  // namespace
