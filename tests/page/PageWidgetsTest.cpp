// The widget tree that buildWidgets makes in the host's widget, the signal
// proxy, the pane table, and a user's toggle reaching the page.
#include "HostedPage.h"
#include "support/UserInput.h"
#include "variable/dialog/plugins/network/ArrayBufferingPane.h"
#include "variable/dialog/plugins/network/BufferingPaneImpl.h"
#include "variable/dialog/plugins/network/PaneSelection.h"
#include "variable/dialog/plugins/network/_EventProxy.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLayoutItem>
#include <QMetaMethod>
#include <QSpacerItem>
#include <QTest>
#include <QVBoxLayout>

#include <string>
#include <vector>

namespace qv::page_test {
namespace {

using namespace variable::dialog::plugins;
using host::HostOperation;

TEST(PageWidgets, TheHostWidgetHoldsTheGroupBoxThenTheCheckBoxAtTheTop) {
  HostedPage hosted;
  auto* outer = qobject_cast<QVBoxLayout*>(hosted.widget.layout());
  ASSERT_NE(outer, nullptr);
  EXPECT_EQ(outer->contentsMargins(), QMargins(0, 0, 0, 0));
  ASSERT_EQ(outer->count(), 3);
  QGroupBox* group = hosted.group();
  QCheckBox* singleWriter = hosted.singleWriter();
  ASSERT_NE(group, nullptr);
  ASSERT_NE(singleWriter, nullptr);

  EXPECT_EQ(outer->itemAt(0)->widget(), group);
  EXPECT_EQ(outer->stretch(0), 0);
  EXPECT_EQ(outer->itemAt(0)->alignment(), Qt::AlignTop);
  EXPECT_EQ(outer->itemAt(1)->widget(), singleWriter);
  EXPECT_EQ(outer->stretch(1), 0);
  EXPECT_EQ(outer->itemAt(1)->alignment(), Qt::AlignTop);
  EXPECT_NE(outer->itemAt(2)->spacerItem(), nullptr);
  EXPECT_EQ(outer->stretch(2), 1);

  EXPECT_EQ(group->title().toStdString(), "Use Buffering");
  EXPECT_TRUE(group->isCheckable());
  EXPECT_EQ(singleWriter->text().toStdString(), "Single Writer");
  EXPECT_EQ(group->parentWidget(), &hosted.widget);
  EXPECT_EQ(singleWriter->parentWidget(), &hosted.widget);
}

TEST(PageWidgets, TheGroupBoxHoldsOnlyThePaneStackAtItsTop) {
  HostedPage hosted;
  auto* inner = qobject_cast<QVBoxLayout*>(hosted.group()->layout());
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->contentsMargins(), QMargins(0, 0, 0, 0));
  ASSERT_EQ(inner->count(), 1);
  EXPECT_EQ(inner->itemAt(0)->widget(), hosted.stack());
  EXPECT_EQ(inner->stretch(0), 0);
  EXPECT_EQ(inner->itemAt(0)->alignment(), Qt::AlignTop);
  EXPECT_EQ(hosted.stack()->parentWidget(), hosted.group());
}

TEST(PageWidgets, TheStackHoldsTheSixPanesInTheirOrderAndShowsTheFirst) {
  HostedPage hosted;
  QStackedWidget* stack = hosted.stack();
  ASSERT_NE(stack, nullptr);
  ASSERT_EQ(stack->count(), 6);
  EXPECT_EQ(stack->currentIndex(), 0);
  EXPECT_NE(dynamic_cast<BufferingPaneImpl<NumericElements>*>(stack->widget(0)), nullptr);
  EXPECT_NE(dynamic_cast<ArrayBufferingPane*>(stack->widget(1)), nullptr);
  EXPECT_NE(dynamic_cast<BufferingPaneImpl<StringElements>*>(stack->widget(2)), nullptr);
  EXPECT_NE(dynamic_cast<BufferingPaneImpl<WaveformElements>*>(stack->widget(3)), nullptr);
  EXPECT_NE(dynamic_cast<ArrayBufferingPane*>(stack->widget(4)), nullptr);
  EXPECT_NE(dynamic_cast<BufferingPaneImpl<GenericElements>*>(stack->widget(5)), nullptr);
  // The array panes differ by their kind: only the waveform one has points.
  int arrayPane = 0;
  for (int index : {1, 4}) {
    auto* pane = qobject_cast<BufferingPane*>(stack->widget(index));
    ASSERT_NE(pane, nullptr);
    pane->setSizes(9, 8, 7);
    EXPECT_EQ(pane->pointsPerWaveform(), index == 4 ? 7 : 1);
    EXPECT_EQ(pane->elementSize(), 8);
    ++arrayPane;
  }
  EXPECT_EQ(arrayPane, 2);
}

// No empty band below a pane of one or two rows: the stack is as tall as the
// pane it shows, and as wide as its widest pane whichever it shows.
TEST(PageWidgets, TheStackFitsThePaneItShows) {
  HostedPage hosted;
  QStackedWidget* stack = hosted.stack();
  const int width = stack->sizeHint().width();
  for (int index = 0; index < stack->count(); ++index) {
    SCOPED_TRACE(index);
    stack->setCurrentIndex(index);
    EXPECT_EQ(stack->sizeHint().height(), stack->widget(index)->sizeHint().height());
    EXPECT_EQ(stack->minimumSizeHint().height(), stack->widget(index)->minimumSizeHint().height());
    EXPECT_EQ(stack->sizeHint().width(), width);
  }
}

// The label of the elements box names the type once a variable with buffering
// is loaded; the panes were as wide before, so the dialog keeps its width.
TEST(PageWidgets, TheTypeNameDoesNotWidenThePage) {
  for (bool isArray : {false, true}) {
    SCOPED_TRACE(isArray ? "array" : "scalar");
    HostedPage hosted;
    hosted.widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&hosted.widget));
    QStackedWidget* stack = hosted.stack();
    const int minimum = stack->minimumSizeHint().width();
    const int preferred = stack->sizeHint().width();
    HostConfiguration configuration(hosted.site.sharedJournal());
    configuration->setDefaultType(3, isArray);
    configuration->setTypeName("Extended");
    configuration->putBool("Network:UseBuffering", true);
    hosted.page->load(configuration.get());
    QCoreApplication::processEvents();
    EXPECT_EQ(stack->minimumSizeHint().width(), minimum);
    EXPECT_EQ(stack->sizeHint().width(), preferred);
  }
}

