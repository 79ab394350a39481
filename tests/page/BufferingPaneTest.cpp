// The six buffering panes, made as the Network page makes them: their layout,
// rows, answers and limits, and their meta-object.
#include "GridRows.h"
#include "variable/dialog/plugins/network/ArrayBufferingPane.h"
#include "variable/dialog/plugins/network/BufferingPaneImpl.h"

#include <gtest/gtest.h>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QMetaObject>
#include <QSpacerItem>
#include <QWidget>

#include <functional>
#include <new>
#include <memory>
#include <string>
#include <vector>

namespace qv::page_test {
namespace {

using namespace variable::dialog::plugins;

struct PaneKind {
  int index;
  std::function<BufferingPane*()> make;
};

// The panes in the Network page's order, each made without a parent.
const std::vector<PaneKind> kPanes = {
    {0, [] { return new BufferingPaneImpl<NumericElements>(false, 1); }},
    {1, [] { return new ArrayBufferingPane(new NumericElements(true, false, 1), false, 1); }},
    {2, [] { return new BufferingPaneImpl<StringElements>(false, 1); }},
    {3, [] { return new BufferingPaneImpl<WaveformElements>(false, 1); }},
    {4, [] { return new ArrayBufferingPane(new WaveformElements(true, false, 1), false, 1); }},
    {5, [] { return new BufferingPaneImpl<GenericElements>(); }},
};

QGridLayout* GridOf(QWidget* pane) {
  auto* box = qobject_cast<QHBoxLayout*>(pane->layout());
  if (!box || box->count() < 1) return nullptr;
  return qobject_cast<QGridLayout*>(box->itemAt(0)->layout());
}

std::vector<int> Answers(BufferingPane& pane) {
  return {pane.bufferSize(), pane.elementSize(), pane.pointsPerWaveform()};
}

std::string Trace(int index) { return "pane " + std::to_string(index); }

TEST(BufferingPanes, KeepTheirGridAtTheTopLeftWithAStretchBeside) {
  for (const PaneKind& kind : kPanes) {
    SCOPED_TRACE(Trace(kind.index));
    std::unique_ptr<BufferingPane> pane(kind.make());
    auto* box = qobject_cast<QHBoxLayout*>(pane->layout());
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->count(), 2);
    QGridLayout* grid = GridOf(pane.get());
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(box->stretch(0), 0);
    EXPECT_EQ(box->itemAt(0)->alignment(), Qt::AlignTop);
    EXPECT_NE(box->itemAt(1)->spacerItem(), nullptr);
    EXPECT_EQ(box->stretch(1), 1);
    EXPECT_EQ(grid->contentsMargins(), QMargins(0, 0, 0, 0));
    EXPECT_EQ(grid->columnStretch(1), 1);
    EXPECT_EQ(grid->columnStretch(0), 0);
  }
}

struct RowsCase {
  int index;
  std::vector<std::string> labels;
};

TEST(BufferingPanes, ShowTheRowsOfTheirFamilyTopToBottom) {
  const std::vector<RowsCase> cases = {
      {0, {"Number of elements:"}},
      {1, {"Number of arrays:", "Number of elements:"}},
      {2, {"Number of strings:", "Characters per string:"}},
      {3, {"Number of waveforms:", "Points per waveform:"}},
      {4, {"Number of arrays:", "Number of waveforms:", "Points per waveform:"}},
      {5, {"Buffer size (bytes):"}},
  };
  for (const RowsCase& c : cases) {
    SCOPED_TRACE(Trace(c.index));
    std::unique_ptr<BufferingPane> pane(kPanes[c.index].make());
    const std::vector<GridRow> rows = RowsOf(GridOf(pane.get()));
    EXPECT_EQ(LabelsOf(rows), c.labels);
    EXPECT_EQ(LimitsOf(rows), std::vector<std::string>(c.labels.size(), "1..2147483647"));
    for (const GridRow& row : rows) {
      ASSERT_NE(row.box, nullptr);
      EXPECT_EQ(row.label->buddy(), row.box) << Text(row.label->text());
      EXPECT_EQ(row.box->parentWidget(), pane.get());
      EXPECT_EQ(row.label->parentWidget(), pane.get());
    }
  }
}

TEST(BufferingPanes, TheArrayCountSitsInTheFirstRowAlignedToTheTop) {
  for (int index : {1, 4}) {
    SCOPED_TRACE(Trace(index));
    std::unique_ptr<BufferingPane> pane(kPanes[index].make());
    const std::vector<GridRow> rows = RowsOf(GridOf(pane.get()));
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0].row, 0);
    EXPECT_EQ(rows[0].boxAlignment, Qt::AlignTop);
    for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(rows[i].boxAlignment, Qt::Alignment());
  }
}

