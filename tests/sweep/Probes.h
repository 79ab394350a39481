// The sweep's probe families. Each prints its probes in a fixed order; the
// same source runs against the Linux layer and against Windows (under Wine).
#pragma once

#include "Report.h"

#include <string>

namespace sweep {

struct Options {
  std::string work;        // a fresh folder for the file probes, in Windows form
  std::string moduleDir;   // the folder of the sweep's own modules, in Windows form
  std::string zone;        // the time zone the local-time probes run in
};

void CodePageProbes(Report& report);
void ClassProbes(Report& report);
void TimeProbes(Report& report);
void LocalTimeProbes(Report& report, const std::string& zone);
void FileProbes(Report& report, const Options& options);
void ModuleProbes(Report& report, const Options& options);
void RegistryProbes(Report& report);
void ErrorProbes(Report& report);
void LocaleProbes(Report& report);

// The tables that the Linux layer takes from Windows' own answers
// (platform/linux/tables/), printed as the generator writes them.
bool PrintTable(const std::string& name);

}  // namespace sweep
