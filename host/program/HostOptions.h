// The command line of qv-dialog-host.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace qv::host {

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TypeChange {
  std::int32_t code = 0;
  bool isArray = false;
};

// What the user does after the dialog was loaded, in command-line order: a
// change of the data type, or switching "Use Buffering" on or off.
struct UserAction {
  enum class Kind { TypeChange, Buffering };
  Kind kind = Kind::TypeChange;
  TypeChange type;
  bool bufferingOn = false;
};

struct HostOptions {
  std::string variableFile;  // empty: the built-in sample
  std::string plugin;        // empty: looked for next to the program
  std::string screenshot;    // empty: none
  std::string lang;          // empty: untranslated
  bool apply = false;
  bool fleetviewHelp = false;
  bool help = false;
  std::vector<UserAction> actions;  // --event-type and --set-buffering, in order

  bool headless() const { return apply || !screenshot.empty(); }

  // Throws UsageError for an unknown option, a missing or malformed argument.
  static HostOptions parse(const std::vector<std::string>& arguments);
  // "CODE" or "CODE,array"; throws UsageError.
  static TypeChange parseTypeChange(const std::string& text);
  static const char* usage();
};

}  // namespace qv::host