struct SizesCase {
  int index;
  std::vector<int> sizes;
  std::vector<int> boxes;
  std::vector<int> answers;
};

TEST(BufferingPanes, AnswerForTheQuantitiesTheyShow) {
  const std::vector<SizesCase> cases = {
      {0, {10, 5, 7}, {10}, {10, 1, 1}},
      {1, {10, 5, 7}, {10, 5}, {10, 5, 1}},
      {2, {10, 5, 7}, {10, 5}, {10, 5, 1}},
      {3, {10, 5, 7}, {10, 7}, {10, 1, 7}},
      {4, {10, 5, 7}, {10, 5, 7}, {10, 5, 7}},
      {5, {10, 5, 7}, {10}, {10, 1, 1}},
      // A buffer size of 0 leaves every buffer-size box at its minimum, 1.
      {0, {0, 5, 7}, {1}, {1, 1, 1}},
      {1, {0, 5, 7}, {1, 5}, {1, 5, 1}},
      {2, {0, 5, 7}, {1, 5}, {1, 5, 1}},
      {3, {0, 5, 7}, {1, 7}, {1, 1, 7}},
      {4, {0, 5, 7}, {1, 5, 7}, {1, 5, 7}},
      {5, {0, 5, 7}, {1}, {1, 1, 1}},
  };
  for (const SizesCase& c : cases) {
    SCOPED_TRACE(Trace(c.index) + " buffer size " + std::to_string(c.sizes[0]));
    std::unique_ptr<BufferingPane> pane(kPanes[c.index].make());
    pane->setSizes(c.sizes[0], c.sizes[1], c.sizes[2]);
    EXPECT_EQ(ValuesOf(RowsOf(GridOf(pane.get()))), c.boxes);
    EXPECT_EQ(Answers(*pane), c.answers);
  }
}

TEST(BufferingPanes, AnswerOneForEveryQuantityBeforeAnySizesAreLoaded) {
  for (const PaneKind& kind : kPanes) {
    SCOPED_TRACE(Trace(kind.index));
    std::unique_ptr<BufferingPane> pane(kind.make());
    EXPECT_EQ(Answers(*pane), (std::vector<int>{1, 1, 1}));
  }
}

enum class Limit { MinimumBuffer, MinimumElement, MaximumElement, MinimumPoints, MaximumPoints };

void SetLimit(BufferingPane& pane, Limit limit, int n) {
  switch (limit) {
    case Limit::MinimumBuffer: pane.setMinimumBufferSize(n); break;
    case Limit::MinimumElement: pane.setMinimumElementSize(n); break;
    case Limit::MaximumElement: pane.setMaximumElementSize(n); break;
    case Limit::MinimumPoints: pane.setMinimumPoints(n); break;
    case Limit::MaximumPoints: pane.setMaximumPoints(n); break;
  }
}

struct LimitCase {
  int index;
  Limit limit;
  std::vector<std::string> limits;
};

TEST(BufferingPanes, EachLimitReachesTheBoxThatHoldsItsQuantity) {
  const std::string up = "2..2147483647";
  const std::string down = "1..2";
  const std::string full = "1..2147483647";
  const std::vector<LimitCase> cases = {
      {0, Limit::MinimumBuffer, {up}},
      {1, Limit::MinimumBuffer, {up, full}},
      {2, Limit::MinimumBuffer, {up, full}},
      {3, Limit::MinimumBuffer, {up, full}},
      {4, Limit::MinimumBuffer, {up, full, full}},
      {5, Limit::MinimumBuffer, {up}},
      {0, Limit::MinimumElement, {full}},
      {1, Limit::MinimumElement, {full, up}},
      {2, Limit::MinimumElement, {full, up}},
      {3, Limit::MinimumElement, {full, full}},
      {4, Limit::MinimumElement, {full, up, full}},
      {5, Limit::MinimumElement, {full}},
      {1, Limit::MaximumElement, {full, down}},
      {4, Limit::MaximumElement, {full, down, full}},
      {0, Limit::MaximumElement, {full}},
      {3, Limit::MinimumPoints, {full, up}},
      {4, Limit::MinimumPoints, {full, full, up}},
      {1, Limit::MinimumPoints, {full, full}},
      {3, Limit::MaximumPoints, {full, down}},
      {4, Limit::MaximumPoints, {full, full, down}},
      {2, Limit::MaximumPoints, {full, full}},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(Trace(c.index) + " limit " + std::to_string(static_cast<int>(c.limit)));
    std::unique_ptr<BufferingPane> pane(kPanes[c.index].make());
    SetLimit(*pane, c.limit, 2);
    EXPECT_EQ(LimitsOf(RowsOf(GridOf(pane.get()))), c.limits);
  }
}

