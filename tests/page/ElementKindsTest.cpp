// The four element kinds on their own, each given a bare grid: the rows they
// make, what they answer, and which box each limit or size reaches.
#include "GridRows.h"
#include "variable/dialog/plugins/network/GenericElements.h"
#include "variable/dialog/plugins/network/NumericElements.h"
#include "variable/dialog/plugins/network/StringElements.h"
#include "variable/dialog/plugins/network/WaveformElements.h"

#include <gtest/gtest.h>

#include <QGridLayout>
#include <QLabel>
#include <QSpinBox>
#include <QTest>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qv::page_test {
namespace {

using variable::dialog::plugins::BufferingElements;
using variable::dialog::plugins::GenericElements;
using variable::dialog::plugins::NumericElements;
using variable::dialog::plugins::StringElements;
using variable::dialog::plugins::WaveformElements;

const std::string kFullRange = "1..2147483647";

struct Kind {
  const char* name;
  std::function<std::unique_ptr<BufferingElements>()> make;
};

const Kind kNumeric{"numeric", [] { return std::make_unique<NumericElements>(false, false, 1); }};
const Kind kNumericArray{"numeric array",
                         [] { return std::make_unique<NumericElements>(true, false, 1); }};
const Kind kString{"string", [] { return std::make_unique<StringElements>(false, 1); }};
const Kind kWaveform{"waveform",
                     [] { return std::make_unique<WaveformElements>(false, false, 1); }};
const Kind kWaveformArray{"waveform array",
                          [] { return std::make_unique<WaveformElements>(true, false, 1); }};
const Kind kGeneric{"generic", [] { return std::make_unique<GenericElements>(); }};

// A kind with its widgets made in a grid of a widget of its own.
class KindUnderTest {
 public:
  explicit KindUnderTest(std::unique_ptr<BufferingElements> kind) : kind_(std::move(kind)) {
    grid_ = new QGridLayout(&widget_);
    kind_->createWidgets(grid_);
  }
  BufferingElements& operator*() { return *kind_; }
  BufferingElements* operator->() { return kind_.get(); }
  std::vector<GridRow> rows() { return RowsOf(grid_); }
  std::vector<int> answers() {
    return {kind_->bufferSize(), kind_->elementSize(), kind_->pointsPerWaveform()};
  }

 private:
  QWidget widget_;
  QGridLayout* grid_;
  std::unique_ptr<BufferingElements> kind_;
};

struct RowsCase {
  Kind kind;
  std::vector<std::string> labels;
};

TEST(ElementKinds, MakeTheirLabelledRowsWithFullRangeBoxesNamedByTheirLabels) {
  const std::vector<RowsCase> cases = {
      {kNumeric, {"Number of elements:"}},
      {kNumericArray, {"Number of elements:"}},
      {kString, {"Number of strings:", "Characters per string:"}},
      {kWaveform, {"Number of waveforms:", "Points per waveform:"}},
      {kWaveformArray, {"Number of waveforms:", "Points per waveform:"}},
      {kGeneric, {"Buffer size (bytes):"}},
  };
  for (const RowsCase& c : cases) {
    SCOPED_TRACE(c.kind.name);
    KindUnderTest kind(c.kind.make());
    const std::vector<GridRow> rows = kind.rows();
    EXPECT_EQ(LabelsOf(rows), c.labels);
    EXPECT_EQ(LimitsOf(rows), std::vector<std::string>(c.labels.size(), kFullRange));
    for (const GridRow& row : rows) {
      ASSERT_NE(row.box, nullptr);
      EXPECT_EQ(row.label->buddy(), row.box) << Text(row.label->text());
      EXPECT_TRUE(row.box->isEnabled());
      EXPECT_EQ(row.boxAlignment, Qt::Alignment());
    }
    // Rows follow each other without gaps.
    for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(rows[i].row, rows[i - 1].row + 1);
  }
}

TEST(ElementKinds, AppendTheirRowsBelowWhatTheGridHolds) {
  QWidget widget;
  auto* grid = new QGridLayout(&widget);
  auto* first = new QLabel("first");
  auto* second = new QLabel("second");
  grid->addWidget(first, 0, 0);
  grid->addWidget(second, 1, 0);
  WaveformElements kind(false, false, 1);
  kind.createWidgets(grid);
  const std::vector<GridRow> rows = RowsOf(grid);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].label, first);
  EXPECT_EQ(rows[1].label, second);
  EXPECT_EQ(Text(rows[2].label->text()), "Number of waveforms:");
  EXPECT_EQ(rows[2].row, 2);
  EXPECT_EQ(Text(rows[3].label->text()), "Points per waveform:");
  EXPECT_EQ(rows[3].row, 3);
}

