// A process that reads and writes the registry on request, for the tests that
// need a second process: one command per line on standard input, fields
// separated by tabs, one answer line each on standard output.
//   string <sub-key> <name>          ok<TAB>text | winerror<TAB>n | invalid
//   dword <sub-key> <name>           ok<TAB>decimal | winerror<TAB>n | invalid
//   setdword <sub-key> <name> <n>    ok | winerror<TAB>n
// Keys are below HKEY_LOCAL_MACHINE\Software\Quorvane\ and opened with RegKey.
#include "osdep/Exception.h"
#include "osdep/RegKey.h"
#include "platform/win32.h"

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using qv::brel::AString;
using qv::brel::WString;
using qv::brel::osdep::RegKey;

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  std::string field;
  while (std::getline(in, field, '\t')) fields.push_back(field);
  return fields;
}

std::string Answer(const std::vector<std::string>& f) {
  try {
    if (f.size() == 3 && f[0] == "string") {
      RegKey key(1, WString(f[1].c_str()), true, false);
      return "ok\t" + std::string(AString(key.getString(WString(f[2].c_str()))).c_str());
    }
    if (f.size() == 3 && f[0] == "dword") {
      RegKey key(1, WString(f[1].c_str()), true, false);
      return "ok\t" + std::to_string(key.getDWORD(WString(f[2].c_str())));
    }
    if (f.size() == 4 && f[0] == "setdword") {
      RegKey key(1, WString(f[1].c_str()), false, true);
      const DWORD value = static_cast<DWORD>(std::stoul(f[3]));
      const LONG result = RegSetValueExA(key.handle(), f[2].c_str(), 0, REG_DWORD,
                                         reinterpret_cast<const BYTE*>(&value), sizeof value);
      return result == ERROR_SUCCESS ? "ok" : "winerror\t" + std::to_string(result);
    }
    return "unknown command";
  } catch (const qv::brel::osdep::WinError& e) {
    return "winerror\t" + std::to_string(e.osError());
  } catch (const qv::brel::exception::InvalidOperation&) {
    return "invalid";
  }
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::cout << Answer(Fields(line)) << std::endl;
  }
  return 0;
}