TEST(PageWidgets, BuildingRegistersThePageOnceAsListener) {
  HostedPage hosted;
  ASSERT_EQ(hosted.site.referenceEventSource().listeners().size(), 1u);
  EXPECT_NE(hosted.listener(), nullptr);
  EXPECT_EQ(hosted.journal().trace(),
            (std::vector<std::string>{"eventSource", "addListener"}));
}

TEST(PageWidgets, TheProxyIsAQtObjectWithOneProtectedSlot) {
  const QMetaObject& meta = _EventProxy::staticMetaObject;
  EXPECT_STREQ(meta.className(), "qv::variable::dialog::plugins::_EventProxy");
  EXPECT_EQ(meta.superClass(), &QObject::staticMetaObject);
  ASSERT_EQ(meta.methodCount() - meta.methodOffset(), 1);
  const QMetaMethod slot = meta.method(meta.methodOffset());
  EXPECT_EQ(slot.methodSignature(), QByteArray("bufferingToggled(bool)"));
  EXPECT_EQ(slot.methodType(), QMetaMethod::Slot);
  EXPECT_EQ(slot.access(), QMetaMethod::Protected);
  EXPECT_EQ(slot.parameterNames(), QList<QByteArray>{"on"});
  EXPECT_EQ(meta.propertyCount() - meta.propertyOffset(), 0);
  EXPECT_EQ(meta.enumeratorCount() - meta.enumeratorOffset(), 0);
  EXPECT_EQ(meta.classInfoCount(), 0);
}

