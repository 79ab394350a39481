// The Network page of the variable-properties dialog: a checkable "Use
// Buffering" group box holding a stack of buffering panes, one per data-type
// family, and a "Single Writer" check box.
#pragma once

#include "osdep/RefCounted.h"
#include "variable/dialog/DialogHost.h"
#include "variable/dialog/EventListener.h"
#include "variable/dialog/Page.h"

#include <cstdint>

class QCheckBox;
class QGroupBox;
class QStackedWidget;

namespace qv::variable::dialog::plugins {

class _EventProxy;

class NetworkPage
    : public brel::RefCountedImplementation<QtPage, brel::RefCountedThreadSafePolicy>,
      public EventListener {
 public:
  NetworkPage() = default;
  ~NetworkPage() override;

  const brel::WString& title() override;
  const brel::WStringList& identifiers() override;
  const brel::WStringList& extraIdentifiers() override;
  void load(VariableConfiguration* configuration) override;
  void apply(VariableConfiguration* configuration, std::int32_t flag) override;
  bool validate() override;
  bool showHelp() override;
  bool isAvailable() override;
  void buildWidgets(QWidget* parent) override;

  void notify(DialogEvent* event) override;

 private:
  friend class _EventProxy;

  // The user switched buffering on or off; called by the proxy only.
  void bufferingToggled(bool on);
  // Shows the pane for the variable's data type and loads its sizes.
  void loadBuffering(VariableConfiguration* configuration);

  QGroupBox* bufferingGroup = nullptr;
  QStackedWidget* paneStack = nullptr;
  DialogSite* site = nullptr;
  QCheckBox* singleWriterBox = nullptr;
  _EventProxy* proxy = nullptr;
  brel::RefPtr<VariableConfiguration> configuration;
};

}  // namespace qv::variable::dialog::plugins
