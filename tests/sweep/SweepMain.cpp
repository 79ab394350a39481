// qv-sweep: probes the Win32 functions that the project uses and prints one
// line per probe, so that the Linux layer's answers can be compared with
// Windows' (the same source built with mingw-w64 and run under Wine).
//
//   qv-sweep [--work FOLDER] [--section NAME]... [--zone NAME] [--expand-file FILE]
//            [--modules FOLDER]
//   qv-sweep --table best-fit-1252 | best-fit-20127 | best-fit-932 | classes
//
// --work names a fresh folder (Windows form) for the file probes; --section
// runs only the named families (codepages, classes, time, files, modules,
// registry, errors, locale, local); --zone names the time zone of the run in
// the ids of the local-time probes, which run only with it; --expand-file
// lists blocks (one id a line) to print entry by entry; --modules names the
// folder of the sweep's own modules (default: "modules" beside the program).
// --table prints a table that the Linux layer takes from these answers
// (platform/linux/tables/).
#include "Probes.h"

#include "platform/win32.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <string>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

namespace sweep {
bool PrintBestFit(UINT page);
bool PrintClassTable();
}  // namespace sweep

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: qv-sweep [--work FOLDER] [--section NAME]... [--zone NAME] [--expand-file FILE]\n"
               "                [--modules FOLDER]\n"
               "       qv-sweep --table best-fit-1252|best-fit-20127|best-fit-932|classes\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
  // The same bytes as on Linux: no carriage returns added.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  sweep::Options options;
  std::set<std::string> sections;
  sweep::Report report(stdout);
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (i + 1 >= argc) return Usage();
    const std::string value = argv[++i];
    if (argument == "--work") {
      options.work = value;
    } else if (argument == "--section") {
      sections.insert(value);
    } else if (argument == "--zone") {
      options.zone = value;
    } else if (argument == "--modules") {
      options.moduleDir = value;
    } else if (argument == "--expand-file") {
      std::ifstream list(value);
      if (!list) {
        std::fprintf(stderr, "qv-sweep: cannot read %s\n", value.c_str());
        return 2;
      }
      for (std::string id; std::getline(list, id);)
        if (!id.empty()) report.expand(id);
    } else if (argument == "--table") {
      if (value == "best-fit-1252") return sweep::PrintBestFit(1252) ? 0 : 1;
      if (value == "best-fit-20127") return sweep::PrintBestFit(20127) ? 0 : 1;
      if (value == "best-fit-932") return sweep::PrintBestFit(932) ? 0 : 1;
      if (value == "classes") return sweep::PrintClassTable() ? 0 : 1;
      return Usage();
    } else {
      return Usage();
    }
  }
  const auto wanted = [&](const char* name) {
    return sections.empty() ? std::strcmp(name, "local") != 0 || !options.zone.empty()
                            : sections.count(name) != 0;
  };
  if (wanted("codepages")) sweep::CodePageProbes(report);
  if (wanted("classes")) sweep::ClassProbes(report);
  if (wanted("time")) sweep::TimeProbes(report);
  if (wanted("local")) sweep::LocalTimeProbes(report, options.zone.empty() ? "TZ" : options.zone);
  if (wanted("files")) {
    if (options.work.empty()) {
      std::fprintf(stderr, "qv-sweep: the file probes need --work FOLDER\n");
      return 2;
    }
    sweep::FileProbes(report, options);
  }
  if (wanted("modules")) sweep::ModuleProbes(report, options);
  if (wanted("registry")) sweep::RegistryProbes(report);
  if (wanted("errors")) sweep::ErrorProbes(report);
  if (wanted("locale")) sweep::LocaleProbes(report);
  std::fflush(stdout);
  std::fprintf(stderr, "qv-sweep: %ld probes\n", report.probes());
  return 0;
}
