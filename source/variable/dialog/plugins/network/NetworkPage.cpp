#include "variable/dialog/plugins/network/NetworkPage.h"

#include "osdep/AnsiToWide.h"
#include "osdep/Exception.h"
#include "osdep/ReleaseAssert.h"
#include "runtime/RuntimeBinding.h"
#include "variable/dialog/plugins/network/ArrayBufferingPane.h"
#include "variable/dialog/plugins/network/BufferingPaneImpl.h"
#include "variable/dialog/plugins/network/PaneSelection.h"
#include "variable/dialog/plugins/network/_EventProxy.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QObject>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QString>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>
#include <memory>

namespace qv::variable::dialog::plugins {

namespace {

using brel::AString;
using brel::exception::NotFound;

// The variable-configuration properties that the page reads and writes.
const char kSingleWriterKey[] = "Network:SingleWriter";
const char kUseBufferingKey[] = "Network:UseBuffering";
const char kBufferSizeKey[] = "Network:BuffSize";
const char kElementSizeKey[] = "Network:ElemSize";
const char kPointsKey[] = "Network:PointsPerWaveform";
// The real-time features' section, which bounds the element size and points.
const char kRealTimeSection[] = "Real-Time Features";
const char kArrayLengthKey[] = "Real-Time Features:ArrayLength";
const char kDatapointsKey[] = "Real-Time Features:DatapointsInWaveform";

// The kind of a DialogEvent that tells that the variable's type changed.
constexpr std::int32_t kTypeChangedEvent = 1;

// How the page names itself in its release assertions.
const char kSourceFile[] = "source\\variable\\dialog\\plugins\\network\\NetworkPage";
constexpr std::int32_t kUnexpectedTypeLine = 198;

// Text that the host hands over as a narrow string (the type name) is in the
// system's ANSI code page, as on Windows; it is not UTF-8.
QString FromAnsi(const char* text) {
  WCHAR* first = nullptr;
  WCHAR* last = nullptr;
  brel::osdep::AnsiToWide(text, text + std::strlen(text), "", first, last);
  const std::unique_ptr<WCHAR[]> owned(first);
  return QString::fromUtf16(reinterpret_cast<const char16_t*>(first), static_cast<int>(last - first));
}

// The page's texts and identifier lists are process-wide: built on first use,
// destroyed when the library is unloaded, so that they outlive every page.
const brel::WString& PageTitle() {
  static const brel::WString title = [] {
    const QString text = QObject::tr("Network");
    const auto* units = reinterpret_cast<const WCHAR*>(text.utf16());
    return brel::WString(units, units + text.size());
  }();
  return title;
}

const brel::WStringList& PageIdentifiers() {
  struct Identifiers {
    Identifiers() { list.push_back(brel::WString(QV_W("Network"))); }
    brel::WStringList list;
  };
  static const Identifiers identifiers;
  return identifiers.list;
}

const brel::WStringList& NoIdentifiers() {
  static const brel::WStringList none;
  return none;
}

// Reads a property into value, leaving it unchanged when the property is
// missing. Every other exception passes.
void ReadBool(VariableConfiguration* configuration, const char* key, bool& value) {
  try {
    configuration->getBool(AString(key), value);
  } catch (const NotFound&) {
  }
}

void ReadInt(VariableConfiguration* configuration, const char* key, std::int32_t& value) {
  try {
    configuration->getInt(AString(key), value);
  } catch (const NotFound&) {
  }
}

// A text that the host runtime allocated, given back to the runtime when the
// owner goes, on every way out.
class RuntimeText {
 public:
  explicit RuntimeText(char* text) : text_(text) {}
  RuntimeText(const RuntimeText&) = delete;
  RuntimeText& operator=(const RuntimeText&) = delete;
  ~RuntimeText() { dispose(); }
  const char* get() const { return text_; }
  void dispose() {
    if (!text_) return;
    char* text = text_;
    text_ = nullptr;
    runtime::DSDisposePtr(text);
  }

 private:
  char* text_;
};

// Keeps the page for the length of one of its operations: an object of the
// host's that the page calls may drop the host's last reference to the page,
// which then goes when the operation is over, not in the middle of it. A page
// that nobody holds yet (count 0, before the host's first addRef) is left as
// it is: it is not destroyed on the way out either.
class PageCall {
 public:
  explicit PageCall(NetworkPage& page) : page_(page.count() > 0 ? &page : nullptr) {
    if (page_) page_->addRef();
  }
  PageCall(const PageCall&) = delete;
  PageCall& operator=(const PageCall&) = delete;
  ~PageCall() {
    if (page_) page_->release();
  }