struct SizesCase {
  Kind kind;
  std::vector<int> sizes;    // buffer size, element size, points given to setSizes
  std::vector<int> boxes;    // the boxes' values afterwards, top to bottom
  std::vector<int> answers;  // bufferSize, elementSize, pointsPerWaveform
};

TEST(ElementKinds, SetSizesLoadsTheBoxesThatShowEachQuantity) {
  const std::vector<SizesCase> cases = {
      {kNumeric, {10, 5, 7}, {10}, {10, 1, 1}},
      {kNumericArray, {10, 5, 7}, {5}, {1, 5, 1}},
      {kString, {10, 5, 7}, {10, 5}, {10, 5, 1}},
      {kWaveform, {10, 5, 7}, {10, 7}, {10, 1, 7}},
      {kWaveformArray, {10, 5, 7}, {5, 7}, {1, 5, 7}},
      {kGeneric, {10, 5, 7}, {10}, {10, 1, 1}},
      // A value below a box's minimum leaves the box at its minimum.
      {kNumeric, {0, 0, 0}, {1}, {1, 1, 1}},
      {kString, {0, -3, 9}, {1, 1}, {1, 1, 1}},
      {kWaveformArray, {0, 0, 0}, {1, 1}, {1, 1, 1}},
      {kGeneric, {-1, 8, 8}, {1}, {1, 1, 1}},
      {kNumeric, {2147483647, 1, 1}, {2147483647}, {2147483647, 1, 1}},
  };
  for (const SizesCase& c : cases) {
    SCOPED_TRACE(std::string(c.kind.name) + " with " + std::to_string(c.sizes[0]) + "," +
                 std::to_string(c.sizes[1]) + "," + std::to_string(c.sizes[2]));
    KindUnderTest kind(c.kind.make());
    kind->setSizes(c.sizes[0], c.sizes[1], c.sizes[2]);
    EXPECT_EQ(ValuesOf(kind.rows()), c.boxes);
    EXPECT_EQ(kind.answers(), c.answers);
  }
}

