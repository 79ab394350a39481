// The reference host's variable-properties dialog: its own "Variable" page and
// then the plug-in's page under the page's title, with OK, Apply, Cancel and
// Help.
//
// The dialog holds a reference to the variable's configuration and one to the
// page. It builds the page's widgets into a ReferenceHostWidget and loads the
// page; a change on the Variable page is reported to the page as a dialog
// event of kind 1. Apply and OK apply the page and, when the dialog has a
// file, write the configuration back to it.
#pragma once

#include "host/ReferenceConfiguration.h"
#include "host/ReferenceHostWidget.h"
#include "host/ReferenceSite.h"
#include "host/program/HelpBrowser.h"

#include <QDialog>

#include <cstdint>
#include <string>

class QDialogButtonBox;
class QTabWidget;

namespace qv::variable::dialog {
class QtPage;
}

namespace qv::host {

class VariablePage;

class HostDialog : public QDialog {
  Q_OBJECT

 public:
  // Takes a reference to the page and to the configuration, and builds the
  // page's widgets. file may be empty: then nothing is written.
  HostDialog(ReferenceSite& site, variable::dialog::QtPage* page,
             ReferenceConfiguration* configuration, std::string file, QWidget* parent = nullptr);
  ~HostDialog() override;

  // Shows the configuration's type on the Variable page and loads the page
  // from the configuration. Exceptions from the page pass.
  void loadPage();
  // Records the new type in the configuration and reports it to the page as an
  // event of kind 1. Exceptions from the page pass.
  void changeType(std::int32_t code, bool isArray);
  // Switches the page's checkable group box as a user's click would; throws
  // std::runtime_error when the page has none.
  void setBuffering(bool on);
  // Applies the page into the configuration and writes the file, if any.
  // Exceptions from the page and VariableFileError pass.
  void applyPage();
  // Asks the page to show its help; answers the page's answer.
  bool showPageHelp();

  // Forgets the page: stops telling it events and releases it. The page's
  // widgets stay with the dialog.
  void releasePage();

  ReferenceHostWidget* pageWidget() const { return pageWidget_; }
  VariablePage* variablePage() const { return variablePage_; }
  QTabWidget* tabs() const { return tabs_; }
  HelpBrowser& helpBrowser() { return help_; }

 private:
  void build();
  void onTypeChanged(int code, bool isArray);
  void onApply();
  void onOk();
  void onHelp();
  // Runs an action of the user; a failure is reported on standard error as
  // what failed, shown to the user as shown, and answers false.
  template <class Action>
  bool guarded(const char* what, const QString& shown, Action action);

  ReferenceSite& site_;
  variable::dialog::QtPage* page_;
  ReferenceConfiguration* configuration_;
  std::string file_;
  QTabWidget* tabs_;
  VariablePage* variablePage_;
  ReferenceHostWidget* pageWidget_;
  QDialogButtonBox* buttons_;
  HelpBrowser help_;
};

}  // namespace qv::host
