// Whole sessions of a user in the host's dialog around the built page, with a
// hand-commented variable file: a load state (buffering on, off, locked), a
// sequence of what the user does with mouse and keyboard (tick, choose a
// type, clear Array, type into a box, Apply, OK), and then the pane shown and
// the file written. And the page's focus chain.
#include "PageFixture.h"
#include "support/UserInput.h"

#include "host/program/VariableFile.h"
#include "host/program/VariablePage.h"
#include "variable/dialog/plugins/network/BufferingPane.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QGroupBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

using qv::host::VariableFile;
using qv::host::testing::DialogUnderTest;

std::string Variable(const char* buffering, bool locked) {
  return std::string("; my variable, by hand\n[Variable]\nType = 3\nArray = true\nTypeName = Int32\n") +
         (locked ? "BufferingLocked = true\n" : "") +
         "\n[Network]\nUseBuffering = " + buffering +
         "\nBuffSize = 8\nElemSize = 16\nPointsPerWaveform = 5\nSingleWriter = false\n";
}

// The text with each (from, to) replaced once.
std::string Edited(std::string text, const std::vector<std::pair<std::string, std::string>>& edits) {
  for (const auto& [from, to] : edits) {
    const std::size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
  }
  return text;
}

struct Session {
  const char* name;
  const char* buffering;  // "true" or "false"
  bool locked;
  std::vector<std::string> actions;  // "tick", "type NAME", "array", "enter N", "apply", "ok"
  int pane;
  std::vector<std::pair<std::string, std::string>> edits;  // the file written, from the one read
};

class DialogSession : public testing::TestWithParam<Session> {
 protected:
  void SetUp() override { ASSERT_TRUE(folder_.isValid()); }

  QGroupBox* group() const {
    for (QGroupBox* box : dialog()->pageWidget()->findChildren<QGroupBox*>())
      if (box->isCheckable()) return box;
    return nullptr;
  }
  QStackedWidget* stack() const { return dialog()->pageWidget()->findChild<QStackedWidget*>(); }
  qv::host::HostDialog* dialog() const { return under_->dialog.get(); }

  // Picks the type from the Variable page's list as a user does: opens it
  // with a click, walks to the type with the arrow keys and takes it with
  // Return, so that only the type chosen is reported.
  void chooseType(const QString& name) {
    dialog()->tabs()->setCurrentIndex(0);
    auto* combo = dialog()->variablePage()->findChild<QComboBox*>();
    QTest::mouseClick(combo, Qt::LeftButton);
    QAbstractItemView* list = combo->view();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window()));
    const int steps = combo->findText(name) - combo->currentIndex();
    for (int step = 0; step < std::abs(steps); ++step)
      QTest::keyClick(list, steps > 0 ? Qt::Key_Down : Qt::Key_Up);
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_EQ(combo->currentText(), name);
    dialog()->tabs()->setCurrentIndex(1);
  }
  void clickArray() {
    dialog()->tabs()->setCurrentIndex(0);
    qv::page_test::UserClicks(dialog()->variablePage()->findChild<QCheckBox*>());
    dialog()->tabs()->setCurrentIndex(1);
  }
  // Types the number into the first box of the pane shown.
  void enter(const QString& number) {
    QSpinBox* box = stack()->currentWidget()->findChild<QSpinBox*>();
    QTest::mouseClick(box, Qt::LeftButton);
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, number);
  }
  void click(QDialogButtonBox::StandardButton which) {
    QPushButton* button = dialog()->findChild<QDialogButtonBox*>()->button(which);
    QTest::mouseClick(button, Qt::LeftButton);
  }

  QTemporaryDir folder_;
  std::unique_ptr<DialogUnderTest> under_;
};

