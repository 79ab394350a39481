// RegKey where the Linux layer lets a test look inside: the access rights of
// the opened key, the hives, the remote machine's registry file and the
// cancelled "ipc$" connection, and what the destructor does when the network
// library's part fails.
#include "osdep/RegKey.h"

#include "osdep/Exception.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "support/RegistryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using qv::brel::WString;
using qv::brel::osdep::RegKey;
using qv::brel::osdep::WinError;
namespace testing_layer = qv_platform_testing;

const char kHeader[] = "Windows Registry Editor Version 5.00\n\n";

class RegKeyLinux : public testing::Test {
 protected:
  void SetUp() override {
    registry_.create("qv-regkey-linux");
    remote_ = registry_.folder() + "/machines";
    mkdir(remote_.c_str(), 0755);
    setenv("QV_REMOTE_REGISTRY", remote_.c_str(), 1);
    testing_layer::ClearCancelledConnections();
    openKeys_ = testing_layer::OpenRegistryKeyCount();
    mprReferences_ = testing_layer::BuiltInModuleReferences("mpr.dll");
  }
  void TearDown() override {
    testing_layer::ResetTaskAllocatorControls();
    EXPECT_EQ(testing_layer::OpenRegistryKeyCount(), openKeys_) << "every handle is closed";
    EXPECT_EQ(testing_layer::BuiltInModuleReferences("mpr.dll"), mprReferences_)
        << "mpr.dll is unloaded again";
  }

  void writeLocal(const std::string& body) const { write(registry_.file(), body); }
  void writeMachine(const std::string& machine, const std::string& body) const {
    write(remote_ + "/" + machine + ".reg", body);
  }
  static void write(const std::string& path, const std::string& body) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << kHeader << body;
  }

  qv_test::RegistryFolder registry_;
  std::string remote_;
  std::size_t openKeys_ = 0;
  long mprReferences_ = 0;
};

DWORD AccessOf(const RegKey& key) {
  DWORD access = 0xDEADBEEFu;
  EXPECT_TRUE(testing_layer::RegistryKeyAccess(key.handle(), access));
  return access;
}

struct MaskCase {
  bool readOnly;
  bool create;
  DWORD mask;
};

TEST_F(RegKeyLinux, AsksForTheAccessMaskTheFlagsChoose) {
  writeLocal("[HKEY_LOCAL_MACHINE\\Software\\Quorvane\\Common\\Installer]\n");
  const MaskCase cases[] = {
      {true, false, 0x20009}, {false, false, 0x2000F}, {true, true, 0x2000F}, {false, true, 0x2000F}};
  for (const MaskCase& c : cases) {
    RegKey key(1, WString(u"Common\\Installer"), c.readOnly, c.create);
    EXPECT_EQ(AccessOf(key), c.mask) << "readOnly " << c.readOnly << ", create " << c.create;
  }
}

TEST_F(RegKeyLinux, HiveCodesChooseTheHivesBelowTheDefaultBasePath) {
  const char* const hives[] = {"HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_CLASSES_ROOT",
                               "HKEY_USERS"};
  std::string body;
  for (const char* hive : hives) {
    body += std::string("[") + hive + "\\Software\\Quorvane\\Common\\Installer]\n\"Hive\"=\"" +
            hive + "\"\n";
  }
  writeLocal(body);
  for (std::uint32_t code = 0; code < 4; ++code) {
    RegKey key(code, WString(u"Common\\Installer"), true, false);
    EXPECT_TRUE(key.getString(WString(u"Hive")) == WString(hives[code])) << "hive code " << code;
  }
}

TEST_F(RegKeyLinux, ReadsNonAsciiTextInTheAnsiCodePage) {
  writeLocal("[HKEY_LOCAL_MACHINE\\Software\\Quorvane\\T]\n\"V\"=\"caf\xC3\xA9 \xE2\x82\xAC\"\n");
  RegKey key(1, WString(u"T"), true, false);
  EXPECT_TRUE(key.getString(WString(u"V")) == WString(u"caf\u00E9 \u20AC"));
}

TEST_F(RegKeyLinux, CreateWritesTheKeyToTheFile) {
  writeLocal("");
  { RegKey key(0, WString(u"Made\\Here"), true, true); }
  std::ifstream in(registry_.file());
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\Quorvane\\Made\\Here]"), std::string::npos)
      << text;
}

// ---------------------------------------------------------------------------
// Remote machines

struct RemoteCase {
  const char* machine;
  const char* cancelled;  // the name WNetCancelConnection2W receives
};

class RegKeyRemote : public RegKeyLinux, public testing::WithParamInterface<RemoteCase> {};

