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

}  // namespace

// Deletes the proxy (and with it its connection), then drops the working
// configuration. The widgets and the listener registration are the host's.
NetworkPage::~NetworkPage() {
  delete proxy;
  proxy = nullptr;
  configuration.reset();
}

const brel::WString& NetworkPage::title() { return PageTitle(); }

const brel::WStringList& NetworkPage::identifiers() { return PageIdentifiers(); }

const brel::WStringList& NetworkPage::extraIdentifiers() { return NoIdentifiers(); }

bool NetworkPage::validate() { return true; }

bool NetworkPage::isAvailable() { return true; }

// Builds the widget tree into the host's widget, which owns every widget.
// The toggle is connected last, so building the tree never reaches the page.
void NetworkPage::buildWidgets(QWidget* parent) {
  site = static_cast<PageHostWidget*>(parent)->dialogSite();
  proxy = new _EventProxy(this);
  site->eventSource()->addListener(this);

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
  VariableConfiguration* copy = nullptr;
  source->clone(copy);
  configuration.assign(copy);
  if (copy) copy->release();

  bool singleWriter = false;
  ReadBool(source, kSingleWriterKey, singleWriter);
  singleWriterBox->setCheckState(singleWriter ? Qt::Checked : Qt::Unchecked);

  bool useBuffering = false;
  ReadBool(source, kUseBufferingKey, useBuffering);

  const QSignalBlocker blocker(bufferingGroup);
  bufferingGroup->setChecked(useBuffering);
  bufferingGroup->setEnabled(!source->isBufferingLocked());
  if (useBuffering) loadBuffering(source);
}

// Records the user's choice in the working copy and, when buffering is now on,
// shows and fills the pane for the variable's type. Without a working copy
// (before load or after apply) the group box simply keeps the new state.
void NetworkPage::bufferingToggled(bool on) {
  const QSignalBlocker blocker(bufferingGroup);
  VariableConfiguration* working = configuration.get();
  if (!working) return;
  working->setBool(AString(kUseBufferingKey), on);
  if (on) loadBuffering(working);
}

// Ends the working copy and writes the page's settings. A locked (disabled)
// group box writes no buffering properties; a write that throws ends it.
void NetworkPage::apply(VariableConfiguration* target, std::int32_t) {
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
void NetworkPage::notify(DialogEvent* event) {
  if (event->kind() != kTypeChangedEvent) return;
  VariableConfiguration* eventConfiguration = event->configuration();
  bool useBuffering = false;
  ReadBool(eventConfiguration, kUseBufferingKey, useBuffering);
  if (!useBuffering) return;
  const int before = paneStack->currentIndex();
  loadBuffering(eventConfiguration);
  if (paneStack->currentIndex() != before) apply(eventConfiguration, 1);
}

bool NetworkPage::showHelp() {
  const bool fleetview = site->context()->usesFleetviewHelp();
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
