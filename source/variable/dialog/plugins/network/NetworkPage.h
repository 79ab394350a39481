// The Network page of the variable-properties dialog: a checkable "Use
// Buffering" group box holding a stack of buffering panes, one per data-type
// family, and a "Single Writer" check box.
#pragma once

#include "osdep/RefCounted.h"
#include "variable/dialog/DialogHost.h"
#include "variable/dialog/EventListener.h"
#include "variable/dialog/Page.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPointer>
#include <QStackedWidget>

#include <cstdint>
#include <memory>

namespace qv::variable::dialog::plugins {

class _EventProxy;
class PageListener;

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
  // Whether the widgets that buildWidgets made are all still there: the host
  // owns them and may have deleted them.
  bool hasWidgets() const;
  // Makes a clone of source the working configuration.
  void takeWorkingCopy(VariableConfiguration* source);

  // The widgets are the host's; the pointers notice when the host deletes them.
  QPointer<QGroupBox> bufferingGroup;
  QPointer<QStackedWidget> paneStack;
  DialogSite* site = nullptr;
  QPointer<QCheckBox> singleWriterBox;
  _EventProxy* proxy = nullptr;
  brel::RefPtr<VariableConfiguration> configuration;
  // The user switched "Use Buffering" since the last load (see notify).
  bool bufferingSwitchedByUser = false;
  // What the page registered with the host's event source (see PageListener).
  std::shared_ptr<PageListener> listener;
};

}  // namespace qv::variable::dialog::plugins
