// The C runtime's wide character classes over the BMP, and the library's
// drive-letter rule that rests on them.
#include "Probes.h"

#include "osdep/TaskString.h"
#include "osdep/path.h"
#include "platform/win32.h"

#include <cstdio>
#include <string>

namespace sweep {
namespace {

std::string Range(unsigned first, unsigned last) { return Unit(first) + ".." + Unit(last); }

}  // namespace

void ClassProbes(Report& report) {
  for (unsigned first = 0; first < 0x10000; first += 0x1000) {
    Report::Block block(report, "iswctype." + Range(first, first + 0xFFF));
    for (unsigned u = first; u < first + 0x1000; ++u)
      block.add("iswctype." + Unit(u), Hex(qv_ms_iswctype(static_cast<WCHAR>(u), 0xFFFF), 4));
  }
  for (const unsigned short mask : {_ALPHA, _UPPER, _DIGIT, _SPACE, 0}) {
    for (const unsigned u : {0x41u, 0x61u, 0x31u, 0x20u, 0xE9u, 0x660u, 0x2160u, 0xFF21u}) {
      report.line("iswctype.mask" + Hex(mask, 4) + "." + Unit(u),
                  Hex(qv_ms_iswctype(static_cast<WCHAR>(u), mask), 4));
    }
  }
  // A drive of one letter: X:\x, for every unit X.
  for (unsigned first = 0; first < 0x10000; first += 0x1000) {
    Report::Block block(report, "IsAbsolutePath.X:\\x." + Range(first, first + 0xFFF));
    for (unsigned u = first; u < first + 0x1000; ++u) {
      const WCHAR path[] = {static_cast<WCHAR>(u), ':', '\\', 'x', 0};
      const qv::brel::WString bare(path, path + 2);
      block.add("IsAbsolutePath.X:\\x." + Unit(u),
                std::string(qv::brel::osdep::IsAbsolutePath(path) ? "true" : "false") +
                    " FileNamePart(X:) " +
                    std::to_string(qv::brel::osdep::FileNamePart(bare).length()));
    }
  }
}

// The classes of every BMP unit as runs: the first unit of each run and the
// classes that it and the units up to the next run have.
bool PrintClassTable() {
  std::printf("// Made by tests/sweep/make-tables.sh from Windows' own answers (qv-sweep --table\n"
              "// classes, run under Wine); do not edit. The C runtime's wide character\n"
              "// classes (iswctype with every bit of the mask) of the BMP, as runs: the\n"
              "// first unit of each run and the classes of all its units.\n");
  int last = -1;
  for (unsigned u = 0; u < 0x10000; ++u) {
    const int classes = qv_ms_iswctype(static_cast<WCHAR>(u), 0xFFFF);
    if (classes == last) continue;
    std::printf("{0x%04X, 0x%04X},\n", u, classes);
    last = classes;
  }
  return true;
}

}  // namespace sweep
