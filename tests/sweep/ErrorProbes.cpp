// The system texts of every error number the Linux layer can answer, the
// caller's-buffer contract of FormatMessageA, the C runtime's texts of the
// errno values the layer sets, and the locale settings' buffer contract.
#include "Probes.h"

#include "platform/win32.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace sweep {
namespace {

constexpr DWORD kFromSystem =
    FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM;

// Every number the layer sets as last error or answers as a status, and two
// that have no text.
const DWORD kNumbers[] = {0,    1,    2,    3,    4,    5,    6,    8,    11,   14,   15,  16,
                          19,   20,   23,   32,   33,   38,   39,   53,   80,   87,   122, 126,
                          127,  161,  183,  206,  234,  259,  317,  1004, 1009, 1010, 1011, 1012,
                          1013, 1018, 1113, 2250, 0x2A2A2A2A, 0x20000001};

std::string Shown(const char* buffer, DWORD size) {
  std::string text;
  for (DWORD i = 0; i < size + 2; ++i) {
    if (i == size) text += "|";
    text += buffer[i] == 'Z' ? std::string("-") : Escaped(std::string(1, buffer[i]));
  }
  return text;
}

}  // namespace

void ErrorProbes(Report& report) {
  for (const DWORD number : kNumbers) {
    char* text = nullptr;
    SetLastError(0xDEADBEEF);
    const DWORD length =
        FormatMessageA(kFromSystem, nullptr, number, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    std::string answer;
    if (length == 0) {
      answer = "none, " + Error(GetLastError());
    } else {
      answer = "\"" + Escaped(std::string(text, length)) + "\"";
      if (std::strlen(text) != length) answer += " length " + std::to_string(length);
      LocalFree(text);
    }
    report.line("FormatMessageA." + std::to_string(number), answer);
  }
  // Error 5 into the caller's buffer: its text is 19 characters and a line end.
  for (const DWORD size : {DWORD(64), DWORD(20), DWORD(19), DWORD(5), DWORD(1)}) {
    char buffer[80];
    std::memset(buffer, 'Z', sizeof buffer);
    SetLastError(0xDEADBEEF);
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, 5, 0, buffer, size, nullptr);
    report.line("FormatMessageA.5.buffer" + std::to_string(size),
                (length ? std::to_string(length) : "0 " + Error(GetLastError())) + " [" +
                    Shown(buffer, size < 24 ? size : 24) + "]");
  }
  // The errno values that the layer sets.
  for (const int number : {0, 2, 9, 13, 17, 22, 24, 28, 34}) {
    report.line("strerror." + std::to_string(number), "\"" + Escaped(std::strerror(number)) + "\"");
  }
}

void LocaleProbes(Report& report) {
  const struct {
    const char* name;
    LCTYPE type;
  } types[] = {{"SSHORTDATE", LOCALE_SSHORTDATE}, {"STIMEFORMAT", LOCALE_STIMEFORMAT},
               {"SDECIMAL", LOCALE_SDECIMAL}};
  for (const auto& t : types) {
    const std::string id = std::string("GetLocaleInfoA.") + t.name;
    SetLastError(0xDEADBEEF);
    const int needed = GetLocaleInfoA(LOCALE_USER_DEFAULT, t.type, nullptr, 0);
    report.line(id + ".query", needed ? std::to_string(needed) : "0 " + Error(GetLastError()));
    for (const int size : {needed, needed - 1, 1}) {
      if (size <= 0 || (size == 1 && needed - 1 == 1)) continue;
      char buffer[64];
      std::memset(buffer, 'Z', sizeof buffer);
      SetLastError(0xDEADBEEF);
      const int answer = GetLocaleInfoA(LOCALE_USER_DEFAULT, t.type, buffer, size);
      const std::string label = size == needed ? "needed" : size == needed - 1 ? "needed-1" : "1";
      report.line(id + ".size-" + label,
                  (answer ? std::to_string(answer) : "0 " + Error(GetLastError())) + " [" +
                      Shown(buffer, static_cast<DWORD>(size)) + "]");
    }
    SetLastError(0xDEADBEEF);
    report.line(id + ".no-user-override",
                GetLocaleInfoA(LOCALE_USER_DEFAULT, t.type | LOCALE_NOUSEROVERRIDE, nullptr, 0) == needed
                    ? "same length"
                    : "other " + Error(GetLastError()));
  }
  SetLastError(0xDEADBEEF);
  char buffer[8];
  report.line("GetLocaleInfoA.negative-size",
              GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, buffer, -1) ? "answered"
                                                                               : Error(GetLastError()));
}

}  // namespace sweep
