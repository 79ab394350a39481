#include "host/program/HostProgram.h"

#include "host/ReferenceConfiguration.h"
#include "host/ReferenceSite.h"
#include "host/RuntimeHeap.h"
#include "host/program/FileAccess.h"
#include "host/program/HostDialog.h"
#include "host/program/HostOptions.h"
#include "host/program/PageTranslation.h"
#include "host/program/PluginLibrary.h"
#include "host/program/VariableFile.h"
#include "variable/dialog/Page.h"

#include <QApplication>
#include <QFileInfo>
#include <QPixmap>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace qv::host {

namespace {

void Complain(const std::string& message) {
  std::fprintf(stderr, "qv-dialog-host: %s\n", message.c_str());
}

// The folder of the running program, for the page's library.
std::string ProgramFolder() { return QCoreApplication::applicationDirPath().toStdString(); }

std::unique_ptr<PluginLibrary> LoadPlugin(const HostOptions& options, const std::string& folder) {
  if (!options.plugin.empty()) return std::make_unique<PluginLibrary>(options.plugin);
  std::string tried;
  for (const std::string& path : PluginLibrary::candidates(folder)) {
    if (!QFileInfo::exists(QString::fromStdString(path))) {
      tried += (tried.empty() ? "" : ", ") + path;
      continue;
    }
    return std::make_unique<PluginLibrary>(path);
  }
  throw PluginError(std::string("cannot find the page library ") + PluginLibrary::fileName() +
                    " (looked for " + tried + "; give it with --plugin PATH)");
}

// The registry file that the platform layer reads (QV_REGISTRY, or its
// default) must be a registry file when it exists: its first line that is not
// blank names one of the two formats (after a UTF-8 or UTF-16 byte-order
// mark). Empty when it is fine or missing; otherwise what is wrong. The layer
// itself reads such a file as an empty registry, line by line reporting what
// it ignores; the program refuses it at once instead, with one message.
std::string RegistryFileProblem() {
#if defined(_WIN32)
  // The system's own registry: there is no file to look at.
  return "";
#endif
  const char* named = std::getenv("QV_REGISTRY");
  const std::string path = named ? named : "/etc/quorvane/registry.reg";
  if (!PathExists(path)) return "";
  const std::string where = "the registry file " + path;
  std::string head;
  try {
    // Never a FIFO or a device, which could block or never end.
    head = ReadFileHead(path, 4096);
  } catch (const FileAccessError& error) {
    return "cannot read " + where + ": " + error.reason();
  }
  std::string text;
  if (head.compare(0, 2, "\xFF\xFE") == 0) {
    for (std::size_t i = 2; i + 1 < head.size(); i += 2)
      text += head[i + 1] == 0 ? head[i] : '?';  // the ASCII of the first line is enough
  } else {
    text = head.compare(0, 3, "\xEF\xBB\xBF") == 0 ? head.substr(3) : head;
  }
  const std::size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string::npos) return "";
  std::string line = text.substr(start, text.find_first_of("\r\n", start) - start);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
  if (line == "Windows Registry Editor Version 5.00" || line == "REGEDIT4") return "";
  return where + " cannot be parsed: it does not start with \"Windows Registry Editor Version 5.00\" or "
         "\"REGEDIT4\"";
}

// Holds one reference for the scope.
struct HeldConfiguration {
  HeldConfiguration() : configuration(ReferenceConfiguration::create()) {
    configuration->addRef();
  }
  ~HeldConfiguration() { configuration->release(); }
  ReferenceConfiguration* configuration;
};

// Without a display there is nothing to show; the headless modes draw off
// screen. Windows always has its desktop, which also draws the dialog in the
// system's own style for a picture.
void ChoosePlatform(const HostOptions& options) {
  if (std::getenv("QT_QPA_PLATFORM")) return;
#if defined(_WIN32)
  (void)options;
#else
  const bool display = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
  if (options.headless() || !display) qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
}

bool HasDisplay() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  return !platform || std::string(platform) != "offscreen";
}

int RunDialog(const HostOptions& options, ReferenceSite& site, variable::dialog::QtPage* page,
              ReferenceConfiguration& configuration);

