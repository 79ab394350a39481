// Owners of files and the process's user in the Linux layer, called as a
// Windows program calls them.
#include "platform/linux/paths.h"
#include "platform/win32.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

class Owners : public testing::Test {
 protected:
  void SetUp() override {
    unix_ = folder_.native().string();
    std::ofstream(unix_ + "/file") << "f";
  }

  std::u16string Windows(const std::string& name) const {
    return std::filesystem::u8path(qv_platform_internal::WindowsFormOf(unix_) + "\\" + name).u16string();
  }
  // The owner's SID as GetFileSecurityW answers it, in a buffer of its own.
  std::vector<std::uint8_t> Owner(const std::string& name) const {
    const std::u16string path = Windows(name);
    const auto* wide = reinterpret_cast<const WCHAR*>(path.c_str());
    DWORD needed = 0;
    SetLastError(0);
    EXPECT_FALSE(GetFileSecurityW(wide, OWNER_SECURITY_INFORMATION, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    std::vector<std::uint8_t> descriptor(needed + 8, 0xcc);
    EXPECT_TRUE(GetFileSecurityW(wide, OWNER_SECURITY_INFORMATION, descriptor.data(), needed, &needed));
    EXPECT_EQ(descriptor[needed], 0xcc) << "written past the size it asked for";
    PSID owner = nullptr;
    BOOL defaulted = TRUE;
    EXPECT_TRUE(GetSecurityDescriptorOwner(descriptor.data(), &owner, &defaulted));
    EXPECT_FALSE(defaulted);
    const auto* sid = static_cast<const std::uint8_t*>(owner);
    return std::vector<std::uint8_t>(sid, sid + 8 + 4 * sid[1]);
  }
  static std::vector<std::uint8_t> User() {
    DWORD size = 0;
    SetLastError(0);
    EXPECT_FALSE(GetTokenInformation(GetCurrentProcessToken(), TokenUser, nullptr, 0, &size));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    std::vector<std::uint8_t> buffer(size);
    EXPECT_TRUE(GetTokenInformation(GetCurrentProcessToken(), TokenUser, buffer.data(), size, &size));
    const auto* sid = static_cast<const std::uint8_t*>(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
    return std::vector<std::uint8_t>(sid, sid + 8 + 4 * sid[1]);
  }

  qv_test::TempFolder folder_;
  std::string unix_;
};

TEST_F(Owners, AFileOfThisUserIsOwnedByTheTokensUser) {
  std::vector<std::uint8_t> owner = Owner("file");
  std::vector<std::uint8_t> user = User();
  EXPECT_TRUE(EqualSid(owner.data(), user.data()));
  // The superuser is the local system account, no other user is.
  EXPECT_EQ(IsWellKnownSid(user.data(), WinLocalSystemSid) != 0, geteuid() == 0);
  EXPECT_FALSE(IsWellKnownSid(user.data(), WinBuiltinAdministratorsSid));
}

TEST_F(Owners, AFileOfAnotherUserIsNot) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file away needs the superuser";
  ASSERT_EQ(chown((unix_ + "/file").c_str(), 65534, 65534), 0);
  std::vector<std::uint8_t> owner = Owner("file");
  std::vector<std::uint8_t> user = User();
  EXPECT_FALSE(EqualSid(owner.data(), user.data()));
  EXPECT_FALSE(IsWellKnownSid(owner.data(), WinLocalSystemSid));
  // S-1-22-1-65534: revision 1, two parts, authority 22.
  const std::vector<std::uint8_t> expected = {1, 2, 0, 0, 0, 0, 0, 22, 1, 0, 0, 0, 0xfe, 0xff, 0, 0};
  EXPECT_EQ(owner, expected);
}

TEST_F(Owners, RefusedQuestions) {
  DWORD needed = 0;
  const std::u16string missing = Windows("missing");
  SetLastError(0);
  EXPECT_FALSE(GetFileSecurityW(reinterpret_cast<const WCHAR*>(missing.c_str()), OWNER_SECURITY_INFORMATION,
                                nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  const std::u16string file = Windows("file");
  EXPECT_FALSE(GetFileSecurityW(reinterpret_cast<const WCHAR*>(file.c_str()), 0x4 /* the DACL */, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  std::uint8_t buffer[64];
  DWORD size = 0;
  EXPECT_FALSE(GetTokenInformation(GetCurrentProcess(), TokenUser, buffer, sizeof buffer, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

}  // namespace
