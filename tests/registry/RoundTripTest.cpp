// The registry file between processes: what this process writes, a new
// process reads; what someone writes into the file by hand, a process that
// keeps running sees at its next open; what that process writes, this one
// reads.
#include "osdep/RegKey.h"
#include "platform/win32.h"
#include "support/RegistryFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using qv::brel::WString;
using qv::brel::osdep::RegKey;

// The probe program, running until destroyed, asked one line at a time.
class Probe {
 public:
  Probe() {
    int toChild[2];
    int fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    posix_spawn_file_actions_addclose(&actions, toChild[1]);
    posix_spawn_file_actions_addclose(&actions, fromChild[0]);
    char* argv[] = {const_cast<char*>(QV_REGISTRY_PROBE), nullptr};
    if (posix_spawn(&pid_, QV_REGISTRY_PROBE, &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    close(fromChild[1]);
    in_ = fdopen(toChild[1], "w");
    out_ = fdopen(fromChild[0], "r");
  }
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;
  ~Probe() {
    if (in_) std::fclose(in_);
    if (out_) std::fclose(out_);
    if (pid_ > 0) {
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }
  bool running() const { return pid_ > 0 && in_ && out_; }
  pid_t pid() const { return pid_; }

  std::string ask(const std::string& command) {
    std::fputs((command + "\n").c_str(), in_);
    std::fflush(in_);
    char line[4096];
    if (!std::fgets(line, sizeof line, out_)) return "<no answer>";
    std::string answer = line;
    if (!answer.empty() && answer.back() == '\n') answer.pop_back();
    return answer;
  }

 private:
  pid_t pid_ = -1;
  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
};

class RegistryRoundTrip : public testing::Test {
 protected:
  void SetUp() override { registry_.create("qv-roundtrip"); }
  std::string read() const {
    std::ifstream in(registry_.file(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  void write(const std::string& text) const {
    std::ofstream(registry_.file(), std::ios::binary | std::ios::trunc) << text;
  }

  qv_test::RegistryFolder registry_;
};

void SetValue(const char* subKey, const char* name, DWORD type, const void* data, DWORD size) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, (std::string("Software\\Quorvane\\") + subKey).c_str(),
                            0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

TEST_F(RegistryRoundTrip, ValuesWrittenHereAreReadByANewProcess) {
  const DWORD mode = 2;
  const DWORD logSize = 0x10000;
  SetValue("Common\\Brel Shared", "ShowReleaseAsserts", REG_DWORD, &mode, sizeof mode);
  SetValue("Common\\Brel Shared", "ReleaseAssertLogFileSize", REG_DWORD, &logSize, sizeof logSize);
  const char folder[] = "D:\\Shared \"Data\"\\";
  SetValue("Common\\Installer", "QVPUBAPPDATADIR", REG_SZ, folder, sizeof folder);
  const char expandable[] = "%ProgramData%\\Q";
  SetValue("Common\\Installer", "Expandable", REG_EXPAND_SZ, expandable, sizeof expandable);

  Probe probe;
  ASSERT_TRUE(probe.running());
  EXPECT_EQ(probe.ask("dword\tCommon\\Brel Shared\tShowReleaseAsserts"), "ok\t2");
  EXPECT_EQ(probe.ask("dword\tcommon\\brel shared\treleaseassertlogfilesize"), "ok\t65536");
  EXPECT_EQ(probe.ask("string\tCommon\\Installer\tQVPUBAPPDATADIR"), "ok\tD:\\Shared \"Data\"\\");
  EXPECT_EQ(probe.ask("string\tCommon\\Installer\tExpandable"), "ok\t%ProgramData%\\Q");
  EXPECT_EQ(probe.ask("dword\tCommon\\Installer\tQVPUBAPPDATADIR"), "invalid");
  EXPECT_EQ(probe.ask("dword\tCommon\\Installer\tMissing"), "winerror\t2");
  EXPECT_EQ(probe.ask("dword\tCommon\\Missing\tValue"), "winerror\t2");
}

TEST_F(RegistryRoundTrip, ChangeMadeInTheFileIsSeenWithoutARestart) {
  write("Windows Registry Editor Version 5.00\n\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Quorvane\\Common\\Brel Shared]\n"
        "\"ShowReleaseAsserts\"=dword:00000000\n");
  Probe probe;
  ASSERT_TRUE(probe.running());
  EXPECT_EQ(probe.ask("dword\tCommon\\Brel Shared\tShowReleaseAsserts"), "ok\t0");

  // Edited by hand while the process runs: the next open sees the new value.
  std::string text = read();
  text.replace(text.find("dword:00000000"), 14, "dword:00000001");
  write(text);
  EXPECT_EQ(probe.ask("dword\tCommon\\Brel Shared\tShowReleaseAsserts"), "ok\t1");

  // A value added and a key added by hand are seen as well.
  write(text + "\"ReleaseAssertLogFileSize\"=dword:00002000\n\n"
               "[HKEY_LOCAL_MACHINE\\Software\\Quorvane\\Common\\Installer]\n"
               "\"QVPUBAPPDATADIR\"=\"E:\\\\Pub\"\n");
  EXPECT_EQ(probe.ask("dword\tCommon\\Brel Shared\tReleaseAssertLogFileSize"), "ok\t8192");
  EXPECT_EQ(probe.ask("string\tCommon\\Installer\tQVPUBAPPDATADIR"), "ok\tE:\\Pub");

  // Removed by hand: gone at the next open.
  write("Windows Registry Editor Version 5.00\n");
  EXPECT_EQ(probe.ask("dword\tCommon\\Brel Shared\tShowReleaseAsserts"), "winerror\t2");
}

TEST_F(RegistryRoundTrip, ValueWrittenByTheOtherProcessIsReadHere) {
  const DWORD before = 5;
  SetValue("Common\\Brel Shared", "ShowReleaseAsserts", REG_DWORD, &before, sizeof before);
  RegKey key(1, WString(u"Common\\Brel Shared"), true, false);
  EXPECT_EQ(key.getDWORD(WString(u"ShowReleaseAsserts")), 5u);
  {
    Probe probe;
    ASSERT_TRUE(probe.running());
    EXPECT_EQ(probe.ask("setdword\tCommon\\Brel Shared\tShowReleaseAsserts\t1"), "ok");
    EXPECT_EQ(probe.ask("setdword\tCommon\\Brel Shared\tAddedElsewhere\t77"), "ok");
  }
  EXPECT_EQ(key.getDWORD(WString(u"ShowReleaseAsserts")), 1u) << "the open key sees the change";
  EXPECT_EQ(key.getDWORD(WString(u"AddedElsewhere")), 77u);
  // Both writers' values are in the file, in the same key's section.
  const std::string text = read();
  EXPECT_NE(text.find("\"ShowReleaseAsserts\"=dword:00000001\n\"AddedElsewhere\"=dword:0000004d\n"),
            std::string::npos)
      << text;
}

}  // namespace