TEST(ElementKinds, AnswerOneForEveryQuantityBeforeAnySizesAreLoaded) {
  for (const Kind& k : {kNumeric, kNumericArray, kString, kWaveform, kWaveformArray, kGeneric}) {
    SCOPED_TRACE(k.name);
    KindUnderTest kind(k.make());
    EXPECT_EQ(kind.answers(), (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(ValuesOf(kind.rows()), std::vector<int>(kind.rows().size(), 1));
  }
}

enum class Limit { MinimumBuffer, MinimumElement, MaximumElement, MinimumPoints, MaximumPoints };

const char* LimitName(Limit limit) {
  switch (limit) {
    case Limit::MinimumBuffer: return "setMinimumBufferSize";
    case Limit::MinimumElement: return "setMinimumElementSize";
    case Limit::MaximumElement: return "setMaximumElementSize";
    case Limit::MinimumPoints: return "setMinimumPoints";
    case Limit::MaximumPoints: return "setMaximumPoints";
  }
  return "?";
}

void SetLimit(BufferingElements& kind, Limit limit, int n) {
  switch (limit) {
    case Limit::MinimumBuffer: kind.setMinimumBufferSize(n); break;
    case Limit::MinimumElement: kind.setMinimumElementSize(n); break;
    case Limit::MaximumElement: kind.setMaximumElementSize(n); break;
    case Limit::MinimumPoints: kind.setMinimumPoints(n); break;
    case Limit::MaximumPoints: kind.setMaximumPoints(n); break;
  }
}

struct LimitCase {
  Kind kind;
  Limit limit;
  std::vector<std::string> limits;  // each box's range afterwards, top to bottom
};

TEST(ElementKinds, EachLimitReachesOnlyTheBoxThatHoldsItsQuantity) {
  const std::string raised = "4..2147483647";
  const std::string lowered = "1..4";
  const std::string full = kFullRange;
  const std::vector<LimitCase> cases = {
      {kNumeric, Limit::MinimumBuffer, {raised}},
      {kNumeric, Limit::MinimumElement, {full}},
      {kNumeric, Limit::MaximumElement, {full}},
      {kNumeric, Limit::MinimumPoints, {full}},
      {kNumeric, Limit::MaximumPoints, {full}},
      {kNumericArray, Limit::MinimumBuffer, {full}},
      {kNumericArray, Limit::MinimumElement, {raised}},
      {kNumericArray, Limit::MaximumElement, {lowered}},
      {kNumericArray, Limit::MinimumPoints, {full}},
      {kString, Limit::MinimumBuffer, {raised, full}},
      {kString, Limit::MinimumElement, {full, raised}},
      {kString, Limit::MaximumElement, {full, lowered}},
      {kString, Limit::MinimumPoints, {full, full}},
      {kString, Limit::MaximumPoints, {full, full}},
      {kWaveform, Limit::MinimumBuffer, {raised, full}},
      {kWaveform, Limit::MinimumElement, {full, full}},
      {kWaveform, Limit::MaximumElement, {full, full}},
      {kWaveform, Limit::MinimumPoints, {full, raised}},
      {kWaveform, Limit::MaximumPoints, {full, lowered}},
      {kWaveformArray, Limit::MinimumBuffer, {full, full}},
      {kWaveformArray, Limit::MinimumElement, {raised, full}},
      {kWaveformArray, Limit::MaximumElement, {lowered, full}},
      {kWaveformArray, Limit::MinimumPoints, {full, raised}},
      {kGeneric, Limit::MinimumBuffer, {raised}},
      {kGeneric, Limit::MinimumElement, {full}},
      {kGeneric, Limit::MaximumElement, {full}},
      {kGeneric, Limit::MinimumPoints, {full}},
      {kGeneric, Limit::MaximumPoints, {full}},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(std::string(c.kind.name) + " " + LimitName(c.limit));
    KindUnderTest kind(c.kind.make());
    SetLimit(*kind, c.limit, 4);
    EXPECT_EQ(LimitsOf(kind.rows()), c.limits);
  }
}

// Apply writes only sizes above 0: a box that offered 0 would let the user
// choose a value that is never saved. Each box also says its range.
TEST(ElementKinds, NoLimitTakesABoxBelowOneAndEveryBoxSaysItsRange) {
  const std::vector<Kind> kinds = {kNumeric, kNumericArray, kString, kWaveform, kWaveformArray,
                                   kGeneric};
  for (const Kind& k : kinds) {
    for (Limit limit : {Limit::MinimumBuffer, Limit::MinimumElement, Limit::MaximumElement,
                        Limit::MinimumPoints, Limit::MaximumPoints}) {
      for (int n : {0, -5, 7}) {
        SCOPED_TRACE(std::string(k.name) + " " + LimitName(limit) + " " + std::to_string(n));
        KindUnderTest kind(k.make());
        SetLimit(*kind, limit, n);
        for (const GridRow& row : kind.rows()) {
          EXPECT_GE(row.box->minimum(), 1);
          EXPECT_GE(row.box->maximum(), 1);
          EXPECT_EQ(Text(row.box->toolTip()), "A whole number from " +
                                                  std::to_string(row.box->minimum()) + " to " +
                                                  std::to_string(row.box->maximum()));
        }
      }
    }
  }
}

TEST(ElementKinds, AUserCannotTypeAZeroThatWouldNotBeSaved) {
  KindUnderTest kind(kWaveform.make());
  kind->setMinimumPoints(0);  // a real-time section with no datapoints
  kind->setSizes(3, 1, 40);
  QSpinBox* points = kind.rows()[1].box;
  points->setFocus();
  QTest::keyClick(points, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(points, "0");
  QTest::keyClick(points, Qt::Key_Return);
  points->clearFocus();
  EXPECT_GE(kind->pointsPerWaveform(), 1);
}

TEST(ElementKinds, ARaisedMinimumHoldsAgainstSmallerSizes) {
  for (const Kind& k : {kNumericArray, kWaveformArray}) {
    SCOPED_TRACE(k.name);
    KindUnderTest kind(k.make());
    kind->setMinimumElementSize(4);
    kind->setSizes(10, 2, 1);
    EXPECT_EQ(kind.rows()[0].box->value(), 4);
    EXPECT_EQ(kind->elementSize(), 4);
  }
}

struct TypeNameCase {
  Kind kind;
  const char* typeName;
  std::string firstLabel;
};

TEST(ElementKinds, OnlyTheNumericKindShowsTheTypeName) {
  const std::vector<TypeNameCase> cases = {
      {kNumeric, "Double", "Number of elements (type: Double):"},
      {kNumericArray, "I32", "Number of elements (type: I32):"},
      {kNumeric, "", "Number of elements (type: ):"},
      {kNumeric, "%2 and %1", "Number of elements (type: %2 and %1):"},
      {kString, "String", "Number of strings:"},
      {kWaveform, "Waveform", "Number of waveforms:"},
      {kWaveformArray, "Waveform", "Number of waveforms:"},
      {kGeneric, "Cluster", "Buffer size (bytes):"},
  };
  for (const TypeNameCase& c : cases) {
    SCOPED_TRACE(std::string(c.kind.name) + " '" + c.typeName + "'");
    KindUnderTest kind(c.kind.make());
    kind->setTypeName(QString(c.typeName));
    EXPECT_EQ(LabelsOf(kind.rows())[0], c.firstLabel);
  }
}

TEST(ElementKinds, TheTypeNameReplacesTheLastOneShown) {
  KindUnderTest kind(kNumeric.make());
  kind->setTypeName(QString("First"));
  kind->setTypeName(QString("Second"));
  EXPECT_EQ(LabelsOf(kind.rows())[0], "Number of elements (type: Second):");
}

struct FixedCase {
  Kind kind;
  std::vector<int> valuesAfterSetSizes;
  bool countEnabled;
  std::vector<int> answers;
};

TEST(ElementKinds, AFixedCountShowsItsMinimumAndIgnoresSetSizes) {
  const std::vector<FixedCase> cases = {
      {{"fixed numeric", [] { return std::make_unique<NumericElements>(false, true, 3); }},
       {3}, false, {3, 1, 1}},
      {{"fixed numeric array", [] { return std::make_unique<NumericElements>(true, true, 3); }},
       {3}, false, {1, 3, 1}},
      {{"fixed waveform", [] { return std::make_unique<WaveformElements>(false, true, 3); }},
       {3, 7}, false, {3, 1, 7}},
      {{"fixed waveform array", [] { return std::make_unique<WaveformElements>(true, true, 3); }},
       {3, 7}, false, {1, 3, 7}},
      // The string kind keeps its count box enabled, but setSizes leaves it
      // alone while still loading the characters per string.
      {{"fixed string", [] { return std::make_unique<StringElements>(true, 3); }},
       {3, 5}, true, {3, 5, 1}},
  };
  for (const FixedCase& c : cases) {
    SCOPED_TRACE(c.kind.name);
    KindUnderTest kind(c.kind.make());
    EXPECT_EQ(kind.rows()[0].box->value(), 3);
    EXPECT_EQ(kind.rows()[0].box->isEnabled(), c.countEnabled);
    kind->setSizes(10, 5, 7);
    EXPECT_EQ(ValuesOf(kind.rows()), c.valuesAfterSetSizes);
    EXPECT_EQ(kind.answers(), c.answers);
  }
}

TEST(ElementKinds, TheMinimumOfTheConstructorLimitsTheCountBox) {
  const std::vector<Kind> kinds = {
      {"numeric 5", [] { return std::make_unique<NumericElements>(false, false, 5); }},
      {"numeric array 5", [] { return std::make_unique<NumericElements>(true, false, 5); }},
      {"string 5", [] { return std::make_unique<StringElements>(false, 5); }},
      {"waveform 5", [] { return std::make_unique<WaveformElements>(false, false, 5); }},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    KindUnderTest kind(k.make());
    const std::vector<GridRow> rows = kind.rows();
    EXPECT_EQ(rows[0].box->minimum(), 5);
    EXPECT_EQ(rows[0].box->value(), 5);
    // The second box of the two-row kinds always starts at 1.
    if (rows.size() > 1) {
      EXPECT_EQ(rows[1].box->minimum(), 1);
    }
  }
}

}  // namespace
}  // namespace qv::page_test
