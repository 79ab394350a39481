// Bad input to qv-dialog-host beyond the variable files that the host's own
// tests refuse (missing, empty, malformed): a variable path that cannot be
// read or is no regular file (a FIFO without a writer, /dev/zero) or is far
// too large, a registry file that cannot be parsed or read or is a FIFO, and
// a plug-in path that is not a plug-in. Each is refused at once with exactly
// one message on standard error, naming what was wrong, a non-zero exit and
// nothing on standard output; no file is changed and none is added.
#include "support/EventLogFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using eventlog_test::ReadBytes;
using eventlog_test::WriteBytes;

struct Result {
  int exitCode = -1;
  std::string out, err;
};

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

Result RunHost(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
           const std::string& scratch) {
  std::string command = "env QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=" + Quoted(scratch);
  for (const std::string& e : environment) command += " " + Quoted(e);
  command += " timeout 60 " + Quoted(QV_DIALOG_HOST);
  for (const std::string& a : arguments) command += " " + Quoted(a);
  command += " >" + Quoted(scratch + "/out") + " 2>" + Quoted(scratch + "/err");
  Result result;
  const int status = std::system(command.c_str());
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = ReadBytes(scratch + "/out");
  result.err = ReadBytes(scratch + "/err");
  return result;
}

// Every file below the folder with its bytes.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    // A large file by its size only.
    if (entry.is_regular_file() && entry.file_size() > (1u << 20))
      files[entry.path().string()] = std::to_string(entry.file_size()) + " bytes";
    else if (entry.is_regular_file())
      files[entry.path().string()] = ReadBytes(entry.path().string());
    else
      files[entry.path().string()] = "not a regular file";
  }
  return files;
}

struct Case {
  const char* name;
  enum Setup { DirectoryAsVariable, UnreadableVariable, FifoAsVariable, DeviceAsVariable, HugeVariable,
               GarbageRegistry, BrokenUtf16Registry, DirectoryAsRegistry, FifoAsRegistry,
               TextAsPlugin, LibraryWithoutEntry } setup;
  int exitCode;
  const char* message;  // part of the one line
};

class HostBadInput : public testing::TestWithParam<Case> {};

TEST_P(HostBadInput, RefusedWithOneMessageAndNothingChanged) {
  const Case& c = GetParam();
  if (c.setup == Case::UnreadableVariable && geteuid() == 0) GTEST_SKIP() << "root reads any file";
  eventlog_test::TempFolder folder;
  const std::string data = folder.native("data");
  const std::string scratch = folder.native("scratch");
  std::filesystem::create_directories(data);
  std::filesystem::create_directories(scratch);
  chmod(scratch.c_str(), 0700);
  std::string variable = data + "/generic.ini";
  std::filesystem::copy_file(QV_HOST_TEST_DATA "/generic.ini", variable);
  std::string registry = data + "/registry.reg";
  WriteBytes(registry, "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\Quorvane]\n");
  std::string plugin = QV_PAGE_PLUGIN;
  std::string named;  // what the message must name
  switch (c.setup) {
    case Case::DirectoryAsVariable:
      variable = data + "/folder.ini";
      std::filesystem::create_directory(variable);
      named = variable;
      break;
    case Case::UnreadableVariable:
      chmod(variable.c_str(), 0);
      named = variable;
      break;
    case Case::FifoAsVariable:
      variable = data + "/fifo.ini";
      ASSERT_EQ(mkfifo(variable.c_str(), 0600), 0);
      named = variable;
      break;
    case Case::DeviceAsVariable:
      variable = "/dev/zero";
      named = variable;
      break;
    case Case::HugeVariable:
      // 3 GB of nothing, on a file system that keeps the holes.
      std::filesystem::resize_file(variable, 3ull << 30);
      named = variable;
      break;
    case Case::GarbageRegistry:
      WriteBytes(registry, "[HKEY_LOCAL_MACHINE\\Software]\n\"a\"=dword:1\n");
      named = registry;
      break;
    case Case::BrokenUtf16Registry:
      WriteBytes(registry, std::string("\xFF\xFEW\x00\xFF", 5));
      named = registry;
      break;
    case Case::DirectoryAsRegistry:
      std::filesystem::remove(registry);
      std::filesystem::create_directory(registry);
      named = registry;
      break;
    case Case::FifoAsRegistry:
      std::filesystem::remove(registry);
      ASSERT_EQ(mkfifo(registry.c_str(), 0600), 0);
      named = registry;
      break;
    case Case::TextAsPlugin:
      plugin = data + "/libnot_a_page.so";
      WriteBytes(plugin, "not a shared library\n");
      named = plugin;
      break;
    case Case::LibraryWithoutEntry:
      plugin = QV_LIBRARY_WITHOUT_ENTRY;
      named = plugin;
      break;
  }
  const auto before = Snapshot(data);
  const auto started = std::chrono::steady_clock::now();
  const Result result = RunHost({"--variable", variable, "--plugin", plugin, "--apply"},
                                {"QV_REGISTRY=" + registry, "QV_COMMON_APPDATA=" + data}, scratch);
  EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
  // Refused at once: a FIFO is never waited on, a device never read.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err.rfind("qv-dialog-host: ", 0), 0u) << result.err;
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
  EXPECT_NE(result.err.find(named), std::string::npos) << result.err;
  EXPECT_TRUE(Snapshot(data) == before) << "a file was changed or added";
  chmod(variable.c_str(), 0600);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, HostBadInput,
    testing::Values(
        Case{"VariablePathIsAFolder", Case::DirectoryAsVariable, 2, "it is a directory"},
        Case{"VariableFileUnreadable", Case::UnreadableVariable, 2, "cannot"},
        Case{"VariableIsAFifoWithoutWriter", Case::FifoAsVariable, 2, "it is not a regular file"},
        Case{"VariableIsDevZero", Case::DeviceAsVariable, 2, "it is not a regular file"},
        Case{"VariableOfThreeGigabytes", Case::HugeVariable, 2, "it holds more than 1048576 bytes"},
        Case{"RegistryWithoutItsFormatLine", Case::GarbageRegistry, 2, "cannot be parsed"},
        Case{"RegistryOfBrokenUtf16", Case::BrokenUtf16Registry, 2, "cannot be parsed"},
        Case{"RegistryPathIsAFolder", Case::DirectoryAsRegistry, 2, "cannot read the registry file"},
        Case{"RegistryIsAFifoWithoutWriter", Case::FifoAsRegistry, 2, "it is not a regular file"},
        Case{"PluginThatIsAText", Case::TextAsPlugin, 1, "cannot load the page library"},
        Case{"PluginWithoutGetInterface", Case::LibraryWithoutEntry, 1, "has no GetInterface"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