int Run(const HostOptions& options, int argc, char** argv) {
  HeldConfiguration held;
  ReferenceConfiguration& configuration = *held.configuration;
  try {
    if (options.variableFile.empty()) {
      VariableFile::loadSample(configuration);
    } else {
      std::vector<std::string> warnings;
      VariableFile::read(options.variableFile, configuration, &warnings);
      for (const std::string& warning : warnings) Complain(warning);
    }
  } catch (const VariableFileError& failure) {
    Complain(failure.what());
    return kExitBadInput;
  }

  const std::string registryProblem = RegistryFileProblem();
  if (!registryProblem.empty()) {
    Complain(registryProblem);
    return kExitBadInput;
  }

  ChoosePlatform(options);
  // Qt is given the program's name only: the options are the program's own,
  // and Qt would otherwise take some of them for its own (--plugin asks it for
  // a generic plugin and prints a line about it).
  int qtArgc = argc > 0 ? 1 : 0;
  QApplication application(qtArgc, argv);
  const bool interactive = !options.headless();
  if (interactive && !HasDisplay()) {
    Complain("no display to show the dialog on; use --screenshot FILE.png or --apply");
    return kExitBadInput;
  }
  // The asked language, or the environment's: before the page's library
  // makes its first text.
  QString languageError;
  if (!PageTranslation::install(QString::fromStdString(options.lang), languageError)) {
    Complain(languageError.toStdString());
    return kExitBadInput;
  }

  std::unique_ptr<PluginLibrary> library;
  variable::dialog::QtPage* page = nullptr;
  try {
    library = LoadPlugin(options, ProgramFolder());
    page = library->page(QV_W("qv.variable.dialog.Page"));
  } catch (const PluginError& failure) {
    Complain(failure.what());
    return kExitFailure;
  }
  if (!page) {
    Complain("the page library " + library->path() + " gives no page for qv.variable.dialog.Page");
    return kExitFailure;
  }

  ReferenceSite site;
  site.referenceContext().setUsesFleetviewHelp(options.fleetviewHelp);
  const int status = RunDialog(options, site, page, configuration);
  // Every text the runtime handed the page must have come back by now.
  if (RuntimeLiveBlocks() != 0)
    Complain(std::to_string(RuntimeLiveBlocks()) + " runtime blocks were never given back");
  return status;
}

int RunDialog(const HostOptions& options, ReferenceSite& site, variable::dialog::QtPage* page,
              ReferenceConfiguration& configuration) {
  try {
    HostDialog dialog(site, page, &configuration, options.apply ? std::string() : options.variableFile);
    dialog.loadPage();
    for (const UserAction& action : options.actions) {
      if (action.kind == UserAction::Kind::TypeChange) {
        dialog.changeType(action.type.code, action.type.isArray);
      } else {
        dialog.setBuffering(action.bufferingOn);
      }
    }
    if (options.apply) {
      dialog.applyPage();
      std::fputs(VariableFile::format(configuration).c_str(), stdout);
      return std::fflush(stdout) == 0 ? kExitOk : kExitFailure;
    }
    if (!options.screenshot.empty()) {
      dialog.adjustSize();
      dialog.show();
      QApplication::processEvents();
      const QPixmap picture = dialog.grab();
      if (!picture.save(QString::fromLocal8Bit(options.screenshot.c_str()), "PNG")) {
        Complain("cannot save the picture to " + options.screenshot);
        return kExitFailure;
      }
      return kExitOk;
    }
    dialog.show();
    const int result = dialog.exec();
    if (result == QDialog::Accepted && options.variableFile.empty())
      std::fputs(VariableFile::format(configuration).c_str(), stdout);
    return kExitOk;
  } catch (const VariableFileError& failure) {
    Complain(failure.what());
    return kExitFailure;
  } catch (const std::exception& failure) {
    Complain(std::string("the page failed: ") + failure.what());
    return kExitFailure;
  }
}

}  // namespace

int RunHostProgram(int argc, char** argv) {
#if defined(_WIN32)
  // What the program prints is the same bytes on every system: no line-end
  // translation.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  std::vector<std::string> arguments(argv + 1, argv + argc);
  HostOptions options;
  try {
    options = HostOptions::parse(arguments);
  } catch (const UsageError& failure) {
    Complain(failure.what());
    std::fputs(HostOptions::usage(), stderr);
    return kExitBadInput;
  }
  if (options.help) {
    std::fputs(HostOptions::usage(), stdout);
    return kExitOk;
  }
  return Run(options, argc, argv);
}

}  // namespace qv::host
