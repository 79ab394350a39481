#include "host/program/HostDialog.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QKeySequence>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <utility>
#include <vector>

#include "host/ReferenceDialogEvent.h"
#include "host/program/DataTypes.h"
#include "host/program/VariableFile.h"
#include "host/program/VariablePage.h"
#include "variable/dialog/Page.h"

namespace qv::host {

namespace {

QString PageTitle(variable::dialog::QtPage* page) {
  const brel::WString& title = page->title();
  return QString::fromUtf16(reinterpret_cast<const char16_t*>(title.c_str()),
                            static_cast<int>(title.length()));
}

}  // namespace

HostDialog::HostDialog(ReferenceSite& site, variable::dialog::QtPage* page,
                       ReferenceConfiguration* configuration, std::string file, QWidget* parent)
    : QDialog(parent),
      site_(site),
      page_(page),
      configuration_(configuration),
      file_(std::move(file)),
      tabs_(new QTabWidget),
      variablePage_(new VariablePage),
      pageWidget_(nullptr),
      buttons_(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Apply |
                                    QDialogButtonBox::Cancel | QDialogButtonBox::Help)),
      help_(this) {
  configuration_->addRef();
  page_->addRef();
  try {
    build();
  } catch (...) {
    page_->release();
    configuration_->release();
    throw;
  }
}

void HostDialog::build() {
  setWindowTitle(QCoreApplication::translate("HostDialog", "Variable Properties"));

  variablePage_->setType(configuration_->typeCode(), configuration_->isArray());
  tabs_->addTab(variablePage_, QCoreApplication::translate("HostDialog", "Variable"));
  pageWidget_ = new ReferenceHostWidget(&site_, 1);
  // The page lays its widgets out without margins; the tab gives it the
  // platform's usual ones, as the Variable page has them.
  const QStyle* style = pageWidget_->style();
  pageWidget_->setContentsMargins(style->pixelMetric(QStyle::PM_LayoutLeftMargin),
                                  style->pixelMetric(QStyle::PM_LayoutTopMargin),
                                  style->pixelMetric(QStyle::PM_LayoutRightMargin),
                                  style->pixelMetric(QStyle::PM_LayoutBottomMargin));
  page_->buildWidgets(pageWidget_);
  tabs_->addTab(pageWidget_, PageTitle(page_));
  tabs_->setCurrentWidget(pageWidget_);

  auto* layout = new QVBoxLayout;
  layout->addWidget(tabs_);
  layout->addWidget(buttons_);
  setLayout(layout);

  site_.setHelpViewer([this](const std::string& topic, const std::string& helpFile) {
    return help_.show(QString::fromStdString(topic), QString::fromStdString(helpFile));
  });

  connect(variablePage_, &VariablePage::typeChanged, this, &HostDialog::onTypeChanged);
  connect(buttons_->button(QDialogButtonBox::Apply), &QPushButton::clicked, this,
          &HostDialog::onApply);
  connect(buttons_, &QDialogButtonBox::accepted, this, &HostDialog::onOk);
  connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(buttons_, &QDialogButtonBox::helpRequested, this, &HostDialog::onHelp);
  // F1, as everywhere, asks for help.
  buttons_->button(QDialogButtonBox::Help)->setShortcut(QKeySequence::HelpContents);
}

HostDialog::~HostDialog() {
  site_.setHelpViewer(nullptr);
  releasePage();
  configuration_->release();
}

void HostDialog::releasePage() {
  if (!page_) return;
  // The page never leaves the event source itself; the host forgets it before
  // the page goes away, so that no event reaches a destroyed page.
  ReferenceEventSource& source = site_.referenceEventSource();
  const std::vector<variable::dialog::EventListener*> listeners = source.listeners();
  for (variable::dialog::EventListener* listener : listeners) source.removeListener(listener);
  page_->release();
  page_ = nullptr;
}

void HostDialog::loadPage() {
  variablePage_->setType(configuration_->typeCode(), configuration_->isArray());
  page_->load(configuration_);
}

void HostDialog::changeType(std::int32_t code, bool isArray) {
  configuration_->setDefaultType(code, isArray);
  configuration_->setTypeName(DataTypeName(code));
  variablePage_->setType(code, isArray);
  site_.referenceEventSource().dispatch(kTypeChangedEvent, configuration_);
}

void HostDialog::setBuffering(bool on) {
  for (QGroupBox* group : pageWidget_->findChildren<QGroupBox*>()) {
    if (!group->isCheckable()) continue;
    // A user cannot click a disabled group box: locked buffering stays as it is.
    if (!group->isEnabled()) {
      std::fprintf(stderr, "qv-dialog-host: buffering is locked; it stays as it is\n");
      return;
    }
    group->setChecked(on);
    return;
  }
  throw std::runtime_error("the page has no group box to switch buffering with");
}

void HostDialog::applyPage() {
  page_->apply(configuration_, 0);
  if (!file_.empty()) VariableFile::write(file_, *configuration_);
}

bool HostDialog::showPageHelp() { return page_->showHelp(); }

template <class Action>
bool HostDialog::guarded(const char* what, const QString& shown, Action action) {
  try {
    action();
    return true;
  } catch (const std::exception& failure) {
    // Standard error in the program's words; the dialog in the user's language.
    std::fprintf(stderr, "qv-dialog-host: %s failed: %s\n", what, failure.what());
    QMessageBox::critical(this, windowTitle(),
                          shown + QStringLiteral("\n\n") + QString::fromLocal8Bit(failure.what()));
    return false;
  }
}

void HostDialog::onTypeChanged(int code, bool isArray) {
  guarded("Changing the data type",
          QCoreApplication::translate("HostDialog", "The data type could not be changed."),
          [&] { changeType(code, isArray); });
}

void HostDialog::onApply() {
  // After applying, the page is loaded again so that it keeps working on the
  // configuration as it now is.
  guarded("Applying",
          QCoreApplication::translate("HostDialog", "The settings could not be applied."), [&] {
            applyPage();
            loadPage();
          });
}

void HostDialog::onOk() {
  if (guarded("Applying",
              QCoreApplication::translate("HostDialog", "The settings could not be applied."),
              [&] { applyPage(); }))
    accept();
}

void HostDialog::onHelp() {
  bool shown = false;
  if (!guarded("Showing help",
               QCoreApplication::translate("HostDialog", "Help could not be shown."),
               [&] { shown = showPageHelp(); }))
    return;
  if (!shown)
    QMessageBox::information(
        this, windowTitle(),
        QCoreApplication::translate("HostDialog", "No help is available for this page."));
}

}  // namespace qv::host