struct PaneCase {
  int typeCode;
  bool isArray;
  PaneIndex pane;
};

std::vector<PaneCase> PaneTable() {
  std::vector<PaneCase> cases;
  for (int code : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13}) {
    cases.push_back({code, false, kNumericPane});
    cases.push_back({code, true, kNumericArrayPane});
  }
  cases.push_back({11, false, kStringPane});
  cases.push_back({11, true, kGenericPane});
  cases.push_back({12, false, kWaveformPane});
  cases.push_back({12, true, kWaveformArrayPane});
  cases.push_back({14, false, kGenericPane});
  cases.push_back({14, true, kGenericPane});
  for (int code : {-1, 15, -2147483647 - 1, 2147483647, 100}) {
    cases.push_back({code, false, kNoPane});
    cases.push_back({code, true, kNoPane});
  }
  return cases;
}

TEST(PaneSelection, EachDataTypeHasItsPane) {
  for (const PaneCase& c : PaneTable()) {
    EXPECT_EQ(PaneForType(c.typeCode, c.isArray), c.pane)
        << "code " << c.typeCode << (c.isArray ? " array" : "");
  }
}

// A user's toggle reaches the page's handler once, with the new state: the
// handler records it in the page's working copy of the configuration.
class UserToggle : public testing::TestWithParam<Toggle> {};

TEST_P(UserToggle, EachToggleReachesThePageOnceWithTheNewState) {
  HostedPage hosted;
  HostConfiguration configuration(hosted.site.sharedJournal());
  configuration->setDefaultType(3, false);
  configuration->putBool("Network:UseBuffering", false);
  hosted.page->load(configuration.get());
  hosted.widget.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&hosted.widget));
  QGroupBox* group = hosted.group();
  ASSERT_FALSE(group->isChecked());

  const int workingCopy = 1;
  std::vector<std::string> expected;
  for (int toggle = 0; toggle < 4; ++toggle) {
    SCOPED_TRACE(toggle);
    hosted.journal().clear();
    UserToggles(group, GetParam());
    const bool on = toggle % 2 == 0;
    EXPECT_EQ(group->isChecked(), on);
    EXPECT_EQ(hosted.journal().writes(workingCopy),
              std::vector<std::string>{std::string("Network:UseBuffering=") +
                                       (on ? "true" : "false")});
    EXPECT_EQ(hosted.journal().count(HostOperation::SetBool), 1);
    EXPECT_FALSE(group->signalsBlocked());
  }
  // The host's own configuration is not written by a toggle.
  EXPECT_EQ(configuration->boolValue("Network:UseBuffering"), false);
}

INSTANTIATE_TEST_SUITE_P(ByMouseAndKeyboard, UserToggle,
                         testing::Values(Toggle::MouseOnCheckBox, Toggle::SpaceKey),
                         [](const testing::TestParamInfo<Toggle>& info) {
                           return info.param == Toggle::MouseOnCheckBox ? "Mouse" : "SpaceKey";
                         });

TEST(PageWidgets, BuildingTheTreeDoesNotReachTheHandler) {
  HostedPage hosted;
  // Nothing the page did to its own group box while building was reported.
  EXPECT_EQ(hosted.journal().count(HostOperation::SetBool), 0);
  // Before any load there is no working copy: a toggle keeps the user's state
  // and writes nothing.
  hosted.widget.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&hosted.widget));
  const bool before = hosted.group()->isChecked();
  UserToggles(hosted.group(), Toggle::MouseOnCheckBox);
  EXPECT_EQ(hosted.group()->isChecked(), !before);
  EXPECT_EQ(hosted.journal().count(HostOperation::SetBool), 0);
  EXPECT_FALSE(hosted.group()->signalsBlocked());
}

}  // namespace
}  // namespace qv::page_test
