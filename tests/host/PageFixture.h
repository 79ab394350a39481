// Loads the built page library once per process and makes dialogs around it.
#pragma once

#include "variable/dialog/Page.h"

#include "host/ReferenceConfiguration.h"
#include "host/ReferenceSite.h"
#include "host/program/HostDialog.h"
#include "host/program/PluginLibrary.h"

#include <memory>
#include <string>

namespace qv::host::testing {

inline PluginLibrary& BuiltPlugin() {
  static PluginLibrary* library = new PluginLibrary(QV_PAGE_PLUGIN);
  return *library;
}

// A dialog on a configuration, with the site and the configuration kept by
// the fixture for inspection.
struct DialogUnderTest {
  explicit DialogUnderTest(const std::string& file = std::string())
      : configuration(ReferenceConfiguration::create()) {
    configuration->addRef();
    page = BuiltPlugin().page(QV_W("qv.variable.dialog.Page"));
    if (page) dialog = std::make_unique<HostDialog>(site, page, configuration, file);
  }
  ~DialogUnderTest() {
    dialog.reset();
    configuration->release();
  }

  ReferenceSite site;
  ReferenceConfiguration* configuration;
  variable::dialog::QtPage* page = nullptr;
  std::unique_ptr<HostDialog> dialog;
};

}  // namespace qv::host::testing