 private:
  NetworkPage* page_;
};

// A mistake of the host that the page survives by doing nothing: reported as
// a release assertion.
void ReportHostMistake(const char* message, std::int32_t line) {
  brel::osdep::ReleaseAssert("false", message, kSourceFile, line);
}

// The stack is as tall as the pane it shows, not as its tallest pane: the
// panes it hides take no height. They keep their width, so that the page is
// as wide whichever pane is shown.
void FitStackToCurrentPane(QStackedWidget* stack) {
  for (int index = 0; index < stack->count(); ++index) {
    const bool shown = index == stack->currentIndex();
    stack->widget(index)->setSizePolicy(QSizePolicy::Preferred,
                                        shown ? QSizePolicy::Preferred : QSizePolicy::Ignored);
  }
}

// Keeps the page's listener for as long as the host's widget lives: a
// functor of the widget's destroyed signal, which Qt drops with the widget.
struct KeepListener {
  std::shared_ptr<PageListener> listener;
  void operator()() const {}
};

}  // namespace

// What the page registers with the host's event source. The source has no way
// to forget a listener, so a host may report an event after the page is gone:
// this object lives on as long as either the page or the host's widget that
// the page was built into, and refuses such an event instead of reaching a
// freed page.
class PageListener final : public EventListener {
 public:
  explicit PageListener(NetworkPage* page) : page_(page) {}
  // The page goes; later events are refused.
  void detach() { page_ = nullptr; }
  void notify(DialogEvent* event) override {
    if (!page_) {
      return ReportHostMistake("A dialog event came after the page was released.", __LINE__);
    }
    page_->notify(event);
  }