TEST_P(RegKeyRemote, OpensTheRemoteHiveAndCancelsTheConnectionOnClose) {
  const RemoteCase& c = GetParam();
  writeLocal("[HKEY_LOCAL_MACHINE\\Software\\Quorvane\\Common\\Installer]\n\"From\"=\"local\"\n");
  writeMachine("Server", "[HKEY_LOCAL_MACHINE\\Software\\Quorvane\\Common\\Installer]\n"
                         "\"From\"=\"remote\"\n\"Size\"=dword:00000400\n");
  {
    const WString machine(c.machine);
    RegKey key(1, WString(u"Common\\Installer"), true, false, nullptr, machine.c_str());
    EXPECT_EQ(testing_layer::OpenRegistryKeyCount(), openKeys_ + 2) << "the connection and the key";
    EXPECT_EQ(AccessOf(key), 0x20009u);
    EXPECT_TRUE(key.getString(WString(u"From")) == WString(u"remote"));
    EXPECT_EQ(key.getDWORD(WString(u"Size")), 0x400u);
    EXPECT_TRUE(testing_layer::CancelledConnections().empty()) << "nothing is cancelled while open";
  }
  EXPECT_EQ(testing_layer::CancelledConnections(), std::vector<std::string>{c.cancelled});
  EXPECT_EQ(testing_layer::LastCancelConnectionFlags(), 0u);
  EXPECT_FALSE(testing_layer::LastCancelConnectionForce());
}

const RemoteCase kRemoteCases[] = {
    {"Server", "Server\\ipc$"},
    {"\\\\Server", "\\\\Server\\ipc$"},
    {"SERVER", "SERVER\\ipc$"},
};

INSTANTIATE_TEST_SUITE_P(Cases, RegKeyRemote, testing::ValuesIn(kRemoteCases));

TEST_F(RegKeyLinux, LocalKeyCancelsNoConnection) {
  writeLocal("[HKEY_LOCAL_MACHINE\\Software\\Quorvane\\T]\n");
  { RegKey key(1, WString(u"T"), true, false, nullptr, u""); }
  { RegKey key(1, WString(u"T"), true, false); }
  EXPECT_TRUE(testing_layer::CancelledConnections().empty());
}

TEST_F(RegKeyLinux, UnreachableMachineLeavesNothingOpen) {
  try {
    RegKey key(1, WString(u"T"), true, false, nullptr, u"Nowhere");
    FAIL() << "connected to a machine without a registry file";
  } catch (const WinError& e) {
    EXPECT_EQ(e.osError(), ERROR_BAD_NETPATH);
    EXPECT_STREQ(e.file, "osdep\\RegKey");
  }
  EXPECT_TRUE(testing_layer::CancelledConnections().empty()) << "no connection was made";
}

TEST_F(RegKeyLinux, MissingRemoteKeyClosesTheConnectionItMade) {
  writeMachine("Server", "[HKEY_LOCAL_MACHINE\\Software\\Other]\n");
  try {
    RegKey key(1, WString(u"Common\\Installer"), true, false, nullptr, u"Server");
    FAIL() << "opened a missing key";
  } catch (const WinError& e) {
    EXPECT_EQ(e.osError(), 2);
    EXPECT_EQ(e.errorCode(), 7);
  }
  // TearDown checks that the connection's handle is closed.
  EXPECT_EQ(testing_layer::CancelledConnections(), std::vector<std::string>{"Server\\ipc$"});
}

// A destructor that let an exception escape would end the process here
// (destructors are noexcept): every task allocation of the cancellation,
// the name of the library and the share's name among them, fails.
TEST_F(RegKeyLinux, DestructorSwallowsFailuresOfTheCancellation) {
  writeMachine("Server", "[HKEY_LOCAL_MACHINE\\Software\\Quorvane\\T]\n");
  for (long n = 1; n <= 4; ++n) {
    testing_layer::ClearCancelledConnections();
    {
      RegKey key(1, WString(u"T"), true, false, nullptr, u"Server");
      testing_layer::FailTaskAllocation(n, true);
    }
    testing_layer::ResetTaskAllocatorControls();
    EXPECT_EQ(testing_layer::OpenRegistryKeyCount(), openKeys_)
        << "handles are closed also when the cancellation fails (n = " << n << ")";
  }
}

TEST_F(RegKeyLinux, DestructorUnwindingAnotherExceptionStaysQuiet) {
  writeMachine("Server", "[HKEY_LOCAL_MACHINE\\Software\\Quorvane\\T]\n");
  try {
    RegKey key(1, WString(u"T"), true, false, nullptr, u"Server");
    key.getDWORD(WString(u"Missing"));
  } catch (const WinError& e) {
    EXPECT_EQ(e.osError(), 2);
  }
  EXPECT_EQ(testing_layer::CancelledConnections(), std::vector<std::string>{"Server\\ipc$"});
}

}  // namespace
