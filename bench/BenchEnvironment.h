// The settings every benchmark runs under: a private folder for the registry
// file, the common application-data folder and the event logs, and the locale
// pictures and time zone fixed, so that each run measures the same work.
#pragma once

#include <string>

namespace qv::bench {

// Makes the private folder, writes the registry file (release assertions in
// mode 0) and sets the environment. Call before the library is first used.
void SetUpBenchEnvironment();
// Removes the private folder with everything in it.
void TearDownBenchEnvironment();

// The private folder (Unix form, no trailing slash).
const std::string& BenchFolder();
// The registry file that QV_REGISTRY names.
std::string RegistryFile();
// Replaces a file's content; aborts the run when it cannot.
void WriteWholeFile(const std::string& path, const std::string& content);

}  // namespace qv::bench