 private:
  NetworkPage* page_;
};

// Deletes the proxy (and with it its connection), then drops the working
// configuration. The widgets and the listener registration are the host's;
// the registered listener only forgets the page.
NetworkPage::~NetworkPage() {
  if (listener) listener->detach();
  delete proxy;
  proxy = nullptr;
  configuration.reset();
}

bool NetworkPage::hasWidgets() const { return bufferingGroup && paneStack && singleWriterBox; }

void NetworkPage::takeWorkingCopy(VariableConfiguration* source) {
  VariableConfiguration* copy = nullptr;
  source->clone(copy);
  configuration.assign(copy);
  if (copy) copy->release();
}

const brel::WString& NetworkPage::title() { return PageTitle(); }

const brel::WStringList& NetworkPage::identifiers() { return PageIdentifiers(); }

const brel::WStringList& NetworkPage::extraIdentifiers() { return NoIdentifiers(); }

bool NetworkPage::validate() { return true; }

bool NetworkPage::isAvailable() { return true; }

// Builds the widget tree into the host's widget, which owns every widget.
// The toggle is connected last, so building the tree never reaches the page.
// Without a widget or a site there is nothing to build into; a second call
// is ignored, so that the page stays registered once and keeps one proxy.
void NetworkPage::buildWidgets(QWidget* parent) {
  const PageCall call(*this);
  if (!parent) QV_THROW(brel::exception::InvalidOperation());
  if (proxy) return ReportHostMistake("The page's widgets were built already.", __LINE__);
  DialogSite* hostSite = static_cast<PageHostWidget*>(parent)->dialogSite();
  if (!hostSite) QV_THROW(brel::exception::InvalidOperation());
  std::unique_ptr<_EventProxy> newProxy(new _EventProxy(this));
  DialogEventSource* source = hostSite->eventSource();
  if (!source) QV_THROW(brel::exception::InvalidOperation());
  auto newListener = std::make_shared<PageListener>(this);
  source->addListener(newListener.get());
  site = hostSite;
  proxy = newProxy.release();
  listener = newListener;
  QObject::connect(parent, &QObject::destroyed, KeepListener{newListener});

  auto* outer = new QVBoxLayout;
  outer->setContentsMargins(0, 0, 0, 0);
  bufferingGroup = new QGroupBox(QObject::tr("Use Buffering"));
  bufferingGroup->setCheckable(true);
  outer->addWidget(bufferingGroup, 0, Qt::AlignTop);

  paneStack = new QStackedWidget;
  paneStack->addWidget(new BufferingPaneImpl<NumericElements>(false, 1));
  paneStack->addWidget(new ArrayBufferingPane(new NumericElements(true, false, 1), false, 1));
  paneStack->addWidget(new BufferingPaneImpl<StringElements>(false, 1));
  paneStack->addWidget(new BufferingPaneImpl<WaveformElements>(false, 1));
  paneStack->addWidget(new ArrayBufferingPane(new WaveformElements(true, false, 1), false, 1));
  paneStack->addWidget(new BufferingPaneImpl<GenericElements>());
  FitStackToCurrentPane(paneStack);
  QObject::connect(paneStack, &QStackedWidget::currentChanged, paneStack,
                   [stack = paneStack.data()](int) { FitStackToCurrentPane(stack); });

  auto* inner = new QVBoxLayout;
  inner->setContentsMargins(0, 0, 0, 0);
  inner->addWidget(paneStack, 0);
  inner->setAlignment(paneStack, Qt::AlignTop);
  bufferingGroup->setLayout(inner);

  singleWriterBox = new QCheckBox(QObject::tr("Single Writer"));
  outer->addWidget(singleWriterBox, 0, Qt::AlignTop);
  outer->addStretch(1);
  parent->setLayout(outer);

  QObject::connect(bufferingGroup, SIGNAL(toggled(bool)), proxy, SLOT(bufferingToggled(bool)),
                   Qt::AutoConnection);
}

// Takes a working copy of the configuration and fills the widgets from the
// configuration itself. The group box is set without reporting a toggle.
void NetworkPage::load(VariableConfiguration* source) {
  const PageCall call(*this);
  if (!source || !hasWidgets()) QV_THROW(brel::exception::InvalidOperation());
  takeWorkingCopy(source);
  bufferingSwitchedByUser = false;

  bool singleWriter = false;
  ReadBool(source, kSingleWriterKey, singleWriter);
  singleWriterBox->setCheckState(singleWriter ? Qt::Checked : Qt::Unchecked);

  bool useBuffering = false;
  ReadBool(source, kUseBufferingKey, useBuffering);

  const QSignalBlocker blocker(bufferingGroup);
  bufferingGroup->setChecked(useBuffering);
  const bool locked = source->isBufferingLocked();
  bufferingGroup->setEnabled(!locked);
  bufferingGroup->setToolTip(
      locked ? QObject::tr("The buffering of this variable is locked: it cannot be changed here.")
             : QString());
  if (useBuffering) loadBuffering(source);
}

// Records the user's choice in the working copy and, when buffering is now on,
// shows and fills the pane for the variable's type. Without a working copy
// (before load or after apply) the group box simply keeps the new state.
void NetworkPage::bufferingToggled(bool on) {
  const PageCall call(*this);
  bufferingSwitchedByUser = true;
  const QSignalBlocker blocker(bufferingGroup);
  VariableConfiguration* working = configuration.get();
  if (!working) return;
  working->setBool(AString(kUseBufferingKey), on);
  if (on) loadBuffering(working);
}

// Ends the working copy and writes the page's settings. A locked (disabled)
// group box writes no buffering properties; a write that throws ends it.
void NetworkPage::apply(VariableConfiguration* target, std::int32_t) {
  const PageCall call(*this);
  if (!target || !hasWidgets()) QV_THROW(brel::exception::InvalidOperation());
  configuration.reset();
  target->setBool(AString(kSingleWriterKey), singleWriterBox->checkState() == Qt::Checked);
  if (!bufferingGroup->isEnabled()) return;
  const bool useBuffering = bufferingGroup->isChecked();
  target->setBool(AString(kUseBufferingKey), useBuffering);
  if (!useBuffering) return;
  auto* pane = qobject_cast<BufferingPane*>(paneStack->currentWidget());
  if (!pane) return;
  const std::int32_t bufferSize = pane->bufferSize();
  if (bufferSize > 0) target->setInt(AString(kBufferSizeKey), bufferSize);
  const std::int32_t elementSize = pane->elementSize();
  if (elementSize > 0) target->setInt(AString(kElementSizeKey), elementSize);
  const std::int32_t points = pane->pointsPerWaveform();
  if (points > 0) target->setInt(AString(kPointsKey), points);
}

// An event that the variable's type changed reloads the pane when buffering
// is on, and writes the sizes back only when another pane is shown.
//
// The working copy follows the variable: the event replaces it with a clone
// of the event's configuration, so that a later toggle loads the pane of the
// new type. And the user's own tick counts: when the user switched "Use
// Buffering" on since the last load (and can still switch it) but the clone
// says off, the tick is written into the clone as the toggle writes it. From
// the clone on, notify reads that copy as documented (buffering, then the
// pane with its sizes) and applies a newly shown pane into the event's
// configuration. A host that says off while the user did not touch the box
// is ignored as before, and an untick never hides a host's buffering.
void NetworkPage::notify(DialogEvent* event) {
  const PageCall call(*this);
  if (!event) return ReportHostMistake("A dialog event was null.", __LINE__);
  if (event->kind() != kTypeChangedEvent) return;
  VariableConfiguration* eventConfiguration = event->configuration();
  if (!eventConfiguration) {
    return ReportHostMistake("A dialog event had no configuration.", __LINE__);
  }
  if (!hasWidgets()) {
    return ReportHostMistake("A dialog event came to a page without widgets.", __LINE__);
  }
  takeWorkingCopy(eventConfiguration);
  VariableConfiguration* variable = configuration ? configuration.get() : eventConfiguration;
  bool useBuffering = false;
  ReadBool(variable, kUseBufferingKey, useBuffering);
  if (!useBuffering && configuration && bufferingSwitchedByUser && bufferingGroup->isEnabled() &&
      bufferingGroup->isChecked()) {
    variable->setBool(AString(kUseBufferingKey), true);
    useBuffering = true;
  }
  if (!useBuffering) return;
  const int before = paneStack->currentIndex();
  loadBuffering(variable);
  if (paneStack->currentIndex() != before) apply(eventConfiguration, 1);
}

// Opens the help topic of the dialog's help system; false when it was not
// shown, also when the page has no site (it was never built) to ask.
bool NetworkPage::showHelp() {
  const PageCall call(*this);
  if (!site) {
    ReportHostMistake("Help was asked of a page that was never built.", __LINE__);
    return false;
  }
  DialogContext* context = site->context();
  if (!context) {
    ReportHostMistake("The dialog site has no context.", __LINE__);
    return false;
  }
  const bool fleetview = context->usesFleetviewHelp();
  const std::int32_t status = fleetview ? site->openHelp("fv_network_page.html", "fleetview.chm")
                                        : site->openHelp("network_page.html", "wbdialog.chm");
  return status == 0;
}

void NetworkPage::loadBuffering(VariableConfiguration* source) {
  // Until the host says otherwise, the variable is data sized in bytes.
  std::int32_t typeCode = kVariantTypeCode;
  bool isArray = false;
  char* typeName = nullptr;
  DialogContext* context = site->context();
  if (!context) QV_THROW(brel::exception::InvalidOperation());
  const std::int32_t status = source->getDefaultType(typeCode, isArray, typeName);
  // The page copies the name; the runtime's text is given back also when the
  // status check or the pane throws.
  RuntimeText runtimeTypeName(typeName);
  context->checkStatus(status);

  const PaneIndex index = PaneForType(typeCode, isArray);
  if (index != kNoPane) {
    paneStack->setCurrentIndex(index);
  } else {
    // A code the page does not know: report it and go on with the shown pane.
    brel::osdep::ReleaseAssert("false", "Unexpected default type for variable configuration.",
                               kSourceFile, kUnexpectedTypeLine);
  }
  auto* pane = qobject_cast<BufferingPane*>(paneStack->currentWidget());
  // Only if the host took the panes out of the stack.
  if (!pane) QV_THROW(brel::exception::InvalidOperation());
  if (runtimeTypeName.get()) {
    pane->setTypeName(FromAnsi(runtimeTypeName.get()));
    runtimeTypeName.dispose();
  }

  // A missing property from here on ends the loading quietly; what was set
  // stays.
  try {
    bool useBuffering = false;
    source->getBool(AString(kUseBufferingKey), useBuffering);
    if (!useBuffering) return;
    std::int32_t bufferSize = 0;
    std::int32_t elementSize = 0;
    std::int32_t points = 0;
    source->getInt(AString(kBufferSizeKey), bufferSize);
    if (StoresElementSize(typeCode, isArray)) {
      elementSize = 1;
      ReadInt(source, kElementSizeKey, elementSize);
    }
    if (StoresPointsPerWaveform(typeCode)) {
      points = 1;
      ReadInt(source, kPointsKey, points);
    }
    if (source->hasSection(AString(kRealTimeSection))) {
      if (isArray) {
        std::int32_t length = 2;
        ReadInt(source, kArrayLengthKey, length);
        pane->setMinimumElementSize(length < 2 ? 2 : length);
      }
      if (StoresPointsPerWaveform(typeCode)) {
        std::int32_t count = 1;
        ReadInt(source, kDatapointsKey, count);
        pane->setMinimumPoints(count);
      }
    }
    pane->setSizes(bufferSize, elementSize, points);
  } catch (const NotFound&) {
  }
}

}  // namespace qv::variable::dialog::plugins
