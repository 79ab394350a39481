// A Network page as a host drives it: made by GetInterface, held by one
// reference, built into a reference host widget of a reference dialog site,
// whose journal records every call the page makes on the host's objects.
#pragma once

#include "host/HostJournal.h"
#include "host/ReferenceConfiguration.h"
#include "host/ReferenceHostWidget.h"
#include "host/ReferenceSite.h"
#include "variable/dialog/EventListener.h"
#include "variable/dialog/GetInterface.h"
#include "variable/dialog/Page.h"
#include "variable/dialog/plugins/network/BufferingPane.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QStackedWidget>

#include <memory>

namespace qv::page_test {

inline variable::dialog::QtPage* NewPage() {
  return static_cast<variable::dialog::QtPage*>(GetInterface(QV_W("qv.variable.dialog.Page")));
}

// Holds one reference to a configuration of the reference host.
class HostConfiguration {
 public:
  explicit HostConfiguration(std::shared_ptr<host::HostJournal> journal)
      : configuration_(host::ReferenceConfiguration::create(std::move(journal))) {
    configuration_->addRef();
  }
  HostConfiguration(const HostConfiguration&) = delete;
  HostConfiguration& operator=(const HostConfiguration&) = delete;
  ~HostConfiguration() { configuration_->release(); }
  host::ReferenceConfiguration* operator->() const { return configuration_; }
  host::ReferenceConfiguration* get() const { return configuration_; }

 private:
  host::ReferenceConfiguration* configuration_;
};

class HostedPage {
 public:
  HostedPage() : widget(&site, 1), page(NewPage()) {
    page->addRef();
    page->buildWidgets(&widget);
    widget.resize(400, 300);
  }
  HostedPage(const HostedPage&) = delete;
  HostedPage& operator=(const HostedPage&) = delete;
  ~HostedPage() {
    // The host forgets the listener before it lets the page go.
    site.referenceEventSource().removeListener(listener());
    page->release();
  }

  variable::dialog::EventListener* listener() {
    const auto& listeners = site.referenceEventSource().listeners();
    return listeners.empty() ? nullptr : listeners.front();
  }
  host::HostJournal& journal() { return site.journal(); }
  QGroupBox* group() const { return widget.findChild<QGroupBox*>(); }
  QStackedWidget* stack() const { return widget.findChild<QStackedWidget*>(); }
  QCheckBox* singleWriter() const { return widget.findChild<QCheckBox*>(); }
  variable::dialog::plugins::BufferingPane* currentPane() const {
    return qobject_cast<variable::dialog::plugins::BufferingPane*>(stack()->currentWidget());
  }

  host::ReferenceSite site;
  host::ReferenceHostWidget widget;
  variable::dialog::QtPage* page;
};

}  // namespace qv::page_test