TEST(BufferingPanes, OnlyTheNumericPanesShowTheTypeName) {
  const std::vector<std::string> expected = {
      "Number of elements (type: U8):", "Number of arrays:", "Number of strings:",
      "Number of waveforms:", "Number of arrays:", "Buffer size (bytes):"};
  for (const PaneKind& kind : kPanes) {
    SCOPED_TRACE(Trace(kind.index));
    std::unique_ptr<BufferingPane> pane(kind.make());
    pane->setTypeName(QString("U8"));
    const std::vector<std::string> labels = LabelsOf(RowsOf(GridOf(pane.get())));
    EXPECT_EQ(labels[0], expected[kind.index]);
    if (kind.index == 1) {
      EXPECT_EQ(labels[1], "Number of elements (type: U8):");
    }
  }
}

TEST(BufferingPanes, EveryPaneReportsTheBaseMetaObject) {
  for (const PaneKind& kind : kPanes) {
    SCOPED_TRACE(Trace(kind.index));
    std::unique_ptr<BufferingPane> pane(kind.make());
    const QMetaObject* meta = pane->metaObject();
    EXPECT_STREQ(meta->className(), "qv::variable::dialog::plugins::BufferingPane");
    EXPECT_EQ(meta, &BufferingPane::staticMetaObject);
    EXPECT_EQ(meta->superClass(), &QWidget::staticMetaObject);
    EXPECT_EQ(meta->methodCount(), QWidget::staticMetaObject.methodCount());
    EXPECT_EQ(meta->propertyCount(), QWidget::staticMetaObject.propertyCount());
    EXPECT_EQ(meta->enumeratorCount(), QWidget::staticMetaObject.enumeratorCount());
    EXPECT_EQ(meta->classInfoCount(), 0);
    EXPECT_EQ(pane->qt_metacast("qv::variable::dialog::plugins::BufferingPane"), pane.get());
    EXPECT_EQ(pane->qt_metacast(nullptr), nullptr);
    EXPECT_EQ(pane->qt_metacast("QWidget"), static_cast<QWidget*>(pane.get()));
    EXPECT_EQ(pane->qt_metacast("ArrayBufferingPane"), nullptr);
    QWidget* widget = pane.get();
    EXPECT_EQ(qobject_cast<BufferingPane*>(widget), pane.get());
  }
}

TEST(BufferingPanes, AFixedArrayCountIsDisabledAtItsMinimum) {
  ArrayBufferingPane pane(new NumericElements(true, false, 1), true, 3);
  const std::vector<GridRow> rows = RowsOf(GridOf(&pane));
  EXPECT_FALSE(rows[0].box->isEnabled());
  EXPECT_EQ(rows[0].box->value(), 3);
  EXPECT_EQ(rows[0].box->minimum(), 3);
  EXPECT_TRUE(rows[1].box->isEnabled());
  EXPECT_EQ(Answers(pane), (std::vector<int>{3, 1, 1}));
}

// An element kind that counts its own destruction, for the array pane's
// ownership.
struct CountingElements : NumericElements {
  explicit CountingElements(int* destroyed) : NumericElements(true, false, 1), destroyed(destroyed) {}
  ~CountingElements() override { ++*destroyed; }
  int* destroyed;
};

TEST(BufferingPanes, TheArrayPaneDeletesItsKindOnceWhenDestroyed) {
  int destroyed = 0;
  {
    QWidget stack;
    auto* pane = new ArrayBufferingPane(new CountingElements(&destroyed), false, 1, &stack);
    pane->setSizes(4, 3, 2);
    EXPECT_EQ(Answers(*pane), (std::vector<int>{4, 3, 1}));
    EXPECT_EQ(destroyed, 0);
  }
  EXPECT_EQ(destroyed, 1);
}

// A kind whose rows cannot be made, as when an allocation fails.
struct FailingElements : CountingElements {
  using CountingElements::CountingElements;
  void createWidgets(QGridLayout*) override { throw std::bad_alloc(); }
};

TEST(BufferingPanes, AnArrayPaneThatCannotBeBuiltStillDeletesItsKind) {
  int destroyed = 0;
  EXPECT_THROW(ArrayBufferingPane(new FailingElements(&destroyed), false, 1), std::bad_alloc);
  EXPECT_EQ(destroyed, 1);
}

}  // namespace
}  // namespace qv::page_test
