#include "host/program/HostOptions.h"

#include <charconv>

namespace qv::host {

namespace {

std::string Value(const std::vector<std::string>& arguments, std::size_t& i) {
  const std::string& option = arguments[i];
  if (i + 1 >= arguments.size()) throw UsageError(option + " needs an argument");
  return arguments[++i];
}

}  // namespace

const char* HostOptions::usage() {
  return "usage: qv-dialog-host [--variable FILE] [--plugin PATH] [--lang LANG]\n"
         "                      [--fleetview-help] [--event-type CODE[,array]]...\n"
         "                      [--set-buffering on|off]...\n"
         "                      [--apply | --screenshot FILE.png]\n"
         "\n"
         "Shows the variable-properties dialog with the Network page for the variable\n"
         "in FILE (an INI file), or for a built-in sample (a numeric array with\n"
         "buffering on). Apply and OK write the configuration back to FILE.\n"
         "\n"
         "  --variable FILE      the variable to edit\n"
         "  --plugin PATH        the page's library (default: next to the program)\n"
         "  --lang LANG          show the page's texts translated, e.g. de\n"
         "  --fleetview-help     the dialog uses the other help system\n"
         "  --event-type CODE[,array]\n"
         "                       report a change of the data type to the page first\n"
         "  --set-buffering on|off\n"
         "                       switch \"Use Buffering\" as the user would, after loading\n"
         "  --apply              load, apply and print the configuration; show nothing\n"
         "  --screenshot FILE.png\n"
         "                       save a picture of the dialog after loading; show nothing\n";
}

TypeChange HostOptions::parseTypeChange(const std::string& text) {
  TypeChange change;
  std::string code = text;
  const std::size_t comma = text.find(',');
  if (comma != std::string::npos) {
    code = text.substr(0, comma);
    const std::string flag = text.substr(comma + 1);
    if (flag != "array") throw UsageError("--event-type: expected CODE or CODE,array, got " + text);
    change.isArray = true;
  }
  const char* end = code.data() + code.size();
  auto [at, error] = std::from_chars(code.data(), end, change.code);
  if (code.empty() || error != std::errc() || at != end)
    throw UsageError("--event-type: the code must be an integer, got " + text);
  return change;
}

HostOptions HostOptions::parse(const std::vector<std::string>& arguments) {
  HostOptions options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& option = arguments[i];
    if (option == "--variable") {
      options.variableFile = Value(arguments, i);
      if (options.variableFile.empty()) throw UsageError("--variable needs a file name");
    } else if (option == "--plugin") {
      options.plugin = Value(arguments, i);
    } else if (option == "--screenshot") {
      options.screenshot = Value(arguments, i);
      if (options.screenshot.empty()) throw UsageError("--screenshot needs a file name");
    } else if (option == "--lang") {
      options.lang = Value(arguments, i);
    } else if (option == "--event-type") {
      UserAction action;
      action.type = parseTypeChange(Value(arguments, i));
      options.actions.push_back(action);
    } else if (option == "--set-buffering") {
      const std::string state = Value(arguments, i);
      if (state != "on" && state != "off")
        throw UsageError("--set-buffering: expected on or off, got " + state);
      UserAction action;
      action.kind = UserAction::Kind::Buffering;
      action.bufferingOn = state == "on";
      options.actions.push_back(action);
    } else if (option == "--apply") {
      options.apply = true;
    } else if (option == "--fleetview-help") {
      options.fleetviewHelp = true;
    } else if (option == "--help" || option == "-h") {
      options.help = true;
    } else {
      throw UsageError("unknown option " + option);
    }
  }
  if (options.apply && !options.screenshot.empty())
    throw UsageError("--apply and --screenshot cannot be combined");
  return options;
}

}  // namespace qv::host
