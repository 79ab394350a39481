#include "BenchEnvironment.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace qv::bench {

namespace {

std::string& Folder() {
  static std::string folder;
  return folder;
}

const char kRegistryText[] =
    "Windows Registry Editor Version 5.00\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Quorvane\\Common\\Brel Shared]\n"
    "\"ShowReleaseAsserts\"=dword:00000000\n"
    "\"ReleaseAssertLogFileSize\"=dword:000003e8\n";

}  // namespace

void SetUpBenchEnvironment() {
  char pattern[] = "/tmp/qv-bench-XXXXXX";
  if (!mkdtemp(pattern)) {
    std::perror("mkdtemp");
    std::exit(2);
  }
  Folder() = pattern;
  std::filesystem::create_directories(Folder() + "/appdata");
  WriteWholeFile(RegistryFile(), kRegistryText);
  setenv("QV_REGISTRY", RegistryFile().c_str(), 1);
  setenv("QV_COMMON_APPDATA", (Folder() + "/appdata").c_str(), 1);
  setenv("QV_LOCALE_SSHORTDATE", "M/d/yyyy", 1);
  setenv("QV_LOCALE_STIMEFORMAT", "h:mm:ss tt", 1);
  setenv("QV_LOCALE_SDECIMAL", ".", 1);
  // A zone with daylight-saving rules, so that local time is real work.
  setenv("TZ", "Europe/Berlin", 0);
}

void TearDownBenchEnvironment() {
  if (Folder().empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(Folder(), ignored);
}

const std::string& BenchFolder() { return Folder(); }

std::string RegistryFile() { return Folder() + "/registry.reg"; }

void WriteWholeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(2);
  }
}

}  // namespace qv::bench
