// One Network page as a host drives it (GetInterface, buildWidgets, load,
// apply, release), beside the same widget tree built, filled and read directly
// with Qt. The variable is an array of numbers with buffering on, so load shows
// pane 1, gives it the type name and sets its sizes.
#include "BenchEnvironment.h"

#include "host/ReferenceConfiguration.h"
#include "host/ReferenceHostWidget.h"
#include "host/ReferenceSite.h"
#include "platform/testing.h"
#include "variable/dialog/GetInterface.h"
#include "variable/dialog/Page.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <climits>
#include <cstdlib>

namespace {

using qv::host::ReferenceConfiguration;
using qv::variable::dialog::QtPage;

// The variable as the host holds it: numeric array (type code 3), buffering on.
ReferenceConfiguration* NewVariable() {
  ReferenceConfiguration* variable = ReferenceConfiguration::create();
  variable->addRef();
  variable->setDefaultType(3, true);
  variable->setTypeName("DBL");
  variable->putBool("Network:SingleWriter", true);
  variable->putBool("Network:UseBuffering", true);
  variable->putInt("Network:BuffSize", 10);
  variable->putInt("Network:ElemSize", 100);
  variable->putInt("Real-Time Features:ArrayLength", 4);
  return variable;
}

QtPage* NewPage() { return static_cast<QtPage*>(GetInterface(QV_W("qv.variable.dialog.Page"))); }

// What the host does for one page: make it, build it into its widget, load the
// variable, apply to the variable, let it go with its widgets.
void DrivePage(ReferenceConfiguration* variable, long* heldBlocks = nullptr, long* heldBytes = nullptr) {
  qv::host::ReferenceSite site(variable->sharedJournal());
  auto* widget = new qv::host::ReferenceHostWidget(&site, 1);
  const long blocks = qv_platform_testing::LiveTaskBlocks();
  const long bytes = qv_platform_testing::LiveTaskBytes();
  QtPage* page = NewPage();
  page->addRef();
  page->buildWidgets(widget);
  page->load(variable);
  if (heldBlocks) *heldBlocks = qv_platform_testing::LiveTaskBlocks() - blocks;
  if (heldBytes) *heldBytes = qv_platform_testing::LiveTaskBytes() - bytes;
  page->apply(variable, 0);
  site.referenceEventSource().removeListener(site.referenceEventSource().listeners().front());
  page->release();
  delete widget;
  variable->journal().clear();
}

void BM_NetworkPage(benchmark::State& state) {
  ReferenceConfiguration* variable = NewVariable();
  long blocks = 0, bytes = 0;
  DrivePage(variable, &blocks, &bytes);  // the page's texts and lists are made once per process
  DrivePage(variable, &blocks, &bytes);
  for (auto _ : state) DrivePage(variable);
  state.counters["task_blocks_after_load"] = static_cast<double>(blocks);
  state.counters["task_bytes_after_load"] = static_cast<double>(bytes);
  variable->release();
}

// ---------------------------------------------------------------------------
// The baseline: the page's tree (group box with a stack of six panes, single
// writer box) made with the same widgets, texts and layouts.

QSpinBox* SizeBox(int minimum) {
  auto* box = new QSpinBox;
  box->setMinimum(minimum);
  box->setMaximum(INT_MAX);
  return box;
}

struct Pane {
  QWidget* widget;
  QGridLayout* grid;
};

Pane NewPane() {
  auto* widget = new QWidget;
  auto* grid = new QGridLayout;
  grid->setContentsMargins(0, 0, 0, 0);
  auto* box = new QHBoxLayout;
  box->addLayout(grid, 0);
  box->setAlignment(grid, Qt::AlignTop);
  box->addStretch(1);
  widget->setLayout(box);
  return {widget, grid};
}

QSpinBox* AddRow(QGridLayout* grid, const QString& text, int minimum, QLabel** labelOut = nullptr) {
  const int row = grid->rowCount();
  QSpinBox* box = SizeBox(minimum);
  auto* label = new QLabel(text);
  label->setBuddy(box);
  grid->addWidget(label, row, 0);
  grid->addWidget(box, row, 1);
  if (labelOut) *labelOut = label;
  return box;
}

struct DirectTree {
  QGroupBox* group;
  QStackedWidget* stack;
  QCheckBox* singleWriter;
  QLabel* elementsLabel;
  QSpinBox* arrays;
  QSpinBox* elements;
};

DirectTree BuildDirectly(QWidget* parent, QObject* receiver) {
  DirectTree tree{};
  auto* outer = new QVBoxLayout;
  outer->setContentsMargins(0, 0, 0, 0);
  tree.group = new QGroupBox(QObject::tr("Use Buffering"));
  tree.group->setCheckable(true);
  outer->addWidget(tree.group, 0, Qt::AlignTop);
  tree.stack = new QStackedWidget;

  Pane numeric = NewPane();
  AddRow(numeric.grid, QObject::tr("Number of elements:"), 1);
  Pane array = NewPane();
  tree.arrays = AddRow(array.grid, QObject::tr("Number of arrays:"), 1);
  tree.elements = AddRow(array.grid, QObject::tr("Number of elements:"), 1, &tree.elementsLabel);
  Pane strings = NewPane();
  AddRow(strings.grid, QObject::tr("Number of strings:"), 1);
  AddRow(strings.grid, QObject::tr("Characters per string:"), 1);
  Pane waveform = NewPane();
  AddRow(waveform.grid, QObject::tr("Number of waveforms:"), 1);
  AddRow(waveform.grid, QObject::tr("Points per waveform:"), 1);
  Pane waveforms = NewPane();
  AddRow(waveforms.grid, QObject::tr("Number of arrays:"), 1);
  AddRow(waveforms.grid, QObject::tr("Number of waveforms:"), 1);
  AddRow(waveforms.grid, QObject::tr("Points per waveform:"), 1);
  Pane generic = NewPane();
  AddRow(generic.grid, QObject::tr("Buffer size (bytes):"), 1);
  for (Pane* pane : {&numeric, &array, &strings, &waveform, &waveforms, &generic}) {
    pane->grid->setColumnStretch(1, 1);
    tree.stack->addWidget(pane->widget);
  }

  auto* inner = new QVBoxLayout;
  inner->setContentsMargins(0, 0, 0, 0);
  inner->addWidget(tree.stack, 0);
  inner->setAlignment(tree.stack, Qt::AlignTop);
  tree.group->setLayout(inner);
  tree.singleWriter = new QCheckBox(QObject::tr("Single Writer"));
  outer->addWidget(tree.singleWriter, 0, Qt::AlignTop);
  outer->addStretch(1);
  parent->setLayout(outer);
  QObject::connect(tree.group, &QGroupBox::toggled, receiver, [](bool) {});
  return tree;
}

void BM_DirectQtTree(benchmark::State& state) {
  int sink = 0;
  for (auto _ : state) {
    auto* widget = new QWidget;
    auto* receiver = new QObject;
    DirectTree tree = BuildDirectly(widget, receiver);
    // Filled as load fills it.
    tree.singleWriter->setCheckState(Qt::Checked);
    {
      const QSignalBlocker blocker(tree.group);
      tree.group->setChecked(true);
      tree.group->setEnabled(true);
      tree.stack->setCurrentIndex(1);
      tree.elementsLabel->setText(QObject::tr("Number of elements (type: %1):").arg(QString("DBL")));
      tree.elements->setMinimum(4);
      tree.arrays->setValue(10);
      tree.elements->setValue(100);
    }
    // Read as apply reads it.
    sink += tree.singleWriter->checkState() == Qt::Checked;
    sink += tree.group->isEnabled() && tree.group->isChecked();
    sink += tree.arrays->value() + tree.elements->value();
    delete receiver;
    delete widget;
  }
  benchmark::DoNotOptimize(sink);
}

}  // namespace

BENCHMARK(BM_NetworkPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DirectQtTree)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  qv::bench::SetUpBenchEnvironment();
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  qv::bench::TearDownBenchEnvironment();
  return 0;
}