TEST_P(DialogSession, EndsWithThePaneOfTheTypeAndAFileInItsTerms) {
  const Session& s = GetParam();
  const std::string path = folder_.filePath(QStringLiteral("v.ini")).toStdString();
  const std::string before = Variable(s.buffering, s.locked);
  {
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(before.data(), static_cast<qint64>(before.size()));
  }
  under_ = std::make_unique<DialogUnderTest>(path);
  VariableFile::read(path, *under_->configuration);
  dialog()->loadPage();
  dialog()->show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(dialog()));
  for (const std::string& action : s.actions) {
    SCOPED_TRACE(action);
    if (action == "tick") {
      qv::page_test::UserToggles(group(), qv::page_test::Toggle::MouseOnCheckBox);
    } else if (action.rfind("type ", 0) == 0) {
      chooseType(QString::fromStdString(action.substr(5)));
    } else if (action == "array") {
      clickArray();
    } else if (action.rfind("enter ", 0) == 0) {
      enter(QString::fromStdString(action.substr(6)));
    } else if (action == "apply") {
      click(QDialogButtonBox::Apply);
    } else if (action == "ok") {
      click(QDialogButtonBox::Ok);
    }
  }
  EXPECT_EQ(stack()->currentIndex(), s.pane);
  QFile file(QString::fromStdString(path));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll().toStdString(), Edited(before, s.edits));
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, DialogSession,
    testing::Values(
        Session{"OffTickOk", "false", false, {"tick", "ok"}, 1,
                {{"UseBuffering = false", "UseBuffering = true"}, {"PointsPerWaveform = 5", "PointsPerWaveform = 1"}}},
        // The user ticks, then makes the variable a string (first a string
        // array, sized in bytes, whose apply sets the element size to 1).
        Session{"OffTickStringClearArrayOk", "false", false, {"tick", "type String", "array", "ok"}, 2,
                {{"Type = 3", "Type = 11"}, {"Array = true", "Array = false"},
                 {"TypeName = Int32", "TypeName = String"}, {"UseBuffering = false", "UseBuffering = true"},
                 {"ElemSize = 16", "ElemSize = 1"}, {"PointsPerWaveform = 5", "PointsPerWaveform = 1"}}},
        // A waveform array first, then the tick: its pane, filled from the
        // stored sizes, points included.
        Session{"OffWaveformTickOk", "false", false, {"type Waveform", "tick", "ok"}, 4,
                {{"Type = 3", "Type = 12"}, {"TypeName = Int32", "TypeName = Waveform"},
                 {"UseBuffering = false", "UseBuffering = true"}}},
        Session{"OnWaveformAndBackOk", "true", false, {"type Waveform", "type Int32", "ok"}, 1,
                {{"PointsPerWaveform = 5", "PointsPerWaveform = 1"}}},
        Session{"OnTypeIntoABoxApply", "true", false, {"enter 42", "apply"}, 1,
                {{"BuffSize = 8", "BuffSize = 42"}, {"PointsPerWaveform = 5", "PointsPerWaveform = 1"}}},
        Session{"OnUntickOk", "true", false, {"tick", "ok"}, 1,
                {{"UseBuffering = true", "UseBuffering = false"}}},
        Session{"OnApplyThenStringOk", "true", false, {"apply", "type String", "array", "ok"}, 2,
                {{"Type = 3", "Type = 11"}, {"Array = true", "Array = false"},
                 {"TypeName = Int32", "TypeName = String"}, {"ElemSize = 16", "ElemSize = 1"},
                 {"PointsPerWaveform = 5", "PointsPerWaveform = 1"}}},
        // A locked variable: the click does nothing, and OK changes no value.
        Session{"LockedTickOk", "true", true, {"tick", "ok"}, 1, {}},
        Session{"LockedWaveformOk", "false", true, {"type Waveform", "ok"}, 0,
                {{"Type = 3", "Type = 12"}, {"TypeName = Int32", "TypeName = Waveform"}}}),
    [](const testing::TestParamInfo<Session>& info) { return std::string(info.param.name); });

// Tab goes from the group box through the shown pane's boxes to Single Writer.
TEST(DialogFocus, RunsFromTheGroupBoxThroughThePanesBoxesToSingleWriter) {
  struct FocusCase {
    const char* name;
    const char* variable;
    int boxes;
  };
  const std::vector<FocusCase> cases = {
      {"numeric array", "[Variable]\nType=3\nArray=true\n[Network]\nUseBuffering=true\n", 2},
      {"waveform array", "[Variable]\nType=12\nArray=true\n[Network]\nUseBuffering=true\n", 3},
      {"number", "[Variable]\nType=3\n[Network]\nUseBuffering=true\n", 1},
  };
  for (const FocusCase& c : cases) {
    SCOPED_TRACE(c.name);
    DialogUnderTest under;
    VariableFile::parse(c.variable, "v.ini", *under.configuration);
    under.dialog->loadPage();
    under.dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(under.dialog.get()));
    QWidget* page = under.dialog->pageWidget();
    QGroupBox* group = page->findChild<QGroupBox*>();
    auto* stack = page->findChild<QStackedWidget*>();
    std::vector<QWidget*> expected{group};
    const QList<QSpinBox*> boxes = stack->currentWidget()->findChildren<QSpinBox*>();
    ASSERT_EQ(boxes.size(), c.boxes);
    for (QSpinBox* box : boxes) expected.push_back(box);
    for (QCheckBox* box : page->findChildren<QCheckBox*>())
      if (box->parentWidget() == page) expected.push_back(box);
    group->setFocus();
    std::vector<QWidget*> chain{QApplication::focusWidget()};
    for (std::size_t step = 1; step < expected.size(); ++step) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QWidget* focus = QApplication::focusWidget();
      // A spin box takes the focus through its line edit.
      while (focus && !std::count(expected.begin(), expected.end(), focus) && focus->parentWidget() &&
             qobject_cast<QSpinBox*>(focus->parentWidget()))
        focus = focus->parentWidget();
      chain.push_back(focus);
    }
    EXPECT_EQ(chain, expected);
  }
}

}  // namespace
